// The Logo primitives the core itself calls back into (definitions, control,
// workspace, variables, tables, routines and channels) and the few that show
// results (printing, arithmetic, THING, RANDOM). A command gets the tokens
// after its word as the reader made them and evaluates them itself; a
// reporter gets its evaluated inputs in source order and leaves one result.
//
// Every keyword has an object of its own; objects keep no state between
// calls beyond their registration flags.
#pragma once

#include <cstdint>
#include <string>

#include "core/dialect/command.h"
#include "core/dialect/corefunction.h"
#include "core/types/token_list.h"

namespace ambrel::logo {

class DialectLogo;
class LogoDriver;

// A Logo command: the executor hands it the executing dialect through `D`.
class LogoCommand : public dialect::Command {
 public:
  interfaces::CommandOutcome Execute(interfaces::Producable*, const interfaces::Caller& caller,
                                     const types::TokenList& tokens, types::Algorithm&,
                                     const types::CodeRef&) override;
  virtual Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) = 0;
};

// A Logo reporter: the inputs in source order, one result pushed.
class LogoReporter : public dialect::CoreFunction {
 public:
  LogoReporter(std::string name, int min, int max, DialectLogo* d = nullptr) : D(d) {
    Name = std::move(name);
    MinParams = min;
    MaxParams = max;
  }
  Error FunctionExecute(types::TokenList* params) override;
  virtual Result<types::TokenPtr> Compute(const types::TokenList& in) = 0;
  // The roles of the interpreter the reporter runs in, else of its
  // dialect's slot; none without either.
  interfaces::Caller Slot() const;
  DialectLogo* D;
};

#define AMBREL_LOGO_COMMAND(Type)                                                          \
  class Type : public LogoCommand {                                                        \
   public:                                                                                 \
    Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) \
        override;                                                                          \
  };

