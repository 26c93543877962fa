/*
 * Clears the variables through the shared ClearVariables; tokens after the keyword are not looked
 * at.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCLEAR::Run(const StatementCall& c) {
  const interfaces::Caller& e = c.caller;
  ClearVariables(e);
  return Error();
}

}  // namespace ambrel::applesoft
