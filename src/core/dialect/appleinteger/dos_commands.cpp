// The disk commands an Integer BASIC program prints after Ctrl-D: those of
// Applesoft's disk layer, with the machine's "RANGE ERR" for an address,
// length or record out of range (nothing is read or written past $FFFF or
// below 0), and CHAIN through Integer BASIC's own LOAD.
#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/appleinteger/dialect_appleinteger.h"

namespace ambrel::appleinteger {

Error DialectAppleInteger::ProcessDynamicCommand(const interfaces::Caller& e,
                                                 const std::string& command) {
  return applesoft::RunDOSCommand(e, command, applesoft::DOSDialect{"RANGE ERR", false});
}

}  // namespace ambrel::appleinteger
