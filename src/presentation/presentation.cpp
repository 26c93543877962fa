/*
 * Keeps one tree per named section and turns the texts of its nodes into typed values and back.
 * The typed methods build on Section, which finds or makes the tree, and on the tree's own Node,
 * Value and Set. A plain value is the single child of its key's node, while a vector or the rgba
 * part of a colour is a row of children whose names are the numbers. A failed read comes back as
 * an error, so the caller decides whether a missing key matters.
 */
#include "presentation/presentation.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "fmt/console.h"

namespace ambrel::presentation {

// A new section starts with the root node init, which is also what the text from GetBytes for an
// absent section parses to. The reference stays valid when other sections are added, since a map
// does not move its elements.
Graph& Presentation::Section(const std::string& section) {
  auto it = G.find(section);
  if (it == G.end()) it = G.emplace(section, Graph{"", {Graph{"init", {}}}}).first;
  return it->second;
}

void Presentation::LoadBytes(const std::string& section, const std::vector<std::uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (section == "boot") fmt::Printf("Loading: \n%s\n\n", text);
  G[section] = ParseOGDL(text);
}

std::vector<std::uint8_t> Presentation::GetBytes(const std::string& section) const {
  auto it = G.find(section);
  std::string text = it == G.end() ? "init\n" : WriteOGDL(it->second);
  return {text.begin(), text.end()};
}

Result<std::string> Presentation::ReadString(const std::string& section, const std::string& key) {
  auto v = Section(section).Value(key);
  if (!v) return Error("key not found: " + key);
  return *v;
}

Result<std::int64_t> Presentation::ReadInt(const std::string& section, const std::string& key) {
  auto v = ReadString(section, key);
  if (!v) return v.error();
  // strtoll reports an overflow through errno but never resets it, so an ERANGE left from an
  // earlier call would refuse a good number.
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 10);
  // An empty text leaves end at the terminator just as a whole number does, so it needs its own
  // test. "12x" stops at the x and is refused.
  if (v->empty() || *end != '\0' || errno == ERANGE) return Error("not a number: " + *v);
  return static_cast<std::int64_t>(n);
}

Result<double> Presentation::ReadFloat(const std::string& section, const std::string& key) {
  auto v = ReadString(section, key);
  if (!v) return v.error();
  char* end = nullptr;
  // strtod also accepts "inf" and "nan", so a value that reads need not be finite.
  double d = std::strtod(v->c_str(), &end);
  if (v->empty() || *end != '\0') return Error("not a number: " + *v);
  return d;
}

void Presentation::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
  Section(section).Set(key, value);
}

void Presentation::WriteInt(const std::string& section, const std::string& key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void Presentation::WriteFloat(const std::string& section, const std::string& key, double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer is large enough and
  // the error code can be ignored. 16.0 is written as "16".
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  WriteString(section, key, std::string(buf, end));
}

Result<std::array<double, 3>> Presentation::ReadVec3(const std::string& section, const std::string& key) {
  std::array<double, 3> v{};
  for (int i = 0; i < 3; ++i) {
    const Graph* n = Section(section).Node(key + "[" + std::to_string(i) + "]");
    if (n == nullptr) return Error("key not found: " + key);
    char* end = nullptr;
    v[static_cast<std::size_t>(i)] = std::strtod(n->name.c_str(), &end);
    if (n->name.empty() || *end != '\0') return Error("not a number: " + n->name);
  }
  return v;
}

void Presentation::WriteVec3(const std::string& section, const std::string& key,
                             const std::array<double, 3>& v) {
  Graph& root = Section(section);
  // Set makes the path and leaves one child with an empty name, which is cleared to make room for
  // the three numbers. They must be direct children, because ReadVec3 reads the names of key[0] to
  // key[2]; setting key[0] by path would put the number one level deeper.
  root.Set(key, "");
  Graph* n = const_cast<Graph*>(root.Node(key));
  n->children.clear();
  for (double d : v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    (void)ec;
    n->children.push_back(Graph{std::string(buf, end), {}});
  }
}

Result<types::VideoColor> Presentation::ReadVideoColor(const std::string& section, const std::string& key) {
  types::VideoColor c;
  std::uint8_t* rgba[] = {&c.Red, &c.Green, &c.Blue, &c.Alpha};
  for (int i = 0; i < 4; ++i) {
    const Graph* n = Section(section).Node(key + ".rgba[" + std::to_string(i) + "]");
    if (n == nullptr) return Error("key not found: " + key);
    char* end = nullptr;
    const long long v = std::strtoll(n->name.c_str(), &end, 10);
    if (n->name.empty() || *end != '\0') return Error("not a number: " + n->name);
    *rgba[i] = static_cast<std::uint8_t>(v);
  }
  auto offset = ReadInt(section, key + ".offset");
  if (!offset) return offset.error();
  auto depth = ReadInt(section, key + ".depth");
  if (!depth) return depth.error();
  // Going through the unsigned byte makes -3 and 253 both read as -3.
  c.Offset = static_cast<std::int8_t>(static_cast<std::uint8_t>(*offset));
  c.Depth = static_cast<std::uint8_t>(*depth);
  return c;
}

void Presentation::WriteVideoColor(const std::string& section, const std::string& key,
                                   const types::VideoColor& c) {
  Graph& root = Section(section);
  root.Set(key + ".rgba", "");
  Graph* n = const_cast<Graph*>(root.Node(key + ".rgba"));
  n->children.clear();
  for (int v : {c.Red, c.Green, c.Blue, c.Alpha}) n->children.push_back(Graph{std::to_string(v), {}});
  WriteInt(section, key + ".offset", c.Offset);
  WriteInt(section, key + ".depth", c.Depth);
}

Error Presentation::ReadVideoPalette(const std::string& section, const std::string& key,
                                     types::VideoPalette& p) {
  auto size = ReadInt(section, key + ".size");
  if (!size) return size.error();
  // The size comes from a file: it never sizes memory beyond a palette.
  if (*size < 0 || *size > 256) return Error("palette size out of range: " + std::to_string(*size));
  const auto n = static_cast<std::size_t>(*size);
  if (p.Items.size() < n) p.Items.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The colour is built apart and copied when all its parts have read, so a half-read one does
    // not reach the palette.
    if (auto c = ReadVideoColor(section, key + ".color" + std::to_string(i))) p.Items[i] = *c;
  }
  p.PCache.clear();
  p.ECache.clear();
  return {};
}

void Presentation::WriteVideoPalette(const std::string& section, const std::string& key,
                                     const types::VideoPalette& p) {
  // A shorter palette written over a longer one leaves the old extra colours in the section; the
  // new size keeps ReadVideoPalette from looking at them.
  WriteInt(section, key + ".size", p.Size());
  for (int i = 0; i < p.Size(); ++i) {
    WriteVideoColor(section, key + ".color" + std::to_string(i), p.Items[static_cast<std::size_t>(i)]);
  }
}

}  // namespace ambrel::presentation
