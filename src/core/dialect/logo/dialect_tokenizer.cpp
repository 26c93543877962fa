// The word tokeniser the dialect offers to readlist, completions and the
// extended commands (not the reader of Logo lines): words cut at breaking
// characters, each classified or merged into the token before it; square
// brackets build nested lists.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <re2/re2.h>

#include "core/dialect/logo/dialect_logo.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

bool IsBlank(char32_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// Accepts a whole word only: "5", "5.", ".5" and "1e-3" pass, while "." and "1e" do not, because
// an exponent needs digits. Evaluate relies on that refusal to hold a half-read exponent open
// until its sign and digits arrive.
bool ReadsAsNumber(const std::string& w) {
  static const re2::RE2 number(R"([+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?)");
  const std::string l = utils::ToLower(w);
  if (l == "inf" || l == "infinity" || l == "nan" || l == "+inf" || l == "-inf") return true;
  if (!re2::RE2::FullMatch(w, number)) return false;
  const double v = std::strtod(w.c_str(), nullptr);
  // The pattern says nothing about size, so "1e39" matches it but is refused here. When strtod
  // overflows it returns an infinity, which fails the same comparison.
  return std::fabs(v) <= 3.4028234663852886e38;
}

bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool IsPlusVariable(const std::string& w) {
  if (w.size() < 2 || w.back() != '@') return false;
  if (!IsLetter(w[0]) && w[0] != '_') return false;
  // The bound i + 1 < size leaves out the final "@", already checked above. An underscore is
  // accepted only in first place: "_x@" passes, "a_b@" does not.
  for (std::size_t i = 1; i + 1 < w.size(); ++i)
    if (!IsAlnum(w[i])) return false;
  return true;
}

bool IsVariableWord(const std::string& w) {
  static const re2::RE2 var(R"([:"][a-zA-Z][a-zA-Z0-9]*[?]?)");
  return re2::RE2::FullMatch(w, var);
}

}  // namespace

