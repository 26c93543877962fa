#include "debugger/breakpoint.h"

#include "fmt/format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ambrel::debugger {

double ActionSpeed(double asked) { return std::isnan(asked) ? 0.25 : std::clamp(asked, 0.25, 4.0); }

namespace {

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// "$" and "%" prefixes turned into "0x" and "0b" (every one of them, so a
// second one spoils the number).
std::string Prepared(std::string text) {
  const auto replaceAll = [&](char from, const char* to) {
    std::string out;
    for (const char c : text) {
      if (c == from) {
        out += to;
      } else {
        out += c;
      }
    }
    text = out;
  };
  if (!text.empty() && text[0] == '$') {
    replaceAll('$', "0x");
  } else if (!text.empty() && text[0] == '%') {
    replaceAll('%', "0b");
  }
  return text;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l >= 'a' && l <= 'z') return l - 'a' + 10;
  return 99;
}

// A signed integer literal of automatic base; underscores only between digits.
std::optional<std::int64_t> Literal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 1 && s[0] == '0') {
    const char k = s[1];
    if (k == 'x' || k == 'X') {
      base = 16;
      s.remove_prefix(2);
    } else if (k == 'b' || k == 'B') {
      base = 2;
      s.remove_prefix(2);
    } else if (k == 'o' || k == 'O') {
      base = 8;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
      if (!s.empty() && s[0] == '_') s.remove_prefix(1);
    }
  }
  if (s.empty()) return std::nullopt;
  constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 63;
  unsigned __int128 v = 0;
  bool lastDigit = false;
  for (const char c : s) {
    if (c == '_') {
      if (!lastDigit) return std::nullopt;
      lastDigit = false;
      continue;
    }
    const int d = DigitValue(c);
    if (d >= base) return std::nullopt;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (v > kLimit) return std::nullopt;
    lastDigit = true;
  }
  if (!lastDigit || (!negative && v == kLimit)) return std::nullopt;
  if (v == kLimit) return INT64_MIN;
  return negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
}

std::string Hex(std::int64_t v, int digits) {
  return v < 0 ? "-" + fmt::Sprintf("%.*x", digits, -v) : fmt::Sprintf("%.*x", digits, v);
}

}  // namespace

std::optional<std::int64_t> ParseNumber(std::string text) {
  text = Prepared(std::move(text));
  if (text.rfind("0b", 0) == 0) {
    std::string_view rest(text);
    rest.remove_prefix(2);
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
      negative = rest[0] == '-';
      rest.remove_prefix(1);
    }
    if (rest.empty() || rest.size() > 63 || rest.find_first_not_of("01") != std::string_view::npos) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : rest) v = v * 2 + (c - '0');
    return negative ? -v : v;
  }
  return Literal(text);
}

bool CPUBreakpoint::ParseArg(const std::string& text) {
  static const std::vector<std::string> kKeys = {"OFF", "PC",   "A",    "X",     "Y",      "SP",     "P",
                                                 "WA",  "WV",   "RA",   "RV",    "MAIN",   "AUX",    "ACTID",
                                                 "ACTTXT", "ACTJMP", "ACTSPD", "EPH", "MAXCNT"};
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq + 1 >= text.size()) return false;
  const std::string key = Upper(text.substr(0, eq));
  if (std::find(kKeys.begin(), kKeys.end(), key) == kKeys.end()) return false;
  const std::string value = Upper(text.substr(eq + 1));
  const auto number = ParseNumber(value);
  if (!number && key != "ACTTXT" && key != "ACTSPD") return false;
  const std::int64_t n = number.value_or(0);
  if ((key == "ACTTXT" || key == "ACTJMP" || key == "ACTSPD") && !Action) return false;

  if (key == "A") ValueA = n;
  else if (key == "X") ValueX = n;
  else if (key == "Y") ValueY = n;
  else if (key == "PC") ValuePC = n;
  else if (key == "SP") ValueSP = n;
  else if (key == "P") ValueP = n;
  else if (key == "WA") WriteAddress = n;
  else if (key == "WV") WriteValue = n;
  else if (key == "RA") ReadAddress = n;
  else if (key == "RV") ReadValue = n;
  else if (key == "MAIN") Main = n;
  else if (key == "AUX") Aux = n;
  else if (key == "MAXCNT") MaxCount = n;
  else if (key == "EPH") Ephemeral = n != 0;
  else if (key == "OFF") Disabled = n != 0;
  else if (key == "ACTID") Action = BreakpointAction{static_cast<int>(n), {}};
  else if (key == "ACTTXT") {
    std::string t = value;
    std::replace(t.begin(), t.end(), '_', ' ');
    Action->Arg0 = t;
  } else if (key == "ACTJMP") {
    Action->Arg0 = n;
  } else if (key == "ACTSPD") {
    const std::string prepared = Prepared(value);
    char* end = nullptr;
    errno = 0;
    double f = std::strtod(prepared.c_str(), &end);
    if (end == prepared.c_str() || *end != '\0' || errno != 0) f = 0;
    Action->Arg0 = ActionSpeed(f);
  }
  return true;
}

std::string CPUBreakpoint::String() const {
  std::vector<std::string> parts;
  if (Ephemeral) parts.push_back("EPH=1");
  if (Disabled) parts.push_back("OFF=1");
  const auto hex = [&](const char* key, const std::optional<std::int64_t>& v, int digits) {
    if (v) parts.push_back(std::string(key) + "=$" + Hex(*v, digits));
  };
  const auto dec = [&](const char* key, const std::optional<std::int64_t>& v) {
    if (v) parts.push_back(std::string(key) + "=" + std::to_string(*v));
  };
  hex("PC", ValuePC, 4);
  hex("A", ValueA, 2);
  hex("X", ValueX, 2);
  hex("Y", ValueY, 2);
  hex("SP", ValueSP, 4);
  hex("P", ValueP, 2);
  hex("WA", WriteAddress, 4);
  hex("WV", WriteValue, 2);
  hex("RA", ReadAddress, 4);
  hex("RV", ReadValue, 2);
  dec("MAIN", Main);
  dec("AUX", Aux);
  dec("MAXCNT", MaxCount);
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
  return out;
}

bool CPUBreakpoint::ShouldBreak(std::int64_t pc, std::int64_t a, std::int64_t x, std::int64_t y, std::int64_t sp,
                                std::int64_t p, std::int64_t writeAddress, std::int64_t writeValue,
                                std::int64_t readAddress, std::int64_t readValue, std::int64_t main,
                                std::int64_t aux) {
  if (Disabled) return false;
  bool any = false;
  const auto holds = [&any](const std::optional<std::int64_t>& want, std::int64_t have) {
    if (!want) return true;
    any = true;
    return *want == have;
  };
  if (!holds(ValueA, a) || !holds(ValueX, x) || !holds(ValueY, y) || !holds(ValuePC, pc) || !holds(ValueSP, sp)) {
    return false;
  }
  if (ValueP) {
    any = true;
    if ((p & *ValueP) != *ValueP) return false;
  }
  if (!holds(WriteAddress, writeAddress) || !holds(WriteValue, writeValue) || !holds(ReadAddress, readAddress) ||
      !holds(ReadValue, readValue) || !holds(Main, main) || !holds(Aux, aux)) {
    return false;
  }
  if (!any) return false;
  if (!MaxCount || *MaxCount < 1) return true;
  ++Counter;
  return Counter == *MaxCount;
}

}  // namespace ambrel::debugger
