// The evaluator. A scan turns every operand (number, text, variable, array
// element, substring, function call, extended command, label, bracketed
// sub-expression) into a value and keeps the operators between them; the
// values are then combined by priority: "^", then "*", "/" and MOD, then
// "+" and "-", then the comparisons, then NOT, AND, and OR and XOR, equal
// priorities from the left. Arithmetic is done in doubles and every result
// truncated toward zero; variables narrow to 16 bits when they store.
//
// A "-" or "+" where an operand is expected is a sign (3*-2, A=-B, -(1+2)).
// Errors: ">32767 ERROR" for a division by zero, "SYNTAX ERROR" for a "("
// never closed, "invalid expression" for a missing operand, "syntax error"
// for operands an operator does not take, "STR OVFL ERR" for a text above
// 255 characters, "RANGE ERR" for brackets nested too deep, "SYNTAX ERR"
// for a word the tokeniser could not type (A_B).
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/interfaces/role_set.h"
#include "core/types/varmanager_krv.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

using Value = EvalValue;
using Tokens = std::span<const TokenPtr>;

const Error kInvalid("invalid expression");
// ParseTokensForResult tells this error by its exact text when it logs, so the wording here and
// there must stay the same.
const Error kSyntaxLower("syntax error");

// Goes by the token's type and not its content, so a STRING "12" is not a number here, while a
// BOOLEAN is.
bool IsNumeric(const TokenPtr& t) {
  return t->Type == TokenType::NUMBER || t->Type == TokenType::INTEGER ||
         t->Type == TokenType::BOOLEAN;
}

// A plain whole number ("0", "-12"; at most 15 digits, no leading zero)
// read at once.
bool PlainWhole(const std::string& s, double& v) {
  std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  const std::size_t digits = s.size() - i;
  // Fifteen digits stay below 10^15, so the sum cannot overflow and a double holds the result
  // exactly. Texts such as "007" and "-0" are turned away and take the slower reading in Num.
  if (digits == 0 || digits > 15 || (s[i] == '0' && (digits != 1 || i != 0))) return false;
  std::int64_t x = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    x = x * 10 + (s[i] - '0');
  }
  v = static_cast<double>(s[0] == '-' ? -x : x);
  return true;
}

// A numeric token's value: a plain whole number at once, anything else as
// the token reads it (`extended`: without AsNumeric's rounding down).
double Num(const TokenPtr& t, bool extended = false) {
  double v = 0;
  if ((t->Type == TokenType::INTEGER || t->Type == TokenType::NUMBER) && PlainWhole(t->Content, v))
    return v;
  return extended ? t->AsExtended() : t->AsNumeric();
}

std::string WholeText(double v) {
  v = std::trunc(v);
  // Below 9e18 the value fits a 64-bit integer, so the cast is defined and -0.0 comes out as "0".
  // Infinity and NaN fail the comparison and go to FormatFloat with the larger values.
  if (std::fabs(v) < 9e18) return std::to_string(static_cast<std::int64_t>(v));
  return utils::FormatFloat(v);
}

std::int64_t IntegerOf(const TokenPtr& t) {
  // Works on a copy because the token can be one of the statement's own, held by the caller's
  // list, and the conversion must leave that one as it is.
  types::Token copy = *t;
  return copy.AsInteger();
}

// The text equals the lower-case word in any case, with no copy made.
bool Is(const std::string& text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if ((ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch) != lower[i]) return false;
  }
  return true;
}

// The arithmetic an operator's text names, told by its characters.
enum class Arith { kPower, kTimes, kDivide, kMod, kPlus, kMinus, kNone };

// Looks at the text alone, so a caller that cares whether the token is an operator has to test its
// type as well, as Reduction::Apply does.
Arith ArithOf(const std::string& c) {
  if (c.size() == 1) {
    switch (c[0]) {
      case '^': return Arith::kPower;
      case '*': return Arith::kTimes;
      case '/': return Arith::kDivide;
      case '+': return Arith::kPlus;
      case '-': return Arith::kMinus;
      default: return Arith::kNone;
    }
  }
  return Is(c, "mod") ? Arith::kMod : Arith::kNone;
}

// A higher number binds tighter. The numbers are spaced so that p + 1 means "tighter than p" when
// Expression recurses, and Quick::Scan repeats those from 200 up: change both together, or the two
// paths group differently. The lowest result is 100, so Expression(0) takes in all binary
// operators.
int Priority(const types::Token& t) {
  switch (ArithOf(t.Content)) {
    case Arith::kPower: return 500;
    case Arith::kTimes:
    case Arith::kDivide:
    case Arith::kMod: return 400;
    case Arith::kPlus:
    case Arith::kMinus: return 300;
    case Arith::kNone: break;
  }
  const std::string& c = t.Content;
  if (t.Type == TokenType::COMPARITOR || t.Type == TokenType::ASSIGNMENT) return 200;
  if (t.Type == TokenType::LOGIC) {
    if (Is(c, "not")) return 150;
    if (Is(c, "and")) return 140;
    return 130;
  }
  return 100;
}

