#include "core/dialect/corefunction.h"

namespace ambrel::dialect {

Error CoreFunction::FunctionExecute(types::TokenList* params) {
  Stack->Clear();
  if (params)
    for (auto& t : params->Content) Stack->Push(t);
  if (!Raw) {
    if (auto err = ValidateParams()) return err;
  }
  Origin = Interpreter;
  return {};
}

Error CoreFunction::ValidateParams() {
  if (MinParams == -1) MinParams = 1;
  if (MaxParams == -1) MaxParams = 1;
  const auto n = static_cast<std::int64_t>(Stack->Size());
  if (n < MinParams)
    return Error("Function " + Name + " expects at least " + std::to_string(MinParams) +
                 " parameter(s).");
  if (n > MaxParams && !AllowMoreParams)
    return Error("Function " + Name + " expects at most " + std::to_string(MaxParams) +
                 " parameter(s).");
  for (auto& t : Stack->Content)
    if (!t) return Error("Token was nil");
  return {};
}

types::TokenPtr CoreFunction::PopArg() {
  auto t = Stack->Pop();
  return t ? t : types::NewToken(types::TokenType::NONE, "");
}

}  // namespace ambrel::dialect
