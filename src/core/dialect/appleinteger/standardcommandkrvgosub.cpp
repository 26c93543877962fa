#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/statements.h"

namespace ambrel::appleinteger {

// Subroutines nest as deep as on the machine.
Error StandardCommandKrvGOSUB::Run(const StatementCall& c) {
  if (c.caller.As<interfaces::CallsAndVariables>().GetStack().Size() >= kMaxGosubs)
    return Error("RANGE ERR");
  return applesoft::StandardCommandGOSUB::Run(c);
}

}  // namespace ambrel::appleinteger
