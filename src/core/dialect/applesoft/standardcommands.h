// The Applesoft statements, one class each. Every statement gets the
// tokens after its keyword (the assignment gets the whole statement) and
// reports failures in the machine's words through its result; the executor
// prints them. Jumps move the interpreter's position and mark the move in
// its sub-index so that the interpreter does not step past the target.
#pragma once

#include <string>

#include "core/dialect/command.h"
#include "core/interfaces/text_input.h"

namespace ambrel::applesoft {

// One execution's arguments. A body reaches the slot through `caller`'s
// roles.
struct StatementCall {
  // All four members are references, so a StatementCall owns nothing and must not be kept after
  // Run returns.
  const types::TokenList& tokens;
  // STOP passes this together with `lpc` to NextStatement to find the place it records as the
  // breakpoint.
  types::Algorithm& scope;
  const types::CodeRef& lpc;
  // As<Role>() on it gives one role at a time, such as ProgramStore for the code or SlotDisplay
  // for memory.
  const interfaces::Caller& caller;
};

// An Applesoft statement: `Run` does the work and gives the failure the
// executor reports.
class Statement : public dialect::Command {
 public:
  // Packs its arguments into a StatementCall for Run and returns Run's Error beside a constant 0.
  // The Producable pointer is unnamed and not passed on, so a Run body cannot reach it.
  interfaces::CommandOutcome Execute(interfaces::Producable*, const interfaces::Caller& caller,
                                     const types::TokenList& tokens, types::Algorithm& scope,
                                     const types::CodeRef& lpc) override {
    // The StatementCall is a temporary that lives until this expression ends, which covers the
    // whole of Run but nothing after it.
    return {0,
            Run(StatementCall{tokens, scope, lpc, caller})};
  }
  // Pure virtual, so a statement class has to define it to be created at all. An empty Error means
  // success; a failure carries the message to print, as in Error("BREAK").
  virtual Error Run(const StatementCall& c) = 0;
};

// Has no keyword to strip, since LET is optional in Applesoft: A = 5 and LET A = 5 mean the same.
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

// Goes by CLS in the code, while the keyword shown to the user is HOME.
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

// Rows count from 1 to 24; any other value comes back as Quantity's error and the cursor stays
// put.
class StandardCommandVTAB : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "VTAB <row>"; }
};

// Also sets the text attribute back to normal, so an earlier INVERSE or FLASH does not outlast it.
class StandardCommandTEXT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "TEXT"; }
};

// INVERSE, NORMAL and FLASH set the same text attribute with different values, so they replace
// each other rather than add up.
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

// A value outside 0 to 255 returns Quantity's error before memory is written, so the earlier speed
// stays.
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
  // Gets the program store alone: there is no StatementCall here, so no tokens, scope or position
  // of a single statement.
  void BeforeRun(interfaces::ProgramStore* e) override;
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

// Needs a GOSUB still on the call stack; without one it fails with RETURN WITHOUT GOSUB ERROR.
class StandardCommandRETURN : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RETURN"; }
};

// In Applesoft, POP drops the latest GOSUB's return address without jumping, so the next RETURN
// goes back one level further.
class StandardCommandPOP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "POP"; }
};

// In Applesoft the value picks the target by position: ON 2 GOTO 100,200 goes to 200, and 0 or 3
// falls through to the next statement.
class StandardCommandON : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "ON"; }
};

// In Applesoft a false condition skips the rest of the line, including statements after a colon,
// not just the one after THEN.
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

// Its normal result is the error BREAK, so a non-empty Error here does not mean that STOP failed.
class StandardCommandSTOP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "STOP"; }
};

// Applesoft's counterpart to STOP, which leaves the place to go on from in the program store's
// breakpoint.
class StandardCommandCONT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "CONT"; }
};

// Works with RESUME, which a handler uses to go back to the line that failed.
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

// In Applesoft the number is the highest index, not the count: DIM A(10) makes eleven elements, 0
// to 10.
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

// The setting is kept by the slot's dialect, not by this object, so it outlasts the statement and
// NOTRACE can undo it.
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

// Takes variable names only; any other token, a comma included, is a SYNTAX ERROR. Names are
// compared in lower case, so A and a are one entry.
class StandardCommandDSP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DSP"; }
};

// Empties the whole watch list; its tokens are not read, so it cannot drop a single name.
class StandardCommandNODSP : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "NODSP"; }
};

class StandardCommandMON : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "MON"; }
};

// Steps through its three states, one step of the interpreter's loop each.
class StandardCommandBOOP : public Statement {
 public:
  // Does nothing and reports success, because the work is in the three State methods. It has to be
  // here all the same: Run is pure virtual, and without it the class could not be created.
  Error Run(const StatementCall&) override { return Error(); }
  // Takes the same arguments as Execute and returns a full CommandOutcome, where Run gives only an
  // Error. The same holds for StateExec and StateDone.
  interfaces::CommandOutcome StateInit(interfaces::Producable*, const interfaces::Caller& caller,
                                       const types::TokenList&, types::Algorithm&,
                                       const types::CodeRef&) override;
  interfaces::CommandOutcome StateExec(interfaces::Producable*, const interfaces::Caller& caller,
                                       const types::TokenList&, types::Algorithm&,
                                       const types::CodeRef&) override;
  interfaces::CommandOutcome StateDone(interfaces::Producable*, const interfaces::Caller& caller,
                                       const types::TokenList&, types::Algorithm&,
                                       const types::CodeRef&) override;
  std::string Syntax() override { return "BOOP"; }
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

// Run leaves everything to RunProgram, which gets the tokens and so sees the optional line number.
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

class StandardCommandDATA : public Statement {
 public:
  // Points the interpreter's data pointer at the program's first DATA.
  void BeforeRun(interfaces::ProgramStore* e) override;
  // In Applesoft, reaching a DATA statement in the normal flow has no effect; its items are used
  // only through READ.
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DATA"; }
};

// In Applesoft each variable takes the next item at the data pointer, carrying on from one DATA
// statement to the next.
class StandardCommandREAD : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "READ"; }
};

