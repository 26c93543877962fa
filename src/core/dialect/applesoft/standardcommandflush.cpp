#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// Everything above the zero page is cleared, the slot's own words above
// the CPU's 64K included; text cells keep their attribute bits.
Error StandardCommandFLUSH::Run(const StatementCall& c) {
  for (int a = 256; a <= 0xFFFFF; ++a) c.e->SetMemory(a, 0);
  return Error();
}

}  // namespace ambrel::applesoft
