/*
 * Builds and copies tokens and reads their text as numbers, truth values or display text. The
 * numeric readings go through NumericValue, which has a quick path for short whole numbers and a
 * general one for other text; the token's type then decides whether the result is floored, used as
 * a truth value or ignored. AsInteger is the one reading that may change its token. The free
 * functions at the end wrap the methods for a pointer that may be null.
 */
#include "core/types/token.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>

#include "core/types/token_list.h"
#include "fmt/format.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::types {

// A type without a case here, such as OPENPAREN, prints by number: "(other id=12)". A new type
// needs its own case to print a name.
std::string String(TokenType t) {
  switch (t) {
    case TokenType::STRING: return "STRING";
    case TokenType::INTEGER: return "INTEGER";
    case TokenType::NUMBER: return "NUMBER";
    case TokenType::BOOLEAN: return "BOOLEAN";
    case TokenType::KEYWORD: return "KEYWORD";
    case TokenType::FUNCTION: return "FUNCTION";
    case TokenType::LOGIC: return "LOGIC";
    case TokenType::OPERATOR: return "OPERATOR";
    case TokenType::ASSIGNMENT: return "ASSIGNMENT";
    case TokenType::COMPARITOR: return "COMPARITOR";
    case TokenType::SEPARATOR: return "SEPARATOR";
    case TokenType::VARIABLE: return "VARIABLE";
    case TokenType::DYNAMICKEYWORD: return "DYNAMICKEYWORD";
    case TokenType::DYNAMICFUNCTION: return "DYNAMICFUNCTION";
    case TokenType::NOP: return "NOP";
    case TokenType::WORD: return "WORD";
    case TokenType::LIST: return "LIST";
    case TokenType::LOGOPARAM: return "LOGOPARAM";
    case TokenType::LOGOVAR: return "LOGOVAR";
    default: return fmt::Sprintf("(other id=%d)", static_cast<int>(t));
  }
}

// The "0" is filled in only at creation. Content is a public field that can be emptied later, so
// AsInteger checks again.
TokenPtr NewToken(TokenType type, std::string content) {
  auto t = std::make_shared<Token>();
  if (content.empty() && (type == TokenType::NUMBER || type == TokenType::INTEGER)) {
    content.assign(1, '0');
  }
  t->Content = std::move(content);
  t->Type = type;
  return t;
}

