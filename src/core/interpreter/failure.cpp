/*
 * Captures the call stack while the exception object is being built, so the trace shows the path
 * to the throw.
 */
#include "core/interpreter/failure.h"

#include <execinfo.h>

#include <cstdlib>

namespace ambrel::interpreter {

namespace {

std::string CaptureStack() {
  void* frames[48];
  const int n = ::backtrace(frames, 48);
  char** names = ::backtrace_symbols(frames, n);
  std::string out;
  // Null means the symbol lookup failed; the stack text is then empty.
  if (names == nullptr) return out;
  for (int i = 1; i < n; ++i) {  // frame 0 is this function
    out += names[i];
    out += '\n';
  }
  std::free(names);
  return out;
}

}  // namespace

UnwindingFailure::UnwindingFailure(const std::string& message)
    : Failure(message), stack_(CaptureStack()) {}

}  // namespace ambrel::interpreter
