#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCLS::Run(const StatementCall& c) {
  interfaces::Interpretable* e = c.e;
  apple2helpers::Clearscreen(*e);
  apple2helpers::Gotoxy(*e, apple2helpers::GetTextLeftMargin(*e), apple2helpers::GetTextTopMargin(*e));
  return Error();
}

}  // namespace ambrel::applesoft
