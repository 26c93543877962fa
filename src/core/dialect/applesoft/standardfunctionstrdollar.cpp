/*
 * Gives a number as text.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionSTRDollar::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  // Print uses DisplayNumber too, so STR$(X) matches what PRINT X shows.
  PushResult(types::NewToken(types::TokenType::STRING, DisplayNumber(PopArg()->AsNumeric64())));
  return {};
}

}  // namespace ambrel::applesoft
