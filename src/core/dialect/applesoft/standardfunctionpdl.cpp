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
  if (Interpreter && Interpreter.Get<interfaces::ProcessorHost>()->GetMemoryMap() && n >= 0)
    v = static_cast<double>(
        memory::InputView(*Interpreter.Get<interfaces::ProcessorHost>()->GetMemoryMap())
            .IntGetPaddleValue(Interpreter.Get<interfaces::ProcessorHost>()->GetMemIndex(), static_cast<int>(n % 4)));
  PushResult(NumberToken(v));
  return {};
}

}  // namespace ambrel::applesoft
