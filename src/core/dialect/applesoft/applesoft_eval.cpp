// The Applesoft evaluator: a pass over the tokens that resolves every
// operand to a value and collects the operators in order, then the
// reduction of the operators by priority.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/dialect/applesoft/applesoft_arithmetic.h"
#include "core/dialect/applesoft/applesoft_number.h"
#include "core/dialect/applesoft/applesoft_vars.h"
#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/multi_argument_function.h"
#include "utils/text.h"

namespace ambrel::applesoft {
namespace {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

// Eval gives this NONE token for an empty token list, so its caller gets a token and not an error.
TokenPtr Empty() { return NewToken(TokenType::NONE, ""); }

// A BOOLEAN counts as a number here. The answer decides which branch Apply takes, and whether a
// waiting minus in place() has any effect.
bool IsNumeric(const Token& t) {
  return t.IsIn({TokenType::INTEGER, TokenType::NUMBER, TokenType::BOOLEAN});
}

// A FUNCTION token carries its own opening bracket in its text, so it has to count as one; only
// its ")" is a separate token. Square and curly brackets do not count.
bool Opens(const Token& t) {
  return (t.Type == TokenType::OPENPAREN && t.Content == "(") || t.Type == TokenType::FUNCTION;
}
bool Closes(const Token& t) { return t.Type == TokenType::CLOSEPAREN && t.Content == ")"; }

// The position of the ")" matching the opening at `open`, or -1.
int MatchingClose(const TokenList& tokens, int open) {
  // The token at `open` must itself be an opening, which brings the depth to 1. In ( ABS( X ) )
  // the depth then runs 1, 2, 1, 0, and the last bracket is the match.
  int depth = 0;
  for (int i = open; i < tokens.Size(); ++i) {
    const Token& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (Opens(t)) ++depth;
    if (Closes(t) && --depth == 0) return i;
  }
  // What a missing ")" means is left to the caller: function calls and array subscripts then run
  // to the end of the list, while plain brackets and FN give a SYNTAX ERROR.
  return -1;
}

// Pieces between commas at depth 0; empty pieces dropped.
std::vector<TokenList> SplitArgs(const TokenList& tokens) {
  // A comma inside a nested bracket stays in its piece: 1,MID$(A$,2),3 gives three pieces. As
  // empty pieces are dropped, 1,,2 gives two, so the pieces can be fewer than the commas suggest.
  std::vector<TokenList> out;
  TokenList cur;
  int depth = 0;
  for (auto& t : tokens.Content) {
    if (Opens(*t)) ++depth;
    if (Closes(*t)) --depth;
    if (depth == 0 && t->Type == TokenType::SEPARATOR && t->Content == ",") {
      if (cur.Size()) out.push_back(std::move(cur));
      // A moved-from list has no promised contents, so the next piece starts from a fresh one.
      cur = TokenList();
      continue;
    }
    cur.Push(t);
  }
  if (cur.Size()) out.push_back(std::move(cur));
  return out;
}

// This is "minus" for texts: "BANANA" - "AN" leaves "BA". An empty text to remove leaves the first
// one as it is, and is never passed to ReplaceAll.
std::string RemoveAll(std::string text, const std::string& what) {
  if (what.empty()) return text;
  return utils::ReplaceAll(std::move(text), what, "");
}

// Apply sends its arithmetic results through here, so the range is tested after each step and not
// just at the end: 1E38*10/10 overflows at the multiplication. The isfinite test is needed for
// NaN, which would pass the limit comparison.
Result<TokenPtr> Number(double x) {
  // A result beyond the five-byte form cannot be held anywhere.
  if (!std::isfinite(x) || std::fabs(x) >= kLargestNumber) return Error("OVERFLOW ERROR");
  // A negative zero also lands here, and so gets the plain text 0.
  if (std::fabs(x) < kSmallestNumber) return NewToken(TokenType::NUMBER, "0");
  return NewToken(TokenType::NUMBER, NumberText(x));
}

// The length is counted in characters, not bytes, so an accented letter stored as two bytes counts
// once.
Result<TokenPtr> Text(std::string s) {
  if (static_cast<int>(runestring::Cast(s).Runes.size()) > kMaxStringLength)
    return Error("STRING TOO LONG ERROR");
  return NewToken(TokenType::STRING, std::move(s));
}

// `joined` marks the plus the evaluator puts between two operands written
// side by side (PRINT "X="X), which joins a text and a number.
Result<TokenPtr> Apply(const Token& op, const TokenPtr& a, const TokenPtr& b, bool joined) {
  const std::string& s = op.Content;
  if (op.Type == TokenType::LOGIC) {
    // A missing operand counts as 0; the reduction in Eval lets a null through for LOGIC operators
    // alone. AsInteger is called on copies, so whatever it does to a token cannot reach the
    // operand itself.
    const std::int64_t x = a ? a->Copy()->AsInteger() : 0, y = b ? b->Copy()->AsInteger() : 0;
    const std::string l = utils::ToLower(s);
    // Truth is any non-zero value, fractions included.
    const bool tx = a && a->AsNumeric64() != 0, ty = b && b->AsNumeric64() != 0;
    // The test is on the full number, not the integer, so 0.5 AND 2 gives 1.
    if (l == "and") return NewToken(TokenType::NUMBER, tx && ty ? "1" : "0");
    if (l == "or") return NewToken(TokenType::NUMBER, tx || ty ? "1" : "0");
    // What is left is a bitwise exclusive or of the integer values: 5 and 3 give 6. NOT does not
    // come here, because Eval reduces it by itself.
    return NewToken(TokenType::NUMBER, std::to_string(x ^ y));
  }
  if (op.Type == TokenType::ASSIGNMENT || op.Type == TokenType::COMPARITOR) {
    int cmp;
    if (IsNumeric(*a) && IsNumeric(*b)) {
      const double x = a->AsNumeric64(), y = b->AsNumeric64();
      cmp = x < y ? -1 : (x > y ? 1 : 0);
    } else {
      // If either side is text, both are compared as text, byte by byte. The number 10 is then
      // less than "9", because "1" sorts before "9".
      const int c = a->Content.compare(b->Content);
      cmp = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    bool r;
    if (s == ">") r = cmp > 0;
    else if (s == "<") r = cmp < 0;
    else if (s == ">=" || s == "=>") r = cmp >= 0;
    else if (s == "<=" || s == "=<") r = cmp <= 0;
    else if (s == "<>" || s == "><") r = cmp != 0;
    else if (s == "=") r = cmp == 0;
    else return Error("Syntax error");
    // Truth is an ordinary number, so a comparison can be used in arithmetic: (3>2)*5 is 5.
    return NewToken(TokenType::NUMBER, r ? "1" : "0");
  }
  const bool na = IsNumeric(*a), nb = IsNumeric(*b);
  if (s.size() != 1) return Error("Syntax error");
  const char c = s[0];
  if (na && nb) {
    const double x = a->AsNumeric64(), y = b->AsNumeric64();
    switch (c) {
      case '+': return Number(x + y);
      case '-': return Number(x - y);
      case '*': return Number(x * y);
      case '^':
        // A negative base needs a whole exponent: (-2)^3 is -8, while (-8)^0.5 has no real value
        // and pow would return NaN.
        if (x < 0 && y != std::trunc(y)) return Error("ILLEGAL QUANTITY ERROR");
        // The power would be infinite here, so it is reported as the division it stands for,
        // before Number could call it an overflow.
        if (x == 0 && y < 0) return Error("DIVIDE BY ZERO ERROR");
        return Number(std::pow(x, y));
      case '/':
        if (y == 0) return Error("DIVIDE BY ZERO ERROR");
        return Number(x / y);
      case '%': {
        // Both sides lose their fractions first, and the remainder takes the sign of the left one:
        // 7.9 % 3 is 1 and -7 % 3 is -1. The zero test follows the truncation because a divisor of
        // 0.5 becomes 0.
        const double tx = std::trunc(x), ty = std::trunc(y);
        if (ty == 0) return Error("DIVIDE BY ZERO ERROR");
        if (ty == -1) return NewToken(TokenType::NUMBER, "0");
        return Number(std::fmod(tx, ty));
      }
      default: return Error("Syntax error");
    }
  }
  if (na != nb) {
    // Repetition works in either order, so "AB"*3 and 3*"AB" both give ABABAB. The cases where
    // order matters use a and b directly.
    const TokenPtr& text = na ? b : a;
    const TokenPtr& num = na ? a : b;
    switch (c) {
      case '+':
        if (!joined) return Error("TYPE MISMATCH ERROR");
        return Text(a->Content + b->Content);
      case '*': {
        const double n = std::trunc(num->AsNumeric64());
        // No copies (a count of 0 or less, or an empty text) is the empty
        // text, however large the count: it is never made an int.
        if (!(n > 0) || text->Content.empty()) return Text("");
        // This stops a huge count before the loop builds anything. A UTF-8 character takes at most
        // four bytes, so a text over this many bytes must be too long; Text then makes the exact
        // count. The product is a double, so it cannot overflow an int.
        if (n * static_cast<double>(text->Content.size()) > 4 * kMaxStringLength)
          return Error("STRING TOO LONG ERROR");
        std::string out;
        for (int i = 0; i < static_cast<int>(n); ++i) out += text->Content;
        return Text(std::move(out));
      }
      case '/': return NewToken(TokenType::INTEGER, "0");
      // The number takes part by its written text: "A1B1" - 1 gives "AB".
      case '-': return Text(RemoveAll(a->Content, b->Content));
      default: return Error("Syntax error");
    }
  }
  switch (c) {
    case '+': return Text(a->Content + b->Content);
    case '-': return Text(RemoveAll(a->Content, b->Content));
    case '/': return NewToken(TokenType::INTEGER, "0");
    default: return Error("Syntax error");
  }
}

// The operator with the higher number is reduced first. One-character operators are matched by
// their text before the type is looked at.
int Priority(const Token& t) {
  if (t.Content.size() == 1) {
    switch (t.Content[0]) {
      case '^': return 500;
      case '*':
      case '/': return 400;
      case '+':
      case '-': return 300;
      default: break;
    }
  }
  if (t.Type == TokenType::LOGIC) {
    const std::string l = utils::ToLower(t.Content);
    // NOT binds tighter than everything else, so NOT 1 = 2 is (NOT 1) = 2, which is 0.
    if (l == "not") return 600;
    if (l == "and") return 140;
    return 130;
  }
  // Comparisons rank below + and - but above AND and OR, so A+1>B AND C groups as ((A+1)>B) AND C.
  if (t.Type == TokenType::ASSIGNMENT || t.Type == TokenType::COMPARITOR) return 200;
  return 100;
}

// Guards the evaluation depth across nested and recursive evaluations.
class DepthGuard {
 public:
  // The count is held by reference and lowered in the destructor, so every return from Eval
  // restores it, the error returns included.
  explicit DepthGuard(int& d) : d_(d) { ++d_; }
  ~DepthGuard() { --d_; }
  // A copy would lower the count a second time.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& d_;
};

}  // namespace

// Operands sit at even places and operators at odd ones, in two fixed arrays. The limits, the
// order of reduction and the rounding to 0 must stay the same as in Eval, Apply and Number, or the
// same expression would give different results on the two paths.
std::optional<double> PlainArithmetic(interfaces::CallsAndVariables* e, const TokenList& tokens,
                                      int from) {
  constexpr int kOperands = 8;
  const int n = tokens.Size() - from;
  // Operands and operators in turn make an odd count, at most 8 + 7 = 15 tokens, which also keeps
  // the array indexes in range. A single sign, as in -A or A*-B, makes the count even and leaves
  // the expression to the evaluator.
  if (n <= 0 || n % 2 == 0 || n > 2 * kOperands - 1) return std::nullopt;
  std::array<double, kOperands> values;
  std::array<char, kOperands> ops;
  int nv = 0, no = 0;
  for (int i = 0; i < n; ++i) {
    const Token& t = *tokens.Content[static_cast<std::size_t>(from + i)];
    if (i % 2 == 1) {
      // An array element drops out here, because its "(" stands where an operator must.
      if (t.Type != TokenType::OPERATOR || t.Content.size() != 1) return std::nullopt;
      const char c = t.Content[0];
      if (c != '+' && c != '-' && c != '*' && c != '/') return std::nullopt;
      ops[static_cast<std::size_t>(no++)] = c;
      continue;
    }
    double x = 0;
    switch (t.Type) {
      case TokenType::NUMBER:
        // As the evaluator places a written number.
        x = t.AsNumeric64();
        if (!std::isfinite(x) || std::fabs(x) >= kLargestNumber) return std::nullopt;
        if (x != 0 && std::fabs(x) < kSmallestNumber) x = 0;
        break;
      case TokenType::INTEGER: x = t.AsNumeric64(); break;
      case TokenType::VARIABLE: {
        if (IsStringName(t.Content)) return std::nullopt;
        auto v = ReadNumericVar(e, t.Content);
        if (!v.ok()) return std::nullopt;
        x = *v;
        break;
      }
      default: return std::nullopt;
    }
    values[static_cast<std::size_t>(nv++)] = x;
  }
  // The first operator of the highest priority first, as HPOpIndex picks;
  // each result is what Number() makes of it.
  while (no > 0) {
    // With no * or / left, index 0 stands and the leftmost + or - is taken. 2+3*4-1 goes to
    // 2+12-1, then 14-1, then 13.
    int i = 0;
    for (int k = 0; k < no; ++k) {
      const char c = ops[static_cast<std::size_t>(k)];
      if (c == '*' || c == '/') {
        i = k;
        break;
      }
    }
    // There is always one value more than there are operators, so operator i stands between values
    // i and i+1.
    const double x = values[static_cast<std::size_t>(i)], y = values[static_cast<std::size_t>(i + 1)];
    double r = 0;
    switch (ops[static_cast<std::size_t>(i)]) {
      case '+': r = x + y; break;
      case '-': r = x - y; break;
      case '*': r = x * y; break;
      default:
        if (y == 0) return std::nullopt;
        r = x / y;
        break;
    }
    if (!std::isfinite(r) || std::fabs(r) >= kLargestNumber) return std::nullopt;
    if (std::fabs(r) < kSmallestNumber) r = 0;
    values[static_cast<std::size_t>(i)] = r;
    // The result took the place of the left operand; the values after the right one, and the
    // operators after i, move down one place to keep the two arrays in step.
    for (int k = i + 1; k + 1 < nv; ++k) values[static_cast<std::size_t>(k)] = values[static_cast<std::size_t>(k + 1)];
    for (int k = i; k + 1 < no; ++k) ops[static_cast<std::size_t>(k)] = ops[static_cast<std::size_t>(k + 1)];
    --nv;
    --no;
  }
  return values[0];
}

// The strict comparison keeps the leftmost of equal operators, so they group from the left: 8-3-2
// is 3 and 2^3^2 is 64. An empty list gives -1, which Eval avoids by calling this only while
// operators remain.
int DialectApplesoft::HPOpIndex(const std::vector<TokenPtr>& ops) {
  int best = -1, bestP = -1;
  for (int i = 0; i < static_cast<int>(ops.size()); ++i) {
    const int p = Priority(*ops[static_cast<std::size_t>(i)]);
    if (p > bestP) best = i, bestP = p;
  }
  return best;
}

Result<TokenPtr> DialectApplesoft::ParseTokensForResult(const interfaces::Caller& e,
                                                        const TokenList& tokens) {
  return Eval(e, tokens, 0);
}

// Brackets, arguments and subscripts are cut out as sublists and evaluated by a nested Eval, so
// each reaches this level as a finished value. `values` and `ops` keep the written order, and the
// reduction pairs them by index alone: whatever adds an operator here must keep that pairing
// right.
Result<TokenPtr> DialectApplesoft::Eval(const interfaces::Caller& e, const TokenList& tokens,
                                        int) {
  auto& store = e.As<interfaces::ProgramStore>();
  auto& vars = e.As<interfaces::CallsAndVariables>();
  if (tokens.Size() == 0) return Empty();
  // The count is a member, so nested evaluations share it. The guard comes before the test, so
  // that a refused call is counted out again too.
  DepthGuard guard(evalDepth_);
  if (evalDepth_ > kMaxEvalDepth) return Error("FORMULA TOO COMPLEX ERROR");

  std::vector<TokenPtr> values, ops;
  // `afterOp` means an operator still waits for its operand; `negateNext` holds a minus until that
  // operand arrives.
  bool afterOp = false, negateNext = false;
  const Token* prev = nullptr;
  // A leading sign gets a 0 on its left: -5+3 becomes 0-5+3 = -2. As ^ is reduced first, -2^2 is
  // 0-4 = -4.
  if (tokens.Content[0]->Type == TokenType::OPERATOR) values.push_back(NewToken(TokenType::INTEGER, "0"));

  std::vector<const Token*> joins;  // the implied pluses among ops
  // This must run before place(), which clears `afterOp`. At the start of the list `prev` is null,
  // so the first operand gets no plus.
  auto impliedPlus = [&] {
    if (!afterOp && prev) {
      ops.push_back(NewToken(TokenType::OPERATOR, "+"));
      // The address tells this plus from a typed one with the same text; only the implied one may
      // join a text and a number.
      joins.push_back(ops.back().get());
    }
  };
  auto place = [&](TokenPtr v) {
    if (negateNext) {
      negateNext = false;
      // Subtracting from 0 keeps a zero from turning into -0. The negated value is a new token,
      // because v may be the program's own. A text passes unchanged and still uses up the minus.
      if (IsNumeric(*v)) v = NewToken(v->Type, NumberText(0 - v->AsNumeric64()));
    }
    values.push_back(std::move(v));
    afterOp = false;
  };

  const int n = tokens.Size();
  for (int i = 0; i < n; ++i) {
    const TokenPtr& t = tokens.Content[static_cast<std::size_t>(i)];
    if (t->Type == TokenType::LABELREF) {
      impliedPlus();
      // The label is looked up without its first character and in lower case. Its value is its
      // line number; 0 counts as not found and places nothing.
      const int line = store.GetLabel(utils::ToLower(t->Content.substr(1)));
      if (line != 0) place(NewToken(TokenType::NUMBER, std::to_string(line)));
      else afterOp = false;
      // The `continue` skips the update at the end of the loop, so it is done here.
      prev = t.get();
      continue;
    }
    switch (t->Type) {
      case TokenType::NUMBER: {
        // A written number the five-byte form cannot hold overflows; one
        // too small to hold reads as 0.
        impliedPlus();
        const double x = t->AsNumeric64();
        if (!std::isfinite(x) || std::fabs(x) >= kLargestNumber) return Error("OVERFLOW ERROR");
        place(x != 0 && std::fabs(x) < kSmallestNumber ? NewToken(TokenType::NUMBER, "0") : t);
        break;
      }
      case TokenType::STRING:
      case TokenType::INTEGER:
      case TokenType::BOOLEAN:
        impliedPlus();
        place(t);
        break;
      case TokenType::LOGIC:
      case TokenType::ASSIGNMENT:
      case TokenType::COMPARITOR:
        ops.push_back(t);
        afterOp = true;
        break;
      case TokenType::OPERATOR: {
        bool skip = false;
        if (prev && prev->IsIn({TokenType::ASSIGNMENT, TokenType::COMPARITOR}) &&
            t->Content == "-") {
          // The 0 makes the minus a subtraction: X=-5 holds the values X, 0, 5, and the minus is
          // reduced before the comparison.
          values.push_back(NewToken(TokenType::NUMBER, "0"));
        } else if (afterOp && prev) {
          if (prev->Type == TokenType::OPERATOR && prev->Content == "+" && t->Content == "+") {
            skip = true;
          } else if (prev->Type == TokenType::OPERATOR && prev->Content == "+" &&
                     t->Content == "-") {
            // 5+-3 becomes 5+0-3, which reduces from the left to 2.
            values.push_back(NewToken(TokenType::NUMBER, "0"));
          } else if (prev->IsIn({TokenType::ASSIGNMENT, TokenType::COMPARITOR}) &&
                     t->Content == "+") {
            skip = true;
          } else if (t->Content == "-" && prev->IsIn({TokenType::OPERATOR, TokenType::LOGIC})) {
            // A minus right after another operator belongs to its operand
            // (2*-X, 2^-(X), NOT -1).
            negateNext = !negateNext;
            skip = true;
          } else if (t->Content == "+" && prev->IsIn({TokenType::OPERATOR, TokenType::LOGIC})) {
            skip = true;
          }
        }
        if (!skip) {
          ops.push_back(t);
          afterOp = true;
        }
        break;
      }
      case TokenType::KEYWORD: {
        // FN is the one keyword an expression may hold, and its token must already be in lower
        // case.
        if (t->Content != "fn") return Error("SYNTAX ERROR");
        if (i + 1 >= n) return Error("SYNTAX ERROR");
        impliedPlus();
        const std::string name = utils::ToLower(tokens.Content[static_cast<std::size_t>(i + 1)]->Content);
        auto& funcs = store.GetMultiArgFunc();
        if (!funcs.ContainsKey(name)) return Error("unknown user function: " + name);
        const auto f = funcs.Get(name);
        TokenList args;
        // `next` is the last token the call uses; the loop then steps past it. Without parameters
        // that is the name itself.
        int next = i + 1;
        if (f.Arguments.Size() > 0) {
          if (i + 2 >= n) return Error(name + " requires params (size)");
          const TokenPtr& open = tokens.Content[static_cast<std::size_t>(i + 2)];
          if (!(open->Type == TokenType::OPENPAREN && open->Content == "("))
            return Error(name + " requires params: " + open->Content);
          const int close = MatchingClose(tokens, i + 2);
          if (close < 0) return Error("SYNTAX ERROR");
          for (auto& piece : SplitArgs(tokens.SubList(i + 3, close))) {
            // Arguments are reduced to values before the call, so the body gets results and not
            // expressions.
            auto v = Eval(e, piece, 0);
            if (!v.ok()) return v.error();
            args.Push(*v);
          }
          next = close;
        }
        auto [result, err] = f.Evaluate(e, args);
        // A failure inside the body (such as nesting too deep) is the call's.
        if (err) return err;
        place(result);
        i = next;
        break;
      }
      case TokenType::PLUSFUNCTION: {
        impliedPlus();
        auto found = PlusFunctions.GetFunctionByNameContext(CurrentNameSpace,
                                                            utils::ToLower(t->Content));
        if (!found.found) {
          if (found.error) return found.error;
          return Empty();
        }
        // The namespace where the function was found stays current for later lookups.
        CurrentNameSpace = found.nameSpace;
        auto f = found.function;
        // The flag belongs to the function object, so its old value is put back after the call and
        // also when an argument fails.
        const bool wasQuery = f->IsQuery();
        f->SetQuery(true);
        TokenList args;
        int next = i;
        if (f->TakesArguments()) {
          // The token carries its own "{", so the depth starts at 1. Without a matching "}" the
          // rest of the list is taken.
          int depth = 1, j = i + 1;
          TokenList inner;
          inner.Content.reserve(static_cast<std::size_t>(n - j));
          for (; j < n; ++j) {
            const Token& x = *tokens.Content[static_cast<std::size_t>(j)];
            if ((x.Type == TokenType::OPENPAREN && x.Content == "{") ||
                x.Type == TokenType::PLUSFUNCTION)
              ++depth;
            if (x.Type == TokenType::CLOSEPAREN && x.Content == "}" && --depth == 0) break;
            inner.Push(tokens.Content[static_cast<std::size_t>(j)]);
          }
          next = j;
          // A raw function gets its tokens as written, commas included; the others get one value
          // for each piece.
          if (f->GetRaw()) {
            args = std::move(inner);
          } else {
            for (auto& piece : SplitArgs(inner)) {
              auto v = Eval(e, piece, 0);
              if (!v.ok()) {
                f->SetQuery(wasQuery);
                return v.error();
              }
              args.Push(*v);
            }
          }
        }
        f->SetEntity(e.Roles());
        (void)f->FunctionExecute(&args);
        f->SetQuery(wasQuery);
        auto r = f->GetStack()->Pop();
        place(r ? r : NewToken(TokenType::NUMBER, "0"));
        i = next;
        break;
      }
      case TokenType::FUNCTION: {
        impliedPlus();
        auto f = Functions.Get(utils::ToLower(t->Content));
        if (!f) return Error("unknown function: " + t->Content);
        TokenList args;
        int next = i;
        if (f->TakesArguments()) {
          int close = MatchingClose(tokens, i);
          if (close < 0) close = n;
          const auto pieces = SplitArgs(tokens.SubList(i + 1, close));
          // A raw function gets unevaluated tokens. The commas that SplitArgs took out are put
          // back between the pieces.
          if (f->GetRaw()) {
            for (std::size_t k = 0; k < pieces.size(); ++k) {
              if (k) args.Push(NewToken(TokenType::SEPARATOR, ","));
              for (auto& x : pieces[k].Content) args.Push(x);
            }
          } else {
            for (auto& piece : pieces) {
              auto v = Eval(e, piece, 0);
              if (!v.ok()) return v.error();
              args.Push(*v);
            }
          }
          next = close;
        }
        // The caller's roles must be in place before the function runs.
        f->SetEntity(e.Roles());
        if (auto err = f->FunctionExecute(&args)) return err;
        auto r = f->GetStack()->Pop();
        // A function that leaves nothing on its stack has the value 0.
        place(r ? r : NewToken(TokenType::NUMBER, "0"));
        i = next;
        break;
      }
      case TokenType::VARIABLE: {
        impliedPlus();
        const std::string name = t->Content;
        // Only a "(" directly after the name makes it an array element.
        const bool indexed = i + 1 < n && tokens.Content[static_cast<std::size_t>(i + 1)]->Type ==
                                               TokenType::OPENPAREN &&
                             tokens.Content[static_cast<std::size_t>(i + 1)]->Content == "(";
        if (indexed) {
          int close = MatchingClose(tokens, i + 1);
          if (close < 0) close = n;
          auto vm = vars.GetLocal();
          // An array that does not exist reads as 0, or as the empty text for a string name. Its
          // subscripts are then skipped without being evaluated, so an error in them does not
          // show.
          if (vm && vm->ExistsIndexed(utils::ToLower(name))) {
            std::vector<int> subs;
            for (auto& piece : SplitArgs(tokens.SubList(i + 2, close))) {
              auto v = Eval(e, piece, 0);
              if (!v.ok()) return v.error();
              const double d = (*v)->AsNumeric64();
              // Written as "not inside the range", the test also refuses NaN, and it keeps the
              // cast below within int. The fraction is cut towards zero, so 2.9 means element 2.
              if (!(d > -32768 && d < 32768)) return Error("ILLEGAL QUANTITY ERROR");
              subs.push_back(static_cast<int>(std::trunc(d)));
            }
            auto v = ReadVar(&vars, name, &subs);
            if (!v.ok()) return v.error();
            place(*v);
          } else {
            place(IsStringName(name) ? NewToken(TokenType::STRING, "")
                                     : NewToken(TokenType::NUMBER, "0"));
          }
          i = close;
        } else {
          auto v = ReadVar(&vars, name, nullptr);
          if (!v.ok()) return v.error();
          place(*v);
        }
        break;
      }
      case TokenType::OPENPAREN: {
        if (t->Content != "(") break;
        const int close = MatchingClose(tokens, i);
        if (close < 0) return Error("SYNTAX ERROR");
        auto v = Eval(e, tokens.SubList(i + 1, close), 0);
        if (!v.ok()) return v.error();
        place(*v);
        i = close;
        break;
      }
      default:
        break;
    }
    // After a call or a bracket this is the token that began it, not its closing one. That is
    // enough to tell an operand from an operator.
    prev = t.get();
  }

  // For 2+3*4 the values are 2, 3, 4. The * at index 1 turns them into 2, 12, and the + then gives
  // 14.
  while (!ops.empty()) {
    const int i = HPOpIndex(ops);
    // This copy of the pointer keeps the token alive after the erase, for Apply and for the search
    // in `joins`.
    const TokenPtr op = ops[static_cast<std::size_t>(i)];
    ops.erase(ops.begin() + i);
    const int nv = static_cast<int>(values.size());
    if (op->Type == TokenType::LOGIC && utils::ToLower(op->Content) == "not") {
      // NOT takes the one value at its own index: in A AND NOT B it is operator 1 and takes B. The
      // result replaces that value, and removing the operator brings the indexes back in step.
      const int k = (i > 0 && i >= nv) ? nv - 1 : i;
      TokenPtr v = (k >= 0 && k < nv) ? values[static_cast<std::size_t>(k)] : nullptr;
      const bool isTrue = v && v->AsNumeric64() != 0;
      auto r = NewToken(TokenType::NUMBER, isTrue ? "0" : "1");
      if (k >= 0 && k < nv) values[static_cast<std::size_t>(k)] = r;
      else values.push_back(r);
      continue;
    }
    // An operator too far right for a pair takes the last two values. In 1+2* the * takes 1 and 2,
    // and the + is then left with one value and gives the SYNTAX ERROR.
    const int k = (i > 0 && i + 1 >= nv) ? nv - 2 : i;
    const bool have = k >= 0 && k + 1 < nv;
    // An operator without its second value (PRINT 1+) is a syntax error.
    if (!have && op->Type != TokenType::LOGIC) return Error("SYNTAX ERROR");
    // Apply only reads its operands (a program's own tokens among them).
    const TokenPtr a = (k >= 0 && k < nv) ? values[static_cast<std::size_t>(k)] : nullptr;
    const TokenPtr b = have ? values[static_cast<std::size_t>(k + 1)] : nullptr;
    const bool joined = std::find(joins.begin(), joins.end(), op.get()) != joins.end();
    auto r = Apply(*op, a, b, joined);
    if (!r.ok()) return r.error();
    if (have) {
      // The right operand goes first; k lies before it and stays valid for the result.
      values.erase(values.begin() + k + 1);
      values[static_cast<std::size_t>(k)] = *r;
    } else if (k >= 0 && k < nv) {
      values[static_cast<std::size_t>(k)] = *r;
    } else {
      values.push_back(*r);
    }
  }
  // Values without an operator between them end up here, as in 2(3), because a bracket adds no
  // implied plus.
  if (values.size() > 1) return Error("Syntax error");
  if (values.empty()) return NewToken(TokenType::NUMBER, "0");
  // The last value can be a token of the program itself, so the caller gets a new one it may
  // change freely.
  auto out = NewToken(values[0]->Type, values[0]->Content);
  return out;
}

}  // namespace ambrel::applesoft
