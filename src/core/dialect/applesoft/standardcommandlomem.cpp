#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandLOMEM::Run(const StatementCall& c) {
  auto v = Quantity(c.e, c.tokens, 0x0801, ReadPointer(c.e, 0x73) - 1, "OUT OF MEMORY ERROR");
  if (!v.ok()) return v.error();
  WritePointer(c.e, 0x69, *v);
  WritePointer(c.e, 0x6B, *v);
  WritePointer(c.e, 0x6D, *v + 1);
  return {};
}

}  // namespace ambrel::applesoft
