/*
 * Builds Logo tables, reads and replaces their cells, and searches one row or column for a value.
 * The operations first read the size from the table's content text, then check the zero-based
 * indexes against it, and only then walk the nested lists. Because the size text and the lists are
 * separate, a cell can be missing even when its index passes, and the code allows for that.
 * Failures come back as errors, while a search without a match gives an empty list.
 */
#include "core/dialect/logo/drivertable.h"

#include <cstdlib>

#include "core/dialect/logo/driver.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

TokenPtr TableCreate(const std::string&, std::int64_t rows, std::int64_t cols) {
  TokenPtr t = NewToken(kTable, std::to_string(rows) + "," + std::to_string(cols));
  t->List = std::make_shared<TokenList>();
  for (std::int64_t r = 0; r < rows; ++r) {
    TokenPtr row = NewToken(TokenType::LIST, "");
    row->List = std::make_shared<TokenList>();
    for (std::int64_t c = 0; c < cols; ++c) row->List->Push(NewToken(TokenType::WORD, ""));
    t->List->Push(row);
  }
  return t;
}

namespace {

// Reads one half of the size text. Base 0 lets strtoll take prefixes, so "0x10" is 16 and "010" is
// 8. Blank text, trailing characters or a value beyond 32 bits give 0, and with a size of 0 no
// index passes the checks.
std::int64_t ReadPart(const std::string& s) {
  const std::string p = utils::Trim(s);
  if (p.empty()) return 0;
  char* end = nullptr;
  const long long v = std::strtoll(p.c_str(), &end, 0);
  if (end == p.c_str() || *end != 0 || v < INT32_MIN || v > INT32_MAX) return 0;
  return v;
}

Error CheckRow(const TableSize& s, std::int64_t row) {
  if (row < 0 || row >= s.rows) return Error("invalid row index in table");
  return {};
}

Error CheckCol(const TableSize& s, std::int64_t col) {
  if (col < 0 || col >= s.cols) return Error("invalid column index in table");
  return {};
}

// The cell itself; the checks are done by the callers.
Token* CellAt(const Token* t, std::int64_t row, std::int64_t col) {
  if (!t->List) return nullptr;
  const TokenPtr r = t->List->Get(static_cast<int>(row));
  if (!r || !r->List) return nullptr;
  return r->List->Get(static_cast<int>(col)).get();
}

// Accepts null, so an absent tolerance can be passed straight in.
bool NumberLike(const Token* t) {
  return t && (t->Type == TokenType::NUMBER || t->Type == TokenType::INTEGER);
}

// A numeric value matches within an inclusive band: 10 with tolerance 0.5 accepts 9.5 to 10.5. A
// tolerance that is absent or not a number counts as 0, and a negative one matches nothing. Other
// values compare as text without regard to case, ignoring the tolerance. A missing cell counts as
// empty text.
bool Matches(const Token* cell, const Token& value, const Token* tolerance) {
  const std::string text = cell ? cell->Content : std::string();
  if (NumberLike(&value)) {
    const double a = utils::StrToFloat64(value.Content);
    const double b = NumberLike(tolerance) ? utils::StrToFloat64(tolerance->Content) : 0;
    const double v = utils::StrToFloat64(text);
    return a - b <= v && v <= a + b;
  }
  return utils::ToLower(text) == utils::ToLower(value.Content);
}

}  // namespace

TableSize TableGetSize(const Token* t) {
  if (!t || t->Type != kTable) return {0, 0, Error("var is not a table")};
  const auto parts = utils::Split(t->Content, ',');
  TableSize s;
  s.rows = ReadPart(parts.size() > 0 ? parts[0] : "");
  s.cols = ReadPart(parts.size() > 1 ? parts[1] : "");
  return s;
}

Result<TokenPtr> TableGetCell(const Token* t, std::int64_t row, std::int64_t col) {
  TableSize s = TableGetSize(t);
  if (s.error) return s.error;
  if (Error e = CheckRow(s, row)) return e;
  if (Error e = CheckCol(s, col)) return e;
  Token* cell = CellAt(t, row, col);
  if (!cell) return Error("invalid column index in table");
  // CellAt gives a borrowed raw pointer, so the cell is fetched again as a shared one for the
  // caller.
  return t->List->Get(static_cast<int>(row))->List->Get(static_cast<int>(col));
}

Error TableSetCell(Token* t, std::int64_t row, std::int64_t col, TokenPtr value) {
  TableSize s = TableGetSize(t);
  if (s.error) return s.error;
  if (Error e = CheckRow(s, row)) return e;
  if (Error e = CheckCol(s, col)) return e;
  // This must come before the assignment, which follows the row and its list without testing them.
  if (!CellAt(t, row, col)) return Error("invalid column index in table");
  t->List->Get(static_cast<int>(row))->List->Content[static_cast<std::size_t>(col)] = std::move(value);
  return {};
}

// Gives the matching column numbers in ascending order, counted from 0, as number tokens.
Result<TokenList> TableSearchRow(const Token* t, std::int64_t row, const Token& value,
                                 const Token* tolerance) {
  TableSize s = TableGetSize(t);
  if (s.error) return s.error;
  if (Error e = CheckRow(s, row)) return e;
  TokenList out;
  for (std::int64_t c = 0; c < s.cols; ++c)
    if (Matches(CellAt(t, row, c), value, tolerance))
      out.Push(NewToken(TokenType::NUMBER, std::to_string(c)));
  return out;
}

Result<TokenList> TableSearchColumn(const Token* t, std::int64_t col, const Token& value,
                                    const Token* tolerance) {
  TableSize s = TableGetSize(t);
  if (s.error) return s.error;
  if (Error e = CheckCol(s, col)) return e;
  TokenList out;
  for (std::int64_t r = 0; r < s.rows; ++r)
    if (Matches(CellAt(t, r, col), value, tolerance))
      out.Push(NewToken(TokenType::NUMBER, std::to_string(r)));
  return out;
}

}  // namespace ambrel::logo
