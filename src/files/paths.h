// Path helpers shared by every part of the file system: cutting a VFS path
// into folder, file name and extension, and joining a base folder with path
// elements. Stateless; safe from any thread.
#pragma once

#include "utils/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace ambrel::files {

// Text after the last "." of the whole argument ("a/b.c/d" gives "c/d");
// empty without a ".".
std::string GetExt(std::string_view path);
// The path without its last element and without one leading "/"
// ("/a/b/c" gives "a/b"; "a" and "/a" give ""). Backslashes stay.
std::string GetPath(std::string_view path);
// The last element, backslashes counting as "/" ("/a/b/" gives "").
std::string GetFilename(std::string_view path);
// base + "/" + elements joined by "/", then "\" made "/" and each "//" made
// "/" in one left-to-right pass.
std::string GetRelativePath(std::string_view base, const std::vector<std::string>& elements);

// Small text helpers used throughout the package.
std::vector<std::string> Split(std::string_view text, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
std::string Trim(std::string_view text, std::string_view chars);
std::string TrimLeft(std::string_view text, std::string_view chars);
std::string TrimRight(std::string_view text, std::string_view chars);
// Unicode lower-casing of UTF-8 text.
using utils::ToLower;
bool HasPrefix(std::string_view text, std::string_view prefix);
// "/" followed by the text.
std::string Rooted(std::string_view text);
bool HasSuffix(std::string_view text, std::string_view suffix);

}  // namespace ambrel::files
