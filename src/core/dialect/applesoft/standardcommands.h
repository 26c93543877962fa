// The Applesoft statements, one class each. Every statement gets the
// tokens after its keyword (the assignment gets the whole statement) and
// reports failures in the machine's words through its result; the executor
// prints them. Jumps move the interpreter's position and mark the move in
// its sub-index so that the interpreter does not step past the target.
#pragma once

#include <string>

#include "core/dialect/command.h"

namespace ambrel::applesoft {

class StandardCommandIMPLIEDASSIGN : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "LET <var> = <expr>"; }
};

class StandardCommandPRINT : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "PRINT <expr>[;,]..."; }
};

class StandardCommandCLS : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "HOME"; }
};

class StandardCommandHTAB : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "HTAB <column>"; }
};

class StandardCommandVTAB : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "VTAB <row>"; }
};

class StandardCommandTEXT : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "TEXT"; }
};

class StandardCommandVIDEOINVERSE : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "INVERSE"; }
};

class StandardCommandVIDEONORMAL : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "NORMAL"; }
};

class StandardCommandVIDEOFLASH : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "FLASH"; }
};

class StandardCommandSPEED : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "SPEED= <0-255>"; }
};

class StandardCommandPR : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "PR# <slot>"; }
};

class StandardCommandNOP : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return ""; }
};

class StandardCommandQNOP : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return ""; }
};

class StandardCommandREM : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "REM <text>"; }
};

class StandardCommandGOTO : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "GOTO <line>"; }
};

class StandardCommandGOSUB : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "GOSUB <line>"; }
};

class StandardCommandRETURN : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "RETURN"; }
};

class StandardCommandPOP : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "POP"; }
};

class StandardCommandON : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "ON"; }
};

class StandardCommandIF : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "IF <cond> THEN <statement>"; }
};

class StandardCommandEND : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "END"; }
};

class StandardCommandSTOP : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "STOP"; }
};

class StandardCommandCONT : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "CONT"; }
};

class StandardCommandONERR : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "ONERR GOTO <line>"; }
};

class StandardCommandRESUME : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "RESUME"; }
};

class StandardCommandDIM : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "DIM <var>(<n>[,<n>])[,...]"; }
};

class StandardCommandDEF : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "DEF FN <name>(<var>) = <expr>"; }
};

class StandardCommandCLEAR : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "CLEAR"; }
};

class StandardCommandHIMEM : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "HIMEM: <address>"; }
};

class StandardCommandLOMEM : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "LOMEM: <address>"; }
};

class StandardCommandTRACE : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "TRACE"; }
};

class StandardCommandNOTRACE : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "NOTRACE"; }
};

class StandardCommandASFOR : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "FOR VN == N1 TO N2 [STEP N3]"; }
};

class StandardCommandASNEXT : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "NEXT"; }
};

class StandardCommandRUN : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "RUN [<line>]"; }
};

class StandardCommandNEW : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "NEW"; }
};

class StandardCommandLIST : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable* env, interfaces::Interpretable* e,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override;
  std::string Syntax() override { return "LIST [<from>][-<to>]"; }
};

}  // namespace ambrel::applesoft
