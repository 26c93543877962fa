// What the Applesoft statements share: evaluating arguments, line targets,
// moving the interpreter's position, and the bodies of the larger
// statements (assignment, PRINT, IF, ON, FOR, NEXT, DIM, DEF, RUN, NEW,
// LIST) and of the program-pointer step that follows every program change.
#pragma once

#include <cstdint>
#include <string>

#include "core/dialect/applesoft/applesoft_number.h"
#include "core/dialect/applesoft/applesoft_vars.h"
#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/dialect/applesoft/standardcommands.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_set.h"
#include "utils/text.h"

namespace ambrel::applesoft {

// The keyboard as programs read it: a key waits while the word is 128 or
// more (its low 7 bits), and a write to the strobe takes it away.
inline constexpr int kKeyboard = 49152;
inline constexpr int kKeyboardStrobe = 49168;

// The value of the tokens; a non-number fails with "TYPE MISMATCH ERROR".
Result<double> Number(const interfaces::Caller& e, const types::TokenList& tokens);

// The value of the tokens as a whole number within [lo, hi]; outside it,
// `outside` ("ILLEGAL QUANTITY ERROR").
Result<int> Quantity(const interfaces::Caller& e, const types::TokenList& tokens, int lo, int hi,
                     const char* outside = "ILLEGAL QUANTITY ERROR");
// A 16-bit zero-page pointer, low byte first.
int ReadPointer(interfaces::SlotDisplay* e, int address);
void WritePointer(interfaces::SlotDisplay* e, int address, int value);

struct LineTargetValue {
  std::int64_t line = 0;
  std::string text;
};
// The line a GOTO or GOSUB names.
Result<LineTargetValue> LineTarget(const interfaces::Caller& e, const types::TokenList& tokens);

// What reading and moving the position takes: the run state and the
// positions.
using Position = interfaces::RoleSet<interfaces::ProcessorHost, interfaces::ProgramStore>;
// The position the interpreter is at: the program's while one runs, else
// the direct line's.
types::CodeRef& Current(const Position& e);
// Moves there, marking the move so that the interpreter does not step on.
void JumpTo(const Position& e, types::CodeRef to);
// The statement after `pos`: the first of the next line after a line's last
// statement, line -1 after the program's last (the interpreter stops there).
types::CodeRef NextStatement(const types::Algorithm& scope, const types::CodeRef& pos);
// The first statement of the line after `pos`'s, line -1 when none follows.
types::CodeRef NextLine(const types::Algorithm& scope, const types::CodeRef& pos);

// Points the data pointer at the program's first DATA statement (line -1
// when there is none).
void RestoreData(interfaces::ProgramStore* e);
// The values of comma-separated arguments, an empty part an empty token; the
// first part that fails to evaluate gives its error (DIVIDE BY ZERO ERROR),
// so a statement reports it before it draws or stores anything.
Result<std::vector<types::TokenPtr>> Values(const interfaces::Caller& e,
                                            const types::TokenList& tokens);
// The value of a statement's one argument as a whole number (truncated):
// "SYNTAX ERROR" for none, "TYPE MISMATCH ERROR" for a string, or the
// evaluator's error.
Result<std::int64_t> Whole(const interfaces::Caller& e, const types::TokenList& tokens);
// Whether the token is a NUMBER or INTEGER.
bool IsNumber(const types::Token& t);
// Stores `value` through the dialect's assignment: the variable's tokens,
// "=", then a STRING token for a string name, else a NUMBER (empty reads 0).
void AssignText(const interfaces::Caller& e, const types::TokenList& variable,
                const std::string& value, types::Algorithm& scope, const types::CodeRef& lpc);

// A graphics mode: the text screen prepared (40 or 80 columns), the cube
// and vector layers off, and, on a machine with its I/O chip, the soft
// switches of the mode thrown (`switches`, after text on), the text window
// of a mixed screen set and the page cleared. The current and display page
// become `page`: always for lo-res, with the chip for hi-res.
struct GraphicsMode {
  std::vector<int> switches;
  int windowTop;  // zero-page top row of the text window; -1 leaves it
  int realTop;    // first row of the real text window, half-character rows
  std::string page;
  bool wide = false;   // 80 columns of text (double lo-res)
  int clearRows = 40;  // lo-res rows cleared from the top
};
void EnterGraphicsMode(const interfaces::Display& e, const GraphicsMode& mode);
// Whether the slot's $C000 holds the machine's I/O chip (the soft switches).
bool HasIOChip(interfaces::ProcessorHost* e);
// The lo-res colour index kept at $30 in the machine's doubled-nibble form.
int LoresColour(interfaces::SlotDisplay* e);
// HLIN and VLIN: two ends, AT and the row (column) across; `cost` gets the
// pacing of the line's length.
Error LoresLine(const StatementCall& c, bool horizontal, std::int64_t& cost);

Error Assign(const interfaces::Caller& e, const types::TokenList& tokens);
Error Print(const interfaces::Caller& e, const types::TokenList& tokens);
Error If(const interfaces::Caller& e, const types::TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc);
Error On(const interfaces::Caller& e, const types::TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc);
Error For(const interfaces::Caller& e, const types::TokenList& tokens, types::Algorithm& scope,
          const types::CodeRef& lpc);
Error Next(const interfaces::Caller& e, const types::TokenList& tokens, types::Algorithm& scope,
           const types::CodeRef& lpc);
Error Dim(const interfaces::Caller& e, const types::TokenList& tokens);
Error Def(interfaces::ProgramStore* e, const types::TokenList& tokens);
// RUN: the machine put in a clean starting state, then the stored program
// from its first line or the given one, or a program file loaded and run.
Error RunProgram(const interfaces::Caller& e, const types::TokenList& tokens);
// Leaves the slot's 6502 paced like a machine program when the stored
// program ends in a CALL (the last statement of its last line), as the code
// it hands over to then runs on after it.
void configureCPUMode(const interfaces::Caller& e);
// Reads a program file in its text form and enters its lines as if typed:
// the name as given (relative to the working folder without a "/"), or with
// the first program extension that exists. "FILE NOT FOUND" when none does.
// With `keepState` the variables stay (CHAIN). Defined with LOAD.
Error LoadProgramFile(const interfaces::StatementRoles& e, const std::string& name,
                      bool keepState = false);
void NewProgram(const interfaces::Caller& e);
void ClearVariables(const interfaces::Caller& e);
Error List(const interfaces::Caller& e, const types::TokenList& tokens);
// The rows of the text wrapped at blanks to `width` columns; a word longer
// than a row is cut, but never the first.
std::vector<std::string> wraptext(int width, const std::string& text);

// Brings the zero-page pointers and the variable store in line with the
// program: the word at TXTTAB holds the address after the (empty) image,
// VARTAB follows it, MEMSIZ is $9600, and the variables start afresh.
void FixMemoryPtrs(const interfaces::ProgramImage& e, interfaces::Dialecter& d);

}  // namespace ambrel::applesoft
