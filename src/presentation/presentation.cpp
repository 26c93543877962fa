#include "presentation/presentation.h"

#include <cerrno>
#include <cstdlib>

#include "fmt/console.h"

namespace ambrel::presentation {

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
  errno = 0;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 10);
  if (v->empty() || *end != '\0' || errno == ERANGE) return Error("not a number: " + *v);
  return static_cast<std::int64_t>(n);
}

Result<double> Presentation::ReadFloat(const std::string& section, const std::string& key) {
  auto v = ReadString(section, key);
  if (!v) return v.error();
  char* end = nullptr;
  double d = std::strtod(v->c_str(), &end);
  if (v->empty() || *end != '\0') return Error("not a number: " + *v);
  return d;
}

void Presentation::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
  Section(section).Set(key, value);
}

}  // namespace ambrel::presentation
