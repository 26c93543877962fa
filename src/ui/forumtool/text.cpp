/*
 * Cleans, fits, wraps and quotes text and words the age of a message. The functions keep no state
 * between calls. Quote builds on Wrap, which splits its lines with Words, and FitSubject relies on
 * CutBytes for a cut that leaves UTF-8 characters whole.
 */
#include "ui/forumtool/text.h"

#include <chrono>
#include <vector>

#include "fmt/format.h"

namespace ambrel::forumtool {

bool Printable(std::int32_t ch) {
  if (ch >= 32 && ch < 127) return true;
  // Must come before the next test, whose private range includes these colour codes.
  if (ch >= 0xE100 && ch <= 0xE11F) return true;
  if (ch >= 0xE000 && ch <= 0xF8FF) return false;
  // Starting at 0xA0 leaves out DEL and the control characters 0x80 to 0x9F.
  return ch >= 0xA0 && ch <= 0x10FFFF;
}

std::string PrintableText(std::string_view text, bool spaces) {
  runestring::RuneString in = runestring::Cast(text);
  runestring::RuneString out;
  out.Runes.reserve(in.Runes.size());
  for (std::int32_t c : in.Runes) {
    // Each break character gives its own space, so "\r\n" becomes two.
    if (Printable(c)) out.Runes.push_back(c);
    else if (spaces && (c == 9 || c == 10 || c == 13)) out.Runes.push_back(' ');
  }
  return out.String();
}

// The result is a view into `text` and lives no longer than it does.
std::string_view CutBytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  // Back off continuation bytes so that the cut falls before a lead byte.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string FitSubject(std::string_view subject) {
  if (subject.size() <= 30) {
    std::string s(subject);
    s.append(30 - subject.size(), ' ');
    return s;
  }
  // Backing off can leave fewer than 27 bytes, and the result is not padded: a two-byte character
  // across byte 27 gives 26 + 3 = 29 bytes.
  return std::string(CutBytes(subject, 27)) + "...";
}

namespace {
std::vector<std::string_view> Words(std::string_view piece) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // "\n" is missing here because Wrap has already split the text at it.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < piece.size()) {
    while (i < piece.size() && space(piece[i])) ++i;
    std::size_t start = i;
    while (i < piece.size() && !space(piece[i])) ++i;
    if (i > start) out.push_back(piece.substr(start, i - start));
  }
  return out;
}
}  // namespace

std::string Wrap(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t at = 0;
  // `<=` admits the empty piece after a final "\n"; `at` then passes the size and the loop ends.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    auto words = Words(text.substr(at, end - at));
    if (!words.empty()) {
      out += '\n';
      // Bytes left on the current line. With width 7, "one" leaves 4, " two" uses all 4, and
      // "three" starts a new line. A word wider than the line leaves 0, so the next word always
      // breaks.
      std::size_t room = width > words[0].size() ? width - words[0].size() : 0;
      out += words[0];
      for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i].size() + 1 <= room) {
          out += ' ';
          room -= words[i].size() + 1;
        } else {
          out += '\n';
          room = width > words[i].size() ? width - words[i].size() : 0;
        }
        out += words[i];
      }
    }
    at = end + 1;
  }
  return out;
}

std::string Quote(std::string_view text) {
  std::string wrapped = Wrap(text, 72);
  std::string out;
  std::size_t at = 0;
  bool first = true;
  while (true) {
    std::size_t end = wrapped.find('\n', at);
    // Wrap's result starts with "\n", so the first piece is empty and gets no "> ".
    if (!first) out += "\n> ";
    first = false;
    if (end == std::string::npos) {
      out += wrapped.substr(at);
      break;
    }
    out += wrapped.substr(at, end - at);
    at = end + 1;
  }
  return out;
}

std::string Age(std::int64_t created, std::int64_t now) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::int64_t d = now - created;
  struct Unit {
    std::int64_t size;
    const char* name;
  };
  constexpr Unit kUnits[] = {{604800 * kSecond, "week"}, {86400 * kSecond, "day"},
                             {3600 * kSecond, "hour"},   {60 * kSecond, "minute"}};
  const std::int64_t magnitude = d < 0 ? -d : d;
  Unit unit{kSecond, "second"};
  for (const Unit& u : kUnits) {
    // Units run from large to small and the comparison is strict: exactly 3600 seconds is "60
    // minutes", 3660 is "1 hour".
    if (magnitude > u.size) {
      unit = u;
      break;
    }
  }
  const std::int64_t count = magnitude / unit.size;
  std::string name = unit.name;
  // Zero stays singular, as in "0 second".
  if (count >= 2) name += 's';
  return fmt::Sprintf("%d %s %s", count, name, d > 0 ? "ago" : "from now");
}

std::string Age(std::int64_t created) {
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return Age(created, now);
}

}  // namespace ambrel::forumtool
