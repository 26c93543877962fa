/*
 * Reads, edits and writes trees of named nodes as indented text. ParseOGDL builds the tree line by
 * line with a stack of open nodes, and WriteOGDL walks the tree back into text, quoting the names
 * that need it. Node, Value and Set share Steps, which cuts a dotted path into names and child
 * indices, so that reading and setting agree on what a path means. A value has no field of its
 * own: it is the name of a node's first child.
 */
#include "presentation/ogdl.h"

#include <charconv>

namespace ambrel::presentation {
namespace {

// The presentation files index only the parts of a vector or a colour
// (k[0] .. k[2], rgba[0] .. rgba[3]); a larger index is refused like a
// malformed one, so that a key cannot make Set build millions of nodes.
constexpr int kMaxChildIndex = 255;

// A path element: a name and an optional child index (-1 none, -2 invalid).
struct Step {
  std::string name;
  int index = -1;
};

// Splits at the dots, then takes a closing [i] off a part: "init.k[2]" gives {init, -1} and {k,
// 2}. A part that has no ] at its end keeps the bracket in its name.
std::vector<Step> Steps(std::string_view path) {
  std::vector<Step> out;
  std::size_t start = 0;
  // With <= an empty path, or what follows a trailing dot, still gives a step with an empty name.
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    std::string_view part = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    Step s;
    std::size_t br = part.find('[');
    if (br != std::string_view::npos && part.back() == ']') {
      s.name = std::string(part.substr(0, br));
      std::string_view digits = part.substr(br + 1, part.size() - br - 2);
      int v = -1;
      // from_chars stops at the first character that is no digit, so p has to reach the end: "2x"
      // parses as 2 but is refused, and so is an empty "[]".
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      bool whole = ec == std::errc() && p == digits.data() + digits.size();
      s.index = whole && v >= 0 && v <= kMaxChildIndex ? v : -2;
    } else {
      s.name = std::string(part);
    }
    out.push_back(std::move(s));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

bool NeedsQuotes(const std::string& t) {
  if (t.empty()) return true;
  if (t.front() == ' ' || t.front() == '\t' || t.back() == ' ' || t.back() == '\t') return true;
  if (t.front() == '"' || t.front() == '#') return true;
  for (char c : t)
    if (c == '\n' || c == '\r' || c == ' ' || c == ',' || c == '"' || c == '\t') return true;
  return false;
}

std::string Quote(const std::string& t) {
  std::string out = "\"";
  for (char c : t) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') { out += "\\n"; continue; }
    if (c == '\r') { out += "\\r"; continue; }
    out += c;
  }
  return out + "\"";
}

std::string Unquote(std::string_view t) {
  std::string out;
  // Starts behind the opening quote and ends at the first unescaped one; text after that is
  // dropped, and without a closing quote the rest of the line is taken.
  for (std::size_t i = 1; i < t.size(); ++i) {
    char c = t[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < t.size()) {
      char n = t[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
      continue;
    }
    out += c;
  }
  return out;
}

void WriteNode(const Graph& g, int depth, std::string& out) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += NeedsQuotes(g.name) ? Quote(g.name) : g.name;
  out += '\n';
  for (const auto& c : g.children) WriteNode(c, depth + 1, out);
}

}  // namespace

const Graph* Graph::Child(std::string_view childName) const {
  for (const auto& c : children)
    if (c.name == childName) return &c;
  return nullptr;
}

Graph* Graph::Child(std::string_view childName) {
  for (auto& c : children)
    if (c.name == childName) return &c;
  return nullptr;
}

const Graph* Graph::Node(std::string_view path) const {
  const Graph* n = this;
  for (const auto& s : Steps(path)) {
    n = n->Child(s.name);
    if (!n) return nullptr;
    if (s.index == -2) return nullptr;
    if (s.index >= 0) {
      if (static_cast<std::size_t>(s.index) >= n->children.size()) return nullptr;
      n = &n->children[static_cast<std::size_t>(s.index)];
    }
  }
  return n;
}

std::optional<std::string> Graph::Value(std::string_view path) const {
  const Graph* n = Node(path);
  if (!n || n->children.empty()) return std::nullopt;
  return n->children.front().name;
}

void Graph::Set(std::string_view path, const std::string& value) {
  auto steps = Steps(path);
  // Checked before the first node is made, so that a bad index late in the path leaves the tree as
  // it was.
  for (const auto& s : steps)
    if (s.index == -2) return;  // no node can have that path
  Graph* n = this;
  for (const auto& s : steps) {
    Graph* c = n->Child(s.name);
    if (!c) {
      n->children.push_back(Graph{s.name, {}});
      c = &n->children.back();
    }
    n = c;
    if (s.index >= 0) {
      while (n->children.size() <= static_cast<std::size_t>(s.index)) n->children.push_back(Graph{});
      n = &n->children[static_cast<std::size_t>(s.index)];
    }
  }
  // Replaces all children, so a subtree below the path is lost. For "k[2]" the value becomes the
  // child of k's third child, not that child's name.
  n->children = {Graph{value, {}}};
}

Graph ParseOGDL(std::string_view text) {
  Graph doc;
  // The open nodes with their indentation; the document is at -1.
  std::vector<std::pair<int, Graph*>> open{{-1, &doc}};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t indent = line.find_first_not_of(" \t");
    if (indent == std::string_view::npos) continue;
    std::string_view body = line.substr(indent);
    if (body == "#" || body.substr(0, 2) == "# ") continue;
    std::string name;
    if (body.front() == '"') {
      name = Unquote(body);
    } else {
      std::size_t last = body.find_last_not_of(" \t");
      name = std::string(body.substr(0, last + 1));
    }
    // Levels are compared, not counted in fixed steps: after lines at 0 and 4, a line at 2 closes
    // the one at 4 and becomes a child of the one at 0.
    int level = static_cast<int>(indent);
    while (open.size() > 1 && open.back().first >= level) open.pop_back();
    Graph* parent = open.back().second;
    // Adding a child may move its siblings in memory. None of them is still open, because nodes of
    // this level or deeper were popped above, so the pointers in the stack stay valid.
    parent->children.push_back(Graph{std::move(name), {}});
    open.emplace_back(level, &parent->children.back());
  }
  return doc;
}

std::string WriteOGDL(const Graph& document) {
  std::string out;
  for (const auto& c : document.children) WriteNode(c, 0, out);
  return out;
}

}  // namespace ambrel::presentation