// The tokens after an opening bracket up to its match; `closed` tells
// whether the match was found. `at` moves past the match.
Tokens Bracketed(Tokens tokens, std::size_t& at, bool braces, bool& closed) {
  // `at` stands just after the opening bracket, hence a depth of 1. A FUNCTION token has its
  // bracket in its own text ("ABS("), so it opens a level too: after a "(" the tokens ABS( X ) )
  // go to depth 2, back to 1 and then to 0.
  const std::size_t from = at;
  int depth = 1;
  closed = false;
  for (; at < tokens.size(); ++at) {
    const auto& t = tokens[at];
    if ((t->Type == TokenType::OPENPAREN && t->Content == (braces ? "{" : "(")) ||
        t->Type == (braces ? TokenType::PLUSFUNCTION : TokenType::FUNCTION)) {
      ++depth;
    } else if (t->Type == TokenType::CLOSEPAREN && t->Content == (braces ? "}" : ")")) {
      if (--depth == 0) {
        closed = true;
        return tokens.subspan(from, at++ - from);
      }
    }
  }
  // With no match the rest of the list is returned, `at` stands at its end and `closed` stays
  // false, so the caller can tell this from a real match.
  return tokens.subspan(from);
}

// Arguments split at the commas outside brackets; empty pieces dropped.
std::vector<Tokens> Pieces(Tokens tokens) {
  std::vector<Tokens> out;
  std::size_t from = 0;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const auto& t = tokens[i];
    // A comma splits at depth 0 alone, so 1,SCRN(2,3) makes two pieces and the inner comma stays
    // with the call.
    if (t->Type == TokenType::SEPARATOR && t->Content == "," && depth == 0) {
      if (i > from) out.push_back(tokens.subspan(from, i - from));
      from = i + 1;
      continue;
    }
    if (t->Type == TokenType::OPENPAREN || t->Type == TokenType::FUNCTION ||
        t->Type == TokenType::PLUSFUNCTION)
      ++depth;
    if (t->Type == TokenType::CLOSEPAREN) --depth;
  }
  if (tokens.size() > from) out.push_back(tokens.subspan(from));
  return out;
}

Value Truth(bool b) { return Value::Whole(b ? 1 : 0); }

// A scanned operand (its value) or operator (its token).
struct Item {
  bool op;
  Value v;
  // Meant for an operator item; a value item may be a whole number with no token behind it to
  // dereference.
  const types::Token& Op() const { return *v.Held(); }
};

// The reduction by priority over the scanned values and operators.
class Reduction {
 public:
  // Keeps a reference, so the items must outlive it; Eval uses it within one statement. at_ moves
  // forward only, and the methods share it as their place in the list.
  explicit Reduction(const std::vector<Item>& items) : items_(items) {}

  Result<Value> All() {
    auto v = Expression(0);
    if (!v.ok()) return v.error();
    // A leftover operator is a NOT standing after a value (1 NOT 2); a leftover value is a bracket
    // that directly follows a value, for which Eval puts in no "+".
    if (at_ < items_.size()) return items_[at_].op ? kInvalid : kSyntaxLower;
    return v;
  }

 private:
  bool IsNot(const Item& i) const {
    return i.op && i.Op().Type == TokenType::LOGIC && Is(i.Op().Content, "not");
  }

  Result<Value> Operand() {
    if (at_ >= items_.size()) return kInvalid;
    const Item& i = items_[at_];
    if (IsNot(i)) {
      ++at_;
      // 151 is just above NOT's own 150, so NOT takes arithmetic and comparisons into its operand
      // and stops at AND: NOT 2+3 is NOT 5, which is 0, while NOT 0 AND 1 is (NOT 0) AND 1.
      auto v = Expression(151);
      if (!v.ok()) return v;
      return Truth((*v).Integer() == 0);
    }
    if (i.op) return kInvalid;
    ++at_;
    return i.v;
  }

  Result<Value> Expression(int min) {
    auto left = Operand();
    if (!left.ok()) return left;
    while (at_ < items_.size() && items_[at_].op && !IsNot(items_[at_])) {
      const types::Token& op = items_[at_].Op();
      const int p = Priority(op);
      if (p < min) break;
      ++at_;
      // p + 1 makes equal priorities group from the left. In 8-3-2 the right side of the first "-"
      // is read with a minimum of 301, so it returns 3 at the second "-", and the loop goes on
      // with 5-2 = 3.
      auto right = Expression(p + 1);
      if (!right.ok()) return right;
      auto r = Apply(op, *left, *right);
      if (!r.ok()) return r;
      left = r;
    }
    return left;
  }

