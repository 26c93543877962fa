#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandHTAB::Run(const StatementCall& c) {
  auto v = Quantity(c.caller, c.tokens, 1, 255);
  if (v.ok()) apple2helpers::HTab(c.caller, *v);
  return v.ok() ? Error() : v.error();
}

}  // namespace ambrel::applesoft
