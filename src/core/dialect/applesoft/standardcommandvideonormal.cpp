/*
 * Sets the text attribute to normal, ending INVERSE or FLASH alike.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandVIDEONORMAL::Run(const StatementCall& c) {
  apple2helpers::Attribute(c.caller, types::VA_NORMAL);
  return Error();
}

}  // namespace ambrel::applesoft
