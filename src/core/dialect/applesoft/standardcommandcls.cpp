/*
 * Clears the text screen, then puts the cursor at the left and top text margins, which need not be
 * column 0 and row 0.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

Error StandardCommandCLS::Run(const StatementCall& c) {
  const interfaces::Display screen = c.caller;
  apple2helpers::Clearscreen(screen);
  apple2helpers::Gotoxy(screen, apple2helpers::GetTextLeftMargin(screen),
                        apple2helpers::GetTextTopMargin(screen));
  return Error();
}

}  // namespace ambrel::applesoft