  // Logic comes first, then numbers worked on as doubles, then tokens for whatever has a text in
  // it. The values are taken by non-const reference because Token() may create the token inside
  // them.
  static Result<Value> Apply(const types::Token& op, Value& va, Value& vb) {
    const std::string& l = op.Content;
    if (op.Type == TokenType::LOGIC) {
      if (Is(l, "and")) return Truth(va.Integer() != 0 && vb.Integer() != 0);
      if (Is(l, "or")) return Truth(va.Integer() != 0 || vb.Integer() != 0);
      // The remaining logic word works on the bits, unlike AND and OR above, which give 0 or 1: 6
      // with 3 gives 5.
      return Value(NewToken(TokenType::NUMBER, std::to_string(va.Integer() ^ vb.Integer())));
    }
    const Arith arith = ArithOf(l);
    if (va.IsNumeric() && vb.IsNumeric() && op.Type == TokenType::OPERATOR) {
      const double x = va.Num(), y = vb.Num();
      switch (arith) {
        case Arith::kPlus: return Value::Whole(x + y);
        case Arith::kMinus: return Value::Whole(x - y);
        case Arith::kTimes: return Value::Whole(x * y);
        case Arith::kDivide:
          if (y == 0) return Error(">32767 ERROR");
          return Value::Whole(x / y);
        case Arith::kPower: return Value::Whole(std::pow(x, y));
        case Arith::kMod: {
          const double tx = std::trunc(x), ty = std::trunc(y);
          if (ty == 0) return Error(">32767 ERROR");
          // Nothing is left over after dividing by -1; answering 0 here also avoids fmod's NaN for
          // an infinite x and its -0.0 for a negative one.
          if (ty == -1) return Value::Whole(0);
          return Value::Whole(std::fmod(tx, ty));
        }
        case Arith::kNone: break;
      }
      return kSyntaxLower;
    }
    const bool compare = op.Type == TokenType::ASSIGNMENT || op.Type == TokenType::COMPARITOR;
    if (compare && va.IsNumeric() && vb.IsNumeric()) {
      const std::string& c = op.Content;
      const double x = va.Num(), y = vb.Num();
      if (c == ">") return Truth(x > y);
      if (c == "<") return Truth(x < y);
      if (c == ">=") return Truth(x >= y);
      if (c == "<=") return Truth(x <= y);
      if (c == "<>" || c == "#") return Truth(x != y);
      if (c == "=") return Truth(x == y);
      return kSyntaxLower;
    }
    const TokenPtr& a = va.Token();
    const TokenPtr& b = vb.Token();
    if (compare) {
      const std::string& c = op.Content;
      if (IsNumeric(a) && IsNumeric(b)) {
        const double x = Num(a), y = Num(b);
        if (c == ">") return Truth(x > y);
        if (c == "<") return Truth(x < y);
        if (c == ">=") return Truth(x >= y);
        if (c == "<=") return Truth(x <= y);
        if (c == "<>" || c == "#") return Truth(x != y);
        if (c == "=") return Truth(x == y);
        return kSyntaxLower;
      }
      // A number next to a text is compared by its digits, character by character, so 10 < "9" is
      // true because "1" sorts before "9".
      const std::string& x = a->Content;
      const std::string& y = b->Content;
      if (c == ">") return Truth(x > y);
      if (c == "<") return Truth(x < y);
      if (c == ">=") return Truth(x >= y);
      if (c == "<=") return Truth(x <= y);
      if (c == "<>" || c == "#") return Truth(x != y);
      if (c == "=") return Truth(x == y);
      return kSyntaxLower;
    }
    auto text = [](std::string s) -> Result<Value> {
      if (s.size() > static_cast<std::size_t>(kMaxString)) return Error("STR OVFL ERR");
      return Value(NewToken(TokenType::STRING, std::move(s)));
    };
    auto remove = [](std::string s, const std::string& what) {
      // An empty text would be found at position 0 for ever, so it has to be ruled out first. Each
      // search restarts at the beginning, which also removes matches that an erasure brings
      // together: "AABB" minus "AB" goes through "AB" to "".
      if (what.empty()) return s;
      for (std::size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
      return s;
    };
    if (arith == Arith::kPlus) return text(a->Content + b->Content);
    if (arith == Arith::kMinus) return text(remove(a->Content, b->Content));
    if (arith == Arith::kDivide) return Value(NewToken(TokenType::INTEGER, "0"));
    if (arith == Arith::kTimes && IsNumeric(a) != IsNumeric(b)) {
      const TokenPtr& s = IsNumeric(a) ? b : a;
      const double times = std::trunc((IsNumeric(a) ? a : b)->AsNumeric());
      if (times <= 0 || s->Content.empty()) return text("");
      // The size is checked in doubles before the cast: "AB"*1000000000 would be 2000000000
      // characters and is refused at once. As s is not empty here, passing the check means that
      // `times` is at most kMaxString, so the cast fits and the loop is short.
      if (times * static_cast<double>(s->Content.size()) > kMaxString) return Error("STR OVFL ERR");
      std::string out;
      for (int k = 0; k < static_cast<int>(times); ++k) out += s->Content;
      return text(out);
    }
    return kSyntaxLower;
  }

  const std::vector<Item>& items_;
  std::size_t at_ = 0;
};

// The quick path of the usual statement's expression (A+I MOD 7, I>10):
// plain integers, whole-number literals, signs, and the arithmetic and
// comparison operators, worked on doubles with no token made, in the
// reduction's order and by its rules, with its errors. Anything else (a
// call, a bracket, a text, a logic word, a number of 9e15 or more, a name
// the store does not hold as a plain integer, a lone operand) is left to
// the full scan: none is returned, and nothing was changed.
class Quick {
 public:
  // The two layers of the result mean different things: no value says that the full scan must do
  // the work, while a value is the final answer, be it a number or an error. Leaving out lists of
  // fewer than three tokens also keeps the INTEGER kind of a lone variable, which the
  // Value::Whole(v) at the end would lose.
  static std::optional<Result<Value>> Eval(interfaces::CallsAndVariables* e, Tokens tokens) {
    if (tokens.size() < 3 || tokens.size() > 2 * kMax) return std::nullopt;
    Quick q;
    if (!q.Scan(e, tokens)) return std::nullopt;
    double v = q.Expression(0);
    if (q.bail_) return std::nullopt;
    if (q.error_) return *q.error_;
    return Value::Whole(v);
  }

