#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandNOP::Run(const StatementCall&) {
  return Error();
}

}  // namespace ambrel::applesoft
