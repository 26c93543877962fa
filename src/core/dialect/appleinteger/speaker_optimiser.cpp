// The speaker-loop rewrite: a short FOR loop whose body is one read of the
// speaker (PEEK(-16336), $C030), or an assignment that adds or subtracts
// such reads, runs as one tone of "@music.tone{" instead; the paced
// interpreter could never click the speaker fast enough to sound. Only
// execution takes the replacement: the program, its listing and its image
// stay as typed.
#include <re2/re2.h>

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

constexpr const char* kSpeakerRead = "PEEK( -16336 )";

struct Patterns {
  RE2 loop{
      "(.* : )?FOR ([A-Za-z]+) = ([0-9]+) TO ([0-9]+) : ([A-Za-z]+) = PEEK[(] -16336 [)] : "
      "NEXT( [A-Za-z]+)?( :.*)?"};
  RE2 sum{"(.* )?([A-Za-z]+) = (PEEK[(] -16336 [)])( [+-] PEEK[(] -16336 [)])*( :.*)?"};
};

// Compiled once, shared read-only by every slot.
const Patterns& ThePatterns() {
  static const Patterns p;
  return p;
}

std::int64_t Bound(const std::string& digits) {
  const auto r = utils::SuperStrToInt(digits);
  return r.error ? 0 : r.value;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

}  // namespace

void DialectAppleInteger::CheckOptimize(std::int64_t line, const std::string& text,
                                        types::Algorithm& optimizations) {
  // Without the synthesiser's command the line runs as written.
  const auto* music = PlusFunctions.Get("@music");
  if (music == nullptr || !music->ContainsKey("tone{")) return;
  const Patterns& p = ThePatterns();
  const types::Token colon = *NewToken(TokenType::SEPARATOR, ":");
  types::Line replacement;
  auto append = [&](const std::string& part) {
    for (auto& s : SplitOnToken(TokenizeText(part), colon).Content) {
      if (s.Size() == 0) continue;
      s.Open = false;
      replacement.Push(std::move(s));
    }
  };
  std::string before, from, to, after;
  if (RE2::PartialMatch(text, p.loop, &before, static_cast<void*>(nullptr), &from, &to,
                        static_cast<void*>(nullptr), static_cast<void*>(nullptr), &after)) {
    const std::int64_t duration = 6 * (Bound(to) - Bound(from)) + 6;
    if (!before.empty()) append(before.substr(0, before.size() - 3));
    TokenList tone = TokenizeText("@music.tone{86," + std::to_string(duration) + "}");
    tone.Open = false;
    replacement.Push(std::move(tone));
    if (!after.empty()) append(after.substr(3));
  } else if (RE2::PartialMatch(text, p.sum, &before, static_cast<void*>(nullptr),
                               static_cast<void*>(nullptr), static_cast<void*>(nullptr),
                               &after)) {
    const TokenList tone =
        TokenizeText("@music.tone{66," + std::to_string(8 * Count(text, kSpeakerRead)) + "}");
    bool joined = false;
    if (!before.empty()) {
      auto parts = SplitOnToken(TokenizeText(before), colon);
      for (std::size_t i = 0; i < parts.Content.size(); ++i) {
        auto& s = parts.Content[i];
        if (s.Size() == 0) continue;
        // IF X THEN S = PEEK(...) keeps the tone inside the IF.
        if (i + 1 == parts.Content.size() &&
            utils::ToLower(s.Content.back()->Content) == "then") {
          for (const auto& t : tone.Content) s.Push(t);
          joined = true;
        }
        s.Open = false;
        replacement.Push(std::move(s));
      }
    }
    if (!joined) {
      TokenList own = tone;
      own.Open = false;
      replacement.Push(std::move(own));
    }
    if (!after.empty()) append(after.substr(3));
  } else {
    return;
  }
  optimizations.Put(line, replacement);
}

}  // namespace ambrel::appleinteger
