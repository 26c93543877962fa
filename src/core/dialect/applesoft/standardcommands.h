// The Applesoft statements, one class each. Every statement gets the
// tokens after its keyword (the assignment gets the whole statement) and
// reports failures in the machine's words through its result; the executor
// prints them. Jumps move the interpreter's position and mark the move in
// its sub-index so that the interpreter does not step past the target.
#pragma once

#include <string>

#include "core/dialect/command.h"

namespace ambrel::applesoft {

// One execution's arguments.
struct StatementCall {
  interfaces::Interpretable* e;
  const types::TokenList& tokens;
  types::Algorithm& scope;
  const types::CodeRef& lpc;
};

// An Applesoft statement: `Run` does the work and gives the failure the
// executor reports.
class Statement : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable*, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override {
    return {0, Run(StatementCall{e, tokens, scope, lpc})};
  }
  virtual Error Run(const StatementCall& c) = 0;
};

class StandardCommandIMPLIEDASSIGN : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "LET <var> = <expr>"; }
};

class StandardCommandPRINT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "PRINT <expr>[;,]..."; }
};

class StandardCommandCLS : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HOME"; }
};

class StandardCommandHTAB : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HTAB <column>"; }
};

class StandardCommandVTAB : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "VTAB <row>"; }
};

class StandardCommandTEXT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "TEXT"; }
};

class StandardCommandVIDEOINVERSE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "INVERSE"; }
};

class StandardCommandVIDEONORMAL : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "NORMAL"; }
};

class StandardCommandVIDEOFLASH : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "FLASH"; }
};

class StandardCommandSPEED : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "SPEED= <0-255>"; }
};

class StandardCommandPR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "PR# <slot>"; }
};

class StandardCommandNOP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return ""; }
};

class StandardCommandQNOP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return ""; }
};

class StandardCommandREM : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "REM <text>"; }
};

class StandardCommandGOTO : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GOTO <line>"; }
};

class StandardCommandGOSUB : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GOSUB <line>"; }
};

class StandardCommandRETURN : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RETURN"; }
};

class StandardCommandPOP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "POP"; }
};

class StandardCommandON : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "ON"; }
};

class StandardCommandIF : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "IF <cond> THEN <statement>"; }
};

class StandardCommandEND : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "END"; }
};

class StandardCommandSTOP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "STOP"; }
};

class StandardCommandCONT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "CONT"; }
};

class StandardCommandONERR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "ONERR GOTO <line>"; }
};

class StandardCommandRESUME : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RESUME"; }
};

class StandardCommandDIM : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DIM <var>(<n>[,<n>])[,...]"; }
};

class StandardCommandDEF : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DEF FN <name>(<var>) = <expr>"; }
};

class StandardCommandCLEAR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "CLEAR"; }
};

class StandardCommandHIMEM : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HIMEM: <address>"; }
};

class StandardCommandLOMEM : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "LOMEM: <address>"; }
};

class StandardCommandTRACE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "TRACE"; }
};

class StandardCommandNOTRACE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "NOTRACE"; }
};

class StandardCommandASFOR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "FOR VN == N1 TO N2 [STEP N3]"; }
};

class StandardCommandASNEXT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "NEXT"; }
};

class StandardCommandRUN : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RUN [<line>]"; }
};

class StandardCommandNEW : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "NEW"; }
};

class StandardCommandLIST : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "LIST [<from>][-<to>]"; }
};

}  // namespace ambrel::applesoft
