#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandVIDEOINVERSE::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  apple2helpers::Attribute(*e, types::VA_INVERSE);
  return Error();
}

}  // namespace ambrel::applesoft
