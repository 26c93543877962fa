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

// The text helpers of utils, used throughout the package.
using utils::HasPrefix;
using utils::Join;
using utils::ReplaceAll;
using utils::Split;
using utils::ToLower;
using utils::Trim;
using utils::TrimLeft;
using utils::TrimRight;
// "/" followed by the text.
std::string Rooted(std::string_view text);
bool HasSuffix(std::string_view text, std::string_view suffix);

}  // namespace ambrel::files
