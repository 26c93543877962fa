// The tokenised program image that the Applesoft ROM of an emulated Apple II
// keeps in memory from $0801: linked lines (next-line pointer, line number,
// body with keyword bytes $80..$EA, a zero byte), ended by a zero pointer.
// The conversion is byte-exact towards the ROM's format; our interpreters
// keep programs as token lists and do not use it.
//
// Both conversions are pure functions over one read-only keyword table and
// are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::tokenizer {

// The image is meant to be placed here exactly.
inline constexpr int kProgramStart = 0x0801;

// The keyword of a token byte ($80 upwards), none outside the table.
std::optional<std::string> KeywordOf(std::uint8_t token);
// The token byte of a keyword, compared in upper case; "?" gives PRINT's.
std::optional<std::uint8_t> TokenOf(std::string_view keyword);

// Where a line that cannot be cut into number and body is reported; the
// default drops the message.
using Warn = std::function<void(const std::string&)>;

// The image of the program lines. Lines beginning with ":" continue the line
// before them; lines are kept in the given order.
std::vector<std::uint8_t> ApplesoftTokenize(const std::vector<std::string>& lines,
                                            const Warn& warn = nullptr);

// The listing of an image, one line feed after each line, each further
// statement of a line on a line of its own under the number's last digit.
std::string ApplesoftDetoks(const std::vector<std::uint8_t>& image);

}  // namespace ambrel::tokenizer
