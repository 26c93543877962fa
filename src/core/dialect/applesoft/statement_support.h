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
#include "core/interfaces/interpretable.h"
#include "utils/text.h"

namespace ambrel::applesoft {

// The value of the tokens; a non-number fails with "TYPE MISMATCH ERROR".
Result<double> Number(interfaces::Interpretable* e, const types::TokenList& tokens);

// The value of the tokens as a whole number within [lo, hi]; outside it,
// `outside` ("ILLEGAL QUANTITY ERROR").
Result<int> Quantity(interfaces::Interpretable* e, const types::TokenList& tokens, int lo, int hi,
                     const char* outside = "ILLEGAL QUANTITY ERROR");
// A 16-bit zero-page pointer, low byte first.
int ReadPointer(interfaces::Interpretable* e, int address);
void WritePointer(interfaces::Interpretable* e, int address, int value);

struct LineTargetValue {
  std::int64_t line = 0;
  std::string text;
};
// The line a GOTO or GOSUB names.
Result<LineTargetValue> LineTarget(interfaces::Interpretable* e, const types::TokenList& tokens);

// The position the interpreter is at: the program's while one runs, else
// the direct line's.
types::CodeRef& Current(interfaces::Interpretable* e);
// Moves there, marking the move so that the interpreter does not step on.
void JumpTo(interfaces::Interpretable* e, types::CodeRef to);
// The statement after `pos`: the first of the next line after a line's last
// statement, line -1 after the program's last (the interpreter stops there).
types::CodeRef NextStatement(const types::Algorithm& scope, const types::CodeRef& pos);
// The first statement of the line after `pos`'s, line -1 when none follows.
types::CodeRef NextLine(const types::Algorithm& scope, const types::CodeRef& pos);

Error Assign(interfaces::Interpretable* e, const types::TokenList& tokens);
Error Print(interfaces::Interpretable* e, const types::TokenList& tokens);
Error If(interfaces::Interpretable* e, const types::TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc);
Error On(interfaces::Interpretable* e, const types::TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc);
Error For(interfaces::Interpretable* e, const types::TokenList& tokens, types::Algorithm& scope,
          const types::CodeRef& lpc);
Error Next(interfaces::Interpretable* e, const types::TokenList& tokens, types::Algorithm& scope,
           const types::CodeRef& lpc);
Error Dim(interfaces::Interpretable* e, const types::TokenList& tokens);
Error Def(interfaces::Interpretable* e, const types::TokenList& tokens);
Error RunProgram(interfaces::Interpretable* e, const types::TokenList& tokens);
void NewProgram(interfaces::Interpretable* e);
void ClearVariables(interfaces::Interpretable* e);
Error List(interfaces::Interpretable* e, const types::TokenList& tokens);

// Brings the zero-page pointers and the variable store in line with the
// program: the word at TXTTAB holds the address after the (empty) image,
// VARTAB follows it, MEMSIZ is $9600, and the variables start afresh.
void FixMemoryPtrs(interfaces::Interpretable* e, interfaces::Dialecter& d);

}  // namespace ambrel::applesoft
