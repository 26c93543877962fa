#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionPOS::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  Stack->Clear();
  PushResult(NumberToken(Interpreter ? Interpreter.Get<interfaces::TextOutput>()->GetCursorX() : 0));
  return {};
}

}  // namespace ambrel::applesoft
