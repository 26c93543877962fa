/*
 * Reads a memory cell for a program and makes the reading cost time.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/function_support.h"

namespace ambrel::applesoft {

Error StandardFunctionPEEK::FunctionExecute(types::TokenList* params) {
  if (auto err = CoreFunction::FunctionExecute(params)) return err;
  std::int64_t a = PopArg()->Copy()->AsInteger();
  // Negative addresses count back from 65536: -16384 becomes 49152.
  if (a < 0) a += 65536;
  Stack->Clear();
  double v = 0;
  auto* ram = Interpreter.Get<interfaces::SlotDisplay>();
  auto* host = Interpreter.Get<interfaces::ProcessorHost>();
  if (ram != nullptr && host != nullptr && a >= 0) {
    // Cells 1024 to 5119 give 16 bits of their value; other addresses wrap at 131072 and give one
    // byte.
    if (a >= 1024 && a <= 5119)
      v = static_cast<double>(ram->GetMemory(static_cast<int>(a)) & 0xFFFF);
    else
      v = static_cast<double>(ram->GetMemory(static_cast<int>(a % 131072)) & 0xFF);
    // 1,250,000 nanoseconds add 1.25 ms of waiting to each read.
    host->WaitAdd(std::chrono::nanoseconds(1250000));
  }
  PushResult(NumberToken(v));
  return {};
}

}  // namespace ambrel::applesoft
