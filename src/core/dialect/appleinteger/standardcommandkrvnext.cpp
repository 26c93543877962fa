#include <cmath>
#include <span>

#include "core/dialect/applesoft/statement_support.h"
#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/types/varmanager_krv.h"
#include "core/dialect/appleinteger/statements.h"
#include "utils/numbers.h"

namespace ambrel::appleinteger {

using types::NewToken;
using types::TokenType;

// The next value is compared with the limit before the variable narrows it
// to 16 bits, so FOR I=32760 TO 32767 ends. NEXT J,I steps J and, once J's
// loop is over, I in the same statement.
Error StandardCommandKrvNEXT::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  auto& vars = e.As<interfaces::CallsAndVariables>();
  auto& loops = vars.GetLoopStack();
  if (loops.Size() == 0 || vars.GetLoopVariable().empty()) return Error("next without for");
  // One name (the usual NEXT I) is kept without a list.
  std::string one;
  std::vector<std::string> many;
  std::span<const std::string> names(&one, 1);
  if (c.tokens.Size() == 0) {
    one = vars.GetLoopVariable();
  } else if (c.tokens.Size() == 1) {
    one = utils::ToLower(c.tokens.Content[0]->Content);
  } else {
    for (const auto& piece :
         e.As<interfaces::ProgramStore>()
             .SplitOnToken(c.tokens, *NewToken(TokenType::SEPARATOR, ","))
             .Content)
      if (piece.Size()) many.push_back(utils::ToLower(piece.Content[0]->Content));
    names = many;
  }
  auto store = vars.GetLocal();
  bool found = false;
  for (const auto& name : names) {
    int at = -1;
    for (int i = 0; i < loops.Size(); ++i)
      if (loops.Content[static_cast<std::size_t>(i)].VarName == name) {
        at = i;
        break;
      }
    if (at < 0) continue;
    found = true;
    const types::LoopState& loop = loops.Content[static_cast<std::size_t>(at)];
    if (loop.Step == 0) {
      applesoft::JumpTo(c.caller, loop.Entry);
      return {};
    }
    // A plain integer steps in its record; anything else steps as the
    // assignment would store it.
    auto* krv = IntegerStore(store.get());
    types::KRVSpan record;
    const bool held = krv && krv->FindIntegerScalar(name, record);
    double current = 0;
    if (held) {
      current = krv->IntegerAt(record);
    } else if (store) {
      if (auto v = store->Get(name)) {
        auto text = v->GetContentScalar();
        if (text.ok()) current = types::NumericValue(*text);
      }
    }
    const double next = current + loop.Step;
    const double finish = loop.Finish;
    const bool up = loop.Step > 0;
    const types::CodeRef entry = loop.Entry;
    if (held && std::fabs(next) < 9e18) {
      krv->SetIntegerAt(record, static_cast<int>(static_cast<std::int64_t>(next) & 0xFFFF));
      Watch(&e.As<interfaces::SlotWiring>(), name, c);
    } else {
      types::TokenList assign;
      assign.Push(NewToken(TokenType::VARIABLE, name));
      assign.Push(NewToken(TokenType::ASSIGNMENT, "="));
      assign.Push(NewToken(TokenType::NUMBER, utils::FormatFloat(next)));
      RunMade(c, assign);
    }
    if (up ? next <= finish : next >= finish) {
      applesoft::JumpTo(c.caller, entry);
      return {};
    }
    while (loops.Size() > at) loops.Remove(loops.Size() - 1);
  }
  if (!found) return Error("next with for");
  return {};
}

}  // namespace ambrel::appleinteger
