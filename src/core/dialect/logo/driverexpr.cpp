// The right-to-left evaluator: infix operators between plain values first
// (division, multiplication, the rest, comparisons, "="), then a walk from
// the last token to the first in which reporters and procedures take the
// values already collected to their right.
#include <cmath>
#include <algorithm>
#include <deque>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/driver.h"
#include "core/interfaces/functioner.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

TokenPtr Number(double v) { return NewToken(TokenType::NUMBER, utils::FormatFloat(v)); }
// Truth is a NUMBER token holding 1 or 0, so it can feed arithmetic and be tested by
// IntegerReading: (3 < 5) + 1 gives 2.
TokenPtr Truth(bool b) { return NewToken(TokenType::NUMBER, b ? "1" : "0"); }

bool IsTextKind(TokenType t) {
  return t == TokenType::WORD || t == TokenType::STRING || t == kUnresolved;
}

bool IsNumericKind(TokenType t) {
  return t == TokenType::BOOLEAN || t == TokenType::INTEGER || t == TokenType::NUMBER;
}

// Applies one binary operator; none for an operator text it does not know.
Result<TokenPtr> Apply(const Token& op, const Token* left, const Token* right) {
  const std::string& o = op.Content;
  if (op.Type == TokenType::ASSIGNMENT || op.Type == TokenType::COMPARITOR) {
    // Every comparison is read off the pair from Compare. A pair of {false, 0}, unequal and
    // without order, makes "<>" true and the other five operators false.
    auto [eq, order] = LogoDriver::Compare(left, right);
    if (o == "=") return Truth(eq);
    if (o == "<") return Truth(order == -1);
    if (o == ">") return Truth(order == 1);
    if (o == "<=") return Truth(eq || order == -1);
    if (o == ">=") return Truth(eq || order == 1);
    if (o == "<>") return Truth(!eq);
    return Error("unknown operator");
  }
  const double a = types::AsExtended(left), b = types::AsExtended(right);
  if (o == "+") return Number(a + b);
  if (o == "-") return Number(a - b);
  if (o == "*") return Number(a * b);
  if (o == "/") {
    if (b == 0) return Error("division by zero");
    return Number(a / b);
  }
  return Error("unknown operator");
}

// The kinds that CollapseSimpleExpr may reduce on the spot. Words and calls are not among them, so
// "a = "b or 2 * followed by a reporter stays in the list for the right-to-left walk.
bool IsOperandKind(TokenType t) {
  return t == TokenType::INTEGER || t == TokenType::NUMBER || t == TokenType::VARIABLE ||
         t == TokenType::LIST || t == kParenExpression;
}

}  // namespace

