/*
 * Turns the stored bytes of a BASIC program back into text, one listing line per program line. The
 * two functions share no state and differ in framing: Applesoft lines open with a two-byte link
 * and close with a zero byte, while Integer BASIC lines open with a length byte and close with
 * token 1. Both walk the input with a position that only moves forward. Keyword tokens are looked
 * up in the table of their dialect; the other bytes are handled in the loop itself.
 */
#include "disk/atokens.h"

#include <array>

namespace ambrel::disk {

namespace {

// Indexed by token minus 0x80, so the order of entries is part of the format: token 0xBA is entry
// 58, PRINT. The last entry belongs to 0xEA; higher bytes list as ERROR.
constexpr std::array<const char*, 107> kApplesoft = {
    "END",    "FOR",    "NEXT",   "DATA",    "INPUT",  "DEL",    "DIM",     "READ",    "GR",      "TEXT",
    "PR#",    "IN#",    "CALL",   "PLOT",    "HLIN",   "VLIN",   "HGR2",    "HGR",     "HCOLOR=", "HPLOT",
    "DRAW",   "XDRAW",  "HTAB",   "HOME",    "ROT=",   "SCALE=", "SHLOAD",  "TRACE",   "NOTRACE", "NORMAL",
    "INVERSE", "FLASH", "COLOR=", "POP",     "VTAB",   "HIMEM:", "LOMEM:",  "ONERR",   "RESUME",  "RECALL",
    "STORE",  "SPEED=", "LET",    "GOTO",    "RUN",    "IF",     "RESTORE", "&",       "GOSUB",   "RETURN",
    "REM",    "STOP",   "ON",     "WAIT",    "LOAD",   "SAVE",   "DEF",     "POKE",    "PRINT",   "CONT",
    "LIST",   "CLEAR",  "GET",    "NEW",     "TAB(",   "TO",     "FN",      "SPC(",    "THEN",    "AT",
    "NOT",    "STEP",   "+",      "-",       "*",      "/",      "^",       "AND",     "OR",      ">",
    "=",      "<",      "SGN",    "INT",     "ABS",    "USR",    "FRE",     "SCRN(",   "PDL",     "POS",
    "SQR",    "RND",    "LOG",    "EXP",     "COS",    "SIN",    "TAN",     "ATN",     "PEEK",    "LEN",
    "STR$",   "VAL",    "ASC",    "CHR$",    "LEFT$",  "RIGHT$", "MID$"};

// Indexed by the token itself, 0 to 127. Different tokens may print the same text, so entries that
// look like duplicates must stay or the later ones shift.
constexpr std::array<const char*, 128> kInteger = {
    "HIMEM:", "",       "_",       ":",     "LOAD",  "SAVE",   "CON",   "RUN",      // 0
    "RUN",    "DEL",    ",",       "NEW",   "CLR",   "AUTO",   ",",     "MAN",      // 8
    "HIMEM:", "LOMEM:", "+",       "-",     "*",     "/",      "=",     "#",        // 16
    ">=",     ">",      "<=",      "<>",    "<",     "AND",    "OR",    "MOD",      // 24
    "^",      "+",      "(",       ",",     "THEN",  "THEN",   ",",     ",",        // 32
    "\"",     "\"",     "(",       "!",     "!",     "(",      "PEEK",  "RND",      // 40
    "SGN",    "ABS",    "PDL",     "RNDX",  "(",     "+",      "-",     "NOT",      // 48
    "(",      "=",      "#",       "LEN(",  "ASC(",  "SCRN(",  ",",     "(",        // 56
    "$",      "$",      "(",       ",",     ",",     ";",      ";",     ";",        // 64
    ",",      ",",      ",",       "TEXT",  "GR",    "CALL",   "DIM",   "DIM",      // 72
    "TAB",    "END",    "INPUT",   "INPUT", "INPUT", "FOR",    "=",     "TO",       // 80
    "STEP",   "NEXT",   ",",       "RETURN", "GOSUB", "REM",   "LET",   "GOTO",     // 88
    "IF",     "PRINT",  "PRINT",   "PRINT", "POKE",  ",",      "COLOR=", "PLOT",    // 96
    ",",      "HLIN",   ",",       "AT",    "VLIN",  ",",      "AT",    "VTAB",     // 104
    "=",      "=",      ")",       ")",     "LIST",  ",",      "LIST",  "POP",      // 112
    "NODSP",  "DSP",    "NOTRACE", "DSP",   "DSP",   "TRACE",  "PR#",   "IN#",      // 120
};

}  // namespace

// Example: 0A 08, 0A 00, BA, 22 48 49 22, 00, 00 00 is a link, line number 10, PRINT, the quoted
// characters HI, the end of the line and the zero link that ends the program. It lists as 10, two
// spaces, PRINT, a space and "HI": one space follows the number and one surrounds each side of a
// keyword.
std::string ApplesoftDetoks(std::span<const std::uint8_t> d) {
  if (d.size() < 2) return "\r\n";
  std::string out;
  size_t pos = 0;
  auto left = [&] { return d.size() - pos; };
  while (left() >= 2) {
    // The link is compared with zero but not followed, so the listing does not depend on the
    // program's load address.
    int next = d[pos] | (d[pos + 1] << 8);
    pos += 2;
    if (next == 0 || left() < 2) break;
    int line = d[pos] | (d[pos + 1] << 8);
    pos += 2;
    out += std::to_string(line) + " ";
    if (left() == 0) break;
    bool remark = false;
    while (left() > 0) {
      std::uint8_t b = d[pos++];
      if (b == 0 || left() == 0) break;
      if (b >= 0x80) {
        if (b - 0x80 < static_cast<int>(kApplesoft.size())) {
          out += " ";
          out += kApplesoft[b - 0x80];
          out += " ";
        } else {
          out += " ERROR ";
        }
        if (b == 178) remark = true;
      } else if (remark && (b == 13 || b == 10)) {
        // A line break inside a remark would split the listing line, so a star takes its place.
        out += "*";
      } else {
        out += static_cast<char>(b);
      }
    }
    out += "\n";
  }
  return out;
}

// Example: 09, 0A 00, 61, 28 C8 C9 29, 01 is a length, line number 10, PRINT, the string HI
// between tokens 40 and 41, and the end of the line. The length is only tested for zero, which
// ends the program.
std::string IntegerDetoks(std::span<const std::uint8_t> d) {
  if (d.size() < 2) return "\r\n";
  std::string out;
  size_t pos = 0;
  auto left = [&] { return d.size() - pos; };
  while (left() > 0) {
    if (d[pos++] == 0) break;
    if (left() < 2) break;
    out += std::to_string(d[pos] | (d[pos + 1] << 8)) + " ";
    pos += 2;
    while (left() > 0) {
      std::uint8_t b = d[pos++];
      if (b == 1) break;
      if (b == 3) {
        out += " :";
      } else if (b == 40) {
        out += '"';
        while (left() > 0) {
          std::uint8_t c = d[pos++];
          if (c == 41) break;
          out += static_cast<char>(c & 0x7F);
        }
        out += '"';
      } else if (b == 93) {
        // The remark text stops in front of token 1, leaving it for the outer loop to end the
        // line.
        out += "REM ";
        while (left() > 0 && d[pos] != 1) out += static_cast<char>(d[pos++] & 0x7F);
      } else if (b >= 0xB0 && b <= 0xB9) {
        if (left() < 2) return out;
        // The value follows its lead byte, low byte first: B1 0A 00 gives 10. The digit in the
        // lead byte is not used.
        out += std::to_string(d[pos] | (d[pos + 1] << 8));
        pos += 2;
      } else if (b >= 0xC1 && b <= 0xDA) {
        out += static_cast<char>(b & 0x7F);
        // Digits are taken together with the name, so C1 B1 lists as A1; left to the outer loop,
        // B1 would start a number.
        while (left() > 0 && ((d[pos] >= 0xC1 && d[pos] <= 0xDA) || (d[pos] >= 0xB0 && d[pos] <= 0xB9)))
          out += static_cast<char>(d[pos++] & 0x7F);
      } else if (b >= 0x80) {
        // Besides dropping the byte, this keeps the index into the 128 entries of kInteger in
        // range.
        continue;
      } else {
        const char* k = kInteger[b];
        // Operators and punctuation are set tight, words get a space on both sides: token 18 gives
        // + and token 97 gives PRINT with its spaces.
        if ((k[0] >= '!' && k[0] <= '?') || b < 18) {
          out += k;
        } else {
          out += " ";
          out += k;
          out += " ";
        }
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace ambrel::disk
