#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandTRACE::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  if (auto d = e->GetDialect()) d->SetTrace(true);
  return Error();
}

}  // namespace ambrel::applesoft
