/*
 * Reads the colour of a screen point, or gives 0 with no display.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionSCRN::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const bool three = Stack->Size() == 3;
  // Arguments pop last first, so y comes off before x.
  const std::int64_t y = PopArg()->Copy()->AsInteger();
  const std::int64_t x = PopArg()->Copy()->AsInteger();
  // With three arguments the point is in the last two; the first is taken off so that only the
  // result is left.
  if (three) (void)PopArg();
  double v = 0;
  if (auto screen = Interpreter.Take<interfaces::Display>())
    v = static_cast<double>(ScreenColour(*screen, static_cast<int>(x), static_cast<int>(y)));
  PushResult(NumberToken(v));
  return {};
}

}  // namespace ambrel::applesoft
