/*
 * Converts text between bytes, UTF-8 and code points, and cuts, joins and reads it. DecodeUtf8 and
 * AppendUtf8 are the pair the Unicode functions are built on: text is decoded to code points,
 * changed one at a time and encoded again, so bytes that are not UTF-8 come out as U+FFFD. Case
 * mapping goes that way only when a byte beyond ASCII is present. The random names share one
 * process-wide engine, and its lock is held for seeding as well as drawing.
 */
#include "utils/text.h"
#include "utils/lower_equals.h"

#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>

namespace ambrel::utils {

std::string Hex4(std::uint64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04llX", static_cast<unsigned long long>(n));
  return buf;
}

// The range of c sets the length, from one to four bytes; the lead byte holds the top bits and the
// following ones six bits each. U+263A takes three: E2 98 BA. A value above 0x10FFFF is written as
// U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += "\xEF\xBF\xBD";
  }
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // A character takes at least one byte, so the byte count is enough room.
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {  // an invalid byte stands for the replacement character
      out += U'\uFFFD';
      // Stepping a single byte keeps the loop moving and lets the next byte start a character of
      // its own.
      n = 1;
    } else {
      out += static_cast<char32_t>(cp);
    }
    p += n;
    left -= n;
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) AppendUtf8(out, c);
  return out;
}

namespace {

bool IsAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The result may differ in length from the input: the three-byte Kelvin sign lowers to the
// one-byte k.
std::string MapCase(std::string_view text, bool lower) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : DecodeUtf8(text)) {
    auto cp = static_cast<utf8proc_int32_t>(c);
    AppendUtf8(out, static_cast<char32_t>(lower ? utf8proc_tolower(cp) : utf8proc_toupper(cp)));
  }
  return out;
}

}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A mismatch within the ASCII start settles it: ToLower keeps that start
// byte for byte. A byte beyond ASCII leaves the answer to ToLower itself.
bool LowerEquals(std::string_view text, std::string_view lower) {
  const std::size_t n = std::min(text.size(), lower.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    // The lengths cannot settle this earlier, since a character may lower to fewer bytes. The
    // whole text is lowered again, not just the rest.
    if (static_cast<unsigned char>(c) >= 0x80) return ToLower(text) == lower;
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != lower[i]) return false;
  }
  // Past an ASCII start that matched, a longer text lowers to a longer one.
  return text.size() == lower.size();
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ToLower(std::string_view text) {
  return IsAscii(text) ? AsciiLower(text) : MapCase(text, true);
}

std::string ToUpper(std::string_view text) {
  return IsAscii(text) ? AsciiUpper(text) : MapCase(text, false);
}

std::string Escape(std::string_view text) {
  std::string out;
  for (char32_t c : DecodeUtf8(text)) {
    if (c >= 256) out += "\\u" + Hex4(c);
    else AppendUtf8(out, c);
  }
  return out;
}

std::string Unescape(std::string_view text) {
  auto hex = [](unsigned char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The six bytes of an escape, i to i + 5, must all be there before the digits are read.
    if (b == '\\' && i + 5 < text.size()) {
      int code = 0;
      bool ok = true;
      for (std::size_t k = i + 2; k <= i + 5; ++k) {
        int d = hex(static_cast<unsigned char>(text[k]));
        if (d < 0) {
          ok = false;
          break;
        }
        code = code * 16 + d;
      }
      if (ok) {
        AppendUtf8(out, static_cast<char32_t>(code));
        i += 6;
        continue;
      }
    }
    // A backslash that starts no escape is written alone, and the bytes after it are then looked
    // at in their own right.
    AppendUtf8(out, b);
    ++i;
  }
  return out;
}

std::string StripAccents(std::string_view text) {
  std::u32string kept;
  // Decompose each character (NFD) and keep all but the non-spacing marks.
  for (char32_t c : DecodeUtf8(text)) {
    utf8proc_int32_t parts[32];
    int last = 0;
    utf8proc_ssize_t n =
        utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts, 32,
                                static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE), &last);
    // The returned count can exceed the 32 places given, in which case parts does not hold the
    // whole decomposition; such a character, or one that fails to decompose, is kept as it was.
    if (n < 0 || n > 32) {
      kept += c;
      continue;
    }
    for (utf8proc_ssize_t k = 0; k < n; ++k)
      if (utf8proc_category(parts[k]) != UTF8PROC_CATEGORY_MN)
        kept += static_cast<char32_t>(parts[k]);
  }
  std::string decomposed = EncodeUtf8(kept);
  // Composing again restores characters that decomposed into parts other than non-spacing marks,
  // such as Korean syllables. The library allocates the result, and it is released with free once
  // copied.
  utf8proc_uint8_t* composed = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(decomposed.c_str()));
  if (!composed) return decomposed;
  std::string out(reinterpret_cast<char*>(composed));
  std::free(composed);
  return out;
}

namespace {

// The process's random source: one named service, locked, so that any task
// may draw names from it.
struct RandomSource {
  std::mutex lock;
  std::mt19937_64 engine;
  bool seeded = false;

  // The caller holds lock: both engine and seeded change here.
  void Seed() {
    engine.seed(static_cast<std::uint64_t>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    seeded = true;
  }
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive at once.
RandomSource& Random() {
  static RandomSource source;
  return source;
}

}  // namespace

void SeedRandom() {
  auto& r = Random();
  std::lock_guard<std::mutex> hold(r.lock);
  r.Seed();
}

std::string RandStringRunes(int n) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto& r = Random();
  std::lock_guard<std::mutex> hold(r.lock);
  // Checked under the lock, so two first callers cannot both seed.
  if (!r.seeded) r.Seed();
  // 52 letters, indexes 0 to 51; the array's closing zero byte at 52 stays out of reach. A count
  // of zero or less gives an empty string.
  std::uniform_int_distribution<int> pick(0, 51);
  std::string out;
  for (int i = 0; i < n; ++i) out += kLetters[pick(r.engine)];
  return out;
}

TextFileLines ReadTextFile(const std::string& path) {
  constexpr std::size_t kLineLimit = 65536;
  TextFileLines result;
  // Binary mode leaves line ends untouched, so the CR is removed below in the same way on any
  // system.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    result.error = Error("open " + path + ": " + std::strerror(errno));
    return result;
  }
  std::string line;
  int c;
  // True while bytes have been read since the last line end. It keeps a last line that has no line
  // end, and adds no empty line after a file that ends in one.
  bool pending = false;
  while ((c = std::fgetc(f)) != EOF) {
    pending = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      result.lines.push_back(std::move(line));
      // A moved-from string has no specified content, so it is emptied before the next line.
      line.clear();
      pending = false;
      continue;
    }
    line += static_cast<char>(c);
    // Bounds the memory one line may take. The line being read is dropped, and the file is closed
    // here because this path leaves early.
    if (line.size() >= kLineLimit) {
      result.error = Error("line too long in " + path);
      std::fclose(f);
      return result;
    }
  }
  if (pending) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.lines.push_back(std::move(line));
  }
  std::fclose(f);
  return result;
}

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(sep, start);
    // The rest after the last separator is a field even when empty, so "," gives two fields and
    // the result has at least one.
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
  // An empty from would match at every position without moving start forward, and the loop would
  // not end.
  if (from.empty()) return text;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(from, start);
    if (at == std::string::npos) break;
    out.append(text, start, at - start);
    out += to;
    // The search goes on behind the match in the original text, so what was put in is not searched
    // again: "aaa" with "aa" to "b" gives "ba".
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
  // substr stops at the end of a short text, which then compares unequal to a longer prefix.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace ambrel::utils
