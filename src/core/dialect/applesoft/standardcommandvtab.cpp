/*
 * Moves the cursor to a row from 1 to 24, or returns Quantity's error without moving.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandVTAB::Run(const StatementCall& c) {
  auto v = Quantity(c.caller, c.tokens, 1, 24);
  if (v.ok()) apple2helpers::VTab(c.caller, *v);
  return v.ok() ? Error() : v.error();
}

}  // namespace ambrel::applesoft
