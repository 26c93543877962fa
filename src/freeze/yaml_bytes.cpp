#include "freeze/yaml_bytes.h"

#include <yaml-cpp/yaml.h>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>

#include <algorithm>
#include <charconv>
#include <sstream>
#include <unordered_map>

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

LiftedText LiftByteLists(std::string_view text, std::size_t maxText) {
  LiftedText out;
  out.text.reserve(std::min(text.size() / 4, maxText));
  std::size_t at = 0;
  while (at < text.size()) {
    if (out.text.size() > maxText) {
      out.tooLarge = true;
      break;
    }
    std::size_t next = 0;
    const std::string_view line = LineAt(text, at, next);
    // A line that would take the text past the limit is not copied first.
    if (line.size() > maxText - out.text.size()) {
      out.tooLarge = true;
      break;
    }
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

Error ReadByteList(const YAML::Node& node, LiftedText& lifted, std::vector<std::uint8_t>& out,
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
    lifted.taken.resize(lifted.lists.size());
    if (lifted.taken[n]) return Error("freeze snapshot is damaged: a byte list is used twice");
    lifted.taken[n] = true;
    out = std::move(lifted.lists[n]);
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

namespace {

struct BoundsExceeded {
  std::string why;
};

// Counts nodes as a reader of the tree meets them: an alias counts the
// nodes of its anchor's tree again.
class BoundsCounter : public YAML::EventHandler {
 public:
  explicit BoundsCounter(const YAMLBounds& b) : b_(b) {}
  void OnDocumentStart(const YAML::Mark&) override {
    if (++documents_ > 1) throw BoundsExceeded{"it holds more than one document"};
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { Leaf(anchor); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    auto it = sizes_.find(anchor);
    if (it == sizes_.end()) throw BoundsExceeded{"an alias names a collection that contains it"};
    Add(it->second);
  }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, const std::string&) override {
    Leaf(anchor);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    Open(anchor);
  }
  void OnSequenceEnd() override { Close(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    Open(anchor);
  }
  void OnMapEnd() override { Close(); }

 private:
  void Add(std::size_t n) {
    if (n > b_.maxNodes - nodes_) throw BoundsExceeded{"it has too many nodes"};
    nodes_ += n;
  }
  void Leaf(YAML::anchor_t anchor) {
    Add(1);
    if (anchor != YAML::NullAnchor) sizes_[anchor] = 1;
  }
  void Open(YAML::anchor_t anchor) {
    Add(1);
    if (static_cast<int>(open_.size()) >= b_.maxDepth) throw BoundsExceeded{"it nests too deeply"};
    open_.push_back({anchor, nodes_ - 1});
  }
  void Close() {
    const auto [anchor, start] = open_.back();
    open_.pop_back();
    if (anchor != YAML::NullAnchor) sizes_[anchor] = nodes_ - start;
  }

  const YAMLBounds& b_;
  std::size_t nodes_ = 0;
  int documents_ = 0;
  std::vector<std::pair<YAML::anchor_t, std::size_t>> open_;
  std::unordered_map<YAML::anchor_t, std::size_t> sizes_;
};

}  // namespace

Error CheckYAMLBounds(const std::string& text, const YAMLBounds& bounds) {
  if (text.size() > bounds.maxText) return Error("it is too large");
  std::istringstream in(text);
  BoundsCounter counter(bounds);
  try {
    YAML::Parser parser(in);
    while (parser.HandleNextDocument(counter)) {
    }
  } catch (const BoundsExceeded& e) {
    return Error(e.why);
  } catch (const YAML::Exception& e) {
    return Error(e.what());
  }
  return {};
}

}  // namespace ambrel::freeze
