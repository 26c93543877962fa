// The framework's own tokeniser, word classifier, token-list rendering and
// numeric program image, for a dialect that brings none of its own.
#include <charconv>

#include "core/dialect/dialect.h"
#include "utils/text.h"

namespace ambrel::dialect {

using types::NewToken;
using types::Token;
using types::TokenPtr;
using types::TokenList;
using types::TokenType;

namespace {

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The whole word reads as a 32-bit float.
bool ParsesAsFloat(const std::string& word) {
  float v = 0;
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, v);
  return ec == std::errc() && p == end;
}

bool Is(const TokenPtr& t, TokenType type, std::string_view text) {
  return t && t->Type == type && t->Content == text;
}

// Words the tokeniser does not take as keywords while more letters may
// follow (GOTO, TO, ON..., HGR2, AT...).
bool HeldBack(const std::string& lower) {
  return lower == "go" || lower == "to" || lower == "on" || lower == "hgr" || lower == "at";
}

}  // namespace

bool Dialect::Evaluate(const std::string& word, TokenList& list) {
  if (word.empty()) return true;
  const std::string lower = utils::ToLower(word);
  auto add = [&](TokenType type, std::string text) {
    list.Push(NewToken(type, std::move(text)));
    return true;
  };
  if (Functions.ContainsKey(lower)) return add(TokenType::FUNCTION, utils::ToUpper(word));
  if (auto it = Commands.Content.find(lower); it != Commands.Content.end()) {
    add(TokenType::KEYWORD, utils::ToUpper(word));
    return !(it->second && it->second->HasNoTokens());
  }
  if (IsLogic(word)) return add(TokenType::LOGIC, word);
  TokenPtr last = list.Size() ? list.Content.back() : nullptr;
  if (ParsesAsFloat(word)) {
    // A "-" right before a number folds into it: A-1 is A and -1, which the
    // evaluator adds.
    if (Is(last, TokenType::OPERATOR, "-")) {
      last->Type = TokenType::NUMBER;
      last->Content = "-" + word;
      return true;
    }
    return add(TokenType::NUMBER, word);
  }
  if (word.size() == 1) {
    const char c = word[0];
    if (c == ';' || c == ',' || c == ':') return add(TokenType::SEPARATOR, word);
  }
  if (IsType(word)) return add(TokenType::TYPENAME, word);
  if (word.size() == 1) {
    const char c = word[0];
    if (c == '(' || c == '[' || c == '{') return add(TokenType::OPENPAREN, word);
    if (c == ')' || c == ']' || c == '}') return add(TokenType::CLOSEPAREN, word);
    if (std::string_view("+-/*^&|%@").find(c) != std::string_view::npos)
      return add(TokenType::OPERATOR, word);
    if (c == '<' || c == '>' || c == '#') {
      if (c != '#' && Is(last, TokenType::ASSIGNMENT, "=")) {
        last->Content += word;
        return true;
      }
      if (last && last->Type == TokenType::COMPARITOR) {
        last->Content += word;
        return true;
      }
      return add(TokenType::COMPARITOR, word);
    }
  }
  if (word[0] == '=') {
    if (word == "=" && last && last->Type == TokenType::COMPARITOR) {
      last->Content += word;
      return true;
    }
    return add(TokenType::ASSIGNMENT, word);
  }
  if (IsVariableName(word)) return add(TokenType::VARIABLE, word);
  if (word[0] == '"' || word[0] == '\'')
    return add(TokenType::STRING, word.size() < 2 ? "" : word.substr(1, word.size() - 2));
  return true;
}

TokenList Dialect::Tokenize(const runestring::RuneString& s) {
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
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = static_cast<char32_t>(runes[i]);
    const bool quoted = squote || dquote;
    if (quoted && IsBlank(c)) {
      utils::AppendUtf8(word, c);
    } else if (!quoted && c < 128 && VarSuffixes.find(static_cast<char>(c)) != std::string::npos) {
      utils::AppendUtf8(word, c);
      goOn = classify();
    } else if (!quoted && IsBreakingCharacter(c)) {
      goOn = classify();
      if (!IsBlank(c)) {
        utils::AppendUtf8(word, c);
        const bool r = classify();
        if (goOn) goOn = r;
      }
    } else if (c == '\'' && !dquote) {
      if (!word.empty() && !squote) (void)classify();
      word += '\'';
      squote = !squote;
    } else if (c == '"' && !squote) {
      if (dquote) {
        word += '"';
        (void)classify();
      } else {
        if (!word.empty()) (void)classify();
        word = "\"";
      }
      dquote = !dquote;
    } else {
      std::string candidate = word;
      utils::AppendUtf8(candidate, c);
      const std::string lower = utils::ToLower(candidate);
      word = std::move(candidate);
      if (Commands.ContainsKey(lower) && !HeldBack(lower)) goOn = classify();
    }
    if (!goOn) {
      // The rest of the statement, untouched, up to a ":" outside quotes;
      // after REM even a ":" belongs to the remark.
      const bool remark = list.Size() && utils::ToLower(list.Content.back()->Content) == "rem";
      std::string raw;
      bool inQuote = false;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        const char32_t r = static_cast<char32_t>(runes[j]);
        if (r == ':' && !inQuote && !remark) break;
        if (r == '"') inQuote = !inQuote;
        utils::AppendUtf8(raw, r);
      }
      list.Push(NewToken(TokenType::RAWTEXT, raw));
      word.clear();
      goOn = true;
      i = j - 1;
    }
  }
  if (!word.empty()) {
    if (dquote) word += '"';
    (void)classify();
  }
  return list;
}

std::string Dialect::TokenListAsString(const TokenList& tokens) const {
  std::string out;
  for (const auto& t : tokens.Content) {
    if (!t) continue;
    if (!out.empty()) out += ' ';
    const bool upper = t->Type == TokenType::KEYWORD || t->Type == TokenType::FUNCTION;
    out += upper ? utils::ToUpper(t->AsString()) : t->AsString();
  }
  return out;
}

std::vector<std::uint64_t> Dialect::NTokenize(const TokenList& tokens) const {
  std::vector<std::uint64_t> out;
  auto codePoints = [&](const std::string& text) {
    const auto runes = runestring::Cast(text).Runes;
    for (auto r : runes) out.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(r)));
  };
  for (const auto& t : tokens.Content) {
    if (!t) continue;
    switch (t->Type) {
      case TokenType::STRING:
        out.push_back(34);
        codePoints(t->Content);
        out.push_back(34);
        break;
      case TokenType::KEYWORD:
      case TokenType::FUNCTION:
      case TokenType::LOGIC: {
        auto it = TokenMapping.find(utils::ToLower(t->Content));
        out.push_back(it == TokenMapping.end() ? 0 : it->second);
        break;
      }
      default: codePoints(t->Content);
    }
  }
  return out;
}

std::vector<std::uint64_t> Dialect::GetMemoryRepresentation(const types::Algorithm& a) {
  std::vector<std::uint64_t> image;
  for (const auto number : a.GetSortedKeys()) {
    auto line = a.Get(number);
    if (!line) continue;
    std::vector<std::uint64_t> record{static_cast<std::uint64_t>(number), 0};
    for (std::size_t s = 0; s < line->Content.size(); ++s) {
      if (s > 0) record.push_back(':');
      const auto codes = NTokenize(line->Content[s]);
      record.insert(record.end(), codes.begin(), codes.end());
    }
    record.push_back(0);
    record[1] = image.size() + record.size();
    image.insert(image.end(), record.begin(), record.end());
  }
  return image;
}

}  // namespace ambrel::dialect
