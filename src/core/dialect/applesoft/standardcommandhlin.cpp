#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandHLIN::Run(const StatementCall& c) { return LoresLine(c, true, Cost); }

}  // namespace ambrel::applesoft
