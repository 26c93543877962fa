// The shell's tokeniser and word classifier. A command line keeps paths
// whole ("/" ends no word), and a word that is nothing else is a STRING, so
// file and program names survive as text. A shell word is only ever a whole
// word: textcolor is its own word, never TEXT and "color".
//
// Three forms name what a BASIC would write with its own syntax: "$" and a
// letter, letters and digits is a variable ($n, $name$); a function key
// directly followed by "(" is a call (abs(-5)); a dotted word directly
// followed by "{" that the namespaces hold is an extended command
// (system.pause{100}). A line that starts with "#", after its number if it
// has one, is a comment to its end, colons included.
#include <array>
#include <charconv>

#include "core/dialect/shell/dialect_shell.h"
#include "utils/text.h"

namespace ambrel::shell {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A word that reads whole as a single-precision number (1.5, 1E+3, inf).
bool ParsesAsFloat(const std::string& word) {
  if (word.empty()) return false;
  float v = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, v);
  return ec == std::errc() && p == end;
}

}  // namespace

bool DialectShell::IsBreakingCharacter(char32_t c, const std::string&) {
  // Every breaking character is ASCII: a table of the 128.
  static constexpr auto kBreaking = [] {
    std::array<bool, 128> t{};
    for (char b : std::string_view(" \r\n\t+-*^([]){}=:,;<>?")) t[static_cast<unsigned char>(b)] = true;
    return t;
  }();
  return c < 128 && kBreaking[c];
}

bool DialectShell::Evaluate(const std::string& word, TokenList& list) {
  if (word.empty()) return true;
  const std::string lower = utils::ToLower(word);
  TokenPtr last = list.Size() ? list.Content.back() : nullptr;
  auto add = [&](TokenType type, std::string text) {
    list.Push(NewToken(type, std::move(text)));
    return true;
  };
  // Every function key ends in "(", every logic and type word is letters,
  // and a number starts with a digit, a point, a sign or the i and n of
  // inf and nan: a word that cannot be one is not looked up as one.
  // No command starts with a digit either.
  const char first = lower[0];
  if (lower.back() == '(' && Functions.ContainsKey(lower)) return add(TokenType::FUNCTION, utils::ToUpper(word));
  if (auto it = IsDigit(static_cast<unsigned char>(first)) ? Commands.Content.end() : Commands.Content.find(lower);
      it != Commands.Content.end()) {
    add(TokenType::KEYWORD, utils::ToUpper(word));
    return !(it->second && it->second->HasNoTokens());
  }
  const bool letters = word.size() > 1 && IsLetter(static_cast<unsigned char>(word[0]));
  if (letters && IsLogic(lower)) return add(TokenType::LOGIC, word);
  if ((IsDigit(static_cast<unsigned char>(first)) || first == '.' || first == '-' || first == 'i' ||
       first == 'n') &&
      ParsesAsFloat(word)) {
    // The minus before a number is its sign: 8-3 is 8 and -3, which the
    // evaluator adds.
    if (last && last->Type == TokenType::OPERATOR && last->Content == "-") {
      last->Type = TokenType::NUMBER;
      last->Content = "-" + word;
      return true;
    }
    return add(TokenType::NUMBER, word);
  }
  if (word == ";" || word == "," || word == ":") {
    if (word == ":" && last) {
      const std::string l = utils::ToLower(last->Content);
      if (l == "himem" || l == "lomem") {
        last->Content += ":";
        last->Type = TokenType::KEYWORD;
        return true;
      }
    }
    return add(TokenType::SEPARATOR, word);
  }
  if (letters && IsType(lower)) return add(TokenType::TYPENAME, word);
  if (word == "(" || word == "[" || word == "{") {
    if (last && last->Type == TokenType::VARIABLE) {
      const std::string k = utils::ToLower(last->Content + word);
      if (Functions.ContainsKey(k) ||
          (k.find('.') != std::string::npos &&
           PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, k).found)) {
        last->Type = Functions.ContainsKey(k) ? TokenType::FUNCTION : TokenType::PLUSFUNCTION;
        last->Content += word;
        return true;
      }
    }
    return add(TokenType::OPENPAREN, word);
  }
  if (word == ")" || word == "]" || word == "}") return add(TokenType::CLOSEPAREN, word);
  if (word.size() == 1 && std::string_view("+-/*^&|%;@").find(word[0]) != std::string_view::npos)
    return add(TokenType::OPERATOR, word);
  if (word == "<" || word == ">" || word == "#") {
    if (last && last->Type == TokenType::ASSIGNMENT && last->Content == "=" && word != "#") {
      last->Content += word;
      return true;
    }
    if (last && last->Type == TokenType::COMPARITOR) {
      last->Content += word;
      return true;
    }
    return add(TokenType::COMPARITOR, word);
  }
  if (word == "=") {
    if (last && last->Type == TokenType::COMPARITOR) {
      last->Content += "=";
      return true;
    }
    return add(TokenType::ASSIGNMENT, word);
  }
  if (word.size() > 1 && word[0] == '$' && IsLetter(static_cast<unsigned char>(word[1]))) {
    bool plain = true;
    for (std::size_t i = 2; i < word.size(); ++i)
      plain = plain && (IsLetter(static_cast<unsigned char>(word[i])) ||
                        IsDigit(static_cast<unsigned char>(word[i])));
    if (plain) return add(TokenType::VARIABLE, utils::ToUpper(word.substr(1)));
  }
  if (IsPlusVariableName(word)) return add(TokenType::PLUSVARIABLE, word);
  if (word[0] == '"' || word[0] == '\'')
    return add(TokenType::STRING, word.size() < 2 ? "" : word.substr(1, word.size() - 2));
  return add(TokenType::STRING, word);
}

