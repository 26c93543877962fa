#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandVIDEONORMAL::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  apple2helpers::Attribute(*e, types::VA_NORMAL);
  return Error();
}

}  // namespace ambrel::applesoft
