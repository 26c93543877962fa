// The tokeniser: words cut at the breaking characters, a keyword taken the
// moment its letters are complete (PRINTX is PRINT and X), the rest of a
// line after REM kept as raw text, PR# and IN# single words; and the word
// classifier that types each word or folds it into the token before it
// (COLOR=, HIMEM:, =<, ABS(, @music.tone{).
//
// Three rules keep typed programs meaning what they say: a number ends at a
// letter (FOR I=1TO10); a "-" joins the number after it only where an
// operand is expected (X=-5, CALL -936), so that 2-2 stays a subtraction;
// and a word that is nothing the dialect knows is kept as a WORD token
// instead of vanishing (PRINT A_B is an error, not an empty line).
#include <charconv>

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ParsesAsFloat(const std::string& word) {
  float v = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, v);
  return ec == std::errc() && p == end;
}

// Digits with at most one point: a number literal still being typed.
bool IsNumberWord(const std::string& word) {
  if (word.empty()) return false;
  int points = 0;
  for (char c : word) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (!IsDigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return points < static_cast<int>(word.size());
}

// Keywords not taken while more letters may follow: GOTO, TOTAL, NEWX, AT,
// GR2.
bool HeldBack(const std::string& lower) {
  return lower == "go" || lower == "to" || lower == "new" || lower == "at" || lower == "gr";
}

// Tokens after which a "-" starts a subtraction rather than a number.
bool IsOperand(const TokenPtr& t) {
  if (!t) return false;
  switch (t->Type) {
    case TokenType::STRING:
    case TokenType::INTEGER:
    case TokenType::NUMBER:
    case TokenType::BOOLEAN:
    case TokenType::VARIABLE:
    case TokenType::CLOSEPAREN:
    case TokenType::PLUSVARIABLE:
    case TokenType::LABELREF: return true;
    default: return false;
  }
}

}  // namespace

bool DialectAppleInteger::IsBreakingCharacter(char32_t c, const std::string& pending) {
  if (c == '#') {
    const std::string l = utils::ToLower(pending);
    return l != "pr" && l != "in";
  }
  static constexpr std::u32string_view kBreaking = U" \r\n\t+-*/^()[]{}=;:,<>?";
  return kBreaking.find(c) != std::u32string_view::npos;
}

bool DialectAppleInteger::IsOperator(const std::string& word) {
  if (word.size() == 1) return std::string_view("+-/*^&|;@").find(word[0]) != std::string_view::npos;
  return utils::ToLower(word) == "mod";
}

