#include "freeze/yaml_bytes.h"

#include <yaml-cpp/yaml.h>

#include <charconv>

namespace ambrel::freeze {

namespace {
constexpr std::string_view kMarker = kByteListMarker;
}

std::string SpliceByteLists(std::string_view text,
                            const std::vector<const std::vector<std::uint8_t>*>& lists) {
  std::string out;
  std::size_t bytes = 0;
  for (const auto* l : lists) bytes += l->size();
  out.reserve(text.size() + bytes * 8);
  std::size_t from = 0;
  for (const auto* list : lists) {
    const std::size_t at = text.find(kMarker, from);
    if (at == std::string_view::npos) break;
    const std::size_t lineStart = text.rfind('\n', at) == std::string_view::npos ? 0 : text.rfind('\n', at) + 1;
    std::size_t indent = 0;
    while (lineStart + indent < at && text[lineStart + indent] == ' ') ++indent;
    out.append(text.substr(from, at - from));
    if (list->empty()) {
      out += "[]";
    } else {
      char num[4];
      for (std::uint8_t b : *list) {
        out += '\n';
        out.append(indent, ' ');
        out += "- ";
        auto [end, ec] = std::to_chars(num, num + sizeof num, static_cast<unsigned>(b));
        (void)ec;
        out.append(num, end);
      }
    }
    from = at + kMarker.size();
  }
  out.append(text.substr(from));
  return out;
}

Error ReadByteList(const YAML::Node& node, std::vector<std::uint8_t>& out, std::size_t limit) {
  out.clear();
  if (!node || node.IsNull()) return {};
  if (!node.IsSequence()) return Error("freeze snapshot is damaged: a byte list is not a list");
  if (node.size() > limit) return Error("freeze snapshot is damaged: a byte list is too long");
  out.reserve(node.size());
  for (const auto& e : node) {
    const int v = e.as<int>();
    if (v < 0 || v > 255) return Error("freeze snapshot is damaged: a byte list holds " + std::to_string(v));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return {};
}

}  // namespace ambrel::freeze