 private:
  enum class Op : std::uint8_t { kPower, kTimes, kDivide, kMod, kPlus, kMinus, kGT, kLT, kGE, kLE, kNE, kEQ };
  static constexpr std::size_t kMax = 16;

  bool Scan(interfaces::CallsAndVariables* e, Tokens tokens) {
    std::shared_ptr<types::VarManager> store;
    types::VarManagerKRV* krv = nullptr;
    bool negate = false;
    for (const TokenPtr& t : tokens) {
      if (values_ == ops_) {  // an operand is expected
        switch (t->Type) {
          case TokenType::OPERATOR: {
            const Arith a = ArithOf(t->Content);
            // Signs pile up until an operand takes them: two minus signs cancel, so --A is A.
            if (a == Arith::kMinus) negate = !negate;
            if (a == Arith::kMinus || a == Arith::kPlus) continue;
            return false;
          }
          case TokenType::INTEGER:
          case TokenType::NUMBER:
            // A signed literal's sign is applied to its text: the full scan's.
            if (negate || !PlainWhole(t->Content, value_[values_])) return false;
            break;
          case TokenType::KEYWORD:
          case TokenType::VARIABLE: {
            if (!store) {
              // Fetched at the first name and kept for the rest; `store` shares ownership, which
              // keeps the bare pointer krv usable through the loop.
              store = e->GetLocal();
              krv = IntegerStore(store.get());
            }
            if (!krv) return false;
            const auto v = krv->GetIntegerScalar(t->Content);
            if (!v) return false;
            value_[values_] = negate ? -static_cast<double>(*v) : static_cast<double>(*v);
            negate = false;
            break;
          }
          default: return false;
        }
        ++values_;
        continue;
      }
      // Guards the fixed arrays: after sixteen operators no further one is pushed, so there are at
      // most seventeen operands, the size of value_.
      if (ops_ == kMax) return false;
      if (t->Type == TokenType::OPERATOR) {
        switch (ArithOf(t->Content)) {
          case Arith::kPower: Push(Op::kPower, 500); break;
          case Arith::kTimes: Push(Op::kTimes, 400); break;
          case Arith::kDivide: Push(Op::kDivide, 400); break;
          case Arith::kMod: Push(Op::kMod, 400); break;
          case Arith::kPlus: Push(Op::kPlus, 300); break;
          case Arith::kMinus: Push(Op::kMinus, 300); break;
          case Arith::kNone: return false;
        }
      } else if (t->Type == TokenType::COMPARITOR || t->Type == TokenType::ASSIGNMENT) {
        const std::string& c = t->Content;
        if (c == ">") Push(Op::kGT, 200);
        else if (c == "<") Push(Op::kLT, 200);
        else if (c == ">=") Push(Op::kGE, 200);
        else if (c == "<=") Push(Op::kLE, 200);
        else if (c == "<>" || c == "#") Push(Op::kNE, 200);
        else if (c == "=") Push(Op::kEQ, 200);
        else return false;
      } else {
        return false;
      }
    }
    // An expression that ends on an operator (A+) is left to the full scan, which reports the
    // error.
    return ops_ > 0 && values_ == ops_ + 1;
  }

