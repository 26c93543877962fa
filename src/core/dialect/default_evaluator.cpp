// The framework's own expression evaluator: values and operators gathered
// from left to right into two lists, then the operator of highest priority
// applied again and again until one value is left.
#include <cmath>

#include "core/dialect/dialect.h"
#include "core/interfaces/role_set.h"
#include "core/types/variable.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::dialect {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

const Error kSyntax("Syntax Error");
const Error kDivideByZero("DIVIDE BY ZERO ERROR");
// Nesting of brackets, functions and expression variables one evaluation
// may reach; deeper input is refused rather than overflowing the stack.
constexpr int kMaxDepth = 256;
// One count per thread: an evaluation that re-enters `ParseTokensForResult`, directly or through a
// function it calls, adds to the same total.
thread_local int depth = 0;

// Lowers the count on whichever return path an evaluation takes, so an early error cannot leave it
// raised for later ones.
struct DepthGuard {
  DepthGuard() { ++depth; }
  ~DepthGuard() { --depth; }
};

TokenPtr Empty() { return NewToken(TokenType::NONE, ""); }

// Booleans count as numbers, so the result of a comparison can be used in arithmetic: (2 > 1) + 1
// is 2. A null token is not numeric.
bool IsNumericValue(const TokenPtr& t) {
  return t && t->IsIn({TokenType::BOOLEAN, TokenType::INTEGER, TokenType::NUMBER});
}
// The content is tested as well as the type, so a token of the same type with another bracket text
// does not affect the nesting.
bool IsOpen(const TokenPtr& t) { return t && t->Type == TokenType::OPENPAREN && t->Content == "("; }
bool IsClose(const TokenPtr& t) { return t && t->Type == TokenType::CLOSEPAREN && t->Content == ")"; }

// Results are carried between operators as text, so the precision kept is what `FormatFloat`
// writes.
TokenPtr Number(double v) { return NewToken(TokenType::NUMBER, utils::FormatFloat(v)); }
TokenPtr Str(std::string s) { return NewToken(TokenType::STRING, std::move(s)); }
std::int64_t Int(const TokenPtr& t) { return t ? types::Token(*t).AsInteger() : 0; }

// Scans from left to right without overlap: "banana" without "an" is "ba". An empty `what` returns
// early, since it would match at each position without ever moving `at` forward.
std::string RemoveAll(std::string text, const std::string& what) {
  if (what.empty()) return text;
  std::string out;
  std::size_t at = 0;
  for (std::size_t p; (p = text.find(what, at)) != std::string::npos; at = p + what.size())
    out += text.substr(at, p - at);
  return out + text.substr(at);
}

std::string Repeat(const std::string& text, double times) {
  std::string out;
  // A repeat that could never fit in memory is cut at a size that can.
  constexpr double kLimit = 1 << 24;
  // Fractions are dropped, so 2.9 gives two copies, and zero or a negative count gives an empty
  // text. The size is tested before each copy, so the result may pass the limit by less than one
  // `text`.
  const double whole = std::floor(times);
  for (double i = 0; i < whole && static_cast<double>(out.size()) < kLimit; ++i) out += text;
  return out;
}

// The tokens after the "(" at `open` up to its matching ")": the end index
// (the ")" or the list's size) and whether the match was found.
std::pair<int, bool> MatchBracket(const TokenList& tokens, int open) {
  // Expects a "(" at `open`, which brings the level to 1. For the tokens ( 1 ( 2 ) ) the inner ")"
  // only lowers it from 2 to 1, and the match is the last token, index 5.
  int level = 0;
  for (int i = open; i < tokens.Size(); ++i) {
    if (IsOpen(tokens.Content[static_cast<std::size_t>(i)])) ++level;
    if (IsClose(tokens.Content[static_cast<std::size_t>(i)]) && --level == 0) return {i, true};
  }
  return {tokens.Size(), false};
}