// Procedures and control.
AMBREL_LOGO_COMMAND(StandardCommandTO)
AMBREL_LOGO_COMMAND(StandardCommandEND)
AMBREL_LOGO_COMMAND(StandardCommandDEFINE)
AMBREL_LOGO_COMMAND(StandardCommandRUN)
AMBREL_LOGO_COMMAND(StandardCommandREPEAT)
AMBREL_LOGO_COMMAND(StandardCommandWHILE)
AMBREL_LOGO_COMMAND(StandardCommandFOR)
AMBREL_LOGO_COMMAND(StandardCommandSTEP)
AMBREL_LOGO_COMMAND(StandardCommandIF)
AMBREL_LOGO_COMMAND(StandardCommandCATCH)
AMBREL_LOGO_COMMAND(StandardCommandTHROW)
AMBREL_LOGO_COMMAND(StandardCommandTEST)
AMBREL_LOGO_COMMAND(StandardCommandIFTRUE)
AMBREL_LOGO_COMMAND(StandardCommandIFFALSE)
AMBREL_LOGO_COMMAND(StandardCommandSTOP)
AMBREL_LOGO_COMMAND(StandardCommandOUTPUT)
AMBREL_LOGO_COMMAND(StandardCommandPAUSE)
AMBREL_LOGO_COMMAND(StandardCommandCONT)
AMBREL_LOGO_COMMAND(StandardCommandFAST)
AMBREL_LOGO_COMMAND(StandardCommandSLOW)
AMBREL_LOGO_COMMAND(StandardCommandREM)
AMBREL_LOGO_COMMAND(StandardCommandWAIT)
AMBREL_LOGO_COMMAND(StandardCommandEXIT)
// Variables and tables.
AMBREL_LOGO_COMMAND(StandardCommandMAKE)
AMBREL_LOGO_COMMAND(StandardCommandSHARE)
AMBREL_LOGO_COMMAND(StandardCommandVARSWAP)
AMBREL_LOGO_COMMAND(StandardCommandBURYNAME)
AMBREL_LOGO_COMMAND(StandardCommandUNBURYNAME)
AMBREL_LOGO_COMMAND(StandardCommandBURYALL)
AMBREL_LOGO_COMMAND(StandardCommandUNBURYALL)
AMBREL_LOGO_COMMAND(StandardCommandSETCELL)
// Property lists.
AMBREL_LOGO_COMMAND(StandardCommandPPROP)
AMBREL_LOGO_COMMAND(StandardCommandREMPROP)
AMBREL_LOGO_COMMAND(StandardCommandPPS)
// Data files and the transcript.
AMBREL_LOGO_COMMAND(StandardCommandOPEN)
AMBREL_LOGO_COMMAND(StandardCommandCLOSE)
AMBREL_LOGO_COMMAND(StandardCommandCLOSEALL)
AMBREL_LOGO_COMMAND(StandardCommandSETREAD)
AMBREL_LOGO_COMMAND(StandardCommandSETWRITE)
AMBREL_LOGO_COMMAND(StandardCommandDRIBBLE)
AMBREL_LOGO_COMMAND(StandardCommandNODRIBBLE)
// Workspace.
AMBREL_LOGO_COMMAND(StandardCommandBURY)
AMBREL_LOGO_COMMAND(StandardCommandUNBURY)
AMBREL_LOGO_COMMAND(StandardCommandERASE)
AMBREL_LOGO_COMMAND(StandardCommandERALL)
AMBREL_LOGO_COMMAND(StandardCommandPO)
AMBREL_LOGO_COMMAND(StandardCommandPON)
AMBREL_LOGO_COMMAND(StandardCommandSAVE)
AMBREL_LOGO_COMMAND(StandardCommandLOAD)
// Text settings.
AMBREL_LOGO_COMMAND(StandardCommandSETCURSOR)
AMBREL_LOGO_COMMAND(StandardCommandSETTEXTCOLOR)
AMBREL_LOGO_COMMAND(StandardCommandSETTEXTSIZE)
AMBREL_LOGO_COMMAND(StandardCommandSETTEXTWIDTH)
AMBREL_LOGO_COMMAND(StandardCommandTEXTFONT)
AMBREL_LOGO_COMMAND(StandardCommandPROMPTSTRING)
AMBREL_LOGO_COMMAND(StandardCommandPROMPTCOLOR)
// Routines and channels.
AMBREL_LOGO_COMMAND(StandardCommandLOGO)
AMBREL_LOGO_COMMAND(StandardCommandLOGOLIST)
AMBREL_LOGO_COMMAND(StandardCommandLOGOKILL)
AMBREL_LOGO_COMMAND(StandardCommandLOGOKILLALL)
AMBREL_LOGO_COMMAND(StandardCommandLOGODAWDLE)
AMBREL_LOGO_COMMAND(StandardCommandCHANNEL)
AMBREL_LOGO_COMMAND(StandardCommandCHANNELTRANSMIT)
AMBREL_LOGO_COMMAND(StandardCommandSEMA)
// Sound and music.
AMBREL_LOGO_COMMAND(StandardCommandTOOT)
AMBREL_LOGO_COMMAND(StandardCommandNOISE)
AMBREL_LOGO_COMMAND(StandardCommandPLAYNOTES)
AMBREL_LOGO_COMMAND(StandardCommandSETINSTRUMENT)
AMBREL_LOGO_COMMAND(StandardCommandMUSICPLAY)
AMBREL_LOGO_COMMAND(StandardCommandMUSICSTOP)

#undef AMBREL_LOGO_COMMAND