// Reads a token as a whole number, which ProcessWhileIter uses as its condition. A STRING counts
// as 1 unless it is empty; other kinds go through their text and are rounded down, so 2.7 gives 2
// and -0.5 gives -1, which is not zero. Null, empty text and NaN give 0.
std::int64_t IntegerReading(const Token* t) {
  if (!t) return 0;
  if (t->Type == TokenType::STRING) return t->Content.empty() ? 0 : 1;
  if (t->Content.empty()) return 0;
  const double v = std::floor(types::NumericValue(t->Content));
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast, because casting a double outside the int64 range is
  // undefined. The upper constant rounds to 2^63 as a double, so the test has to be >= and not >.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// Returns whether the two are equal and the order of a against b: -1, 0 or 1. Null equals null and
// sorts before any token.
std::pair<bool, int> LogoDriver::Compare(const Token* a, const Token* b) {
  if (!a && !b) return {true, 0};
  if (!a) return {false, -1};
  if (!b) return {false, 1};
  if (a->Type != b->Type) {
    const bool text = IsTextKind(a->Type) || IsTextKind(b->Type);
    const bool numbers = IsNumericKind(a->Type) && IsNumericKind(b->Type);
    // Kinds that differ still compare when either side is text or both are numeric. Other
    // mixtures, such as a list against a number, are unequal and have no order.
    if (!text && !numbers) return {false, 0};
  }
  if (a->Type == TokenType::LIST && b->Type == TokenType::LIST) {
    const int na = a->List.Size(), nb = b->List.Size();
    // Length decides before content, so [9 9] sorts before [1 2 3]. Lists of equal length are
    // settled by their first unequal pair of items.
    if (na != nb) return {false, na < nb ? -1 : 1};
    for (int i = 0; i < na; ++i) {
      auto [eq, order] = Compare(a->List.At(i).get(), b->List.At(i).get());
      if (!eq) return {false, order};
    }
    return {true, 0};
  }
  if (IsTextKind(a->Type)) {
    // Text compares byte by byte: case matters, and the word 10 sorts before the word 9.
    const int c = a->Content.compare(b->Content);
    return {c == 0, c < 0 ? -1 : (c > 0 ? 1 : 0)};
  }
  const double x = a->AsExtended(), y = b->AsExtended();
  if (std::isnan(x) || std::isnan(y)) return {false, 1};
  if (x == y) return {true, 0};
  return {false, x < y ? -1 : 1};
}

// The prefix goes on the outermost token only, since nested items recurse with an empty one.
// Brackets mark each list, so a list of a and [b c] prints as [a [b c]].
std::string LogoDriver::tokenStr(const std::string& prefix, const Token& t) {
  if (t.Type != TokenType::LIST) return prefix + t.Content;
  std::vector<std::string> parts;
  for (int i = 0; i < t.List.Size(); ++i) parts.push_back(tokenStr("", *t.List.At(i)));
  return prefix + "[" + utils::Join(parts, " ") + "]";
}

// Prints the items without outer brackets and with a closing space, which is there even for an
// empty list: a and [b c] give "a [b c] " after the prefix.
std::string LogoDriver::tlistStr(const std::string& prefix, const TokenList& l) {
  std::vector<std::string> parts;
  for (const auto& t : l.Content) parts.push_back(tokenStr("", *t));
  return prefix + utils::Join(parts, " ") + " ";
}

Result<TokenList> LogoDriver::CollapseSimpleExpr(const TokenList& tokens) {
  // The reduction rewrites only this list's slots: the tokens themselves
  // are shared, as every value is.
  TokenList list;
  list.Content = tokens.Content;
  list.Open = tokens.Open;
  // Operands are looked up only when an operator uses them. A parenthesised one is evaluated in
  // full, which may run procedures, and stands for its first value.
  auto resolve = [this](const TokenPtr& t) -> Result<TokenPtr> {
    if (t->Type == TokenType::VARIABLE) {
      auto v = GetVar(t->Content).first;
      if (!v) return Error("No such variable " + t->Content);
      return v;
    }
    if (t->Type == kParenExpression) {
      auto r = ParseExprRLCollapse(t->List ? *t->List : TokenList(), true);
      if (!r) return r.error();
      return r->Get(0);
    }
    return t;
  };
  using Test = bool (*)(const Token&);
  const Test passes[] = {
      [](const Token& t) { return t.Type == TokenType::OPERATOR && t.Content == "/"; },
      [](const Token& t) { return t.Type == TokenType::OPERATOR && t.Content == "*"; },
      [](const Token& t) { return t.Type == TokenType::OPERATOR; },
      [](const Token& t) { return t.Type == TokenType::COMPARITOR; },
      [](const Token& t) { return t.Type == TokenType::ASSIGNMENT; },
  };
  // One sweep per precedence level, each from left to right. 2 + 3 * 4 becomes 2 + 12 and then 14;
  // 10 - 4 + 3 becomes 6 + 3 and then 9; 2 + 3 > 4 adds first and ends as 1.
  for (Test pass : passes) {
    int p = 1;
    while (p < list.Size()) {
      if (!pass(*list.Content[static_cast<std::size_t>(p)])) {
        ++p;
        continue;
      }
      // An operator at the very end has no right operand. It stays in the list, and so does any
      // operator that IsOperandKind turns down below.
      if (p == list.Size() - 1) break;
      // These are references into the list's slots, so both operands must be resolved and the
      // operator applied before the erase below.
      const TokenPtr& l = list.Content[static_cast<std::size_t>(p - 1)];
      const TokenPtr& r = list.Content[static_cast<std::size_t>(p + 1)];
      if (!IsOperandKind(l->Type) || !IsOperandKind(r->Type)) {
        p += 2;
        continue;
      }
      auto lv = resolve(l);
      if (!lv) return lv.error();
      auto rv = resolve(r);
      if (!rv) return rv.error();
      auto res = Apply(*list.Content[static_cast<std::size_t>(p)], lv->get(), rv->get());
      if (!res) return res.error();
      // Three slots become one: in 2 + 3 + 4 with p at 1, the list turns into 5 + 4 and p already
      // stands on the next operator.
      list.Content.erase(list.Content.begin() + (p - 1), list.Content.begin() + (p + 2));
      list.Content.insert(list.Content.begin() + (p - 1), *res);
      // The search goes on from the token after the result, now at p.
    }
  }
  return list;
}

// Evaluates a whole token list and returns the values left over, in source order. With allowMore,
// a call standing first takes every value collected, not just its usual number. On success the
// result holds at least one token, which callers rely on when they take Get(0).
Result<TokenList> LogoDriver::ParseExprRLCollapse(const TokenList& tokens, bool allowMore) {
  auto reduced = CollapseSimpleExpr(tokens);
  if (!reduced) return reduced.error();
  const TokenList& list = *reduced;
  std::deque<TokenPtr> values;  // source order
  std::vector<TokenPtr> ops;    // in the order met (rightmost first)

  auto firstValue = [this](TokenPtr t) -> Result<TokenPtr> {
    if (t && t->Type == kParenExpression) {
      auto r = ParseExprRLCollapse(t->List ? *t->List : TokenList(), true);
      if (!r) return r.error();
      return r->Get(0);
    }
    return t;
  };
  // Applies waiting operators, the one met first going first, with values[0] as left and values[1]
  // as right, and puts the result back in front. For "a = "b the walk collects b, then "=", then
  // a, and the comparison yields 0.
  auto applyPending = [&]() -> Error {
    while (!ops.empty() && values.size() >= 2) {
      TokenPtr op = ops.front();
      ops.erase(ops.begin());
      auto right = firstValue(values[1]);
      if (!right) return right.error();
      auto left = firstValue(values[0]);
      if (!left) return left.error();
      values.pop_front();
      values.pop_front();
      auto res = Apply(*op, left->get(), right->get());
      if (!res) return res.error();
      values.push_front(*res);
    }
    return {};
  };

  for (int i = list.Size() - 1; i >= 0; --i) {
    const TokenPtr& t = list.Content[static_cast<std::size_t>(i)];
    if (t->Type == kParenExpression) {
      auto r = ParseExprRLCollapse(t->List ? *t->List : TokenList(), true);
      if (!r) return r.error();
      // A group may yield several values. Pushing them to the front from last to first keeps their
      // source order; the switch below then adds nothing more for this token.
      for (int k = r->Size() - 1; k >= 0; --k) values.push_front(r->Content[static_cast<std::size_t>(k)]);
    }
    switch (t->Type) {
      case TokenType::NUMBER:
      case TokenType::WORD:
      case TokenType::LIST:
        values.push_front(t);
        break;
      case TokenType::VARIABLE: {
        auto v = GetVar(t->Content).first;
        if (!v) return Error("No such variable " + t->Content);
        values.push_front(v);
        break;
      }
      case TokenType::OPERATOR:
      case TokenType::ASSIGNMENT:
      case TokenType::COMPARITOR:
        ops.push_back(t);
        break;
      case TokenType::FUNCTION: {
        if (Error e = applyPending()) return e;
        auto f = d->Functions.Get(utils::ToLower(t->Content));
        if (!f) return Error("Unknown function: " + t->Content);
        f->SetEntity(ent.Roles());
        int max = f->GetMaxParams();
        // A negative maximum is read as one input, unless the call may take everything.
        if (max < 0) max = 1;
        const bool more = i == 0 && allowMore;
        // With values 1 2 3 and a maximum of 2, the function gets 1 and 2 and leaves 3 for the
        // calls further left; when `more` holds it gets all three. If fewer values were collected,
        // it is called with those.
        int n = std::min<int>(max, static_cast<int>(values.size()));
        if (more) n = static_cast<int>(values.size());
        TokenList args;
        for (int k = 0; k < n; ++k) args.Push(values[static_cast<std::size_t>(k)]);
        f->SetAllowMoreParams(more);
        Error err = f->FunctionExecute(&args);
        // The flag is cleared before the error is looked at, so a failed call does not leave it
        // set on a function object that later calls fetch again.
        f->SetAllowMoreParams(false);
        if (err) return err;
        values.erase(values.begin(), values.begin() + n);
        values.push_front(f->GetStack()->Pop());
        break;
      }
      case TokenType::DYNAMICKEYWORD:
      case TokenType::DYNAMICFUNCTION: {
        auto p = Procs->Get(utils::ToLower(t->Content));
        if (!p) return Error("I don't know how to " + t->Content);
        // The count is not checked here: CreateProcScope refuses too few inputs, and also too
        // many, which can happen when a leading call takes every value.
        int n = std::min<int>(static_cast<int>(p->Arguments.size()), static_cast<int>(values.size()));
        if (i == 0 && allowMore) n = static_cast<int>(values.size());
        TokenList args;
        for (int k = 0; k < n; ++k) args.Push(values[static_cast<std::size_t>(k)]);
        // Runs the procedure to its end in a nested run before the walk goes on, so calls further
        // right take effect before those on their left.
        auto r = ExecProc(p, args);
        if (r.error) return r.error;
        values.erase(values.begin(), values.begin() + n);
        // A procedure that returns nothing adds no value. If nothing else was collected, the
        // expression ends in "expected result".
        if (r.value) values.push_front(r.value);
        break;
      }
      default:
        break;
    }
    if (!ops.empty() && values.size() >= 2)
      if (Error e = applyPending()) return e;
  }
  if (Error e = applyPending()) return e;
  if (values.empty()) return Error("expected result");
  TokenList out;
  // Values are handed on as they are, never copied: no value is changed in
  // place once made, so a variable, a list item and a statement's literal
  // may share one token.
  for (auto& v : values) out.Push(v ? std::move(v) : NewToken(TokenType::WORD, ""));
  return out;
}

}  // namespace ambrel::logo