  void Push(Op op, int priority) {
    op_[ops_] = op;
    priority_[ops_] = priority;
    ++ops_;
  }

  // The reduction's precedence climbing over the scanned operands.
  double Expression(int min) {
    // at_ counts the operators taken, so value_[at_] is the operand that follows the last of them.
    // In A+B*2 the "+" is taken, the inner call starts at B with a minimum of 301, takes "*" as
    // well and hands back B*2.
    double left = value_[at_];
    while (at_ < ops_ && !bail_ && !error_) {
      const int p = priority_[at_];
      if (p < min) break;
      const Op op = op_[at_++];
      const double right = Expression(p + 1);
      if (bail_ || error_) break;
      left = Apply(op, left, right);
    }
    return left;
  }

  // Value::Whole's rule; a number it would keep as a token ends the quick
  // path.
  double Whole(double v) {
    // Written as a negated "<" so that NaN, for which the comparison is false, also ends the quick
    // path.
    if (!(std::fabs(v) < 9e15)) bail_ = true;
    return std::trunc(v);
  }

  // Has to answer as Reduction::Apply does for numbers, case by case; the test
  // QuickArithmeticAgreesWithTheFullScan compares the two.
  double Apply(Op op, double x, double y) {
    switch (op) {
      case Op::kPlus: return Whole(x + y);
      case Op::kMinus: return Whole(x - y);
      case Op::kTimes: return Whole(x * y);
      case Op::kDivide:
        if (y == 0) return Fail();
        return Whole(x / y);
      case Op::kPower: return Whole(std::pow(x, y));
      case Op::kMod: {
        const double tx = std::trunc(x), ty = std::trunc(y);
        if (ty == 0) return Fail();
        if (ty == -1) return 0;
        return Whole(std::fmod(tx, ty));
      }
      case Op::kGT: return x > y ? 1 : 0;
      case Op::kLT: return x < y ? 1 : 0;
      case Op::kGE: return x >= y ? 1 : 0;
      case Op::kLE: return x <= y ? 1 : 0;
      case Op::kNE: return x != y ? 1 : 0;
      case Op::kEQ: return x == y ? 1 : 0;
    }
    return 0;
  }

  double Fail() {
    // The 0 returned is a filler: Expression stops once error_ is set, and Eval returns the error
    // instead.
    error_ = Error(">32767 ERROR");
    return 0;
  }

  // These arrays start out uninitialised; entries are read only below the counts that Scan has
  // filled.
  double value_[kMax + 1];
  Op op_[kMax];
  int priority_[kMax];
  std::size_t values_ = 0, ops_ = 0, at_ = 0;
  bool bail_ = false;
  std::optional<Error> error_;
};

}  // namespace

// Gives the index of the operator that binds tightest, the leftmost among equals because of the
// strict ">", and -1 for an empty list. For the operators + * / it is 1.
int DialectAppleInteger::HPOpIndex(const std::vector<TokenPtr>& ops) {
  int best = -1, bestPriority = -1;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const int p = Priority(*ops[i]);
    if (p > bestPriority) {
      best = static_cast<int>(i);
      bestPriority = p;
    }
  }
  return best;
}

namespace {

// The finished value as the statements take it: a token always a fresh
// one, a whole number as its digits, an empty number as 0.
Value Finished(Value v) {
  if (v.IsWhole()) return v;
  const TokenPtr& res = v.Held();
  // A new token is made even when nothing changes, so a caller that alters the result cannot alter
  // the program's own token.
  if (!IsNumeric(res)) return Value(NewToken(res->Type, res->Content));
  return Value(NewToken(res->Type, res->Content.empty() ? "0" : WholeText(Num(res, true))));
}

}  // namespace

EvalValue EvalValue::Whole(double v, TokenType kind) {
  // Below 9e15, which is under 2^53, a double holds whole numbers exactly, so no token is needed.
  // Larger values, infinity and NaN are written out at once as a token of the given kind.
  if (!(std::fabs(v) < 9e15)) return EvalValue(NewToken(kind, WholeText(v)));
  EvalValue out(nullptr);
  out.n_ = std::trunc(v);
  out.kind_ = kind;
  return out;
}

// A null t_ marks a whole number kept in n_; otherwise t_ has the value and n_ is not read.
bool EvalValue::IsNumeric() const { return !t_ || appleinteger::IsNumeric(t_); }
double EvalValue::Num() const { return t_ ? appleinteger::Num(t_) : n_; }
std::int64_t EvalValue::Integer() const {
  return t_ ? IntegerOf(t_) : static_cast<std::int64_t>(n_);
}
const TokenPtr& EvalValue::Token() {
  // Made on first request and kept, so Num and Integer read the token from then on. The reference
  // returned is good as long as this value lives.
  if (!t_) t_ = NewToken(kind_, WholeText(n_));
  return t_;
}

