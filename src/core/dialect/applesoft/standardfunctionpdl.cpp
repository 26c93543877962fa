/*
 * Reads one of four paddles, or gives 0 without a host, a memory map or a non-negative number.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"
#include "core/memory/input_view.h"

namespace ambrel::applesoft {

Error StandardFunctionPDL::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const std::int64_t n = PopArg()->Copy()->AsInteger();
  double v = 0;
  auto* host = Interpreter.Get<interfaces::ProcessorHost>();
  // The number wraps at 4, so PDL(5) reads paddle 1; a negative one is kept out because % would
  // keep its sign.
  if (host != nullptr && host->GetMemoryMap() && n >= 0)
    v = static_cast<double>(
        memory::InputView(*host->GetMemoryMap()).IntGetPaddleValue(host->GetMemIndex(), static_cast<int>(n % 4)));
  PushResult(NumberToken(v));
  return {};
}

}  // namespace ambrel::applesoft
