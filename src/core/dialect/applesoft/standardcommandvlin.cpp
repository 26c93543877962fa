/*
 * Draws VLIN through LoresLine, with false for a vertical line.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandVLIN::Run(const StatementCall& c) { return LoresLine(c, false, Cost); }

}  // namespace ambrel::applesoft
