#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/applesoft/file_statements.h"

namespace ambrel::applesoft {

void DialectApplesoft::AddFileCommands() {
  AddCommand("load", std::make_shared<StandardCommandLOAD>());
  AddCommand("save", std::make_shared<StandardCommandSAVE>());
  AddCommand("autosave", std::make_shared<StandardCommandAUTOSAVE>());
  AddCommand("del", std::make_shared<StandardCommandDEL>());
  AddCommand("renumber", std::make_shared<StandardCommandRENUMBER>());
  AddCommand("reorganize", std::make_shared<StandardCommandREORGANIZE>());
  for (auto [key, c] : {std::pair<const char*, std::shared_ptr<Statement>>{"lang", std::make_shared<StandardCommandDIALECT>()},
                        {"exit", std::make_shared<StandardCommandEXIT>()},
                        {"catalog", std::make_shared<StandardCommandCAT>()},
                        {"cat", std::make_shared<StandardCommandCAT>()}}) {
    c->ImmediateMode = true;
    AddCommand(key, c);
  }
  AddCommand("help", std::make_shared<StandardCommandHELP>());
  // Full screen, at the prompt only; EDIT takes the rest of its line as typed.
  AddCommand("edit", std::make_shared<StandardCommandEDIT>());
  AddCommand("xlist", std::make_shared<StandardCommandXLIST>());
  AddCommand("feedback", std::make_shared<StandardCommandFEEDBACK>());
}

}  // namespace ambrel::applesoft
