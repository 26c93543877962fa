#include "freeze/yaml_bytes.h"

#include <yaml-cpp/yaml.h>

#include <charconv>

#include "utils/text.h"

namespace ambrel::freeze {

namespace {

constexpr std::string_view kMarker = kByteListMarker;

std::string_view LineAt(std::string_view text, std::size_t at, std::size_t& next) {
  std::size_t end = text.find('\n', at);
  next = end == std::string_view::npos ? text.size() : end + 1;
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(at, end - at);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

// The value of a line "<spaces>- <1 to 3 digits>", or -1.
int ByteItem(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (line.substr(i, 2) != "- ") return -1;
  const std::string_view digits = line.substr(i + 2);
  if (digits.empty() || digits.size() > 3) return -1;
  int v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || p != digits.data() + digits.size() || v > 255) return -1;
  return v;
}

}  // namespace

std::string NewByteListMarker() { return std::string(kMarker) + "-" + utils::RandStringRunes(24); }

std::string SpliceByteLists(std::string_view text, std::string_view marker,
                            const std::vector<const std::vector<std::uint8_t>*>& lists) {
  std::string out;
  std::size_t bytes = 0;
  for (const auto* l : lists) bytes += l->size();
  out.reserve(text.size() + bytes * 8);
  std::size_t from = 0;
  for (const auto* list : lists) {
    const std::size_t at = text.find(marker, from);
    if (at == std::string_view::npos) break;
    const std::size_t nl = text.rfind('\n', at);
    const std::size_t lineStart = nl == std::string_view::npos ? 0 : nl + 1;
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
    from = at + marker.size();
  }
  out.append(text.substr(from));
  return out;
}

LiftedText LiftByteLists(std::string_view text) {
  LiftedText out;
  out.text.reserve(text.size() / 4);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = 0;
    const std::string_view line = LineAt(text, at, next);
    out.text.append(line);
    at = next;
    if (line.empty() || line.back() != ':' || line.find(": ") != std::string_view::npos) {
      out.text += '\n';
      continue;
    }
    std::vector<std::uint8_t> list;
    while (at < text.size()) {
      std::size_t after = 0;
      const int v = ByteItem(LineAt(text, at, after));
      if (v < 0) break;
      list.push_back(static_cast<std::uint8_t>(v));
      at = after;
    }
    if (!list.empty()) {
      out.text += ' ';
      out.text += kMarker;
      out.text += '-';
      out.text += std::to_string(out.lists.size());
      out.lists.push_back(std::move(list));
    }
    out.text += '\n';
  }
  return out;
}

Error ReadByteList(const YAML::Node& node, const LiftedText& lifted, std::vector<std::uint8_t>& out,
                   std::size_t limit) {
  out.clear();
  if (!node || node.IsNull()) return {};
  if (node.IsScalar()) {
    const std::string s = node.as<std::string>();
    std::size_t n = 0;
    const std::string prefix = std::string(kMarker) + "-";
    if (s.rfind(prefix, 0) != 0) return Error("freeze snapshot is damaged: a byte list is not a list");
    auto [p, ec] = std::from_chars(s.data() + prefix.size(), s.data() + s.size(), n);
    if (ec != std::errc() || p != s.data() + s.size() || n >= lifted.lists.size()) {
      return Error("freeze snapshot is damaged: a byte list is not a list");
    }
    if (lifted.lists[n].size() > limit) return Error("freeze snapshot is damaged: a byte list is too long");
    out = lifted.lists[n];
    return {};
  }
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
