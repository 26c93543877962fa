/*
 * Reports the free amount of the local variable store, or 0 when there is none.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionFRE::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const std::int64_t n = Stack->Content.front()->Copy()->AsInteger();
  Stack->Clear();
  auto* calls = Interpreter.Get<interfaces::CallsAndVariables>();
  auto vm = calls ? calls->GetLocal() : nullptr;
  int free = 0;
  // An argument of 0 takes the result from CleanStrings; another value, as in FRE(1), just reads
  // GetFree.
  if (vm) free = n == 0 ? vm->CleanStrings() : vm->GetFree();
  PushResult(NumberToken(free));
  return {};
}

}  // namespace ambrel::applesoft
