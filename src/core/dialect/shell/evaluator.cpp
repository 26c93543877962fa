// The shell's evaluator: values and operators gathered from left to right
// into two lists, then the operator of highest priority applied until one
// value is left. Numbers are floating point (7/2 is 3.5), "%" is the
// remainder and ranks below the comparisons (7 % 3 + 1 is 7 % 4), and NOT
// binds tighter than anything (NOT 0+1 is 2).
//
// It is lenient as a command line should be: an expression it cannot make
// sense of gives the empty result rather than an error, and the errors of
// nested evaluations, functions and variable reads are passed over. What
// does end it with an error: an unknown function, an extended command
// without a namespace, a "(" never closed, a division by zero and a
// remainder by zero.
#include <cmath>

#include "core/dialect/shell/dialect_shell.h"
#include "core/interfaces/role_set.h"
#include "core/types/variable.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::shell {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

const Error kDivideByZero("DIVIDE BY ZERO ERROR");
// Nesting of brackets, calls and expression variables one evaluation may
// reach; deeper input is refused rather than overflowing the stack.
constexpr int kMaxDepth = 256;
thread_local int depth = 0;

struct DepthGuard {
  DepthGuard() { ++depth; }
  ~DepthGuard() { --depth; }
};

TokenPtr Empty() { return NewToken(TokenType::NONE, ""); }
TokenPtr Number(double v) { return NewToken(TokenType::NUMBER, utils::FormatFloat(v)); }
TokenPtr Truth(bool b) { return NewToken(TokenType::NUMBER, b ? "1" : "0"); }

bool IsNumeric(const TokenPtr& t) {
  return t->Type == TokenType::NUMBER || t->Type == TokenType::INTEGER ||
         t->Type == TokenType::BOOLEAN;
}
bool Is(const TokenPtr& t, TokenType type, std::string_view text) {
  return t && t->Type == type && t->Content == text;
}
std::int64_t Whole(const TokenPtr& t) { return types::Token(*t).AsInteger(); }
// A number as written, without flooring: 7.5 stays 7.5.
double Num(const TokenPtr& t) {
  if (t->Type == TokenType::BOOLEAN) return t->AsNumeric();
  return t->Content.empty() ? 0 : t->AsExtended();
}

// The tokens after the opening bracket at `at` up to its match; `at` moves
// past the match. `closed` tells whether it was found.
TokenList Bracketed(const TokenList& tokens, std::size_t& at, bool braces, bool& closed) {
  TokenList inner;
  int level = 1;
  closed = false;
  for (; at < tokens.Content.size(); ++at) {
    const auto& t = tokens.Content[at];
    if (Is(t, TokenType::OPENPAREN, braces ? "{" : "(") ||
        t->Type == (braces ? TokenType::PLUSFUNCTION : TokenType::FUNCTION)) {
      ++level;
    } else if (Is(t, TokenType::CLOSEPAREN, braces ? "}" : ")") && --level == 0) {
      ++at;
      closed = true;
      return inner;
    }
    inner.Push(t);
  }
  return inner;
}

// Arguments split at the commas outside brackets; empty pieces dropped.
std::vector<TokenList> Pieces(const TokenList& tokens) {
  std::vector<TokenList> out;
  TokenList cur;
  int level = 0;
  for (const auto& t : tokens.Content) {
    if (Is(t, TokenType::SEPARATOR, ",") && level == 0) {
      if (cur.Size()) out.push_back(cur);
      cur = TokenList();
      continue;
    }
    if (Is(t, TokenType::OPENPAREN, "(") || t->Type == TokenType::FUNCTION) ++level;
    if (Is(t, TokenType::CLOSEPAREN, ")")) --level;
    cur.Push(t);
  }
  if (cur.Size()) out.push_back(cur);
  return out;
}

