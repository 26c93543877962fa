/*
 * Turns tracing off in the current dialect; with no dialect it does nothing and still succeeds.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandNOTRACE::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  if (auto d = e->GetDialect()) d->SetTrace(false);
  return Error();
}

}  // namespace ambrel::applesoft