Result<TokenPtr> DialectAppleInteger::ParseTokensForResult(const interfaces::Caller& e,
                                                           const TokenList& tokens) {
  auto r = Eval(e, tokens.Content, 0);
  auto& run = e.As<interfaces::ExecutionControl>();
  if (run.IsDebug() && (tokens.Size() > 1 || (tokens.Size() == 1 &&
                                             tokens.Content[0]->Type == TokenType::VARIABLE))) {
    if (r.ok()) {
      run.Log("EVAL", TokenListAsString(tokens) + " == " + r->Token()->AsString());
    } else if (r.error().message() == "syntax error") {
      run.Log("EVAL", TokenListAsString(tokens) + " == Error!");
    }
  }
  if (!r.ok()) return r.error();
  return r->Token();
}

Result<EvalValue> DialectAppleInteger::EvalRange(const interfaces::Caller& e,
                                                 const TokenList& tokens, int from, int to) {
  const auto all = Tokens(tokens.Content);
  from = std::clamp(from, 0, tokens.Size());
  // `to` is held at `from` or above, so a reversed range turns into an empty one, for which Eval
  // returns a NONE value and no error.
  to = std::clamp(to, from, tokens.Size());
  const auto part = all.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  // The debug log shows the expression as ParseTokensForResult does.
  if (e.As<interfaces::ExecutionControl>().IsDebug()) {
    // In debug mode the result comes back holding a token, otherwise it may be a bare whole
    // number; callers have to cope with both.
    auto r = ParseTokensForResult(e, tokens.SubList(from, to));
    if (!r.ok()) return r.error();
    return EvalValue(*r);
  }
  return Eval(e, part, 0);
}

Result<std::vector<int>> DialectAppleInteger::EvalIndices(const interfaces::Caller& e,
                                                          const TokenList& tokens, int depth) {
  return EvalIndices(e, Tokens(tokens.Content), depth);
}

Result<std::vector<int>> DialectAppleInteger::EvalIndices(const interfaces::Caller& e,
                                                          std::span<const TokenPtr> tokens,
                                                          int depth) {
  std::vector<int> out;
  for (const auto& piece : Pieces(tokens)) {
    auto v = Eval(e, piece, depth + 1);
    if (!v.ok()) return v.error();
    if (!v->IsWhole() && v->Held()->Type == TokenType::STRING) return Error("SYNTAX ERR");
    const double x = std::trunc(v->IsWhole() ? v->Num() : v->Held()->AsNumeric());
    // The index is limited before the cast, because turning a double outside int's range into an
    // int is undefined. 99999 becomes 65535, still above what a signed 16-bit value can hold, so
    // it cannot pass for a small index.
    out.push_back(x > 65535 ? 65535 : (x < -65535 ? -65535 : static_cast<int>(x)));
  }
  if (out.empty()) return Error("SYNTAX ERR");
  return out;
}