// "-", "/" and ":" are not in the set, so "-5", "a-b" and ":x" each reach Evaluate as one word. A
// quote mark does break, so it arrives alone and the word after it is joined to it there.
bool DialectLogo::IsBreakingCharacter(char32_t c) {
  switch (c) {
    case ' ': case '\r': case '\n': case '\t': case '+': case '*': case '^': case '(':
    case '[': case ']': case ')': case '{': case '}': case '=': case '"': case ',':
    case ';': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// Builds the tree in one pass. current is the list being filled and stack holds its enclosing
// lists. The raw pointers stay good while tokens are added, because each nested list is held
// through its token's shared pointer and does not move when the parent's Content grows.
TokenList DialectLogo::Tokenize(const runestring::RuneString& s) {
  TokenList result;
  std::vector<TokenList*> stack;
  TokenList* current = &result;
  std::string word;
  const std::u32string suffixes = utils::DecodeUtf8(VarSuffixes);
  auto flush = [&] {
    // Evaluate's result is ignored here, so a word never stops the scan.
    if (!word.empty()) (void)Evaluate(word, *current);
    word.clear();
  };
  for (char32_t c : s.Runes) {
    // Tested before the breaking characters: a suffix character belongs to the word it ends, so it
    // is added first and the word is flushed with it.
    if (suffixes.find(c) != std::u32string::npos) {
      utils::AppendUtf8(word, c);
      flush();
      continue;
    }
    if (!IsBreakingCharacter(c)) {
      utils::AppendUtf8(word, c);
      continue;
    }
    // Keeps "1e+5" in one piece, although "+" normally breaks. The word must start with a digit
    // and end in a digit and an "e". "-1e+5" fails the first test and is put together in Evaluate
    // instead. "1e-5" needs no such care, since "-" does not break.
    if (c == '+' && word.size() >= 2 && std::isdigit(static_cast<unsigned char>(word[0])) &&
        (word.back() == 'e' || word.back() == 'E') &&
        std::isdigit(static_cast<unsigned char>(word[word.size() - 2]))) {
      word += '+';
      continue;
    }
    flush();
    if (!IsBlank(c)) {
      std::string one;
      utils::AppendUtf8(one, c);
      (void)Evaluate(one, *current);
    }
    // Read again after Evaluate, which may just have added the list for "[". That new open list
    // becomes current, and the one around it is stacked.
    const TokenPtr last = current->Content.empty() ? nullptr : current->Content.back();
    if (last && last->Type == TokenType::LIST && last->List && last->List->Open && c == '[') {
      stack.push_back(current);
      current = last->List.get();
    } else if (!stack.empty() && !current->Open) {
      // "]" has just cleared Open on the current list, so filling resumes in its parent. With an
      // empty stack a stray "]" only marks the result closed and the scan goes on.
      current = stack.back();
      stack.pop_back();
    }
  }
  flush();
  return result;
}

// Classifies one word, either adding a token to list or rewriting the last one. The order of the
// tests decides the outcome: functions win over commands, and both over numbers and types. The
// forms told by their first character come later, and a word nothing claims ends up as a
// DYNAMICFUNCTION.
bool DialectLogo::Evaluate(const std::string& word, TokenList& list) {
  if (word.empty()) return true;
  const TokenPtr last = list.Content.empty() ? nullptr : list.Content.back();
  const std::string lower = utils::ToLower(word);
  // Folds a detached minus into a number when it follows an assignment or comparison: "= - 5"
  // becomes "=" and "-5". The minus token itself is rewritten and the new token is dropped.
  auto append = [&](TokenPtr t) {
    if (t->Type == TokenType::NUMBER && list.Size() >= 2 && last &&
        last->Type == TokenType::OPERATOR && last->Content == "-") {
      const TokenPtr before = list.Content[list.Content.size() - 2];
      if (before->IsIn({TokenType::ASSIGNMENT, TokenType::COMPARITOR})) {
        last->Type = TokenType::NUMBER;
        last->Content = "-" + t->Content;
        return;
      }
    }
    list.Push(std::move(t));
  };
  if (Functions.ContainsKey(lower)) {
    append(NewToken(TokenType::FUNCTION, utils::ToUpper(word)));
    return true;
  }
  if (auto it = Commands.Content.find(lower); it != Commands.Content.end()) {
    // After a lone quote mark a command's name is plain text: the quote token turns into a STRING
    // holding the word, and the mark is lost.
    if (last && last->Type == TokenType::LOGOVAR) {
      last->Type = TokenType::STRING;
      last->Content = word;
      return true;
    }
    append(NewToken(TokenType::KEYWORD, word));
    // The one place that can return false: for a command whose HasNoTokens() is true.
    return !it->second->HasNoTokens();
  }
  if (ReadsAsNumber(word)) {
    static const re2::RE2 waitingDigits(R"([+-]?([0-9]+)([.]([0-9]+))?[eE][+-])");
    // With two operators in a row the second is taken as the number's sign: "2 * - 5" gives "2",
    // "*", "-5". The size test also ensures that last is not null.
    if (list.Size() >= 2 && last->Type == TokenType::OPERATOR &&
        list.Content[list.Content.size() - 2]->Type == TokenType::OPERATOR) {
      last->Content += word;
      last->Type = TokenType::NUMBER;
    } else if (last && re2::RE2::FullMatch(last->Content, waitingDigits)) {
      // Last step of a split exponent: "-1e+" is waiting for digits, and "5" completes it as
      // "-1e+5".
      last->Content += word;
    } else {
      append(NewToken(TokenType::NUMBER, word));
    }
    return true;
  }
  if (word == "," || word == ";") {
    append(NewToken(TokenType::SEPARATOR, word));
    return true;
  }
  if (IsType(word)) {
    append(NewToken(TokenType::TYPENAME, word));
    return true;
  }
  if (word == "[") {
    // The token goes in with an empty list. Tokenize then makes that list current, so the
    // following words land inside it.
    TokenPtr l = NewToken(TokenType::LIST, "");
    l->List = std::make_shared<TokenList>();
    append(l);
    return true;
  }
  if (word == "]") {
    // No token is added for "]"; the cleared flag is what tells Tokenize to go back to the parent.
    list.Open = false;
    return true;
  }
  if (word == "(" || word == "{") {
    append(NewToken(kOpenBracket, word));
    return true;
  }
  if (word == ")" || word == "}") {
    append(NewToken(kCloseBracket, word));
    return true;
  }
  static const std::string ops = "+-/*^&|%@";
  if (word.size() == 1 && ops.find(word[0]) != std::string::npos) {
    static const re2::RE2 waitingSign(R"([+-]?([0-9]+)([.]([0-9]+))?[eE])");
    // Middle step of a split exponent: "-1e" was stored as an ordinary word, and the sign turns it
    // into the unfinished number "-1e+".
    if ((word == "+" || word == "-") && last && re2::RE2::FullMatch(last->Content, waitingSign)) {
      last->Type = TokenType::NUMBER;
      last->Content += word;
    } else {
      append(NewToken(TokenType::OPERATOR, word));
    }
    return true;
  }
  if (word != "<" && word != ">" && word != "#") {
    if (word[0] == '=') {
      // "=" breaks words, so a command whose name ends in "=" arrives in two parts. It is
      // recognised by looking up the previous token's text with this word added.
      if (last && Commands.ContainsKey(utils::ToLower(last->Content) + lower)) {
        last->Type = TokenType::KEYWORD;
        last->Content += word;
      } else if (last && last->Type == TokenType::COMPARITOR && word == "=") {
        // "<" and "=" also come separately and join as "<=". Blanks add no token, so "< =" gives
        // the same result.
        last->Content += "=";
      } else {
        append(NewToken(TokenType::ASSIGNMENT, word));
      }
      return true;
    }
    if (IsVariableWord(word)) {
      append(NewToken(TokenType::VARIABLE, utils::ToUpper(word)));
      return true;
    }
    if (IsPlusVariable(word)) {
      append(NewToken(TokenType::PLUSVARIABLE, word));
      return true;
    }
    if (word[0] == ':') {
      append(NewToken(TokenType::LOGOPARAM, word));
      return true;
    }
    if (word[0] == '"') {
      append(NewToken(TokenType::LOGOVAR, word));
      return true;
    }
    if (last && last->Type == TokenType::LOGOPARAM) {
      // A ":" that stood alone takes the next word as its name, so ": x" becomes the variable
      // ":x". Unlike the variables matched above, this one keeps its letter case.
      last->Type = TokenType::VARIABLE;
      last->Content += word;
      return true;
    }
    if (last && last->Type == TokenType::LOGOVAR) {
      last->Type = TokenType::STRING;
      last->Content = word;
      return true;
    }
    append(NewToken(TokenType::DYNAMICFUNCTION, word));
    return true;
  }
  if (last && last->Type == TokenType::ASSIGNMENT && last->Content == "=" && word != "#") {
    last->Content = "=" + word;
  } else if (last && last->Type == TokenType::COMPARITOR) {
    // Joins two-character comparisons: "<" followed by ">" becomes "<>".
    last->Content += word;
  } else {
    append(NewToken(TokenType::COMPARITOR, word));
  }
  return true;
}

// Cuts at spaces and makes each of ":", "=", "+" and "*" a field of its own: "a:b = c" gives "a",
// ":", "b", "=", "c". Runs of spaces leave no empty fields, and a tab stays inside its field.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  auto end = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      end();
    } else if (c == ':' || c == '=' || c == '+' || c == '*') {
      end();
      out.push_back(std::string(1, c));
    } else {
      cur += c;
    }
  }
  end();
  return out;
}

// Compares without regard to case by lowering both sides; an empty list gives false.
bool in(const std::string& word, const std::vector<std::string>& list) {
  const std::string w = utils::ToLower(word);
  for (const auto& l : list)
    if (utils::ToLower(l) == w) return true;
  return false;
}

}  // namespace ambrel::logo
