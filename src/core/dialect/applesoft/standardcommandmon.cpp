#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/monitor.h"

namespace ambrel::applesoft {

// The machine-language monitor until the user leaves it, then 40-column
// text.
Error StandardCommandMON::Run(const StatementCall& c) {
  apple2helpers::Monitor(c.caller).Manual("");
  return Error();
}

}  // namespace ambrel::applesoft
