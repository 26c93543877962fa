#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandEND::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  e->EndProgram();
  return Error();
}

}  // namespace ambrel::applesoft
