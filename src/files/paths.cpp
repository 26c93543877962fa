/*
 * Cuts and joins path text without touching the host, mostly by splitting at a separator and
 * picking or rejoining the parts.
 */
#include "files/paths.h"

#include <utf8proc.h>

#include "utils/text.h"

namespace ambrel::files {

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
  // The size test keeps a lone part in place, since `pop_back` below must not run on an empty
  // vector.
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
  // Backslashes go first so that pairs they form collapse too: base "a\" with "b" gives "a\/b",
  // "a//b", then "a/b".
  s = ReplaceAll(s, "\\", "/");
  return ReplaceAll(s, "//", "/");
}

}  // namespace ambrel::files