// Arithmetic and text operators on two values.
Result<TokenPtr> Apply(const std::string& op, const TokenPtr& a, const TokenPtr& b) {
  const bool na = IsNumericValue(a), nb = IsNumericValue(b);
  if (na && nb) {
    const double x = a->AsNumeric(), y = b->AsNumeric();
    if (op == "+") return Number(x + y);
    if (op == "-") return Number(x - y);
    if (op == "*") return Number(x * y);
    if (op == "/") {
      if (y == 0) return kDivideByZero;
      return Number(x / y);
    }
    if (op == "^") return Number(std::pow(x, y));
    if (op == "%") {
      // Both sides lose their fraction first: 7.9 % 2.5 is 7 % 2, which is 1. The zero test
      // follows the truncation, so a divisor such as 0.5 is refused too. The result takes the sign
      // of the left side.
      const double d = std::trunc(y);
      if (d == 0) return kDivideByZero;
      return Number(std::fmod(std::trunc(x), d));
    }
    return kSyntax;
  }
  // One number and one text. "*" accepts them in either order, so `text` and `count` are picked by
  // type, while "+" and "-" keep the written order and use the number's own text: "A10" - 1 is
  // "A0".
  if (na != nb) {
    const TokenPtr& text = na ? b : a;
    const TokenPtr& count = na ? a : b;
    if (op == "+") return Str(a->Content + b->Content);
    if (op == "-") return Str(RemoveAll(a->Content, b->Content));
    if (op == "*") return Str(Repeat(text->Content, count->AsNumeric()));
    if (op == "/") return Str("");
    return kSyntax;
  }
  if (op == "+") return Str(a->Content + b->Content);
  if (op == "-") return Str(RemoveAll(a->Content, b->Content));
  if (op == "/") return NewToken(TokenType::INTEGER, "0");
  return kSyntax;
}

Result<TokenPtr> Compare(const std::string& op, const TokenPtr& a, const TokenPtr& b) {
  int order;
  if (IsNumericValue(a) && IsNumericValue(b)) {
    const double x = a->AsNumeric(), y = b->AsNumeric();
    order = x < y ? -1 : (x > y ? 1 : 0);
  } else {
    // Unless both sides are numeric their texts are compared character by character, so the text
    // "10" is less than the number 9. Letter case matters.
    const int c = a->Content.compare(b->Content);
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  bool holds;
  if (op == ">") holds = order > 0;
  else if (op == "<") holds = order < 0;
  else if (op == ">=") holds = order >= 0;
  else if (op == "<=") holds = order <= 0;
  else if (op == "!=") holds = order != 0;
  else if (op == "=") holds = order == 0;
  else return kSyntax;
  return NewToken(TokenType::BOOLEAN, holds ? "1" : "0");
}

}  // namespace

// Index of the operator to apply next, or -1 for an empty list. Arithmetic comes before
// comparisons, comparisons before logic, and "not" before "and" before the other logic words.
int Dialect::HPOpIndex(const std::vector<TokenPtr>& ops) {
  int best = -1, bestPriority = -1;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const auto& t = ops[i];
    int p = 100;
    const std::string lower = utils::ToLower(t->Content);
    if (t->Type == TokenType::LOGIC) {
      p = lower == "not" ? 150 : (lower == "and" ? 140 : 130);
    } else if (t->Type == TokenType::ASSIGNMENT || t->Type == TokenType::COMPARITOR) {
      p = 200;
    } else if (t->Content == "^") {
      p = 500;
    } else if (t->Content == "*" || t->Content == "/") {
      p = 400;
    } else if (t->Content == "+" || t->Content == "-") {
      p = 300;
    }
    // The strict test keeps the leftmost of equal priorities, so 8 - 3 - 2 is 3 and 2 ^ 3 ^ 2 is
    // 64.
    if (p > bestPriority) {
      bestPriority = p;
      best = static_cast<int>(i);
    }
  }
  return best;
}

