// Word completion on the Integer BASIC command line: keywords where a
// statement begins (and after THEN), functions after a keyword, a function,
// an extended command or a comparison, extended commands everywhere, and
// file and folder names after LOAD, SAVE and RUN. Nothing inside brackets
// or quotes.
#include <algorithm>

#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/interfaces/functioner.h"
#include "core/interfaces/role_set.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

const std::vector<std::string> kFileWords = {"load", "save", "run"};
// After these words no keyword or function is offered. The file words are listed too, for places
// where they do not begin the statement, as in a LOAD after THEN.
const std::vector<std::string> kSilentWords = {"load", "save", "run", "next", "for", "help"};

}  // namespace

std::pair<int, TokenList> DialectAppleInteger::GetCompletions(interfaces::SlotWiring* e,
                                                              const runestring::RuneString& line,
                                                              int index) {
  const std::pair<int, TokenList> none{0, TokenList()};
  if (index < 0 || index > line.Length()) return none;
  // Only the text left of the cursor counts; whatever follows it has no influence on the offers.
  runestring::RuneString head;
  head.Runes.assign(line.Runes.begin(), line.Runes.begin() + index);
  const std::string text = head.String();
  if (text.empty() || text.back() == ' ') return none;
  // The three bracket kinds share one counter, and each quote flips the flag. "PRINT PEEK(A" ends
  // at depth 1, so nothing is offered.
  int depth = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == '"') quoted = !quoted;
  }
  if (depth > 0 || quoted) return none;
  const auto fields = applesoft::Fields(text, ":=+-*");
  if (fields.empty()) return none;
  // The word being completed is matched in lower case; what stands before it becomes the prefix
  // that decides which kind of word fits.
  const std::string w = utils::ToLower(fields.back());
  const std::string prefix = text.substr(0, text.size() - fields.back().size());
  // Only the statement after the last ":" matters, so in "GR : PL" the word "PL" begins a new
  // statement.
  const auto parts = SplitOnToken(TokenizeText(prefix), *NewToken(TokenType::SEPARATOR, ":"));
  const TokenList s = parts.Content.empty() ? TokenList() : parts.Content.back();

  bool keywords = true;
  if (s.Size()) {
    const auto& first = *s.Content.front();
    const auto& last = *s.Content.back();
    // A word after one of these tokens continues an expression and gets functions; otherwise it
    // gets keywords.
    keywords = !last.IsIn({TokenType::KEYWORD, TokenType::FUNCTION, TokenType::PLUSFUNCTION,
                           TokenType::ASSIGNMENT, TokenType::COMPARITOR});
    if (first.Type == TokenType::KEYWORD && applesoft::in(first.Content, kFileWords))
      return applesoft::FileCompletions(e, w);
    if (last.Type == TokenType::KEYWORD) {
      const std::string k = utils::ToLower(last.Content);
      // THEN is itself a keyword token, so the rule above has just ruled keywords out; a statement
      // may follow it, so they are let in again.
      if (k == "then" || k == "def") keywords = true;
      if (applesoft::in(k, kSilentWords)) return none;
    } else if (applesoft::in(first.Content, kSilentWords)) {
      return none;
    }
  }
  TokenList out;
  // Keeps the keys that begin with the typed word; a word already complete matches itself.
  auto offer = [&](const std::vector<std::string>& keys, TokenType type) {
    for (const auto& k : keys)
      if (k.size() >= w.size() && k.compare(0, w.size(), w) == 0) out.Push(NewToken(type, k));
  };
  std::vector<std::string> keys;
  if (keywords) {
    for (const auto& [k, c] : Commands.Content) keys.push_back(k);
  } else {
    for (const auto& [k, f] : Functions.Content) keys.push_back(k);
  }
  // Sorted so that the offers do not depend on the order in which the table is walked.
  std::sort(keys.begin(), keys.end());
  offer(keys, keywords ? TokenType::KEYWORD : TokenType::FUNCTION);
  std::vector<std::string> plus;
  // The name is matched with its namespace in front, so the typed word must begin with the
  // namespace.
  for (const auto& [ns, list] : PlusFunctions.Content)
    for (const auto& [name, f] : list.Content)
      if (f && !f->IsHidden()) plus.push_back(ns + "." + name);
  std::sort(plus.begin(), plus.end());
  offer(plus, TokenType::PLUSFUNCTION);
  // The number is the length of the word already typed, which the offered words include from their
  // start.
  return {static_cast<int>(w.size()), out};
}

}  // namespace ambrel::appleinteger