bool DialectAppleInteger::Evaluate(const std::string& word, TokenList& list) {
  if (word.empty()) return true;
  const std::string lower = utils::ToLower(word);
  TokenPtr last = list.Size() ? list.Content.back() : nullptr;
  auto add = [&](TokenType type, std::string text) {
    list.Push(NewToken(type, std::move(text)));
    return true;
  };
  if (word[0] == '!') return add(TokenType::LABELREF, utils::ToUpper(word));
  if (Functions.ContainsKey(lower)) return add(TokenType::FUNCTION, utils::ToUpper(word));
  if (auto it = Commands.Content.find(lower); it != Commands.Content.end()) {
    add(TokenType::KEYWORD, utils::ToUpper(word));
    return !(it->second && it->second->HasNoTokens());
  }
  if (IsLogic(word)) return add(TokenType::LOGIC, word);
  if (ParsesAsFloat(word)) {
    // A "-" where an operand is expected is the number's sign.
    if (last && last->Type == TokenType::OPERATOR && last->Content == "-") {
      const TokenPtr before = list.Size() > 1 ? list.Content[list.Content.size() - 2] : nullptr;
      if (!IsOperand(before)) {
        last->Type = TokenType::NUMBER;
        last->Content = "-" + word;
        return true;
      }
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
  if (IsType(word)) return add(TokenType::TYPENAME, word);
  if (word == "(" || word == "[" || word == "{") {
    if (last && last->Type == TokenType::VARIABLE) {
      const std::string k = utils::ToLower(last->Content + word);
      if (Functions.ContainsKey(k)) {
        last->Content += word;
        last->Type = TokenType::FUNCTION;
        return true;
      }
      const auto dot = k.rfind('.');
      if (dot != std::string::npos &&
          PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, k).found) {
        last->Content += word;
        last->Type = TokenType::PLUSFUNCTION;
        return true;
      }
    }
    return add(TokenType::OPENPAREN, word);
  }
  if (word == ")" || word == "]" || word == "}") return add(TokenType::CLOSEPAREN, word);
  if (IsOperator(word)) return add(TokenType::OPERATOR, word);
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
  if (word[0] == '=') {
    if (last && Commands.ContainsKey(utils::ToLower(last->Content + word))) {
      last->Content += word;
      last->Type = TokenType::KEYWORD;
      return true;
    }
    if (last && last->Type == TokenType::COMPARITOR) {
      last->Content += "=";
      return true;
    }
    return add(TokenType::ASSIGNMENT, word);
  }
  if (IsVariableName(word)) return add(TokenType::VARIABLE, word);
  if (IsPlusVariableName(word)) return add(TokenType::PLUSVARIABLE, word);
  if (word[0] == '"' || word[0] == '\'')
    return add(TokenType::STRING, word.size() < 2 ? "" : word.substr(1, word.size() - 2));
  // A word of no kind (A_B, X~) stays in the line as typed, so that LIST
  // shows it and evaluating it is a "SYNTAX ERR" rather than nothing.
  return add(TokenType::WORD, word);
}

TokenList DialectAppleInteger::Tokenize(const runestring::RuneString& s) {
  TokenList list;
  std::string word;
  bool squote = false, dquote = false, goOn = true;
  const auto& runes = s.Runes;
  const std::size_t n = runes.size();
  auto classify = [&] {
    const bool r = Evaluate(word, list);
    word.clear();
    return r;
  };
  // A call head whose bracket never followed is a name.
  auto unCall = [&] {
    if (list.Size() && list.Content.back()->Type == TokenType::FUNCTION)
      list.Content.back()->Type = TokenType::VARIABLE;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<char32_t>(runes[i]);
    const bool quoted = squote || dquote;
    if (quoted && IsBlank(c)) {
      utils::AppendUtf8(word, c);
    } else if (!quoted && (c == '%' || c == '$')) {
      utils::AppendUtf8(word, c);
      goOn = classify();
    } else if (quoted || !IsBreakingCharacter(c, word)) {
      if (c == '\'' && !dquote) {
        if (!word.empty() && !squote) (void)classify();
        word += '\'';
        squote = !squote;
      } else if (c == '"' && !squote) {
        if (word.empty()) {
          word = "\"";
        } else if (!dquote) {
          (void)classify();
          word = "\"";
        } else {
          word += '"';
          (void)classify();
        }
        dquote = !dquote;
      } else {
        if (!quoted) {
          const std::string before = utils::ToLower(word);
          // A number ends at a letter; TO and AT end at a digit.
          if ((IsLetter(c) && IsNumberWord(word)) ||
              (IsDigit(c) && (before == "to" || before == "at")))
            goOn = classify();
        }
        if (goOn) {
          utils::AppendUtf8(word, c);
          const std::string lower = utils::ToLower(word);
          if (!quoted && word[0] != '"' && word[0] != '\'' && Commands.ContainsKey(lower) &&
              !HeldBack(lower))
            goOn = classify();
        }
      }
    } else if ((c == '+' || c == '-') && word.size() >= 2 && word.back() == 'e' &&
               IsDigit(static_cast<unsigned char>(word[0])) &&
               IsDigit(static_cast<unsigned char>(word[word.size() - 2]))) {
      utils::AppendUtf8(word, c);
    } else {
      if (!word.empty()) {
        goOn = classify();
        if (c != '(' && (i + 1 >= n || runes[i + 1] != '(')) unCall();
      }
      if (!IsBlank(c) && goOn) {
        utils::AppendUtf8(word, c);
        goOn = classify();
      }
    }
    if (!goOn) {
      std::string raw;
      for (std::size_t j = i + 1; j < n; ++j) utils::AppendUtf8(raw, static_cast<char32_t>(runes[j]));
      list.Push(NewToken(TokenType::RAWTEXT, utils::Trim(raw)));
      return list;
    }
  }
  if (dquote) word += '"';
  if (!word.empty()) {
    (void)classify();
    unCall();
  }
  return list;
}

}  // namespace ambrel::appleinteger
