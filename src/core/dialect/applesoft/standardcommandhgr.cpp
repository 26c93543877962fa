#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// Hi-res page 1, mixed: graphics, mixed, page 1, hi-res.
Error StandardCommandHGR::Run(const StatementCall& c) {
  EnterGraphicsMode(c.e, {{0xC00C, 0xC05F, 0xC050, 0xC053, 0xC054, 0xC057}, 0, 40, "HGR1"});
  return Error();
}

}  // namespace ambrel::applesoft
