#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// Clears the machine's RAM above the zero page, up to the I/O page. The
// I/O and ROM pages are left alone (a write there throws soft switches and
// banks memory), as are the slot's words above the CPU's 64K: the soft
// registers, key buffer and layer buffers that the screen and the
// interpreter itself run on. Text cells keep their attribute bits.
Error StandardCommandFLUSH::Run(const StatementCall& c) {
  auto& memory = c.caller.As<interfaces::SlotDisplay>();
  for (int a = 256; a < 0xC000; ++a) memory.SetMemory(a, 0);
  return Error();
}

}  // namespace ambrel::applesoft
