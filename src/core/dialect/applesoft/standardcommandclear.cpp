#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCLEAR::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  ClearVariables(e);
  return Error();
}

}  // namespace ambrel::applesoft
