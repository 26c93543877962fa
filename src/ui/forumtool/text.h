// The forum's and the chat's text helpers: what of another user's text may
// reach a screen, subjects fitted to a column, bodies wrapped and quoted,
// and the age of a message. Lengths count bytes, but nothing here cuts a
// UTF-8 character in two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runestring/runestring.h"

namespace ambrel::forumtool {

// A character that may come from another user: printable ASCII, the other
// printable characters (the glyphs 1024 to 1151 among them) and the colour
// codes U+E100 to U+E11F. Control characters, DEL and the private keys
// (arrows, U+E200, ...) are not.
bool Printable(std::int32_t ch);
// The text (UTF-8) with every character that is not printable left out;
// with `spaces`, tabs and line breaks become spaces instead.
std::string PrintableText(std::string_view text, bool spaces = false);

// At most `bytes` bytes of the text, ending on a character boundary.
std::string_view CutBytes(std::string_view text, std::size_t bytes);
// A subject in a column of 30 bytes: padded to 30, or its first 27 bytes
// (whole characters) and "...".
std::string FitSubject(std::string_view subject);

// Greedy word wrap at `width` bytes: each line of the text on its own,
// empty lines dropped, a "\n" before every line of the result; a word
// longer than the width stands alone, unbroken.
std::string Wrap(std::string_view text, std::size_t width);
// The text wrapped at 72 and each line put after "> ": an empty line
// first. An empty text quotes as empty.
std::string Quote(std::string_view text);
// "3 hours ago", "1 day from now": the age of a time in nanoseconds since
// 1970 against `now` (the same unit).
std::string Age(std::int64_t created, std::int64_t now);
// Age against the system clock.
std::string Age(std::int64_t created);

}  // namespace ambrel::forumtool
