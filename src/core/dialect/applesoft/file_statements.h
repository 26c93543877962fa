// The statements that work on program files and on the stored program as
// a whole: LOAD, SAVE and AUTOSAVE (the program in its text form in the
// virtual file system), DEL, RENUMBER and REORGANIZE; and those that hand
// the slot on: LANG (another language) and EXIT (back to the parent, or the
// slot restarted).
#pragma once

#include <cstdint>
#include <string>

#include "core/dialect/applesoft/standardcommands.h"

namespace ambrel::applesoft {

class StandardCommandLOAD : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "LOAD \"<filename>\""; }
};

class StandardCommandSAVE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "SAVE \"<filename>\""; }
};

class StandardCommandAUTOSAVE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "SAVE \"<filename>\""; }
};

class StandardCommandDEL : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DEL x, y"; }
};

class StandardCommandRENUMBER : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RENUMBER"; }
};

class StandardCommandREORGANIZE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "REORGANIZE"; }
};

class StandardCommandDIALECT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DIALECT"; }
};

class StandardCommandEXIT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "END"; }
};

// RENUMBER's and REORGANIZE's start and step (1000 and 10 unless given);
// "ILLEGAL QUANTITY ERROR" for a step below 1 or a start outside 0-63999.
struct RenumberArguments {
  std::int64_t start = 1000;
  std::int64_t step = 10;
};
Result<RenumberArguments> ReadRenumberArguments(interfaces::Interpretable* e,
                                                const types::TokenList& tokens);

// Puts the interpreter in a fresh state before a load: the machine profile
// again, TXTTAB at $0801, the variables, stacks and trap afresh.
void resetState(interfaces::Interpretable* e);

// A file name argument: in direct mode the tokens taken literally, in a
// program evaluated; each character reduced to its low seven bits.
Result<std::string> FileNameArgument(interfaces::Interpretable* e, const types::TokenList& tokens);

}  // namespace ambrel::applesoft
