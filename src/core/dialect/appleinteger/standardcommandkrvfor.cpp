#include <cmath>

#include "core/dialect/applesoft/statement_support.h"
#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/statements.h"
#include "core/types/varmanager_krv.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenType;

// Start, limit and step are all evaluated, so STEP S and STEP 2*K count; an
// expression that fails, or a limit or step outside -32767..32767, is
// reported before anything changes.
Error StandardCommandKrvFOR::Run(const StatementCall& c) {
  auto& wiring = c.caller.As<interfaces::SlotWiring>();
  auto& vars = c.caller.As<interfaces::CallsAndVariables>();
  const types::TokenList& tokens = c.tokens;
  if (tokens.Size() < 5) return Error("Syntax Error");
  int eq = -1, to = -1, step = -1;
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    const std::string l = utils::ToLower(t.Content);
    if (eq < 0 && t.Type == TokenType::ASSIGNMENT && t.Content == "=") eq = i;
    if (to < 0 && t.Type == TokenType::KEYWORD && l == "to") to = i;
    if (step < 0 && t.Type == TokenType::KEYWORD && l == "step") step = i;
  }
  if (eq < 0 || to < 0 || to < eq) return Error("SYNTAX ERROR");
  auto d = std::dynamic_pointer_cast<DialectAppleInteger>(wiring.GetDialect());
  if (!d) return Error("SYNTAX ERROR");
  auto start = d->ParseTokensForResult(c.caller, tokens.SubList(eq + 1, to));
  if (!start.ok()) return start.error();
  double stepValue = 1;
  if (step > to) {
    auto s = d->ParseTokensForResult(c.caller, tokens.SubList(step + 1, tokens.Size()));
    if (!s.ok()) return s.error();
    stepValue = std::trunc((*s)->AsExtended());
  }
  auto finish = d->ParseTokensForResult(c.caller, tokens.SubList(to + 1, step > to ? step : tokens.Size()));
  if (!finish.ok()) return finish.error();
  // The loop variable is a 16-bit cell: a limit or step it cannot hold would
  // wrap it past 32767 for ever, so the machine refuses them as it refuses
  // any such number.
  const auto outside = [](double v) { return !(std::fabs(v) <= 32767); };
  if (outside((*finish)->AsExtended()) || outside(stepValue)) return Error(">32767 ERROR");

  const std::string name = utils::ToLower(tokens.Content[0]->Content);
  auto& loops = vars.GetLoopStack();
  if (int i = vars.IndexOfLoop(name); i >= 0) loops.Remove(i);
  if (loops.Size() >= kMaxLoops) return Error("RANGE ERR");
  auto store = vars.GetLocal();
  if (!store) return Error("SYNTAX ERROR");
  if (auto v = store->Get(name)) {
    if (v->Kind != types::VariableType::INTEGER) return Error("TYPE ERR");
  } else {
    auto made = types::NewVariableP(*store, name, types::VariableType::INTEGER, "0");
    if (!made.variable) return made.error;
    if (made.error) return made.error;
    made.variable->Owner = wiring.GetName();
  }
  // A plain integer takes the start in its record; anything else takes it
  // as the assignment would store it.
  const double first = std::trunc((*start)->AsExtended());
  auto* krv = IntegerStore(store.get());
  if ((*start)->Type != TokenType::STRING && std::fabs(first) < 9e18 && krv &&
      krv->SetIntegerScalar(name, static_cast<int>(static_cast<std::int64_t>(first) & 0xFFFF))) {
    Watch(&wiring, name, c);
  } else {
    types::TokenList assign;
    assign.Push(NewToken(TokenType::VARIABLE, tokens.Content[0]->Content));
    assign.Push(NewToken(TokenType::ASSIGNMENT, "="));
    assign.Push(NewToken(TokenType::NUMBER, (*start)->Content.empty() ? "0" : (*start)->Content));
    RunMade(c, assign);
  }

  types::LoopState l;
  l.Start = (*start)->AsExtended();
  l.Finish = (*finish)->AsExtended();
  l.Step = stepValue;
  l.VarName = name;
  l.Code = c.scope;
  l.Entry = applesoft::NextStatement(c.scope, c.lpc);
  loops.Add(l);
  vars.SetLoopVariable(name);
  vars.SetLoopStep(static_cast<float>(stepValue));
  return {};
}

}  // namespace ambrel::appleinteger
