/*
 * Evaluates a user function by entering a call, putting the argument values into a copy of the
 * body and having `ParseTokensForResult` compute that copy. `Call` and `Return` must stay paired.
 * The saved position is put back after `Return`.
 */
#include "core/interfaces/multi_argument_function.h"

#include "fmt/format.h"

namespace ambrel::interfaces {

std::pair<types::TokenPtr, Error> MultiArgumentFunction::Evaluate(
    const FunctionCall& slot, const types::TokenList& args) const {
  types::TokenPtr result = types::NewToken(types::TokenType::NONE, "");
  // Checked before `Call`, so a mismatch leaves nothing to undo.
  if (args.Size() != Arguments.Size()) {
    return {result, Error(fmt::Sprintf("Function expected %d but got %d", Arguments.Size(),
                                       args.Size()))};
  }

  ProgramStore* e = &slot.As<ProgramStore>();
  CallsAndVariables* calls = &slot.As<CallsAndVariables>();
  ProcessorHost* host = &slot.As<ProcessorHost>();

  // Where the interpreter stands, to come back to after the call.
  bool running = host->GetState() == types::EntityState::kRunning;
  // Copied, because `GetPC` and `GetLPC` hand out live fields, and a later change there must not
  // alter the saved position.
  types::CodeRef pos = running ? e->GetPC() : e->GetLPC();
  types::Algorithm code = running ? e->GetCode() : e->GetDirectAlgorithm();
  pos.SubIndex = 0;
  types::CodeRef back = pos;

  calls->Call(pos, code, host->GetState(), false, "", e->GetTokenStack(),
              slot.As<SlotWiring>().GetDialect());

  types::TokenList body;
  body.Content = Expression.Content;  // same token references
  for (int j = 0; j < Arguments.Size(); ++j) {
    std::string param = types::ToLower(Arguments.Content[static_cast<std::size_t>(j)] ? Arguments.Content[static_cast<std::size_t>(j)]->Content : std::string());
    const types::TokenPtr& arg = args.Content[static_cast<std::size_t>(j)];
    std::string value = arg ? arg->Content : std::string();
    if (arg && arg->Type == types::TokenType::VARIABLE) {
      // Stays 0 when no local scalar of that name can be read.
      value = "0";
      if (auto locals = calls->GetLocal()) {
        if (auto v = locals->Get(arg->Content)) {
          if (auto text = v->GetContentScalar(); text.ok()) value = *text;
        }
      }
    }
    for (auto& t : body.Content) {
      if (t && t->Type == types::TokenType::VARIABLE && types::ToLower(t->Content) == param) {
        // Replaces the reference, not the shared token, so the stored body keeps its parameters:
        // X*Y+X with 3 and 4 becomes 3*4+3. A NUMBER is not matched again by later parameters.
        t = types::NewToken(types::TokenType::NUMBER, value);
      }
    }
  }

  Error err;
  auto computed = e->ParseTokensForResult(body);
  if (computed.ok()) {
    if (*computed) {
      result->Content = (*computed)->Content;
      result->Type = (*computed)->Type;
    }
  } else {
    // Kept, not returned here, so that `Return` and the position restore still run.
    err = computed.error();
  }

  (void)calls->Return(true);
  // Uses the state read before `Call`, so the position goes back to the counter it came from.
  if (running) {
    e->SetPC(back);
  } else {
    e->SetLPC(back);
  }
  return {result, err};
}

}  // namespace ambrel::interfaces
