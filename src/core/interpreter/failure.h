// The one exception type of the slot runtime for internal faults that make
// a slot unusable ("memory is nil!", a machine without text layers): it
// carries the message the crash report shows and the call stack where it
// was thrown. The machine loop's crash path catches it (and any other
// exception) at the top of the loop.
#pragma once

#include <string>

#include "utils/error.h"

namespace ambrel::interpreter {

class UnwindingFailure : public Failure {
 public:
  explicit UnwindingFailure(const std::string& message);
  // The return addresses at the throw, one symbolised frame per line.
  const std::string& Stack() const { return stack_; }

 private:
  std::string stack_;
};

}  // namespace ambrel::interpreter
