#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandPR::Run(const StatementCall& c) {
  auto v = Quantity(c.e, c.tokens, 0, 7);
  return v.ok() ? Error() : v.error();
}

}  // namespace ambrel::applesoft
