#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// The line number some programs give is ignored: reading restarts at the
// first DATA statement.
Error StandardCommandRESTORE::Run(const StatementCall& c) {
  if (c.caller.As<interfaces::ProcessorHost>().GetState().value == 1)
    RestoreData(&c.caller.As<interfaces::ProgramStore>());
  return Error();
}

}  // namespace ambrel::applesoft
