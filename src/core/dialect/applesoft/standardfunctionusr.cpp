/*
 * Passes a number to CallUsr and gives back its result.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionUSR::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const double x = Stack->Content.front()->AsExtended();
  Stack->Clear();
  // Without a console or a memory map the argument itself is the result.
  double v = x;
  if (auto console = Interpreter.Take<interfaces::Console>();
      console && console->As<interfaces::ProcessorHost>().GetMemoryMap())
    v = CallUsr(*console, x);
  PushResult(NumberToken(v));
  return {};
}

}  // namespace ambrel::applesoft
