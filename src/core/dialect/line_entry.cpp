// The framework's own line entry and statement execution, and the helpers
// every dialect shares for them: the break-key test, bracket balance, the
// top-level "=" and statement pacing.
#include <algorithm>
#include <chrono>

#include "core/dialect/dialect.h"
#include "core/interfaces/role_set.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::dialect {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

// The line number an unnumbered line is stored under in the direct program.
constexpr std::int64_t kDirectLine = 999;

const Error kSyntax("SYNTAX ERROR");

types::Line Statements(interfaces::ProgramStore* e, const TokenList& tokens, bool keepEmpty) {
  types::Line line;
  for (auto part : e->SplitOnToken(tokens, *NewToken(TokenType::SEPARATOR, ":")).Content) {
    if (part.Size() == 0) {
      if (!keepEmpty) continue;
      part.Push(NewToken(TokenType::KEYWORD, "REM"));
    }
    part.Open = false;
    line.Push(std::move(part));
  }
  return line;
}

}  // namespace

Error Dialect::Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) {
  TokenList tokens = Tokenize(runestring::Cast(text));
  if (tokens.Size() == 0) return {};
  auto* store = &e->As<interfaces::ProgramStore>();
  auto& run = e->As<interfaces::ExecutionControl>();
  if (tokens.Content[0]->Type == TokenType::NUMBER) {
    const std::int64_t number = tokens.Content[0]->AsInteger();
    TokenList rest = tokens.SubList(1, tokens.Size());
    auto& code = store->GetCode();
    if (rest.Size() == 0) {
      code.Remove(number);
      return {};
    }
    code.Put(number, Statements(store, rest, true));
    run.SetState(types::EntityState(3));
    return {};
  }
  types::Algorithm direct;
  direct.Put(kDirectLine, Statements(store, tokens, false));
  store->SetDirectAlgorithm(direct);
  store->SetLPC(types::CodeRef{kDirectLine, 0, 0, 0});
  run.SetState(types::EntityState(2));
  return {};
}

void Dialect::Pace(interfaces::Pacing* e, interfaces::Commander& c) const {
  const std::int64_t cost = c.GetCost() ? c.GetCost() : DefaultCost;
  const float wait = static_cast<float>(cost) * (100.0f / Throttle);
  // A throttle near zero (@cpu.throttle{1E-30}) asks for a wait past what
  // the clock holds, or an infinite one: it is held at a day. Not a number
  // waits not at all.
  constexpr double kLongestWait = 86'400e9;
  const auto ns = utils::WholeInRange<std::int64_t>(std::min<double>(wait, kLongestWait));
  e->Wait(std::chrono::nanoseconds(ns.value_or(0)));
}

