/*
 * Runs one line of text as a command on a mixer. ShellProcess splits the line, looks up the first
 * word in the command table, checks the argument count and calls the handler, which finds mixer
 * fields by path and prints its answer to the console. The target kept in the mixer links one line
 * to the next: "use" sets it, and get, set and adjust put it before their paths. The result is 999
 * for quit, -1 when the line is refused before a handler runs, and 0 otherwise.
 */
#include "brumelle/control/control.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "brumelle/mixer.h"
#include "brumelle/oscillator.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::brumelleshell {

using brumelle::Mixer;
using brumelle::RValue;

namespace {

// MinArgs and MaxArgs bound the words after the command name, and -1 lifts that bound. What Code
// returns becomes the result of ShellProcess.
struct shellCommand {
  std::string Name, Description;
  int MinArgs, MaxArgs;
  std::function<int(Mixer&, const std::vector<std::string>&)> Code;
  std::vector<std::string> Text;
};

void Err(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

template <class... A>
void Say(std::string_view format, const A&... args) {
  fmt::Printf(std::string(format) + "\r\n", args...);
}

// Go-style integer text: sign, 0x / 0o / 0b / leading 0 prefixes, underscores
// between digits.
std::optional<std::int64_t> ParseInt(const std::string& text) {
  // Gives nothing unless the whole text is a number that fits: "0x1F" is 31, "-017" is octal and
  // gives -15, "1_000" is 1000.
  std::string s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  // The length test keeps a lone "0" decimal; the octal branch would strip it to nothing and
  // refuse it.
  if (s.size() > 1 && s[0] == '0') {
    // Setting bit 0x20 turns a capital letter into its small one, so "0X" works like "0x"; digits
    // already have the bit.
    const char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') base = 16, s.erase(0, 2);
    else if (p == 'o') base = 8, s.erase(0, 2);
    else if (p == 'b') base = 2, s.erase(0, 2);
    else base = 8, s.erase(0, 1);
  }
  std::string digits;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      // Refuses an underscore at the start, at the end or before another one, so "1__0" is no
      // number.
      if (i == 0 || i + 1 == s.size() || s[i + 1] == '_') return std::nullopt;
      continue;
    }
    digits += s[i];
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  // The parse must reach the end, so "12a" fails. Reading into an unsigned value also refuses a
  // second sign, as in "--5".
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  // The negative range reaches one further than the positive: 9223372036854775808 is accepted with
  // a minus sign only. That is why the magnitude is read unsigned and negated as 0 - v, which
  // wraps where a signed negation would overflow.
  const std::uint64_t limit = neg ? (1ULL << 63) : (1ULL << 63) - 1;
  if (v > limit) return std::nullopt;
  return neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

// With `single` the result is still a double, only checked against the range of float; Convert
// does the narrowing. Underscores are dropped, so "1_0.5" is 10.5.
std::optional<double> ParseFloat(const std::string& text, bool single) {
  std::string s;
  for (char c : text)
    if (c != '_') s += c;
  if (s.empty()) return std::nullopt;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') neg = s[0] == '-', i = 1;
  const std::string body = s.substr(i);
  const std::string lower = utils::AsciiLower(body);
  double v = 0;
  if (lower == "inf" || lower == "infinity") {
    v = std::numeric_limits<double>::infinity();
  } else if (lower == "nan") {
    v = std::numeric_limits<double>::quiet_NaN();
  } else {
    std::chars_format f = std::chars_format::general;
    std::string b = body;
    // from_chars takes hexadecimal digits without their prefix, so "0x" is cut off first;
    // "0x1.8p1" then gives 3.
    if (b.size() > 2 && b[0] == '0' && (b[1] | 0x20) == 'x') {
      f = std::chars_format::hex;
      b = b.substr(2);
    }
    auto r = std::from_chars(b.data(), b.data() + b.size(), v, f);
    if (r.ec != std::errc() || r.ptr != b.data() + b.size() || b.empty()) return std::nullopt;
  }
  if (neg) v = -v;
  // "1e39" is refused for a float32 but fits a float64. An infinity that was typed as such passes,
  // as only finite values are tested.
  if (single && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
    return std::nullopt;
  return v;
}

// Takes just these spellings; "yes" or "tRUE" gives nothing.
std::optional<bool> ParseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return std::nullopt;
}

// The value text by kind, or nothing when it does not convert.
std::optional<RValue> Convert(const std::string& kind, const std::string& text) {
  // The type stored must match the kind, int64_t for "int" and float for "float32", because adjust
  // takes it out again with std::get, which throws on a mismatch.
  if (kind == "int") {
    if (auto v = ParseInt(text)) return RValue{*v};
  } else if (kind == "bool") {
    if (auto v = ParseBool(text)) return RValue{*v};
  } else if (kind == "string") {
    return RValue{text};
  } else if (kind == "float32") {
    if (auto v = ParseFloat(text, true)) return RValue{static_cast<float>(*v)};
  } else if (kind == "float64") {
    if (auto v = ParseFloat(text, false)) return RValue{*v};
  } else if (kind == "WAVEFORM") {
    return RValue{brumelle::StringToWAVEFORM(text)};
  }
  return std::nullopt;
}

bool KnownKind(const std::string& k) {
  return k == "int" || k == "bool" || k == "string" || k == "float32" || k == "float64" ||
         k == "WAVEFORM";
}

// With the target "a.b" the path "c" becomes "a.b.c"; without a target the path is used from the
// root.
std::string FullPath(Mixer& m, const std::string& path) {
  const std::string target = m.ShellTarget.Get();
  return target.empty() ? path : target + "." + path;
}

int shellQuit(Mixer&, const std::vector<std::string>&) { return 999; }

// Lists the whole tree from the mixer down, whatever target is set.
int shellShow(Mixer& m, const std::vector<std::string>&) {
  for (const auto& [key, value] : brumelle::QueryObjectTree("mixer", &m)) Say("%s", key);
  return 0;
}

// Handlers index args without testing its size, because ShellProcess has checked the count against
// the table. A handler that needs more words must have its bounds raised there.
int shellGet(Mixer& m, const std::vector<std::string>& args) {
  const std::string path = FullPath(m, args[0]);
  const auto r = brumelle::ResolveField(path, &m);
  if (!r.found) {
    Say("Object %s not found", path);
    return 0;
  }
  Say("Type: %s, Content: %v", r.kind, brumelle::ValueText(r.value));
  return 0;
}

int shellContext(Mixer& m, const std::vector<std::string>& args) {
  if (args.empty()) {
    m.ShellTarget.Set("");
    return 0;
  }
  // The path is resolved from the root and not joined to the old target, so a second "use"
  // replaces the first instead of going deeper.
  const auto r = brumelle::ResolveField(args[0], &m);
  if (!r.found || r.attribute != nullptr) Say("Object %s not found", args[0]);
  m.ShellTarget.Set(args[0]);
  return 0;
}

// The field is resolved first, since the kind found there decides how the new text is read. The
// old value is printed before any change.
int shellSetOrAdjust(Mixer& m, const std::vector<std::string>& args, bool adjust) {
  const std::string path = FullPath(m, args[0]);
  const auto r = brumelle::ResolveField(path, &m);
  if (!r.found || r.attribute == nullptr) {
    Say("Attribute %s not found", path);
    return 0;
  }
  Say("Type: %s, Content: %v", r.kind, brumelle::ValueText(r.value));
  const std::string& kind = r.kind;
  // Adjusting needs a kind that can be added to; setting takes the kinds Convert knows. Keep
  // KnownKind and Convert in step, or a new kind is refused here.
  if (adjust ? (kind != "int" && kind != "float32" && kind != "float64") : !KnownKind(kind)) {
    Say("unrecognised type: %s", kind);
    return 0;
  }
  auto v = Convert(kind, args[1]);
  if (!v) {
    Say("\"%s\" not a valid %s", args[1], kind);
    return 0;
  }
  // The argument is a signed difference: a field at 5 adjusted by "-2" is set to 3. Old value and
  // difference have the same type, so no conversion takes place.
  if (adjust) {
    if (kind == "int") *v = RValue{std::get<std::int64_t>(r.value) + std::get<std::int64_t>(*v)};
    else if (kind == "float32") *v = RValue{std::get<float>(r.value) + std::get<float>(*v)};
    else *v = RValue{std::get<double>(r.value) + std::get<double>(*v)};
  }
  // A field without a setter keeps its value, and the command still returns 0.
  if (r.attribute->set) r.attribute->set(0, *v);
  return 0;
}

int shellSet(Mixer& m, const std::vector<std::string>& a) { return shellSetOrAdjust(m, a, false); }
int shellAdjust(Mixer& m, const std::vector<std::string>& a) { return shellSetOrAdjust(m, a, true); }

// Declared ahead because the table stores this function while its body reads the table.
int shellHelp(Mixer&, const std::vector<std::string>& args);

// Built on the first call and only read afterwards. Typed names are lowercased before the lookup,
// so a new command needs a lower-case name to be found.
const std::map<std::string, shellCommand>& Commands() {
  static const std::map<std::string, shellCommand> table = [] {
    std::map<std::string, shellCommand> t;
    auto add = [&](shellCommand c) { t[c.Name] = std::move(c); };
    add({"quit", "Exit the shell", 0, 1, shellQuit, {"quit", "", "Exit this shell"}});
    add({"show", "List current structure", 0, 0, shellShow,
         {"show", "", "show current param structure"}});
    add({"get", "Get field value", 1, 1, shellGet, {"get", "", "Get a field value"}});
    add({"use", "Set get/set target", 0, 1, shellContext, {"use", "", "Set get/set target"}});
    add({"set", "Set field value", 2, 2, shellSet, {"set", "", "Set a field value"}});
    add({"adjust", "Adjust field value", 2, 2, shellAdjust, {"adjust", "", "Adjust a field value"}});
    add({"help", "Shows this help", 0, 1, shellHelp,
         {"help <command>", "", "Display specific help for command or list of commands"}});
    return t;
  }();
  return table;
}

int shellHelp(Mixer&, const std::vector<std::string>& args) {
  const auto& table = Commands();
  if (!args.empty()) {
    const std::string name = utils::AsciiLower(args[0]);
    auto it = table.find(name);
    if (it == table.end()) {
      Err("No help available for " + name);
      return 0;
    }
    for (const auto& line : it->second.Text) fmt::Printf("%s\n", line);
    return 0;
  }
  // The map is ordered by name, so the list comes out alphabetically.
  for (const auto& [name, c] : table) fmt::Printf("%-10s %s\n", name, c.Description);
  return 0;
}

}  // namespace

// Splits at spaces and returns the first word apart from the rest: set x "a b" gives "set" with
// "x" and "a b". A quote also ends the word before it, and an empty pair of quotes yields no word.
// Outside quotes a backslash is dropped and keeps the space after it in the word; inside them it
// is an ordinary character.
std::pair<std::string, std::vector<std::string>> smartSplit(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  bool quoted = false, escape = false;
  for (char c : text) {
    if (c == '"') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
      quoted = !quoted;
    } else if (c == ' ') {
      if (quoted || escape) {
        cur += c;
      } else if (!cur.empty()) {
        words.push_back(cur);
        cur.clear();
      }
      escape = false;
    } else if (c == '\\' && !quoted) {
      escape = true;
    } else {
      cur += c;
    }
  }
  // The last word has no space after it and is added here, as is the text of a quote left open.
  if (!cur.empty()) words.push_back(cur);
  if (words.empty()) return {"", {}};
  std::string first = words.front();
  words.erase(words.begin());
  return {first, words};
}

int ShellProcess(Mixer& mixer, const std::string& line) {
  auto [first, args] = smartSplit(utils::Trim(line));
  // A blank line does nothing and counts as success.
  if (first.empty()) return 0;
  const std::string name = utils::AsciiLower(first);
  const auto& table = Commands();
  auto it = table.find(name);
  if (it == table.end()) {
    Err(fmt::Sprintf("Unrecognized command: %s\n", name));
    return -1;
  }
  const shellCommand& c = it->second;
  fmt::Printf("\n");
  const int n = static_cast<int>(args.size());
  // For "set" both bounds are 2, so a line with one argument stops here with -1 and the handler
  // does not run.
  if (c.MinArgs != -1 && n < c.MinArgs) {
    Err(fmt::Sprintf("%s expects at least %d arguments\n", c.Name, c.MinArgs));
    return -1;
  }
  if (c.MaxArgs != -1 && n > c.MaxArgs) {
    Err(fmt::Sprintf("%s expects at most %d arguments\n", c.Name, c.MaxArgs));
    return -1;
  }
  const int result = c.Code(mixer, args);
  fmt::Printf("\n");
  return result;
}

}  // namespace ambrel::brumelleshell
