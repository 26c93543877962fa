/*
 * Runs NEW through NewProgram; the statement's tokens are not looked at and no error is reported.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandNEW::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  NewProgram(e);
  return Error();
}

}  // namespace ambrel::applesoft
