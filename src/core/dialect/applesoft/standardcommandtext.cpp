#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandTEXT::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  apple2helpers::TEXT40(*e);
  return Error();
}

}  // namespace ambrel::applesoft
