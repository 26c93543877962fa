// Integer BASIC's own statements and functions: FOR, NEXT and IF with the
// machine's loop and skip rules, POP and RETURN that leave FOR loops alone,
// GOSUB bounded at the machine's depth, assignment with substrings and
// arrays made on first use, DIM, LOAD and ASC. The other statements are
// Applesoft's.
#pragma once

#include <string>

#include "core/dialect/applesoft/standardcommands.h"
#include "core/dialect/corefunction.h"
#include "core/interfaces/slot_wiring.h"

namespace ambrel::appleinteger {

using applesoft::Statement;
using applesoft::StatementCall;

class StandardCommandKrvFOR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "FOR VN == N1 TO N2 [STEP N3]"; }
};

class StandardCommandKrvNEXT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "NEXT"; }
};

class StandardCommandKrvIF : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "IF"; }
};

class StandardCommandKrvPOP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "POP"; }
};

class StandardCommandKrvRETURN : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RETURN"; }
};

class StandardCommandKrvGOSUB : public applesoft::StandardCommandGOSUB {
 public:
  Error Run(const StatementCall& c) override;
};

class StandardCommandKrvDIM : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DIM"; }
};

class StandardCommandKrvIMPLIEDASSIGN : public Statement {
 public:
  StandardCommandKrvIMPLIEDASSIGN() { Cost = 1; }
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "IMPLIEDASSIGN <type> <name>[(size)]"; }
};

class StandardCommandLOAD : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "LOAD \"<filename>\""; }
};

class StandardFunctionASC : public dialect::CoreFunction {
 public:
  StandardFunctionASC() { Name = "ASC"; }
  Error FunctionExecute(types::TokenList* params) override;
  std::vector<types::TokenType> FunctionParams() override { return {types::TokenType::STRING}; }
  std::string Syntax() override { return "ASC(<string>)"; }
};

// Runs a statement made of the tokens through the dialect's dispatcher at
// a copy of the position.
void RunMade(const StatementCall& c, const types::TokenList& statement);
// Shows an assignment to a variable DSP watches, while a program runs.
void Watch(interfaces::SlotWiring* e, const std::string& name, const StatementCall& c);

}  // namespace ambrel::appleinteger
