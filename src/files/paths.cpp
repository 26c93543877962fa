#include "files/paths.h"

#include <utf8proc.h>

#include "utils/text.h"

namespace ambrel::files {

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(from, start);
    if (at == std::string::npos) break;
    out.append(text, start, at - start);
    out += to;
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::string TrimLeft(std::string_view text, std::string_view chars) {
  std::size_t b = text.find_first_not_of(chars);
  return b == std::string_view::npos ? std::string() : std::string(text.substr(b));
}

std::string TrimRight(std::string_view text, std::string_view chars) {
  std::size_t e = text.find_last_not_of(chars);
  return e == std::string_view::npos ? std::string() : std::string(text.substr(0, e + 1));
}

std::string Trim(std::string_view text, std::string_view chars) {
  return TrimRight(TrimLeft(text, chars), chars);
}

bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string Rooted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  out.push_back('/');
  out.append(text);
  return out;
}

bool HasSuffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string GetExt(std::string_view path) {
  auto parts = Split(path, '.');
  if (parts.size() == 1) return "";
  return parts.back();
}

std::string GetPath(std::string_view path) {
  auto parts = Split(path, '/');
  if (parts.size() > 1 && parts[0].empty()) parts.erase(parts.begin());
  parts.pop_back();
  return Join(parts, "/");
}

std::string GetFilename(std::string_view path) {
  std::string p = ReplaceAll(std::string(path), "\\", "/");
  return Split(p, '/').back();
}

std::string GetRelativePath(std::string_view base, const std::vector<std::string>& elements) {
  std::string s = std::string(base) + "/" + Join(elements, "/");
  s = ReplaceAll(s, "\\", "/");
  return ReplaceAll(s, "//", "/");
}

}  // namespace ambrel::files