Result<EvalValue> DialectAppleInteger::Eval(const interfaces::Caller& e,
                                            std::span<const TokenPtr> tokens, int depth) {
  if (tokens.empty()) return Value(NewToken(TokenType::NONE, ""));
  // The depth rises by one for each bracket, argument or index entered, which bounds the recursion
  // and so the use of the stack.
  if (depth > kMaxEvalDepth) return Error("RANGE ERR");
  auto& vars = e.As<interfaces::CallsAndVariables>();
  // Tried at each level, so the inside of a bracket or an index can take the quick path even if
  // the whole expression cannot.
  if (auto quick = Quick::Eval(&vars, tokens)) return std::move(*quick);
  std::vector<Item> items;
  items.reserve(tokens.size());
  bool negate = false;
  auto expectingOperand = [&] { return items.empty() || items.back().op; };
  // A value joins the scan: a sign waiting for it is applied, and a value
  // right after a value is added to it.
  auto value = [&](Value v, bool implied) -> Error {
    // The sign is cleared as it is used, so it reaches one value. It acts on the operand itself,
    // ahead of the operators: with B=4, -B^2 is (-4)^2 = 16.
    if (negate) {
      negate = false;
      if (!v.IsNumeric()) return kSyntaxLower;
      if (v.IsWhole()) {
        v = Value::Whole(-v.Num());
      } else {
        const double x = -Num(v.Held(), true);
        v = Value(NewToken(TokenType::NUMBER, x == 0 ? "0" : utils::FormatFloat(x)));
      }
    }
    // A literal, variable or call right after a value gets a "+" between them, so the tokens 2 and
    // 3 make 5 and two texts are joined. A bracket passes false for `implied` and gets none, which
    // Reduction::All then refuses.
    if (implied && !expectingOperand())
      items.push_back({true, Value(NewToken(TokenType::OPERATOR, "+"))});
    items.push_back({false, std::move(v)});
    return {};
  };
  // A call's arguments, from the bracket after its name at `at`: evaluated
  // one by one, or the tokens themselves for a function that takes them raw.
  auto arguments = [&](auto& fn, std::size_t& at, bool curly) -> Result<TokenList> {
    TokenList args;
    if (fn.FunctionParams().empty()) return args;
    bool closed = false;
    const Tokens inner = Bracketed(tokens, at, curly, closed);
    bool first = true;
    for (const auto& piece : Pieces(inner)) {
      // Raw arguments are put back together with the commas that Pieces took out; an empty piece
      // does not come back.
      if (fn.GetRaw()) {
        if (!first) args.Push(NewToken(TokenType::SEPARATOR, ","));
        for (const auto& p : piece) args.Push(p);
      } else {
        auto v = Eval(e, piece, depth + 1);
        if (!v.ok()) return v.error();
        args.Push(v->Token());
      }
      first = false;
    }
    return args;
  };
  const auto& list = tokens;
  for (std::size_t i = 0; i < list.size();) {
    const TokenPtr& t = list[i];
    switch (t->Type) {
      case TokenType::STRING:
      case TokenType::INTEGER:
      case TokenType::NUMBER:
      case TokenType::BOOLEAN:
        if (Error err = value(Value(t), true)) return err;
        ++i;
        break;
      case TokenType::KEYWORD:
      case TokenType::VARIABLE: {
        ++i;
        auto store = vars.GetLocal();
        // A plain integer is read straight from its record (the store
        // takes a name in any case).
        if (auto* krv = IntegerStore(store.get())) {
          if (auto v = krv->GetIntegerScalar(t->Content)) {
            if (Error err = value(Value::Whole(*v, TokenType::INTEGER), true)) return err;
            break;
          }
        }
        const std::string name = utils::ToLower(t->Content);
        std::optional<types::Variable> var;
        if (store) var = store->Get(name);
        // The local store is asked first, so its variable is the one used when the name is known
        // in both places.
        if (!var && vars.ExistsVar(name)) var = vars.GetVar(name);
        // A name that has no variable reads as 0, or as an empty text if it ends in "$"; reading
        // does not create it.
        if (!var) {
          const bool text = !name.empty() && name.back() == '$';
          if (Error err = value(Value(NewToken(text ? TokenType::STRING : TokenType::NUMBER,
                                               text ? "" : "0")),
                                true))
            return err;
          break;
        }
        const bool bracket = i < list.size() && list[i]->Type == TokenType::OPENPAREN &&
                             list[i]->Content == "(";
        Result<std::string> text = std::string();
        if (var->Context == 1) {
          std::vector<int> at;
          if (bracket) {
            ++i;
            bool closed = false;
            const Tokens inner = Bracketed(tokens, i, false, closed);
            auto idx = EvalIndices(e, inner, depth);
            if (!idx.ok()) {
              // Range and division errors keep their text; the rest, such as a text used as an
              // index, become "invalid indices".
              if (idx.error().message() == "RANGE ERR" || idx.error().message() == ">32767 ERROR")
                return idx.error();
              return Error("invalid indices");
            }
            at = *idx;
          } else if (var->AssumeLowIndex) {
            // An array named without a bracket is read at its lowest element: one zero for each
            // dimension, and at least one zero.
            at.assign(std::max<std::size_t>(1, vars.GetLocal() ? vars.GetLocal()->Dimensions(name).size() : 1), 0);
          } else {
            return Error(var->Name + " requires index");
          }
          text = var->GetContentByIndex(at);
        } else {
          text = var->GetContentScalar();
        }
        if (!text.ok()) return text.error();
        TokenType kind = TokenType::NUMBER;
        switch (var->Kind) {
          case types::VariableType::STRING: kind = TokenType::STRING; break;
          case types::VariableType::BOOLEAN: kind = TokenType::BOOLEAN; break;
          case types::VariableType::INTEGER: kind = TokenType::INTEGER; break;
          default: break;
        }
        std::string s = *text;
        if (kind == TokenType::STRING && var->Context != 1 && bracket) {
          ++i;
          bool closed = false;
          const Tokens inner = Bracketed(tokens, i, false, closed);
          auto idx = EvalIndices(e, inner, depth);
          if (!idx.ok()) return idx.error();
          if (idx->size() > 2) return Error("Bad string indices");
          // Positions count from 1 and the second one is included. With "HELLO", A$(2,3) gives
          // from = 1 and to = 3, so two characters from offset 1, "EL"; A$(0) gives from = -1 and
          // is refused.
          const long from = (*idx)[0] - 1;
          const long length = static_cast<long>(s.size());
          if (from < 0) return Error("RANGE ERR");
          if (idx->size() == 1) {
            // substr throws when the start is past the end, so that case is answered first; a
            // start right at the end is allowed and gives an empty text.
            s = length < from ? std::string() : s.substr(static_cast<std::size_t>(from));
          } else {
            const long to = std::min<long>((*idx)[1], length);
            s = (length < from || to < from) ? std::string()
                                             : s.substr(static_cast<std::size_t>(from),
                                                        static_cast<std::size_t>(to - from));
          }
        }
        if (Error err = value(Value(NewToken(kind, s)), true)) return err;
        break;
      }
      case TokenType::FUNCTION: {
        const std::string key = utils::ToLower(t->Content);
        auto it = Functions.Content.find(key);
        if (it == Functions.Content.end() || !it->second)
          return Error("unknown function: " + t->Content);
        auto& fn = *it->second;
        ++i;
        // Arguments are worked out before the function is set up: in ABS(ABS(X)) both calls use
        // the same table entry, and the inner one must have run and had its result popped before
        // the outer one begins.
        auto args = arguments(fn, i, false);
        if (!args.ok()) return args.error();
        fn.SetEntity(e.Roles());
        TokenList copy = args->Copy();
        if (Error err = fn.FunctionExecute(&copy)) return err;
        auto* stack = fn.GetStack();
        if (!stack || stack->Size() == 0) return kInvalid;
        if (Error err = value(Value(stack->Pop()), true)) return err;
        break;
      }
      case TokenType::PLUSFUNCTION: {
        const std::string key = utils::ToLower(t->Content);
        auto found = PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, key);
        if (!found.found || !found.function) {
          if (key.find('.') == std::string::npos) return Error("UNDEFINED FUNCTION");
          return Value(NewToken(TokenType::NONE, ""));
        }
        // The namespace found becomes the current one and stays so after this expression, so it
        // affects how later names are looked up.
        CurrentNameSpace = found.nameSpace;
        auto& fn = *found.function;
        ++i;
        const bool query = fn.IsQuery();
        // Query mode covers the arguments and the call and is put back on both ways out, since the
        // function object outlives this call.
        fn.SetQuery(true);
        auto args = arguments(fn, i, true);
        if (!args.ok()) {
          fn.SetQuery(query);
          return args.error();
        }
        fn.SetEntity(e.Roles());
        TokenList copy = args->Copy();
        (void)fn.FunctionExecute(&copy);
        fn.SetQuery(query);
        auto* stack = fn.GetStack();
        if (!stack || stack->Size() == 0) return kInvalid;
        if (Error err = value(Value(stack->Pop()), true)) return err;
        break;
      }
      case TokenType::LABELREF: {
        ++i;
        if (int line = e.As<interfaces::ProgramStore>().GetLabel(t->Content.substr(1)); line != 0)
          if (Error err = value(Value(NewToken(TokenType::NUMBER, std::to_string(line))), true))
            return err;
        break;
      }
      case TokenType::LOGIC:
      case TokenType::ASSIGNMENT:
      case TokenType::COMPARITOR:
        items.push_back({true, Value(t)});
        ++i;
        break;
      case TokenType::OPERATOR: {
        const Arith arith = ArithOf(t->Content);
        // Where an operand is due, "-" flips the waiting sign and "+" does nothing. Another
        // operator in that place, as in 3**2, is pushed like the rest and later refused by
        // Operand().
        if (expectingOperand() && (arith == Arith::kMinus || arith == Arith::kPlus)) {
          if (arith == Arith::kMinus) negate = !negate;
        } else {
          items.push_back({true, Value(t)});
        }
        ++i;
        break;
      }
      case TokenType::OPENPAREN: {
        ++i;
        if (t->Content != "(") break;
        bool closed = false;
        const Tokens inner = Bracketed(tokens, i, false, closed);
        if (!closed) return Error("SYNTAX ERROR");
        auto v = Eval(e, inner, depth + 1);
        if (!v.ok()) return v.error();
        // An empty pair of brackets evaluates to NONE, which cannot serve as an operand.
        if (!v->IsWhole() && v->Held()->Type == TokenType::NONE) return kSyntaxLower;
        if (Error err = value(std::move(*v), false)) return err;
        break;
      }
      case TokenType::WORD: return Error("SYNTAX ERR");
      default: ++i; break;
    }
  }
  // A sign was still waiting when the tokens ran out, as in 5*-.
  if (negate) return kInvalid;
  if (items.empty()) return kSyntaxLower;
  auto r = Reduction(items).All();
  if (!r.ok()) return r.error();
  return Finished(std::move(*r));
}

}  // namespace ambrel::appleinteger
