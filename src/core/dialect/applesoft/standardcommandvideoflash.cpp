/*
 * Sets the text attribute to flashing; the statement's tokens are not read.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandVIDEOFLASH::Run(const StatementCall& c) {
  apple2helpers::Attribute(c.caller, types::VA_FLASH);
  return Error();
}

}  // namespace ambrel::applesoft