class StandardCommandLOCAL : public LogoCommand {
 public:
  bool Local = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

class StandardCommandMAKETABLE : public LogoCommand {
 public:
  bool Local = false, Global = false, Shared = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

class StandardCommandPOPS : public LogoCommand {
 public:
  bool vars = false, procs = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

// POTS and POT: `needproc` wants a name.
class StandardCommandPOTS : public LogoCommand {
 public:
  bool needproc = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

// SETREADPOS and SETWRITEPOS: `Writer` picks the writer file.
class StandardCommandSETPOS : public LogoCommand {
 public:
  bool Writer = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

class StandardCommandSHOW : public LogoCommand {
 public:
  bool PrintMode = false;
  Error Run(DialectLogo& d, const interfaces::Caller& e, const types::TokenList& args) override;
};

// Reporters.
#define AMBREL_LOGO_REPORTER(Type, Name, Min, Max)                           \
  class Type : public LogoReporter {                                        \
   public:                                                                  \
    explicit Type(DialectLogo* d = nullptr) : LogoReporter(Name, Min, Max, d) {} \
    Result<types::TokenPtr> Compute(const types::TokenList& in) override;   \
  };

AMBREL_LOGO_REPORTER(StandardFunctionSUM, "SUM", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionDIFFERENCE, "DIFFERENCE", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionPRODUCT, "PRODUCT", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionQUOTIENT, "QUOTIENT", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionTHING, "THING", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionREPCOUNT, "REPCOUNT", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionLASTREM, "LASTREM", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionCELL, "CELL", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionSROW, "SROW", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionSCOL, "SCOL", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionROUTINE, "ROUTINE", -1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionLOGOID, "LOGOID", -1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionCHANNELRECEIVE, "RECEIVE", -1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionSEMA, "SEMAPHORE", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionNAMEP, "NAMEP", 1, 1)
// One input is a list of the name and the key.
AMBREL_LOGO_REPORTER(StandardFunctionGPROP, "GPROP", 1, 2)

// The keyboard and the paddle buttons.
AMBREL_LOGO_REPORTER(StandardFunctionREADWORD, "READWORD", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionREADLIST, "READLIST", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionREADCHAR, "READCHAR", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionREADCHARS, "READCHARS", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionKEYP, "KEYP", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionBUTTONP, "BUTTONP", 1, 1)

// Data files.
AMBREL_LOGO_REPORTER(StandardFunctionREADER, "READER", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionWRITER, "WRITER", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionREADPOS, "READPOS", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionWRITEPOS, "WRITEPOS", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionFILELEN, "FILELEN", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionALLOPEN, "ALLOPEN", 0, 0)

// Words and lists.
AMBREL_LOGO_REPORTER(StandardFunctionFIRST, "FIRST", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionLAST, "LAST", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionBUTFIRST, "BUTFIRST", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionBUTLAST, "BUTLAST", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionITEM, "ITEM", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionCOUNT, "COUNT", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionMEMBER, "MEMBER", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionMEMBERP, "MEMBERP", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionFPUT, "FPUT", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionLPUT, "LPUT", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionLIST, "LIST", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionSENTENCE, "SENTENCE", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionWORD, "WORD", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionPARSE, "PARSE", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionLOWERCASE, "LOWERCASE", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionUPPERCASE, "UPPERCASE", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionASCII, "ASCII", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionCHAR, "CHAR", 1, 1)

// Arithmetic, logic and predicates.
AMBREL_LOGO_REPORTER(StandardFunctionINTQUOTIENT, "INTQUOTIENT", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionREMAINDER, "REMAINDER", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionROUND, "ROUND", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionSIN, "SIN", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionCOS, "COS", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionTAN, "TAN", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionATAN, "ATAN", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionAND, "AND", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionOR, "OR", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionNOT, "NOT", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionTRUE, "TRUE", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionFALSE, "FALSE", 0, 0)
AMBREL_LOGO_REPORTER(StandardFunctionEMPTYP, "EMPTYP", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionEQUALP, "EQUALP", 2, 2)
AMBREL_LOGO_REPORTER(StandardFunctionLISTP, "LISTP", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionWORDP, "WORDP", 1, 1)
AMBREL_LOGO_REPORTER(StandardFunctionNUMBERP, "NUMBERP", 1, 1)

#undef AMBREL_LOGO_REPORTER

// A computed number as a reporter's result: its shortest exact decimal
// text, "+Inf", "-Inf" or "NaN".
types::TokenPtr FloatResult(double v);

// Whether the value holds lists nested more than `levels` deep (a list of
// words is one level); looks no deeper than that.
bool NestedBeyond(const types::Token& t, int levels);

// The inputs of a command evaluated into one value: several values come as
// one LIST of them.
Result<types::TokenPtr> EvalInputs(DialectLogo& d, const interfaces::Caller& e,
                                   const types::TokenList& args);
// The slot's roles; none without a slot (a driver run on its own).
// A value's members: a LIST gives its list, anything else itself.
types::TokenList Members(const types::TokenPtr& v);
// The inputs evaluated into exactly `count` values (apart or as one list),
// else "I NEED <count> VALUES".
Result<types::TokenList> ExactValues(DialectLogo& d, const interfaces::Caller& e,
                                     const types::TokenList& args, int count);
// A file name as the file commands take it: one beginning with "/" is
// absolute, any other lies in the interpreter's work folder.
std::string InWorkDir(interfaces::SlotWiring* e, const std::string& name);

}  // namespace ambrel::logo
