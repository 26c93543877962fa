#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// THEN, TO, AT and the like belong inside other statements; as a statement
// of their own they are a syntax error.
Error StandardCommandNOP::Run(const StatementCall&) {
  return Error("SYNTAX ERROR");
}

}  // namespace ambrel::applesoft
