// Text conversions: hexadecimal, \uXXXX escapes, accent stripping, random
// names, and reading a text file as lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace ambrel::utils {

// n in upper-case hexadecimal, at least four digits ("000A", "12345").
std::string Hex4(std::uint64_t n);

// Every character of code 256 or above (the text is UTF-8) becomes \u and
// its Hex4; others are kept.
std::string Escape(std::string_view text);

// The reverse, working on bytes: a backslash with at least five bytes after
// it, of which the 2nd to 5th are hex digits, becomes that character; every
// other byte b becomes the character of code b. The result is UTF-8.
std::string Unescape(std::string_view text);

// Removes the accents of the text (NFD, drop non-spacing marks, NFC).
std::string StripAccents(std::string_view text);

// Case mapping. ToLower/ToUpper use Unicode simple case mapping (the text is
// UTF-8; plain ASCII takes a fast path); AsciiLower/AsciiUpper change only
// A-Z/a-z and leave every other byte as it is (disk names, which may hold
// bytes that are not UTF-8).
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// UTF-8 helpers shared by the escapes and the rune strings.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string& out, char32_t c);

// Cutting and joining. Split keeps empty fields ("a,,b" gives three, "" gives
// one empty field); the Trim forms remove any of the given bytes from the
// ends (the default set is blanks, tabs and line ends).
inline constexpr std::string_view kBlanks = " \t\r\n";
std::vector<std::string> Split(std::string_view text, char sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
std::string Trim(std::string_view text, std::string_view chars = kBlanks);
std::string TrimLeft(std::string_view text, std::string_view chars = kBlanks);
std::string TrimRight(std::string_view text, std::string_view chars = kBlanks);
bool HasPrefix(std::string_view text, std::string_view prefix);

// n letters from a-z and A-Z, uniformly chosen.
std::string RandStringRunes(int n);
// Seeds the process's random source from the clock; done once at start-up
// (the first use seeds it too).
void SeedRandom();

// The lines of a text file without their line ends (LF, or CR LF). A line
// longer than 65,536 bytes stops the reading with an error; the lines before
// it are returned.
struct TextFileLines {
  std::vector<std::string> lines;
  Error error;
};
TextFileLines ReadTextFile(const std::string& path);

}  // namespace ambrel::utils