int Priority(const types::Token& t) {
  const std::string& c = t.Content;
  if (c == "^") return 500;
  if (c == "*" || c == "/") return 400;
  if (c == "+" || c == "-") return 300;
  if (t.Type == TokenType::COMPARITOR || t.Type == TokenType::ASSIGNMENT) return 200;
  if (t.Type == TokenType::LOGIC) {
    const std::string l = utils::ToLower(c);
    if (l == "not") return 600;
    if (l == "and") return 140;
    return 130;
  }
  return 100;
}

std::string RemoveAll(std::string s, const std::string& what) {
  if (what.empty()) return s;
  for (std::size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
  return s;
}

// An operator applied to two values: the result, the empty token for an
// operator that has no meaning for them, or an error.
Result<TokenPtr> Apply(const std::string& op, const TokenPtr& a, const TokenPtr& b) {
  if (IsNumeric(a) && IsNumeric(b)) {
    const double x = Num(a), y = Num(b);
    if (op == "+") return Number(x + y);
    if (op == "-") return Number(x - y);
    if (op == "*") return Number(x * y);
    if (op == "^") return Number(std::pow(x, y));
    if (op == "/") {
      if (y == 0) return kDivideByZero;
      return Number(x / y);
    }
    if (op == "%") {
      const double tx = std::trunc(x), ty = std::trunc(y);
      if (ty == 0) return kDivideByZero;
      if (ty == -1) return Number(0);
      return Number(std::fmod(tx, ty));
    }
    return Empty();
  }
  if (op == "+") return NewToken(TokenType::STRING, a->Content + b->Content);
  if (op == "-") return NewToken(TokenType::STRING, RemoveAll(a->Content, b->Content));
  if (op == "/") return NewToken(TokenType::INTEGER, "0");
  if (op == "*" && IsNumeric(a) != IsNumeric(b)) {
    const TokenPtr& text = IsNumeric(a) ? b : a;
    const double times = std::trunc(Num(IsNumeric(a) ? a : b));
    // A repeat that could never fit in memory is cut at a size that can.
    constexpr double kLimit = 1 << 24;
    std::string out;
    for (double k = 0; k < times && static_cast<double>(out.size()) < kLimit && !text->Content.empty();
         ++k)
      out += text->Content;
    return NewToken(TokenType::STRING, out);
  }
  return Empty();
}

TokenPtr Compare(const std::string& op, const TokenPtr& a, const TokenPtr& b) {
  int order;
  if (IsNumeric(a) && IsNumeric(b)) {
    const double x = Num(a), y = Num(b);
    order = x < y ? -1 : (x > y ? 1 : 0);
  } else {
    const int c = a->Content.compare(b->Content);
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (op == ">") return Truth(order > 0);
  if (op == "<") return Truth(order < 0);
  if (op == ">=" || op == "=>") return Truth(order >= 0);
  if (op == "<=" || op == "=<") return Truth(order <= 0);
  if (op == "<>" || op == "><") return Truth(order != 0);
  if (op == "=") return Truth(order == 0);
  return Empty();
}

}  // namespace

int DialectShell::HPOpIndex(const std::vector<TokenPtr>& ops) {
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

Result<TokenPtr> DialectShell::ParseTokensForResult(const interfaces::Caller& e,
                                                   const TokenList& tokens) {
  if (tokens.Size() == 0) return Empty();
  DepthGuard guard;
  if (depth > kMaxDepth) return Error("FORMULA TOO COMPLEX ERROR");
  // A nested evaluation whose failure is passed over: the empty result.
  auto quiet = [&](const TokenList& part) {
    auto v = ParseTokensForResult(e, part);
    return v.ok() ? *v : Empty();
  };

  std::vector<TokenPtr> values, ops;
  TokenPtr previous;
  bool opFlag = false;
  auto value = [&](TokenPtr v, bool implied) {
    if (implied && previous && !opFlag) ops.push_back(NewToken(TokenType::OPERATOR, "+"));
    values.push_back(std::move(v));
    opFlag = false;
  };
  // A call's arguments from the bracket after its head: evaluated one by
  // one, or the tokens themselves for one that takes them raw.
  auto arguments = [&](interfaces::Functioner& fn, std::size_t& at, bool braces) {
    TokenList args;
    if (fn.FunctionParams().empty()) return args;
    bool closed = false;
    TokenList inner = Bracketed(tokens, at, braces, closed);
    if (fn.GetRaw() && braces) return inner;
    bool first = true;
    for (const auto& piece : Pieces(inner)) {
      if (fn.GetRaw()) {
        if (!first) args.Push(NewToken(TokenType::SEPARATOR, ","));
        for (const auto& t : piece.Content) args.Push(t);
      } else {
        args.Push(quiet(piece));
      }
      first = false;
    }
    return args;
  };
  auto call = [&](interfaces::Functioner& fn, TokenList& args) {
    fn.SetEntity(e.Roles());
    TokenList copy = args.Copy();
    (void)fn.FunctionExecute(&copy);
    auto* stack = fn.GetStack();
    return stack && stack->Size() ? stack->Pop() : nullptr;
  };

  if (tokens.Content[0]->Type == TokenType::OPERATOR) values.push_back(NewToken(TokenType::INTEGER, "0"));
  const auto& list = tokens.Content;
  for (std::size_t i = 0; i < list.size();) {
    const TokenPtr t = list[i];
    ++i;
    switch (t->Type) {
      case TokenType::STRING:
      case TokenType::INTEGER:
      case TokenType::NUMBER:
      case TokenType::BOOLEAN: value(t, true); break;
      case TokenType::KEYWORD: value(NewToken(TokenType::STRING, t->Content), false); break;
      case TokenType::VARIABLE: {
        const std::string name = utils::ToLower(t->Content);
        auto& vars = e.As<interfaces::CallsAndVariables>();
        std::optional<types::Variable> var;
        if (auto local = vars.GetLocal()) var = local->Get(name);
        if (!var && vars.ExistsVar(name)) var = vars.GetVar(name);
        const bool bracket = i < list.size() && Is(list[i], TokenType::OPENPAREN, "(");
        if (!var) {
          if (i < list.size() && list[i]->Type == TokenType::OPENPAREN) {
            bool closed = false;
            ++i;
            (void)Bracketed(tokens, i, false, closed);
          }
          value(name.ends_with("$") ? NewToken(TokenType::STRING, "") : NewToken(TokenType::NUMBER, "0"),
                true);
          break;
        }
        std::vector<int> indices;
        std::string text;
        if (bracket) {
          ++i;
          bool closed = false;
          TokenList sub;
          sub.Push(NewToken(TokenType::OPENPAREN, "("));
          for (const auto& x : Bracketed(tokens, i, false, closed).Content) sub.Push(x);
          sub.Push(NewToken(TokenType::CLOSEPAREN, ")"));
          auto idx = e.As<interfaces::ProgramStore>().IndicesFromTokens(sub, "(", ")");
          if (idx.ok()) indices = *idx;
          auto got = var->GetContentByIndex(indices);
          text = got.ok() ? *got : std::string();
        } else if (var->AssumeLowIndex) {
          indices = {0};
          auto got = var->GetContentScalar();
          text = got.ok() ? *got : std::string();
        } else {
          return Error(var->Name + " requires index");
        }
        switch (var->Kind) {
          case types::VariableType::STRING: value(NewToken(TokenType::STRING, text), true); break;
          case types::VariableType::BOOLEAN: value(NewToken(TokenType::BOOLEAN, text), true); break;
          case types::VariableType::INTEGER: value(NewToken(TokenType::INTEGER, text), true); break;
          case types::VariableType::EXPRESSION: {
            auto got = var->GetContentByIndex(indices);
            value(quiet(Tokenize(runestring::Cast(got.ok() ? *got : std::string()))), true);
            break;
          }
          default: value(NewToken(TokenType::NUMBER, text), true);
        }
        break;
      }
      case TokenType::FUNCTION: {
        auto f = Functions.Get(utils::ToLower(t->Content));
        if (!f) return Error("unknown function: " + t->Content);
        TokenList args = arguments(*f, i, false);
        TokenPtr r = call(*f, args);
        if (!r) return Empty();
        value(r, true);
        break;
      }
      case TokenType::PLUSFUNCTION: {
        const std::string key = utils::ToLower(t->Content);
        auto found = PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, key);
        if (!found.found || !found.function) {
          if (key.find('.') == std::string::npos) return Error("UNDEFINED FUNCTION");
          return Empty();
        }
        CurrentNameSpace = found.nameSpace;
        auto& fn = *found.function;
        const bool query = fn.IsQuery();
        fn.SetQuery(true);
        TokenList args = arguments(fn, i, true);
        TokenPtr r = call(fn, args);
        fn.SetQuery(query);
        if (!r) return Empty();
        value(r, true);
        break;
      }
      case TokenType::LOGIC:
      case TokenType::ASSIGNMENT:
      case TokenType::COMPARITOR:
        ops.push_back(t);
        opFlag = true;
        break;
      case TokenType::OPERATOR: {
        const bool afterTest = previous && (previous->Type == TokenType::ASSIGNMENT ||
                                            previous->Type == TokenType::COMPARITOR);
        // 1 + + 2 is 3 and A = +5 compares with 5: the "+" changes nothing.
        if (t->Content == "+" && opFlag && (afterTest || Is(previous, TokenType::OPERATOR, "+")))
          continue;
        if (afterTest && t->Content == "-") values.push_back(NewToken(TokenType::NUMBER, "0"));
        ops.push_back(t);
        opFlag = true;
        break;
      }
      case TokenType::OPENPAREN: {
        if (t->Content != "(") break;
        bool closed = false;
        TokenList inner = Bracketed(tokens, i, false, closed);
        if (!closed) return Error("SYNTAX ERROR");
        value(quiet(inner), false);
        break;
      }
      default: break;
    }
    previous = t;
  }

  // The last value an operator made here: no token of the statement, so
  // it is handed back itself.
  const types::Token* made = nullptr;
  while (!ops.empty()) {
    const int i = HPOpIndex(ops);
    const TokenPtr op = ops[static_cast<std::size_t>(i)];
    ops.erase(ops.begin() + i);
    const std::size_t n = values.size();
    auto at = static_cast<std::size_t>(i);
    const std::string lower = utils::ToLower(op->Content);
    if (op->Type == TokenType::LOGIC && lower == "not") {
      if (at != 0 && at >= n) at = n - 1;
      if (at >= n) return Empty();
      values[at] = Truth(Whole(values[at]) == 0);
      made = values[at].get();
      continue;
    }
    // The values either side of the operator, or the last two.
    if (n < 2) return Empty();
    if (at + 1 >= n) {
      if (at == 0) return Empty();
      at = n - 2;
    }
    const TokenPtr& a = values[at];
    const TokenPtr& b = values[at + 1];
    TokenPtr r;
    if (op->Type == TokenType::LOGIC) {
      const std::int64_t x = Whole(a), y = Whole(b);
      if (lower == "and") r = Truth(x != 0 && y != 0);
      else if (lower == "or") r = Truth(x != 0 || y != 0);
      else r = NewToken(TokenType::NUMBER, std::to_string(x ^ y));
    } else if (op->Type == TokenType::OPERATOR) {
      auto v = Apply(op->Content, a, b);
      if (!v.ok()) return v.error();
      r = *v;
    } else {
      r = Compare(op->Content, a, b);
    }
    if (r->Type == TokenType::NONE) return Empty();
    values[at] = r;
    made = r.get();
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  }
  if (values.size() != 1) return Empty();
  const TokenPtr& res = values[0];
  // A finite number made here is already in the form the text below would
  // give it (an infinity or NaN reads back as 0 there).
  if (res.get() == made && (res->Type != TokenType::NUMBER ||
                            (!res->Content.empty() && res->Content.back() >= '0' && res->Content.back() <= '9')))
    return res;
  if (res->Type == TokenType::NUMBER) return NewToken(TokenType::NUMBER, utils::StrToFloatStr(res->Content));
  return NewToken(res->Type, res->Content);
}

}  // namespace ambrel::shell
