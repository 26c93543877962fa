#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

// Lo-res with four lines of text at the bottom: graphics, mixed, page 1,
// lo-res.
Error StandardCommandGR::Run(const StatementCall& c) {
  EnterGraphicsMode(c.caller, {{0xC00C, 0xC05F, 0xC050, 0xC053, 0xC054, 0xC056}, 20, 40, "LOGR"});
  return Error();
}

}  // namespace ambrel::applesoft
