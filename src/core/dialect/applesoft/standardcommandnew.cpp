#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandNEW::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  NewProgram(e);
  return Error();
}

}  // namespace ambrel::applesoft