TokenList DialectShell::Tokenize(const runestring::RuneString& s) {
  TokenList list;
  const auto& runes = s.Runes;
  const std::size_t n = runes.size();
  auto at = [&](std::size_t i) { return i < n ? static_cast<char32_t>(runes[i]) : U'\0'; };
  auto text = [&](std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t k = from; k < to && k < n; ++k) utils::AppendUtf8(out, at(k));
    return out;
  };

  // A comment line: "#" first, or after the line's number.
  std::size_t p = 0;
  while (p < n && IsBlank(at(p))) ++p;
  std::size_t q = p;
  while (q < n && IsDigit(at(q))) ++q;
  std::size_t h = q;
  while (h < n && IsBlank(at(h))) ++h;
  if (at(h) == '#') {
    if (q > p) list.Push(NewToken(TokenType::NUMBER, text(p, q)));
    list.Push(NewToken(TokenType::KEYWORD, "#"));
    const std::string rest = utils::Trim(text(h + 1, n));
    if (!rest.empty()) list.Push(NewToken(TokenType::STRING, rest));
    return list;
  }

  std::string word;
  bool squote = false, dquote = false, goOn = true;
  auto classify = [&] {
    const bool r = Evaluate(word, list);
    word.clear();
    return r;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = at(i);
    const bool quoted = squote || dquote;
    if (quoted && IsBlank(c)) {
      utils::AppendUtf8(word, c);
    } else if (!quoted && c == '$' && word.empty() && IsLetter(at(i + 1))) {
      // A variable: "$", letters and digits, and a type suffix that ends it.
      std::size_t j = i + 1;
      while (j < n && (IsLetter(at(j)) || IsDigit(at(j)))) ++j;
      if (j < n && at(j) < 128 && VarSuffixes.find(static_cast<char>(at(j))) != std::string::npos) ++j;
      list.Push(NewToken(TokenType::VARIABLE, utils::ToUpper(text(i + 1, j))));
      i = j - 1;
    } else if (!quoted && c < 128 && VarSuffixes.find(static_cast<char>(c)) != std::string::npos) {
      utils::AppendUtf8(word, c);
      goOn = classify();
    } else if (quoted || !IsBreakingCharacter(c, word)) {
      if (c == '\'' && !dquote) {
        if (!word.empty() && !squote) (void)classify();
        word += '\'';
        squote = !squote;
      } else if (c == '"' && !squote) {
        if (word.empty()) {
          word.assign(1, '"');
        } else if (!dquote) {
          (void)classify();
          word.assign(1, '"');
        } else {
          word += '"';
          (void)classify();
        }
        dquote = !dquote;
      } else {
        utils::AppendUtf8(word, c);
      }
    } else if ((c == '+' || c == '-') && word.size() >= 2 &&
               (word.back() == 'e' || word.back() == 'E') &&
               IsDigit(static_cast<unsigned char>(word[0])) &&
               IsDigit(static_cast<unsigned char>(word[word.size() - 2]))) {
      utils::AppendUtf8(word, c);
    } else {
      const bool bare = !word.empty() && word[0] != '"' && word[0] != '\'';
      if (bare && c == '(' && Functions.ContainsKey(utils::ToLower(word) + "(")) {
        list.Push(NewToken(TokenType::FUNCTION, utils::ToUpper(word) + "("));
        word.clear();
        continue;
      }
      if (bare && c == '{' && word.find('.') != std::string::npos) {
        const std::string key = utils::ToLower(word) + "{";
        if (PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, key).found) {
          list.Push(NewToken(TokenType::PLUSFUNCTION, key));
          word.clear();
          continue;
        }
      }
      if (!word.empty()) goOn = classify();
      if (!IsBlank(c) && goOn) {
        utils::AppendUtf8(word, c);
        goOn = classify();
      }
    }
    if (!goOn) {
      // Raw text up to the next ":" outside quotes (to the end after rem).
      const bool rem = list.Size() && utils::ToLower(list.Content.back()->Content) == "rem";
      bool inQuote = dquote;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        if (at(j) == '"') inQuote = !inQuote;
        if (at(j) == ':' && !inQuote && !rem) break;
      }
      list.Push(NewToken(TokenType::RAWTEXT, utils::Trim(text(i + 1, j))));
      i = j - 1;
      goOn = true;
      dquote = squote = false;
    }
  }
  if (dquote) word += '"';
  if (!word.empty()) (void)classify();
  return list;
}

}  // namespace ambrel::shell