Error Dialect::ExecuteDirectCommand(const TokenList& tokens, const interfaces::Caller& e,
                                    types::Algorithm& scope, const types::CodeRef& lpc) {
  auto& store = e.As<interfaces::ProgramStore>();
  if (tokens.Size() == 0) return {};
  if (NetBracketCount(tokens) != 0) return kSyntax;
  const auto& first = tokens.Content[0];
  struct Unsilence {
    interfaces::TextOutput& output;
    bool on = false;
    ~Unsilence() {
      if (on) output.SetSilent(false);
    }
  } unsilence{e.As<interfaces::TextOutput>()};
  auto& run = e.As<interfaces::ExecutionControl>();
  if (run.IsDebug() && run.IsRunning()) {
    // Stepping through a loop, the NEXT that goes round again is not shown.
    auto& loops = e.As<interfaces::CallsAndVariables>().GetLoopStack();
    const auto& pc = store.GetPC();
    if (first->Content == "next" && loops.Size() > 0) {
      const auto& inner = loops.Content.back();
      if (inner.Entry.Line == pc.Line && inner.Entry.Statement == pc.Statement) {
        unsilence.output.SetSilent(true);
        unsilence.on = true;
      }
    }
    run.Log("DO", TokenListAsString(tokens));
  }
  TokenList rest = tokens.SubList(1, tokens.Size());
  auto execute = [&](interfaces::Commander& c, const TokenList& args) {
    auto [count, err] = c.Execute(nullptr, e, args, scope, lpc);
    (void)count;
    if (err) ReportFault(e, err);
    Pace(&e.As<interfaces::Pacing>(), c);
  };
  switch (first->Type) {
    case TokenType::INTEGER:
    case TokenType::NUMBER: return {};
    case TokenType::KEYWORD: {
      if (rest.Size() && rest.Content[0]->Type == TokenType::ASSIGNMENT) return kSyntax;
      auto it = Commands.Content.find(utils::ToLower(first->Content));
      if (it != Commands.Content.end() && it->second) execute(*it->second, rest);
      return {};
    }
    case TokenType::VARIABLE:
      if (!ImpliedAssign) return kSyntax;
      execute(*ImpliedAssign, tokens);
      return {};
    case TokenType::PLUSVARIABLE:
      if (!PlusHandler) return kSyntax;
      execute(*PlusHandler, tokens);
      return {};
    case TokenType::PLUSFUNCTION: {
      auto found =
          PlusFunctions.GetFunctionByNameContext(CurrentNameSpace, utils::ToLower(first->Content));
      if (!found.found || !found.function) {
        ReportFault(e, found.error ? found.error : Error("UNDEFINED FUNCTION"));
        return {};
      }
      CurrentNameSpace = found.nameSpace;
      if (tokens.Content.back()->Content != "}") {
        ReportFault(e, kSyntax);
        return {};
      }
      TokenList inner = tokens.SubList(1, tokens.Size() - 1), args;
      if (found.function->GetRaw()) {
        args = inner;
      } else {
        for (auto& part :
             store.SplitOnTokenWithBrackets(inner, *NewToken(TokenType::SEPARATOR, ",")).Content) {
          auto v = ParseTokensForResult(e, part);
          args.Push(v.ok() ? *v : NewToken(TokenType::NONE, ""));
        }
      }
      found.function->SetEntity(e.Roles());
      found.function->SetQuery(false);
      (void)found.function->FunctionExecute(&args);
      return {};
    }
    default: return kSyntax;
  }
}

void Dialect::HandleException(const interfaces::Fault& e, const Error&) {
  const int state = e.As<interfaces::ProcessorHost>().GetState().value;
  auto& run = e.As<interfaces::ExecutionControl>();
  if ((state == 1 || state == 2) && !run.HandleError()) (void)run.Halt();
}

bool Dialect::HasCBreak(interfaces::ProcessorHost* e) {
  auto* mm = e->GetMemoryMap();
  if (mm == nullptr) return false;
  const int slot = e->GetMemIndex();
  // Asked before every statement: one read of the queue's count spares the
  // two look-ups of the slot's key queue while nothing is typed.
  memory::InputView in(*mm);
  if (in.KeyBufferSize(slot) == 0) return false;
  return in.KeyBufferHasBreak(slot) || in.KeyBufferHasSpecialBreak(slot);
}

int Dialect::NetBracketCount(const TokenList& tokens) {
  int n = 0;
  auto weight = [](char c) { return c == '[' || c == ']' ? 2 : (c == '{' || c == '}' ? 4 : 1); };
  for (const auto& t : tokens.Content) {
    if (!t) continue;
    const char c = t->Content.empty() ? '\0' : t->Content[0];
    switch (t->Type) {
      case TokenType::OPENPAREN: n += weight(c); break;
      case TokenType::CLOSEPAREN: n -= weight(c); break;
      case TokenType::FUNCTION:
        if (t->Content.ends_with("(")) ++n;
        break;
      case TokenType::PLUSFUNCTION:
        if (t->Content.ends_with("{")) n += 4;
        break;
      default: break;
    }
  }
  return n;
}

int Dialect::FindAssignmentSymbol(const TokenList& tokens) {
  int depth = 0;
  for (int i = 0; i < tokens.Size(); ++i) {
    const auto& t = tokens.Content[static_cast<std::size_t>(i)];
    if (!t) continue;
    if (t->Type == TokenType::OPENPAREN) ++depth;
    if (t->Type == TokenType::CLOSEPAREN) --depth;
    if (t->Type == TokenType::ASSIGNMENT && depth == 0) return i;
  }
  return -1;
}

}  // namespace ambrel::dialect
