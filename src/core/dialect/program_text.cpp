// The program text tools every dialect uses: the workspace text that
// autosave keeps, renumbering with the line references inside the program,
// and splitting lines into one statement each.
#include <cmath>

#include "core/dialect/dialect.h"
#include "core/interfaces/role_set.h"
#include "utils/text.h"

namespace ambrel::dialect {

using types::Algorithm;
using types::NewToken;
using types::Statement;
using types::TokenList;
using types::TokenType;

namespace {

// `lower` has to be in lower case already, as only the token's text is folded. A null token is
// simply no match.
bool IsKeyword(const types::TokenPtr& t, std::string_view lower) {
  return t && t->Type == TokenType::KEYWORD && utils::ToLower(t->Content) == lower;
}

bool IsLineNumber(const types::TokenPtr& t) {
  return t && t->IsIn({TokenType::NUMBER, TokenType::INTEGER});
}

types::TokenPtr Keyword(const char* text) { return NewToken(TokenType::KEYWORD, text); }
types::TokenPtr LineNumber(std::int64_t n) {
  return NewToken(TokenType::NUMBER, std::to_string(n));
}

// Works on its own copy, so the caller's statement keeps its Open flag.
Statement Closed(Statement s) {
  s.Open = false;
  return s;
}

types::Line Single(Statement s) {
  types::Line l;
  l.Push(std::move(s));
  return l;
}

}  // namespace

// Lists the program in line order, one row per line: number, two spaces, then the statements
// joined by " : ", as in 10  PRINT A : GOTO 20.
std::vector<std::uint8_t> Dialect::GetWorkspace(interfaces::ProgramStore* e) {
  const Algorithm& code = e->GetCode();
  std::string text;
  bool first = true;
  for (const auto number : code.GetSortedKeys()) {
    auto line = code.Get(number);
    if (!line) continue;
    std::string row = std::to_string(number) + "  ";
    for (std::size_t s = 0; s < line->Content.size(); ++s) {
      if (s > 0) row += " : ";
      row += e->TokenListAsString(line->Content[s]);
    }
    if (!first) text += "\r\n";
    // Each row is escaped on its own, so the line breaks between rows stay real ones, with none
    // after the last row.
    text += utils::Escape(row);
    first = false;
  }
  return {text.begin(), text.end()};
}

Algorithm Dialect::Renumber(const Algorithm& a, std::int64_t start, std::int64_t step) {
  // A step of 0 would put every line on the same number.
  if (step < 1) step = 1;
  Algorithm out;
  std::map<std::int64_t, std::int64_t> moved;
  std::int64_t next = start;
  for (const auto number : a.GetSortedKeys()) {
    auto line = a.Get(number);
    if (!line) continue;
    moved[number] = next;
    out.Put(next, *line);
    next += step;
  }
  // The statements share their tokens with the source, so the references
  // are rewritten in place.
  for (const auto number : out.GetSortedKeys()) {
    auto line = out.Get(number);
    for (const auto& statement : line->Content) {
      bool references = false;
      for (int i = 0; i < statement.Size(); ++i) {
        const auto& t = statement.Content[static_cast<std::size_t>(i)];
        // The flag stays set to the end of the statement, so every number in a list such as ON X
        // GOTO 10,20 is rewritten.
        if (IsKeyword(t, "goto") || IsKeyword(t, "gosub")) references = true;
        if (!IsLineNumber(t)) continue;
        // After THEN only the number directly behind it is a line; later ones are ordinary values.
        if (!references && !IsKeyword(statement.Get(i - 1), "then")) continue;
        const double v = t->AsNumeric64();
        if (v != std::floor(v)) continue;
        auto it = moved.find(static_cast<std::int64_t>(v));
        // A number that names no line of the program is left as it was.
        if (it != moved.end()) t->Content = std::to_string(it->second);
      }
    }
  }
  return out;
}

Algorithm Dialect::Decolon(const Algorithm& a, std::int64_t start, std::int64_t step,
                           bool ifGovernsRest) {
  Algorithm spaced = Renumber(a, 100, 100);
  std::int64_t high = spaced.GetHighIndex();
  Algorithm table;
  const auto then = NewToken(TokenType::KEYWORD, "then");
  for (const auto number : spaced.GetSortedKeys()) {
    auto line = spaced.Get(number);
    const auto& s = line->Content;
    const auto n = static_cast<std::int64_t>(s.size());
    if (n < 2) {
      table.Put(number, *line);
      continue;
    }
    std::int64_t i = 0;
    for (; i < n; ++i) {
      const auto& st = s[static_cast<std::size_t>(i)];
      // Where an IF governs the rest of its line, the statements behind it cannot simply move to
      // the next lines, as they would then run when the condition is false.
      if (ifGovernsRest && IsKeyword(st.Get(0), "if")) break;
      table.Put(number + i, Single(st));
    }
    if (i >= n) continue;
    // An IF that ends its line governs nothing further and needs no block.
    if (i == n - 1) {
      table.Put(number + i, Single(s[static_cast<std::size_t>(i)]));
      continue;
    }
    // If the last governed statement is a GOTO, control leaves the block by itself, so it is
    // entered by GOTO and needs no RETURN.
    bool useGoto = IsKeyword(s.back().Get(0), "goto");
    auto parts = SplitOnToken(s[static_cast<std::size_t>(i)], *then);
    const Statement head = parts.Get(0);
    if (parts.Size() < 2) {
      // An IF without THEN cannot be split: it keeps the statements it
      // governs on its line.
      types::Line rest;
      for (std::int64_t k = i; k < n; ++k) rest.Push(s[static_cast<std::size_t>(k)]);
      table.Put(number + i, rest);
      continue;
    }
    Statement body = parts.Get(1);
    // THEN 50 is short for THEN GOTO 50; on a line of its own the number needs the keyword.
    if (body.Size() == 1 && IsLineNumber(body.Get(0))) {
      body.UnShift(Keyword("goto"));
      useGoto = true;
    }
    // Only the first THEN splits the statement; later ones, as in a nested IF, are put back into
    // the body.
    for (int p = 2; p < parts.Size(); ++p) {
      body.Push(Keyword("then"));
      for (auto& t : parts.Get(p).Content) body.Push(t);
    }
    // Takes the next multiple of 100 above the highest number in use: 300 gives 400, and 501 gives
    // 600.
    const std::int64_t block = (high + 100) / 100 * 100;
    high = block;
    Statement call = head;
    call.Push(Keyword("then"));
    call.Push(Keyword(useGoto ? "goto" : "gosub"));
    call.Push(LineNumber(block));
    table.Put(number + i, Single(Closed(call)));
    table.Put(block, Single(Closed(body)));
    for (std::int64_t k = i + 1; k < n; ++k)
      table.Put(block + (k - i), Single(s[static_cast<std::size_t>(k)]));
    if (!useGoto) {
      Statement ret;
      ret.Push(Keyword("return"));
      table.Put(block + n - i, Single(Closed(ret)));
    }
    high += 101;
  }
  return Renumber(table, start, step);
}

}  // namespace ambrel::dialect