// In Applesoft this moves the data pointer back to the first item, so the next READ starts over.
class StandardCommandRESTORE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "RESTORE"; }
};

// Applesoft also allows negative addresses, counted down from 65536: POKE -16368,0 writes to
// 49168, which is $C010.
class StandardCommandPOKE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "POKE <addr>, <value>"; }
};

class StandardCommandCALL : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "CALL"; }
};

class StandardCommandAMPCALL : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "AMPCALL"; }
};

// Takes an optional third value that is XORed with the byte before the mask. With 193 at the
// address, WAIT 49152,128 goes on, since 193 AND 128 is 128; WAIT 49152,128,128 keeps waiting,
// since 65 AND 128 is 0.
class StandardCommandWAIT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "WAIT <addr>,<bits>"; }
};

// In Applesoft GET takes a single key without waiting for Return, unlike INPUT.
class StandardCommandGET : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GET <var>[,<var>,...]"; }
};

class StandardCommandINPUT : public Statement {
 public:
  // This and the flags below belong to the object, not to one call: a value set during one Run is
  // still there at the next Run of the same object unless it is put back.
  std::string promptString = "?";
  bool HighChars = false;
  bool Masked = false;
  bool FileMode = false;
  bool Break = false;
  bool IgnoreComma = false;

  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "INPUT [\"<prompt>\";]<var>[,<var>,...]"; }
  // The next answer: a field of the open input file, else a typed line.
  // Past a file's end, "END OF DATA".
  Result<std::string> GetLine(const interfaces::StatementRoles& e);
  // Returns a Result because reading from a file can fail, as it does past the end.
  Result<std::string> GetFileLine(interfaces::TextInput* e);
  // Returns a plain string, so unlike the file reader it has no way to report a failure.
  std::string GetCRTLine(const interfaces::StatementRoles& slot);
};

class StandardCommandGR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GR"; }
};

class StandardCommandHGR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HGR"; }
};

class StandardCommandHGR2 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HGR2"; }
};

// Syntax gives plain GR here and in GR3 to GR7, so that text does not tell these classes apart;
// use the class to do so.
class StandardCommandGR2 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GR"; }
};

class StandardCommandGR3 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GR"; }
};

class StandardCommandGR4 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GR"; }
};

class StandardCommandGR5 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GR"; }
};

class StandardCommandGR6 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GR"; }
};

class StandardCommandGR7 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "GR"; }
};

// Like HGR4 below, gives HGR2 as its syntax text, the same as StandardCommandHGR2.
class StandardCommandHGR3 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HGR2"; }
};

class StandardCommandHGR4 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HGR2"; }
};

class StandardCommandXGR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "XGR"; }
};

// Shares its syntax text with StandardCommandXGR.
class StandardCommandXGR2 : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "XGR"; }
};

class StandardCommandDRAW : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DRAW <shape> AT <x>, <y>"; }
};

// In Applesoft XDRAW inverts the dots it covers, so drawing the same shape twice at the same place
// restores the picture.
class StandardCommandXDRAW : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "XDRAW <shape> AT <x>, <y>"; }
};

// In Applesoft 1 is the shape's own size and 0 is the largest scale, standing for 256.
class StandardCommandSCALE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "SCALE="; }
};

// In Applesoft a full turn is 64 steps, so ROT=16 turns a shape by 90 degrees. At small scales
// fewer angles can be told apart.
class StandardCommandROT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "ROT="; }
};

// Applesoft's low-resolution colours run from 0 to 15; the high-resolution ones are set apart from
// them, by HCOLOR=.
class StandardCommandCOLOR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "COLOR="; }
};

class StandardCommandPLOT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "PLOT <line>"; }
};

class StandardCommandHLIN : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HLIN x1,x2 AT y"; }
};

// Run is a single call to LoresLine, so the parsing and drawing are to be changed there.
class StandardCommandVLIN : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "VLIN y1,y2 AT x"; }
};

// In Applesoft the value runs from 0 to 7 and applies to HPLOT, not to PLOT.
class StandardCommandHCOLOR : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HCOLOR="; }
};

// In Applesoft HPLOT TO x, y draws on from the last plotted point, so one statement can depend on
// an earlier one.
class StandardCommandHPLOT : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "HPLOT x, y"; }
};

class StandardCommandDECLARE : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "DECLARE <type> <name>[(size)]"; }
};

class StandardCommandFLUSH : public Statement {
 public:
  Error Run(const StatementCall& c) override;
  std::string Syntax() override { return "FLUSH"; }
};

}  // namespace ambrel::applesoft
