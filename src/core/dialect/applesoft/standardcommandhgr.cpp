#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// Hi-res page 1, mixed: graphics, mixed, page 1, hi-res. As on the machine
// the text window stays the whole screen ($22 reads 0): typed lines scroll
// up from the bottom row, where the mixed screen's four text lines show
// them.
Error StandardCommandHGR::Run(const StatementCall& c) {
  EnterGraphicsMode(c.caller, {{0xC00C, 0xC05F, 0xC050, 0xC053, 0xC054, 0xC057}, 0, 0, "HGR1"});
  return Error();
}

}  // namespace ambrel::applesoft
