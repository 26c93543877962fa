/*
 * Does nothing when the statement is reached; its work is the RestoreData call in BeforeRun.
 */
#include "core/dialect/applesoft/statement_support.h"

namespace ambrel::applesoft {

void StandardCommandDATA::BeforeRun(interfaces::ProgramStore* e) { RestoreData(e); }

Error StandardCommandDATA::Run(const StatementCall&) { return Error(); }

}  // namespace ambrel::applesoft
