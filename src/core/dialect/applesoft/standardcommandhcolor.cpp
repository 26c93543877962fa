#include "core/dialect/applesoft/statement_support.h"
#include "core/hardware/apple2helpers/draw.h"

namespace ambrel::applesoft {

Error StandardCommandHCOLOR::Run(const StatementCall& c) {
  if (c.tokens.Size() == 0) return Error("SYNTAX ERROR");
  auto v = c.e->ParseTokensForResult(c.tokens);
  apple2helpers::SetHCOLOR(*c.e, static_cast<int>(v.ok() && *v ? (*v)->AsInteger() : 0));
  return Error();
}

}  // namespace ambrel::applesoft
