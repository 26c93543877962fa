// The crash wrapper. `Do` runs a piece of work and hands any failure that
// escapes it to a handler, so a long-lived task (a machine, the scheduler,
// the start-up) can report the failure and carry on. A failure is any C++
// exception; the handler receives its message and the exception itself.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "utils/error.h"

namespace ambrel::panic {

struct Failure {
  std::string message;
  std::exception_ptr exception;  // the original exception, for rethrowing
};

using Handler = std::function<void(const Failure&)>;

// Runs work; a failure that escapes it is caught and given to handler once.
// Returns normally either way; when work completes, handler is not called.
void Do(const std::function<void()>& work, const Handler& handler);

}  // namespace ambrel::panic
