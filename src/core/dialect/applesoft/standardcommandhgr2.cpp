#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// Hi-res page 2, full screen: graphics, full, page 2, hi-res.
Error StandardCommandHGR2::Run(const StatementCall& c) {
  EnterGraphicsMode(c.caller, {{0xC00C, 0xC05F, 0xC050, 0xC052, 0xC055, 0xC057}, 0, 0, "HGR2"});
  return Error();
}

}  // namespace ambrel::applesoft