Result<TokenPtr> Dialect::ParseTokensForResult(const interfaces::Caller& e,
                                               const TokenList& tokens) {
  // No tokens give an empty NONE token, not an error.
  if (tokens.Size() == 0) return Empty();
  DepthGuard guard;
  if (depth > kMaxDepth) return Error("FORMULA TOO COMPLEX ERROR");

  // The i-th operator stands between values i and i + 1; a NOT before
  // value i.
  std::vector<TokenPtr> values, ops;
  bool lastWasOp = false;
  TokenPtr previous;
  auto gatherValue = [&](TokenPtr v, bool implied = true) {
    // Values side by side are added: A -1 is A + -1.
    if (implied && previous && !lastWasOp) ops.push_back(NewToken(TokenType::OPERATOR, "+"));
    // Literals enter as the caller's own tokens, not copies. Operators must therefore replace
    // entries of `values` and never write into the tokens they hold.
    values.push_back(std::move(v));
    lastWasOp = false;
  };
  // A leading sign gets a left operand: -5 is worked out as 0 - 5.
  if (tokens.Content[0] && tokens.Content[0]->Type == TokenType::OPERATOR)
    values.push_back(NewToken(TokenType::INTEGER, "0"));

  const int n = tokens.Size();
  for (int i = 0; i < n; ++i) {
    const TokenPtr& t = tokens.Content[static_cast<std::size_t>(i)];
    if (!t) continue;
    switch (t->Type) {
      case TokenType::STRING:
      case TokenType::INTEGER:
      case TokenType::NUMBER:
      case TokenType::BOOLEAN: gatherValue(t); break;
      case TokenType::OPENPAREN: {
        if (t->Content != "(") break;
        auto [close, found] = MatchBracket(tokens, i);
        if (!found) return Error("O_o");
        // The inside of the bracket is reduced to one value by a recursive call, so its operators
        // never mix with those of this level.
        auto inner = ParseTokensForResult(e, tokens.SubList(i + 1, close));
        if (!inner.ok()) return inner.error();
        // No implied "+" before a bracket, one after it.
        gatherValue(*inner, false);
        i = close;
        break;
      }
      case TokenType::FUNCTION: {
        auto f = Functions.Get(utils::ToLower(t->Content));
        if (!f) return Error("unknown function: " + t->Content);
        TokenList args;
        // A function that declares no parameters takes no bracket. `CoreFunction` declares one
        // entry by default, so a function that keeps this default needs the "(" even without
        // arguments.
        if (!f->FunctionParams().empty()) {
          const TokenPtr next = tokens.Get(i + 1);
          if (!next) return Error(f->GetName() + " requires params (size)");
          if (!IsOpen(next)) return Error(f->GetName() + " requires params: " + next->Content);
          const int from = i + 2;
          // A missing ")" is accepted here: the arguments then run to the end of the list, and the
          // outer loop ends with them.
          const int end = MatchBracket(tokens, i + 1).first;
          // Split at top-level commas; empty parts are dropped.
          std::vector<TokenList> parts(1);
          int inner = 0;
          for (int k = from; k < end; ++k) {
            const auto& a = tokens.Content[static_cast<std::size_t>(k)];
            // Commas inside inner brackets do not split: F(1, (2, 3)) has two parts.
            if (IsOpen(a)) ++inner;
            if (IsClose(a)) --inner;
            if (inner == 0 && a && a->Type == TokenType::SEPARATOR && a->Content == ",") {
              parts.emplace_back();
              continue;
            }
            parts.back().Push(a);
          }
          bool first = true;
          for (auto& part : parts) {
            if (part.Size() == 0) continue;
            // A raw function evaluates its arguments itself, so it gets the tokens as written,
            // with commas put back between the parts that are left.
            if (f->GetRaw()) {
              if (!first) args.Push(NewToken(TokenType::SEPARATOR, ","));
              for (auto& a : part.Content) args.Push(a);
            } else {
              auto v = ParseTokensForResult(e, part);
              // An argument that does not evaluate keeps its place as an empty token, so the
              // number and order of the arguments stay the same.
              args.Push(v.ok() ? *v : Empty());
            }
            first = false;
          }
          i = end;
        }
        // The function object is touched only after its evaluated arguments are ready. In F(F(1))
        // the inner call uses the same object and would otherwise replace the slot and stack of
        // the outer one.
        f->SetEntity(e.Roles());
        if (Error err = f->FunctionExecute(&args)) return err;
        auto* stack = f->GetStack();
        TokenPtr result = stack ? stack->Pop() : nullptr;
        gatherValue(result ? result : Empty());
        break;
      }
      case TokenType::VARIABLE: {
        const std::string name = utils::ToLower(t->Content);
        auto& vars = e.As<interfaces::CallsAndVariables>();
        std::optional<types::Variable> var;
        // A local variable hides one of the same name found by `GetVar`.
        if (auto local = vars.GetLocal(); local && local->Contains(name)) var = local->Get(name);
        if (!var) var = vars.GetVar(name);
        if (!var) {
          // Reading an unknown variable is no error: it counts as an empty text when the name ends
          // in "$" and as 0 otherwise.
          gatherValue(name.ends_with("$") ? Str("") : NewToken(TokenType::NUMBER, "0"));
          break;
        }
        Result<std::string> content = std::string();
        if (var->Context == 1) {
          std::vector<int> indices;
          const TokenPtr next = tokens.Get(i + 1);
          if (IsOpen(next)) {
            auto [close, found] = MatchBracket(tokens, i + 1);
            (void)found;
            // `sub` starts at the "(" and stops before its match, so the closing bracket is added
            // again for `IndicesFromTokens`.
            TokenList sub = tokens.SubList(i + 1, close);
            sub.Push(NewToken(TokenType::CLOSEPAREN, ")"));
            auto idx = e.As<interfaces::ProgramStore>().IndicesFromTokens(sub, "(", ")");
            if (!idx.ok()) return idx.error();
            indices = *idx;
            i = close;
          } else if (var->AssumeLowIndex) {
            // Without an index the lowest element is read, with one zero per dimension and at
            // least one: a two-dimensional A stands for A(0, 0).
            indices.assign(std::max<std::size_t>(1, var->Map ? var->Map->Dimensions(name).size() : 1), 0);
          } else {
            return Error(t->Content + " requires index");
          }
          content = var->GetContentByIndex(indices);
        } else {
          content = var->GetContentScalar();
        }
        if (!content.ok()) return content.error();
        switch (var->Kind) {
          case types::VariableType::STRING: gatherValue(Str(*content)); break;
          case types::VariableType::BOOLEAN: gatherValue(NewToken(TokenType::BOOLEAN, *content)); break;
          case types::VariableType::INTEGER: gatherValue(NewToken(TokenType::INTEGER, *content)); break;
          case types::VariableType::EXPRESSION: {
            // The stored text is tokenised and evaluated at each read, so it follows the current
            // values of the variables it names. One that refers to itself is stopped by the depth
            // limit.
            auto v = ParseTokensForResult(e, Tokenize(runestring::Cast(*content)));
            if (!v.ok()) return v.error();
            gatherValue(*v);
            break;
          }
          default: gatherValue(NewToken(TokenType::NUMBER, *content));
        }
        break;
      }
      case TokenType::LOGIC:
      case TokenType::OPERATOR:
      case TokenType::ASSIGNMENT:
      case TokenType::COMPARITOR:
        // A = -5 compares A with 0 - 5.
        if (t->Type == TokenType::OPERATOR && t->Content == "-" && previous &&
            previous->IsIn({TokenType::ASSIGNMENT, TokenType::COMPARITOR})) {
          // The values become A, 0, 5 and the operators "=" and "-". The minus has the higher
          // priority, so 0 - 5 is done before the comparison.
          values.push_back(NewToken(TokenType::NUMBER, "0"));
        }
        ops.push_back(t);
        lastWasOp = true;
        break;
      default: break;
    }
    previous = t;
  }

  // Each turn removes one operator, so the loop ends. For 2 + 3 * 4 the "*" at index 1 turns the
  // values 2, 3, 4 into 2, 12, and the "+" at index 0 then gives 14.
  while (!ops.empty()) {
    const int i = HPOpIndex(ops);
    const TokenPtr op = ops[static_cast<std::size_t>(i)];
    ops.erase(ops.begin() + i);
    const auto at = static_cast<std::size_t>(i);
    const std::string lower = utils::ToLower(op->Content);
    if (op->Type == TokenType::LOGIC) {
      // Logic works on the bits of whole numbers, and a missing operand counts as 0: 6 and 3 is 2,
      // 6 or 3 is 7, and any other word gives the exclusive or, 5.
      const std::int64_t x = at < values.size() ? Int(values[at]) : 0;
      if (lower == "not") {
        TokenPtr r = Number(x == 0 ? 1 : 0);
        if (at < values.size()) values[at] = r;
        else values.push_back(r);
        continue;
      }
      const std::int64_t y = at + 1 < values.size() ? Int(values[at + 1]) : 0;
      const std::int64_t r = lower == "and" ? (x & y) : (lower == "or" ? (x | y) : (x ^ y));
      if (at + 1 < values.size()) values.erase(values.begin() + i + 1);
      if (at < values.size()) values[at] = Number(static_cast<double>(r));
      else values.push_back(Number(static_cast<double>(r)));
      continue;
    }
    if (!op->IsIn({TokenType::OPERATOR, TokenType::ASSIGNMENT, TokenType::COMPARITOR})) continue;
    // An operator without a right-hand value, as in 5 +, ends here.
    if (at + 1 >= values.size()) return kSyntax;
    // An "=" inside an expression compares; nothing is assigned.
    auto r = op->Type == TokenType::OPERATOR ? Apply(op->Content, values[at], values[at + 1])
                                             : Compare(op->Content, values[at], values[at + 1]);
    if (!r.ok()) return r.error();
    values[at] = *r;
    values.erase(values.begin() + i + 1);
  }
  if (values.empty()) return Empty();
  // Values with no operator between them are left over, as in 2 (3), where the bracket adds no
  // "+".
  if (values.size() > 1) return kSyntax;
  // A single literal comes back as the caller's own token, so whoever wants to change the result
  // must copy it first.
  return values[0];
}

}  // namespace ambrel::dialect
