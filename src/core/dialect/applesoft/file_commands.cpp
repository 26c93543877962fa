#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/dialect/applesoft/file_statements.h"

namespace ambrel::applesoft {

void DialectApplesoft::AddFileCommands() {
  AddCommand("load", std::make_shared<StandardCommandLOAD>());
  AddCommand("save", std::make_shared<StandardCommandSAVE>());
  AddCommand("autosave", std::make_shared<StandardCommandAUTOSAVE>());
  AddCommand("del", std::make_shared<StandardCommandDEL>());
  AddCommand("renumber", std::make_shared<StandardCommandRENUMBER>());
  AddCommand("reorganize", std::make_shared<StandardCommandREORGANIZE>());
}

}  // namespace ambrel::applesoft
