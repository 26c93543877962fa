/*
 * Gives the cursor's column, or 0 with no text output.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionPOS::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  // The argument has to be there for the base's check, but its value plays no part.
  Stack->Clear();
  auto* out = Interpreter.Get<interfaces::TextOutput>();
  PushResult(NumberToken(out ? out->GetCursorX() : 0));
  return {};
}

}  // namespace ambrel::applesoft
