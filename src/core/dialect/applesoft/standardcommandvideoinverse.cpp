/*
 * Sets the text attribute to inverse; the statement's tokens are not read.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandVIDEOINVERSE::Run(const StatementCall& c) {
  apple2helpers::Attribute(c.caller, types::VA_INVERSE);
  return Error();
}

}  // namespace ambrel::applesoft
