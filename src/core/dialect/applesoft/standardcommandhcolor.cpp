#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/draw.h"

namespace ambrel::applesoft {

Error StandardCommandHCOLOR::Run(const StatementCall& c) {
  auto n = Whole(c.caller, c.tokens);
  if (!n.ok()) return n.error();
  apple2helpers::SetHCOLOR(c.caller, static_cast<int>(*n));
  return Error();
}

}  // namespace ambrel::applesoft
