// Completion of the word before the cursor at the Logo prompt: the command
// primitives and the extended commands that begin with it, never reporters,
// procedures or file names. Nothing is offered inside brackets or an open
// quote, or after a blank.
#include <algorithm>

#include "core/dialect/logo/dialect_logo.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenType;

std::pair<int, TokenList> DialectLogo::GetCompletions(interfaces::SlotWiring*,
                                                      const runestring::RuneString& line, int cursor) {
  const std::pair<int, TokenList> none{0, TokenList()};
  if (cursor < 0 || cursor > line.Length()) return none;
  runestring::RuneString head;
  head.Runes.assign(line.Runes.begin(), line.Runes.begin() + cursor);
  const std::string text = head.String();
  if (text.empty() || text.back() == ' ') return none;
  int depth = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    if (c == '"') quoted = !quoted;
  }
  if (depth > 0 || quoted) return none;
  const auto fields = Fields(text);
  if (fields.empty()) return none;
  const std::string w = utils::ToLower(fields.back());
  TokenList out;
  auto offer = [&](std::vector<std::string> keys, TokenType type) {
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys)
      if (k.starts_with(w)) out.Push(NewToken(type, k));
  };
  std::vector<std::string> keys;
  for (const auto& [k, c] : Commands.Content) keys.push_back(k);
  offer(keys, TokenType::KEYWORD);
  std::vector<std::string> plus;
  for (const auto& [ns, list] : PlusFunctions.Content)
    for (const auto& [name, f] : list.Content)
      if (f && !f->IsHidden()) plus.push_back(ns + "." + name);
  offer(plus, TokenType::PLUSFUNCTION);
  return {static_cast<int>(w.size()), out};
}

}  // namespace ambrel::logo
