// The speaker-loop optimiser: lines that click the speaker ($C030, read as
// PEEK(-16336)) in a tight loop or a run of reads run as one tone of the
// synthesiser instead, which the paced interpreter could never click fast
// enough to sound.
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/dialect/applesoft/dialect_applesoft.h"
#include "fmt/console.h"
#include "runestring/runestring.h"
#include "utils/text.h"

namespace ambrel::applesoft {

namespace {

constexpr const char* kSpeakerRead = "PEEK( - 16336 )";

struct Patterns {
  RE2 multipleIf{"(?i)^IF[ ]+(.+)[ ]+THEN[ ]+(.+[:].+)$"};
  RE2 loop{
      "(.* )?for ([A-Za-z]+) = ([0-9]+) to ([0-9]+) : ([A-Za-z]+) = PEEK[(] - 16336 [)] : "
      "next( [A-Za-z]+)?( :.*)?"};
  RE2 sum{"(.* : )?([A-Za-z]+) = (PEEK[(] - 16336 [)])( [+-] PEEK[(] - 16336 [)])*( :.*)?"};
};
const Patterns& ThePatterns() {
  static const Patterns p;
  return p;
}

// A loop bound as the interpreter reads the number: decimal, a leading 0
// included, at most 2,147,483,647.
std::int64_t Bound(const std::string& digits) {
  std::int64_t v = 0;
  for (char c : digits) v = std::min<std::int64_t>(v * 10 + (c - '0'), 2147483647);
  return v;
}

// Whether the text before a match ends where a statement begins: nothing,
// a colon, or THEN (whose statement the tone then becomes).
bool BeginsAStatement(const std::string& before) {
  if (before.empty()) return true;
  const std::string lower = utils::ToLower(before);
  return lower.ends_with(" : ") || lower == "then " || lower.ends_with(" then ");
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

void DialectApplesoft::CheckOptimize(std::int64_t line, const std::string& text,
                                     types::Algorithm& optimizations) {
  // The tone needs the synthesiser's command; without it the line stays.
  const auto* music = PlusFunctions.Get("@music");
  if (music == nullptr || !music->ContainsKey("tone{")) return;
  const Patterns& p = ThePatterns();
  if (RE2::PartialMatch(text, p.multipleIf)) {
    fmt::Printf("Multiple IF at line %d...\n", line);
    return;
  }
  std::string before, var, from, to, rest, replacement;
  if (RE2::FullMatch(text, p.loop, &before, &var, &from, &to, static_cast<void*>(nullptr),
                     static_cast<void*>(nullptr), &rest)) {
    // FOR makes at least one pass and leaves its variable one past the
    // last value it took.
    const std::int64_t start = Bound(from), end = Bound(to);
    const std::int64_t passes = std::max<std::int64_t>(end - start + 1, 1);
    replacement = "@music.tone{86," + std::to_string(6 * passes) + "} : " + var + " = " +
                  std::to_string(start + passes);
  } else if (RE2::FullMatch(text, p.sum, &before, static_cast<void*>(nullptr),
                            static_cast<void*>(nullptr), static_cast<void*>(nullptr), &rest)) {
    replacement = "@music.tone{66," + std::to_string(8 * Count(text, kSpeakerRead)) + "}";
  } else {
    return;
  }
  // A match inside a statement, or followed by more than whole statements,
  // would lose what the line says around it.
  if (!BeginsAStatement(before) || (!rest.empty() && rest.rfind(" :", 0) != 0)) return;
  optimizations.Put(line, ParseLine(Tokenize(runestring::Cast(before + replacement + rest))));
}

}  // namespace ambrel::applesoft
