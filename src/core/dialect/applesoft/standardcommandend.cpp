#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandEND::Run(const StatementCall& c) {
  c.caller.As<interfaces::ExecutionControl>().EndProgram();
  return Error();
}

}  // namespace ambrel::applesoft