namespace {

// A whole number of up to 15 digits (the usual argument), with an optional
// minus: exact in a double, so read straight as the general reading would.
// False for any other text. `negative` tells -0 from 0.
bool PlainWhole(std::string_view content, std::int64_t& value, bool& negative) {
  // Sixteen characters leave room for a minus and 15 digits. The second length test turns away a
  // lone "-" and 16 digits without a sign. Fifteen digits stay below 2^53, so neither the sum nor
  // the conversion to double loses anything.
  if (content.empty() || content.size() > 16) return false;
  negative = content[0] == '-';
  const std::string_view digits = negative ? content.substr(1) : content;
  if (digits.empty() || digits.size() > 15) return false;
  std::int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

double NumericValue(std::string_view content) {
  std::int64_t whole = 0;
  bool negative = false;
  // An integer has no minus zero, so "-0" is restored to -0.0 from the separate flag.
  if (PlainWhole(content, whole, negative)) return negative && whole == 0 ? -0.0 : static_cast<double>(whole);
  std::string reduced;
  reduced.reserve(content.size());
  // The mask applies to whole characters, not bytes: U+00B1 becomes 0x31, '1', while its UTF-8
  // bytes masked singly would give "B1".
  for (char32_t c : utils::DecodeUtf8(content)) {
    reduced += static_cast<char>(c & 0x7F);
  }
  double v = utils::StrToFloat64(reduced);
  // Infinity and not-a-number both become 0, so callers get a finite value.
  return std::isfinite(v) ? v : 0.0;
}

namespace {

bool Truth(const Token& t) {
  // The two words match in lower case only; other text is true when its numeric value is not 0.
  if (t.Content == "true" || t.Content == "yes") return true;
  return NumericValue(t.Content) != 0;
}

}  // namespace

// An absent list stays absent. Because the copy goes through NewToken, a NUMBER or INTEGER whose
// content was emptied is copied with "0".
TokenPtr Token::Copy() const {
  auto t = NewToken(Type, Content);
  if (List.IsRun()) {
    t->List = List;
  } else if (List) {
    t->List = std::make_shared<TokenList>(List->Copy());
  }
  t->IsPropList = IsPropList;
  t->Hidden = Hidden;
  t->WSPrefix = WSPrefix;
  t->WSSuffix = WSSuffix;
  return t;
}

// A STRING is shown in quotation marks and a BOOLEAN as a word. Other types give their content, so
// a LIST does not show its members here.
std::string Token::AsString() const {
  switch (Type) {
    case TokenType::STRING: {
      std::string out;
      out.reserve(Content.size() + 2);
      out += '"';
      out += Content;
      out += '"';
      return out;
    }
    case TokenType::BOOLEAN: {
      Token probe = *this;  // AsInteger may rewrite an empty content
      return probe.AsInteger() > 0 ? "true" : "false";
    }
    default: return Content;
  }
}

// Flooring goes towards minus infinity, so an INTEGER worth -1.5 reads as -2, while a NUMBER keeps
// its fraction. Types not listed read as 0 even if their text is numeric.
double Token::AsNumeric() const {
  switch (Type) {
    case TokenType::STRING:
    case TokenType::INTEGER:
    case TokenType::WORD: return std::floor(NumericValue(Content));
    case TokenType::NUMBER: return NumericValue(Content);
    case TokenType::BOOLEAN: return Truth(*this) ? 1 : 0;
    default: return 0;
  }
}

// Differs from AsNumeric for a WORD only, which reads as 0.
double Token::AsNumeric64() const {
  if (Type == TokenType::WORD) return 0;
  return AsNumeric();
}

std::int64_t Token::AsInteger() {
  // A STRING counts by being empty or not: "0" gives 1. It returns before the rewrite below, so
  // its content is never changed.
  if (Type == TokenType::STRING) return Content.empty() ? 0 : 1;
  if (Content.empty()) Content.assign(1, '0');
  std::int64_t whole = 0;
  bool negative = false;
  if (PlainWhole(Content, whole, negative)) return whole;
  // Reached by fractions, longer numbers and other text. A 1 followed by 19 zeros exceeds the
  // 64-bit range and gives INT64_MAX.
  const double v = std::floor(NumericValue(Content));
  // Held at the range's edges rather than converted: a double beyond the
  // 64-bit range has no integer form, and not-a-number reads as 0.
  if (auto whole = utils::WholeInRange<std::int64_t>(v)) return *whole;
  return v > 0 ? INT64_MAX : v < 0 ? INT64_MIN : 0;
}

// The type is not consulted, unlike in AsNumeric: a KEYWORD with content "12" gives 12 here and 0
// there.
double Token::AsExtended() const { return NumericValue(Content); }

double Token::AsFloat() const {
  if (Type == TokenType::STRING) return Content.empty() ? 0 : 1;
  return NumericValue(Content);
}

// The new token takes this one's content, but its flags and white space start at their defaults.
TokenPtr Token::SubListAsToken(int start, int end) const {
  auto t = NewToken(TokenType::LIST, Content);
  t->List = List.Slice(start, end);
  return t;
}

bool Token::IsIn(std::initializer_list<TokenType> types) const {
  for (TokenType x : types) {
    if (x == Type) return true;
  }
  return false;
}

std::string AsString(const Token* t) { return t ? t->AsString() : std::string(); }
double AsNumeric(const Token* t) { return t ? t->AsNumeric() : 0; }
double AsNumeric64(const Token* t) { return t ? t->AsNumeric64() : 0; }
// Takes a pointer to a non-const token, since the method may rewrite an empty content.
std::int64_t AsInteger(Token* t) { return t ? t->AsInteger() : 0; }
double AsExtended(const Token* t) { return t ? t->AsExtended() : 0; }
double AsFloat(const Token* t) { return t ? t->AsFloat() : 0; }
// Judges by type, not by text: a STRING holding "12" is not numeric, and neither is a WORD.
bool IsNumeric(const Token* t) {
  return t && t->IsIn({TokenType::BOOLEAN, TokenType::INTEGER, TokenType::NUMBER});
}

}  // namespace ambrel::types
