#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionTAB::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  const std::int64_t n = PopArg()->Copy()->AsInteger();
  if (auto* out = Interpreter.Get<interfaces::TextOutput>(); out != nullptr && n <= out->GetColumns()) {
    // Bounded by the screen width, so a blank that does not move the
    // cursor cannot loop for ever.
    for (int guard = 0; out->GetCursorX() + 1 < n && guard < 256; ++guard) out->PutStr(" ");
  }
  PushResult(types::NewToken(types::TokenType::STRING, ""));
  return {};
}

}  // namespace ambrel::applesoft
