/*
 * Carries out the main BASIC statements: assignment, PRINT, IF, ON, FOR, NEXT, DIM, DEF, RUN, NEW,
 * LIST and lo-res lines. A statement arrives as a token list, is cut at its top-level separators
 * or keywords, and has the pieces evaluated by the slot's dialect. The results act on roles asked
 * of the caller, such as the program store, the variables or the text output. Jumps work by
 * writing a new program position, and FOR and NEXT meet on the shared loop stack. Most failures
 * come back as Error values, but IF and ON hand those of the command they run to the dialect.
 */
#include "core/dialect/applesoft/statement_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/dialect/applesoft/applesoft_arithmetic.h"
#include "core/interfaces/key_wait.h"
#include "core/interfaces/multi_argument_function.h"
#include "core/interfaces/role_of.h"
#include "core/memory/input_view.h"
#include "fmt/console.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/memory/memorymap.h"
#include "core/types/cubemode.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "files/files.h"
#include "files/filetypes.h"
#include "files/paths.h"

namespace ambrel::applesoft {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

// Booleans count as numbers here, so a truth value can be assigned, printed or used as a
// subscript. IsNumber further down is narrower and leaves them out.
bool IsNumericToken(const types::Token& t) {
  return t.IsIn({TokenType::INTEGER, TokenType::NUMBER, TokenType::BOOLEAN});
}

bool IsSep(const types::Token& t, const char* s) {
  return t.Type == TokenType::SEPARATOR && t.Content == s;
}

// Only the token's text is lowered, so k has to be given in lower case or it can never match.
bool IsKeyword(const types::Token& t, const char* k) {
  return t.Type == TokenType::KEYWORD && utils::ToLower(t.Content) == k;
}

// A token that opens a group its CLOSEPAREN ends: a bracket, a function's
// "NAME(" or an extended command's "@ns.name{".
bool OpensGroup(const types::Token& t) {
  return t.IsIn({TokenType::OPENPAREN, TokenType::FUNCTION, TokenType::PLUSFUNCTION});
}

// Pieces between top-level separators; `kept` receives each separator.
std::vector<TokenList> SplitTop(const TokenList& tokens, std::vector<std::string>* kept,
                                bool semicolons) {
  std::vector<TokenList> out;
  TokenList cur;
  int depth = 0;
  for (auto& t : tokens.Content) {
    // Only a separator at depth 0 splits. In A(1,2),B the first comma lies at depth 1 and stays in
    // its piece, so the result is A(1,2) and B.
    if (OpensGroup(*t)) ++depth;
    if (t->Type == TokenType::CLOSEPAREN) --depth;
    if (depth == 0 && (IsSep(*t, ",") || (semicolons && IsSep(*t, ";")))) {
      out.push_back(cur);
      if (kept) kept->push_back(t->Content);
      cur = TokenList();
      continue;
    }
    cur.Push(t);
  }
  // The last piece is added even when it is empty, so there is always one piece more than there
  // are separators. An empty list gives one empty piece; Print passes over such pieces, and
  // Subscripts refuses them.
  out.push_back(cur);
  return out;
}

// The common way from a statement to the evaluator. A slot without a dialect gives SYNTAX ERROR. A
// result can be a NONE token, an expression without a value, which callers that need a value have
// to test for.
Result<TokenPtr> Value(const interfaces::Caller& e, const TokenList& tokens) {
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  if (!d) return Error("SYNTAX ERROR");
  return d->ParseTokensForResult(e, tokens);
}

// Copies the loop stack into memory from 65280 up, at most 256 cells. For and Next call it after
// they change the stack; NEXT itself works from the stack and not from these cells.
void WriteLoopMirror(const interfaces::Caller& e) {
  const auto words = e.As<interfaces::CallsAndVariables>().GetLoopStack().MarshalBinary();
  // The loop count is capped, so the image stays below the soft registers.
  for (std::size_t i = 0; i < words.size() && 65280 + i < 0x10000; ++i)
    e.As<interfaces::SlotDisplay>().SetMemory(static_cast<int>(65280 + i), words[i]);
}

// A line number or an ON selector rounded down. A value past the range of
// any line (1E30, -1E30, or not a number at all) is held at the edge of that
// range: it names no line and selects no target, as the value itself, and
// it is never cast beyond the integer range.
std::int64_t WholeDown(double x) {
  constexpr double kBeyondAnyLine = 1e15;
  // Written as a negated comparison because NaN fails every comparison: it is caught here and gets
  // the lower edge.
  if (!(x > -kBeyondAnyLine)) return -static_cast<std::int64_t>(kBeyondAnyLine);
  if (x >= kBeyondAnyLine) return static_cast<std::int64_t>(kBeyondAnyLine);
  // floor is needed as well as the cast: -0.5 becomes -1, where the cast alone would give 0.
  return static_cast<std::int64_t>(std::floor(x));
}

// A written number as the evaluator reads it: too large for the five-byte
// form overflows, too small to hold reads as 0.
Result<double> WrittenNumber(const types::Token& t) {
  const double x = t.AsNumeric64();
  if (!std::isfinite(x) || std::fabs(x) >= kLargestNumber) return Error("OVERFLOW ERROR");
  return x != 0 && std::fabs(x) < kSmallestNumber ? 0 : x;
}

// One written number as a subscript, as a generated assignment puts it.
Result<std::vector<int>> WrittenSubscript(const types::Token& t) {
  auto d = WrittenNumber(t);
  if (!d.ok()) return d.error();
  if (!(*d > -32768 && *d < 32768)) return Error("ILLEGAL QUANTITY ERROR");
  return std::vector<int>{static_cast<int>(std::trunc(*d))};
}

// Evaluates what stands between an array's brackets, in written order, and stops at the first
// error. A single written number skips the evaluator but meets the same range and the same
// truncation. Negative values down to -32767 pass, so this does not check them against the array.
Result<std::vector<int>> Subscripts(const interfaces::Caller& e, const TokenList& inner) {
  if (inner.Size() == 1 && inner.Content[0]->Type == TokenType::NUMBER) return WrittenSubscript(*inner.Content[0]);
  std::vector<int> subs;
  for (auto& piece : SplitTop(inner, nullptr, false)) {
    // An empty piece comes from A(), A(1,) or A(,1).
    if (piece.Size() == 0) return Error("SYNTAX ERROR");
    auto v = Value(e, piece);
    if (!v.ok()) return v.error();
    if (!IsNumericToken(**v)) return Error("TYPE MISMATCH ERROR");
    const double d = (*v)->AsNumeric64();
    // Tested before the cast, and negated so that NaN fails too. The bounds apply to the
    // untruncated value: 32767.9 passes and becomes 32767, while 32768 is refused.
    if (!(d > -32768 && d < 32768)) return Error("ILLEGAL QUANTITY ERROR");
    subs.push_back(static_cast<int>(std::trunc(d)));
  }
  return subs;
}

}  // namespace

// Evaluates an expression that has to be a number and keeps its fraction. An expression without a
// value is a SYNTAX ERROR, and a string is a TYPE MISMATCH ERROR. FOR reads its start, step and
// limit this way.
Result<double> Number(const interfaces::Caller& e, const TokenList& tokens) {
  auto v = Value(e, tokens);
  if (!v.ok()) return v.error();
  if ((*v)->Type == TokenType::NONE) return Error("SYNTAX ERROR");
  if (!IsNumericToken(**v)) return Error("TYPE MISMATCH ERROR");
  return (*v)->AsNumeric64();
}

// Gives a whole number from lo to hi, both included, with the caller's own message for a value
// outside.
Result<int> Quantity(const interfaces::Caller& e, const TokenList& tokens, int lo, int hi,
                     const char* outside) {
  auto v = Number(e, tokens);
  if (!v.ok()) return v.error();
  // The range is tested before the fraction is cut off: with a range of 0 to 39, both 39.5 and
  // -0.5 are refused, though truncation would bring them inside. NaN fails here as well.
  if (!(*v >= lo && *v <= hi)) return Error(outside);
  return static_cast<int>(*v);
}

// Reads two cells, low byte first, as the 6502 stores addresses: 1 followed by 8 is 0x0801, or
// 2049. The masks are needed because a cell can hold more than a byte.
int ReadPointer(interfaces::SlotDisplay* e, int address) {
  return static_cast<int>((e->GetMemory(address) & 0xFF) | ((e->GetMemory(address + 1) & 0xFF) << 8));
}

// The reverse of ReadPointer: 0x9600 is stored as 0x00 and then 0x96. Bits above the sixteenth are
// dropped.
void WritePointer(interfaces::SlotDisplay* e, int address, int value) {
  e->SetMemory(address, static_cast<std::uint64_t>(value) & 0xFF);
  e->SetMemory(address + 1, (static_cast<std::uint64_t>(value) >> 8) & 0xFF);
}

Result<LineTargetValue> LineTarget(const interfaces::Caller& e, const TokenList& tokens) {
  if (tokens.Size() == 0) return Error("LINE NUMBER REQUIRED");
  // A written number (GOSUB 100) is its own value, as the evaluator gives it.
  if (tokens.Size() == 1 && tokens.Content[0]->Type == TokenType::NUMBER) {
    const types::Token& t = *tokens.Content[0];
    const double x = t.AsNumeric64();
    // A number too large for the five-byte form, or too small to hold, is left to the evaluator
    // below instead of being taken as it stands.
    if (std::isfinite(x) && std::fabs(x) < kLargestNumber && (x == 0 || std::fabs(x) >= kSmallestNumber))
      return LineTargetValue{WholeDown(x), t.Content};
  }
  auto v = Value(e, tokens);
  if (!v.ok()) return v.error();
  // A boolean is refused here, though Number would accept it.
  if (!(*v)->IsIn({TokenType::NUMBER, TokenType::INTEGER}))
    return Error("LINE NUMBER MUST BE NUMERIC (" + (*v)->Content + ")");
  return LineTargetValue{WholeDown((*v)->AsNumeric64()), (*v)->Content};
}

// Returns a reference, so a caller can change the position in place. State 1 selects the stored
// program's counter and other states select GetLPC's. JumpTo has to make the same choice, or a
// jump would move a counter that is not in use.
types::CodeRef& Current(const Position& e) {
  auto& program = e.As<interfaces::ProgramStore>();
  return e.As<interfaces::ProcessorHost>().GetState().value == 1 ? program.GetPC()
                                                                  : program.GetLPC();
}

void JumpTo(const Position& e, types::CodeRef to) {
  // The argument is a copy, so this leaves the caller's own reference as it was.
  to.SubIndex = -1;
  auto& program = e.As<interfaces::ProgramStore>();
  if (e.As<interfaces::ProcessorHost>().GetState().value == 1) program.SetPC(to);
  else program.SetLPC(to);
}

// Finds what follows pos: the next statement on the line, or else the first one of the next line.
// On a line of three statements, number 1 leads to 2, and 2 leads to the next line. A FOR records
// this as the point its loop returns to.
types::CodeRef NextStatement(const types::Algorithm& scope, const types::CodeRef& pos) {
  auto line = scope.Get(pos.Line);
  if (line && pos.Statement + 1 < line->Size()) return types::CodeRef{pos.Line, pos.Statement + 1, 0, 0};
  return NextLine(scope, pos);
}

// Starts at statement 0 of the line after pos, whatever is left on the present one. A false IF
// skips the rest of its line this way.
types::CodeRef NextLine(const types::Algorithm& scope, const types::CodeRef& pos) {
  return types::CodeRef{scope.NextAfter(pos.Line), 0, 0, 0};
}

// Moves the position READ takes its values from to the first DATA statement. The reference is into
// the store itself, so assigning to it moves the store's position.
void RestoreData(interfaces::ProgramStore* e) {
  const auto& code = e->GetCode();
  types::CodeRef& ref = e->GetDataRef();
  // An empty program gets line -1, which also keeps the search below from starting.
  ref = types::CodeRef{code.Size() > 0 ? code.GetLowIndex() : -1, 0, 0, 0};
  // The program's very first token is tested by itself, before the search for a later DATA.
  auto t = e->GetTokenAtCodeRef(ref);
  if (t && t->Type == TokenType::KEYWORD && utils::ToLower(t->Content) == "data") return;
  if (ref.Line != -1) ref = e->NextTokenInstance(ref, TokenType::KEYWORD, "data");
}

// Evaluates a comma-separated list from left to right; the first error gives up the whole list,
// results so far included.
Result<std::vector<TokenPtr>> Values(const interfaces::Caller& e, const TokenList& tokens) {
  std::vector<TokenPtr> out;
  auto& store = e.As<interfaces::ProgramStore>();
  for (const auto& part :
       store.SplitOnTokenWithBrackets(tokens, *NewToken(TokenType::SEPARATOR, ",")).Content) {
    auto v = Value(e, part);
    if (!v.ok()) return v.error();
    // A missing result is stored as a NONE token, so callers can read an entry's type without a
    // null test.
    out.push_back(*v ? *v : NewToken(TokenType::NONE, ""));
  }
  return out;
}

// Works like Number but gives the token's integer value, and refuses an empty list before the
// evaluator sees it.
Result<std::int64_t> Whole(const interfaces::Caller& e, const TokenList& tokens) {
  if (tokens.Size() == 0) return Error("SYNTAX ERROR");
  auto v = Value(e, tokens);
  if (!v.ok()) return v.error();
  if ((*v)->Type == TokenType::NONE) return Error("SYNTAX ERROR");
  if (!IsNumericToken(**v)) return Error("TYPE MISMATCH ERROR");
  return (*v)->AsInteger();
}

// LIST, RUN and the lo-res lines use this narrower test, under which a boolean is not a number.
bool IsNumber(const types::Token& t) {
  return t.Type == TokenType::NUMBER || t.Type == TokenType::INTEGER;
}

// Sets a variable from text by building the tokens of a written assignment and running them
// through the dialect's implied assignment. The target's tokens are kept whole, so a subscripted
// name such as A$(3) can be one. Nothing is set when the dialect or its assignment is absent.
void AssignText(const interfaces::Caller& e, const TokenList& variable, const std::string& value,
                types::Algorithm& scope, const types::CodeRef& lpc) {
  TokenList assign = variable;
  assign.Push(NewToken(TokenType::ASSIGNMENT, "="));
  // A dollar sign in the name makes the value a string; otherwise the text goes in as a number
  // token, with empty text read as 0.
  const bool isString =
      variable.Size() > 0 && variable.Content[0]->Content.find('$') != std::string::npos;
  assign.Push(isString ? NewToken(TokenType::STRING, value)
                       : NewToken(TokenType::NUMBER, value.empty() ? "0" : value));
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  if (auto assigner = d ? d->GetImpliedAssign() : nullptr)
    (void)assigner->Execute(nullptr, e, assign, scope, lpc);
}

// True when something is mapped at 0xC000, where the Apple II has its I/O range. EnterGraphicsMode
// writes the soft switches only in that case.
bool HasIOChip(interfaces::ProcessorHost* e) {
  auto* mm = e->GetMemoryMap();
  return mm != nullptr && mm->InterpreterMappableAtAddress(e->GetMemIndex(), 0xC000).first;
}

// Changes the slot to the page that mode describes. The text screen is set and cleared first, and
// the cube and vector layers go off. With an I/O chip the soft switches, the page, the text window
// and the clearing of the picture follow in that order. Without one, only the lo-res pages are
// selected.
void EnterGraphicsMode(const interfaces::Display& e, const GraphicsMode& mode) {
  auto& display = e.As<interfaces::SlotDisplay>();
  (mode.wide ? apple2helpers::TEXT80 : apple2helpers::TEXT40)(e);
  apple2helpers::Clearscreen(e);
  apple2helpers::CubeLayerEnable(e, false, false);
  apple2helpers::VectorLayerEnable(e, false, false);
  const bool lores = mode.page == "LOGR" || mode.page == "DLGR";
  if (HasIOChip(&e.As<interfaces::ProcessorHost>())) {
    // Text on first, so the chip reconfigures the video even when it was
    // already in this mode.
    display.SetMemory(0xC051, 0);
    for (int sw : mode.switches) display.SetMemory(sw, 0);
    display.SetCurrentPage(mode.page);
    display.SetDisplayPage(mode.page);
    // A negative windowTop leaves the text window alone. Cells 0x20 to 0x23 are the Apple II's
    // window left edge, width, top and bottom, so a windowTop of 20 keeps rows 20 to 23 for text.
    if (mode.windowTop >= 0) {
      display.SetMemory(0x20, 0);
      display.SetMemory(0x21, mode.wide ? 80 : 40);
      display.SetMemory(0x22, static_cast<std::uint64_t>(mode.windowTop));
      display.SetMemory(0x23, 24);
      apple2helpers::SetRealWindow(e, 0, mode.realTop, 79, 47);
      // What is typed next shows in the text lines under the picture.
      apple2helpers::SetRealCursorPos(e, 0, 46);
    }
    if (mode.page == "DLGR") {
      apple2helpers::LOGRClear80(e, 0, mode.clearRows);
    } else if (lores) {
      apple2helpers::LOGRClear(e, 0, mode.clearRows);
    } else {
      try {
        apple2helpers::HGRClear(e);
      } catch (const Failure&) {
        // A machine without the page's surface shows nothing to clear.
      }
    }
  }
  // Lo-res is always the page; hi-res needs the chip to show it.
  if (lores) {
    display.SetCurrentPage(mode.page);
    display.SetDisplayPage(mode.page);
  }
}

// Draws HLIN or VLIN, whose ends may come in either order. The cost is set only when the line has
// been handled, so an error leaves it unchanged. It is 625,000 for each step between the ends: 0
// to 39 costs 24,375,000, and a line of colour 0 costs nothing.
Error LoresLine(const StatementCall& c, bool horizontal, std::int64_t& cost) {
  const interfaces::Caller& e = c.caller;
  const std::string name = horizontal ? "HLIN" : "VLIN";
  const auto parts =
      e.As<interfaces::SlotWiring>().GetDialect()->SplitOnToken(
          c.tokens, *types::NewToken(types::TokenType::KEYWORD, "at"));
  // HLIN 0,39 AT 10 splits into 0,39 and 10; no AT, or a second one, gives another count of parts.
  if (parts.Size() != 2) return Error(horizontal ? "SYNTAX ERROR - tls Size()" : "SYNTAX ERROR");
  auto got = Values(c.caller, parts.Content[0]);
  if (!got.ok()) return got.error();
  const auto& values = *got;
  if (values.size() != 2) return Error(name + " expects 2 parameters");
  if (!IsNumber(*values[0])) return Error(name + " expects numbers");
  const int colour = LoresColour(&e.As<interfaces::SlotDisplay>());
  auto at = Value(c.caller, parts.Content[1]);
  if (!at.ok()) return at.error();
  const auto across = static_cast<std::uint64_t>(*at ? (*at)->AsInteger() : 0);
  const auto a = values[0]->AsInteger(), b = values[1]->AsInteger();
  // Sorting the ends keeps hi - lo from going below zero, which in unsigned arithmetic would give
  // a huge length.
  const auto lo = static_cast<std::uint64_t>(std::min(a, b));
  const auto hi = static_cast<std::uint64_t>(std::max(a, b));
  const auto c64 = static_cast<std::uint64_t>(colour);
  const auto modes = apple2helpers::GetActiveVideoModes(e);
  // Without exactly one graphics layer showing, the line goes to lo-res.
  if (modes.size() != 1 || modes[0] == "LOGR" || modes[0] == "LGR2") {
    (horizontal ? apple2helpers::LOGRHLine40 : apple2helpers::LOGRVLine40)(e, lo, hi, across, c64);
  } else if (modes[0] == "DLGR") {
    (horizontal ? apple2helpers::LOGRHLine80 : apple2helpers::LOGRVLine80)(e, lo, hi, across, c64);
  } else if (modes[0] == "CUBE") {
    const int l = static_cast<int>(lo), h = static_cast<int>(hi), x = static_cast<int>(across);
    // On the cube the line lies in the plane z = 0; a horizontal one runs along the first
    // coordinate and a vertical one along the second.
    if (horizontal) {
      apple2helpers::CUBE(e).Bresenham3D(l, x, 0, h, x, 0, colour);
    } else {
      apple2helpers::CUBE(e).Bresenham3D(x, l, 0, x, h, 0, colour);
    }
  }
  // Paced by its length, as the machine's line takes time per point.
  cost = colour != 0 ? static_cast<std::int64_t>(1250000 * (hi - lo) / 2) : 0;
  return Error();
}

// The Apple II keeps the lo-res colour in both halves of cell 0x30, and dividing by 17 brings it
// back: colour 9 is stored as 0x99, which is 153, and 153 / 17 is 9.
int LoresColour(interfaces::SlotDisplay* e) {
  return static_cast<int>((e->GetMemory(0x30) & 0xFFFFFFFFu) / 17);
}

// Carries out NAME = value and NAME(subscripts) = value. It finds the equals sign, works out the
// subscripts, and only then the value, by the first of three ways that fits: a lone written
// string, PlainArithmetic, or the full evaluator. The variable is written last, so an error in any
// part leaves it as it was.
Error Assign(const interfaces::Caller& e, const TokenList& tokens) {
  if (tokens.Size() < 3 || tokens.Content[0]->Type != TokenType::VARIABLE)
    return Error("SYNTAX ERROR");
  int eq = -1, depth = 0;
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (OpensGroup(t)) ++depth;
    if (t.Type == TokenType::CLOSEPAREN) --depth;
    // The first equals sign outside brackets is the assignment; later ones belong to the value, so
    // A = B = C gives A the result of B = C.
    if (depth == 0 && t.Type == TokenType::ASSIGNMENT && t.Content == std::string_view("=")) {
      eq = i;
      break;
    }
  }
  if (eq < 0 || eq + 1 >= tokens.Size()) return Error("SYNTAX ERROR");
  // The statement's tokens outlive the assignment.
  const std::string& name = tokens.Content[0]->Content;
  std::vector<int> subs;
  // Tells a plain variable from an array element. The write calls get a null pointer for the first
  // and the subscripts for the second.
  bool indexed = false;
  // Whatever stands between the name and the equals sign has to open with ( and end with a closing
  // bracket. In A(3) = 5 the bracket tokens are 1 and 3 and eq is 4, which is the case of one
  // token inside that WrittenSubscript can take directly.
  if (eq > 1) {
    const auto& open = *tokens.Content[1];
    const auto& close = *tokens.Content[static_cast<std::size_t>(eq - 1)];
    if (!(open.Type == TokenType::OPENPAREN && open.Content == "(" &&
          close.Type == TokenType::CLOSEPAREN))
      return Error("SYNTAX ERROR");
    auto s = eq == 4 && tokens.Content[2]->Type == TokenType::NUMBER ? WrittenSubscript(*tokens.Content[2])
                                                                      : Subscripts(e, tokens.SubList(2, eq - 1));
    if (!s.ok()) return s.error();
    subs = std::move(*s);
    indexed = true;
  }
  auto* vars = &e.As<interfaces::CallsAndVariables>();
  // One written string is its own value.
  if (eq + 2 == tokens.Size() && tokens.Content[static_cast<std::size_t>(eq + 1)]->Type == TokenType::STRING)
    return WriteVar(vars, name, indexed ? &subs : nullptr, *tokens.Content[static_cast<std::size_t>(eq + 1)]);
  // An empty result means that PlainArithmetic did not take the expression, and the evaluator gets
  // it instead.
  if (auto x = PlainArithmetic(vars, tokens, eq + 1))
    return WriteNumber(vars, name, indexed ? &subs : nullptr, *x);
  auto v = Value(e, tokens.SubList(eq + 1, tokens.Size()));
  if (!v.ok()) return v.error();
  if ((*v)->Type == TokenType::NONE) return Error("SYNTAX ERROR");
  return WriteVar(vars, name, indexed ? &subs : nullptr, **v);
}

// Prints each piece as soon as it is evaluated, so the text of earlier pieces is already on the
// screen when a later one fails. A semicolon joins two pieces with nothing between them, and a
// comma moves to the next tab stop.
Error Print(const interfaces::Caller& e, const TokenList& tokens) {
  auto& out = e.As<interfaces::TextOutput>();
  std::vector<std::string> seps;
  const auto pieces = SplitTop(tokens, &seps, true);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].Size()) {
      auto v = Value(e, pieces[i]);
      if (!v.ok()) return v.error();
      const auto& t = **v;
      if (IsNumericToken(t)) out.PutStr(DisplayNumber(t.AsNumeric64()));
      else if (t.Type != TokenType::NONE) out.PutStr(t.Content);
    }
    if (i < seps.size() && seps[i] == ",") {
      // A tab width of 0 or less counts as 16.
      const int width = out.GetTabWidth() > 0 ? out.GetTabWidth() : 16;
      const int col = out.GetCursorX();
      // The stop is always to the right of the cursor: with a width of 16, column 5 goes to 16 and
      // column 16 goes on to 32. On 40 columns, column 33 would need 48, so a new line starts
      // instead.
      const int next = (col / width + 1) * width;
      if (next >= out.GetColumns()) {
        out.PutStr("\r\n");
      } else {
        out.PutStr(std::string(static_cast<std::size_t>(next - col), ' '));
      }
    }
  }
  // A final semicolon or comma keeps the cursor on the line; PRINT with no tokens just ends it.
  if (tokens.Size() == 0 || !(IsSep(*tokens.Content.back(), ";") || IsSep(*tokens.Content.back(), ",")))
    out.PutStr("\r\n");
  return {};
}

// Evaluates the condition before the first THEN or GOTO and then either skips to the next line or
// runs the rest as a command of its own.
Error If(const interfaces::Caller& e, const TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc) {
  int at = -1;
  // The search starts at 1 because a condition needs at least one token in front of the keyword.
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (IsKeyword(t, "then") || IsKeyword(t, "goto")) {
      at = i;
      break;
    }
  }
  if (at < 0) return Error("SYNTAX ERROR");
  auto v = Value(e, tokens.SubList(0, at));
  if (!v.ok()) return v.error();
  // A string is true when it is not empty, whatever it says, so "0" counts as true.
  const auto& c = **v;
  // Any non-zero value is true, fractions included.
  const bool truth = IsNumericToken(c) ? c.AsNumeric64() != 0 : !c.Content.empty();
  if (!truth) {
    // The rest of the line is skipped.
    JumpTo(e, NextLine(scope, lpc));
    return {};
  }
  TokenList rest = tokens.SubList(at + 1, tokens.Size());
  // THEN with nothing after it is allowed and does nothing.
  if (rest.Size() == 0) return {};
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  if (!d) return Error("SYNTAX ERROR");
  TokenList stmt;
  // The keyword was cut off with the condition, so a GOTO is put back in front: IF A THEN 100 and
  // IF A GOTO 100 both run as GOTO 100.
  if (IsKeyword(*tokens.Content[static_cast<std::size_t>(at)], "goto") ||
      IsNumericToken(*rest.Content[0])) {
    stmt.Push(NewToken(TokenType::KEYWORD, "goto"));
    for (auto& t : rest.Content) stmt.Push(t);
  } else {
    stmt = rest;
  }
  // The command's error goes to the dialect's handler, and the IF itself then returns without one.
  if (auto err = d->ExecuteDirectCommand(stmt, e, scope, lpc))
    d->HandleException(e, err);
  return {};
}

// Picks one target from the list and runs GOSUB or GOTO with it. All targets are evaluated before
// the choice, so an error in one that is not selected still stops the statement.
Error On(const interfaces::Caller& e, const TokenList& tokens, types::Algorithm& scope,
         const types::CodeRef& lpc) {
  int at = -1;
  // GOSUB is looked for through the whole statement before GOTO is tried.
  for (const char* k : {"gosub", "goto"}) {
    for (int i = 1; i < tokens.Size() && at < 0; ++i)
      if (IsKeyword(*tokens.Content[static_cast<std::size_t>(i)], k)) at = i;
    if (at >= 0) break;
  }
  if (at < 0) return Error("SYNTAX ERROR");
  auto sel = Value(e, tokens.SubList(0, at));
  if (!sel.ok()) return sel.error();
  if (!IsNumericToken(**sel)) return Error("SYNTAX ERROR");
  // The selector rounds down, so ON 2.9 takes the second target.
  const std::int64_t n = WholeDown((*sel)->AsNumeric64());
  std::vector<TokenPtr> targets;
  for (auto& piece : SplitTop(tokens.SubList(at + 1, tokens.Size()), nullptr, false)) {
    auto v = Value(e, piece);
    if (!v.ok()) return v.error();
    if (!(*v)->IsIn({TokenType::NUMBER, TokenType::INTEGER})) return Error("SYNTAX ERROR");
    targets.push_back(*v);
  }
  // A selector of 0, below 0 or past the list selects nothing, and that is no error: with three
  // targets, ON 4 does nothing.
  if (n < 1 || n > static_cast<std::int64_t>(targets.size())) return {};
  TokenList stmt;
  // The statement's own keyword token is used again, so the command built here is the GOSUB or
  // GOTO that was written.
  stmt.Push(tokens.Content[static_cast<std::size_t>(at)]);
  stmt.Push(targets[static_cast<std::size_t>(n - 1)]);
  auto d = e.As<interfaces::SlotWiring>().GetDialect();
  if (auto err = d->ExecuteDirectCommand(stmt, e, scope, lpc))
    d->HandleException(e, err);
  return {};
}

Error For(const interfaces::Caller& e, const TokenList& tokens, types::Algorithm& scope,
          const types::CodeRef& lpc) {
  if (tokens.Size() < 5) return Error("Syntax Error");
  int eq = -1, to = -1, step = -1;
  for (int i = 1; i < tokens.Size(); ++i) {
    const auto& t = *tokens.Content[static_cast<std::size_t>(i)];
    if (eq < 0 && t.Type == TokenType::ASSIGNMENT && t.Content == "=") eq = i;
    if (to < 0 && IsKeyword(t, "to")) to = i;
    if (step < 0 && IsKeyword(t, "step")) step = i;
  }
  if (eq < 0 || to < 0 || tokens.Content[0]->Type != TokenType::VARIABLE)
    return Error("SYNTAX ERROR");
  const std::string name = tokens.Content[0]->Content;
  if (KindOfName(name) != types::VariableType::FLOAT)
    return Error("FOR variable " + name + " must be a NUMBER");
  // The start, the step and the limit are evaluated in this order, all before the variable or the
  // stack is touched, so a failing expression leaves both as they were.
  auto start = Number(e, tokens.SubList(eq + 1, to));
  if (!start.ok()) return start.error();
  double stepValue = 1;
  if (step >= 0) {
    auto s = Number(e, tokens.SubList(step + 1, tokens.Size()));
    if (!s.ok()) return s.error();
    stepValue = *s;
  }
  auto finish = Number(e, tokens.SubList(to + 1, step >= 0 ? step : tokens.Size()));
  if (!finish.ok()) return finish.error();

  auto& vars = e.As<interfaces::CallsAndVariables>();
  auto& loops = vars.GetLoopStack();
  // A loop already open on the same variable is dropped first. A program that leaves a loop early
  // and starts it again therefore does not use up a new place each time, and the limit below is
  // tested after that place is free.
  for (int i = loops.Size() - 1; i >= 0; --i) {
    if (loops.Content[static_cast<std::size_t>(i)].VarName == name) {
      loops.Remove(i);
      break;
    }
  }
  if (loops.Size() >= kMaxLoops) return Error("OUT OF MEMORY ERROR");
  if (auto err = WriteVar(&vars, name, nullptr, *NewToken(TokenType::NUMBER, NumberText(*start))))
    return err;
  types::LoopState l;
  // The loop record holds its values in the five-byte form, as the
  // machine's stack does.
  l.Step = RoundToFiveByte(stepValue);
  l.Start = RoundToFiveByte(*start);
  l.Finish = RoundToFiveByte(*finish);
  l.VarName = name;
  l.Code = scope;
  // The entry is the statement after the FOR, so in FOR I = 1 TO 3 : PRINT I : NEXT the loop comes
  // back to PRINT on the same line.
  l.Entry = NextStatement(scope, lpc);
  loops.Add(l);
  vars.SetLoopVariable(name);
  vars.SetLoopStep(static_cast<float>(stepValue));
  WriteLoopMirror(e);
  return {};
}

Error Next(const interfaces::Caller& e, const TokenList& tokens, types::Algorithm&,
           const types::CodeRef&) {
  auto& vars = e.As<interfaces::CallsAndVariables>();
  auto& loops = vars.GetLoopStack();
  if (loops.Size() == 0) return Error("next without for");
  bool any = false;
  // Steps the loop of one name; true when it jumped back to its entry.
  auto stepLoop = [&](const std::string& name) -> Result<bool> {
    int idx = -1;
    for (int i = loops.Size() - 1; i >= 0; --i)
      if (loops.Content[static_cast<std::size_t>(i)].VarName == name) {
        idx = i;
        break;
      }
    if (idx < 0) return false;
    any = true;
    // Loops opened inside this one end with it.
    while (loops.Size() > idx + 1) loops.Remove(loops.Size() - 1);
    // The loop's record stays where it is while the counter moves: only
    // its numbers and entry are needed (a copy would copy the program's
    // line table handle and the name).
    const types::LoopState& rec = loops.Content[static_cast<std::size_t>(idx)];
    const double step = rec.Step, finish = rec.Finish;
    const types::CodeRef entry = rec.Entry;
    auto sum = StepNumericVar(&vars, name, step);
    if (!sum.ok()) return sum.error();
    // The sum is rounded to the five-byte form because the limit is kept in that form; extra
    // precision on one side alone could decide the last pass wrongly.
    const double v = RoundToFiveByte(*sum);
    // The sign of STEP decides the direction.
    const bool again = step > 0 ? v <= finish : (step < 0 ? v >= finish : v != finish);
    if (again) {
      JumpTo(e, entry);
      return true;
    }
    loops.Remove(idx);
    WriteLoopMirror(e);
    return false;
  };
  // NEXT and NEXT I, the common forms, are read without splitting the list.
  if (tokens.Size() == 0) {
    // The record may go while its loop steps: the name is copied first.
    const std::string name = loops.Content.back().VarName;
    auto r = stepLoop(name);
    if (!r.ok()) return r.error();
  } else if (tokens.Size() == 1 && tokens.Content[0]->Type == TokenType::VARIABLE) {
    auto r = stepLoop(tokens.Content[0]->Content);
    if (!r.ok()) return r.error();
  } else {
    std::vector<std::string> names;
    // The names are all read before a loop is stepped, so a malformed list fails with no counter
    // changed.
    for (auto& piece : SplitTop(tokens, nullptr, false)) {
      if (piece.Size() != 1 || piece.Content[0]->Type != TokenType::VARIABLE)
        return Error("SYNTAX ERROR");
      names.push_back(piece.Content[0]->Content);
    }
    for (const auto& name : names) {
      auto r = stepLoop(name);
      if (!r.ok()) return r.error();
      if (*r) return {};
    }
  }
  // The flag stays false when none of the given names had an open loop.
  if (!any) return Error("next without for");
  return {};
}

// Creates the arrays one after another, so when a later one fails the earlier ones of the same
// statement remain.
Error Dim(const interfaces::Caller& e, const TokenList& tokens) {
  for (auto& piece : SplitTop(tokens, nullptr, false)) {
    // Four tokens are the least an array can have: the name, the two brackets and one token
    // between them.
    if (piece.Size() < 4 || piece.Content[0]->Type != TokenType::VARIABLE ||
        piece.Content[1]->Type != TokenType::OPENPAREN ||
        piece.Content.back()->Type != TokenType::CLOSEPAREN)
      return Error("SYNTAX ERROR");
    auto subs = Subscripts(e, piece.SubList(2, piece.Size() - 1));
    if (!subs.ok()) return subs.error();
    if (auto err = DimVar(&e.As<interfaces::CallsAndVariables>(), piece.Content[0]->Content, *subs))
      return err;
  }
  return {};
}

// Records a function without evaluating it: the body is kept as tokens, so an error inside the
// expression does not show here.
Error Def(interfaces::ProgramStore* e, const TokenList& tokens) {
  // FN name ( parameter ) = body
  if (tokens.Size() < 7 || !IsKeyword(*tokens.Content[0], "fn") ||
      tokens.Content[1]->Type != TokenType::VARIABLE ||
      tokens.Content[2]->Type != TokenType::OPENPAREN ||
      tokens.Content[3]->Type != TokenType::VARIABLE ||
      tokens.Content[4]->Type != TokenType::CLOSEPAREN ||
      tokens.Content[5]->Type != TokenType::ASSIGNMENT)
    return Error("SYNTAX ERROR");
  // State 1 is that of a running program; at the prompt the definition is refused.
  if (interfaces::RoleOf<interfaces::ProcessorHost>(*e)->GetState().value != 1)
    return Error("ILLEGAL DIRECT ERROR");
  interfaces::MultiArgumentFunction f;
  f.Arguments.Push(tokens.Content[3]);
  f.Expression = tokens.SubList(6, tokens.Size());
  // The name is stored in lower case, so the case it was written in makes no difference.
  e->SetMultiArgFunc(utils::ToLower(tokens.Content[1]->Content), f);
  return {};
}

// Empties the loop stack, the other stack of the variables' role and the defined functions, then
// has the dialect set up the variable map again. Without a dialect that last step is left out.
void ClearVariables(const interfaces::Caller& e) {
  auto& vars = e.As<interfaces::CallsAndVariables>();
  vars.GetLoopStack().Clear();
  vars.GetStack().Clear();
  e.As<interfaces::ProgramStore>().GetMultiArgFunc().Content.clear();
  if (auto d = e.As<interfaces::SlotWiring>().GetDialect()) d->InitVarmap(e, vars.GetLocal());
}

namespace {

// Cameras 0 to 7 of the slot back at their defaults, zoomed to 256; with
// `update` their views recomputed as well.
void ResetCameras(interfaces::ProcessorHost* e, bool update) {
  auto* mm = e->GetMemoryMap();
  if (mm == nullptr) return;
  auto words = types::NewSlotWords(*mm, e->GetMemIndex());
  for (int n = 0; n < 8; ++n) {
    types::OrbitCameraData cam = types::NewOrbitController(words, n);
    cam.ResetALL();
    cam.memPackFloat(28, 256.0);
    if (update) cam.Update();
  }
}

// Holds the keep-screen flag for the life of the guard, so a profile
// reload that fails part way still clears it.
struct KeepScreenWhile {
  KeepScreenWhile() { types::SetKeepScreen(true); }
  ~KeepScreenWhile() { types::SetKeepScreen(false); }
  // Copying is barred because the destructor of a copy would clear the flag while the first guard
  // is still alive.
  KeepScreenWhile(const KeepScreenWhile&) = delete;
  KeepScreenWhile& operator=(const KeepScreenWhile&) = delete;
};

}  // namespace

// Looks at the last line of the program and turns BasicMode off when that line ends with a CALL.
// RunProgram does this after replacing the core, since the flag belongs to the core itself.
void configureCPUMode(const interfaces::Caller& e) {
  const types::Algorithm& code = e.As<interfaces::ProgramStore>().GetCode();
  types::LinePtr last = code.Get(code.GetHighIndex());
  if (!last) return;
  bool call = false;
  for (const auto& st : last->Content) {
    const std::string first = st.Size() ? st.Content[0]->Content : std::string();
    fmt::Printf("token = %s\n", first);
    // Assigned anew for each statement, so only the last one decides: CALL 768 : END leaves the
    // mode alone, and HOME : CALL 768 turns it off.
    call = st.Size() && IsKeyword(*st.Content[0], "call");
  }
  if (!call) return;
  fmt::Printf("configureCPUMode: BasicMode = false\n");
  if (mos6502::Core6502* cpu = apple2helpers::GetCPU(e)) cpu->BasicMode = false;
}

// Starts the stored program, from its beginning or a given line, or loads a file and starts that.
// The argument is settled before the core is replaced and Run is called, so a missing line or a
// failed load returns an error without starting. Position, key buffer, profile, text screen and
// cameras are put in order after Run.
Error RunProgram(const interfaces::Caller& e, const TokenList& tokensIn) {
  auto& host = e.As<interfaces::ProcessorHost>();
  auto& wiring = e.As<interfaces::SlotWiring>();
  auto& vars = e.As<interfaces::CallsAndVariables>();
  auto& ram = e.As<interfaces::SlotDisplay>();
  ram.SetMemory(241, 1);
  ram.SetMemory(kKeyboardStrobe, 0);
  TokenList tokens = tokensIn;
  // At the prompt a number is the line to start from; anything else is a
  // file name taken as typed (RUN HELLO, RUN "HELLO").
  const bool number = tokens.Size() == 1 && IsNumber(*tokens.Content[0]);
  // At the prompt the tokens are joined without blanks, so a file name the tokenizer cut in pieces
  // is whole again.
  if (e.As<interfaces::ExecutionControl>().IsRunningDirect() && tokens.Size() && !number) {
    std::string joined;
    for (const auto& t : tokens.Content) joined += t->Content;
    tokens = TokenList();
    tokens.Push(NewToken(TokenType::STRING, joined));
  }
  if (e.As<interfaces::ExecutionControl>().IsEmpty()) return Error("Current entity has no code");

  auto* mm = host.GetMemoryMap();
  const int slot = host.GetMemIndex();
  if (mm) {
    // 127 is about the middle of a paddle's range of 0 to 255.
    for (int p = 0; p < 4; ++p) memory::InputView(*mm).IntSetPaddleValue(slot, p, 127);
    mm->WriteGlobal(slot, 761670, 0);
    mm->WriteGlobal(slot, 761671, 0);
    apple2helpers::SpriteReset(e);
  }
  e.As<interfaces::ExecutionControl>().SetBreakable(true);
  if (mm) {
    // The timers count the slot's CPU cycles, which start again from 0 on
    // the fresh core below.
    auto [device, mapped] = mm->InterpreterMappableAtAddress(slot, 0xC000);
    if (auto* chip = mapped ? dynamic_cast<apple2::Apple2IOChip*>(device) : nullptr)
      chip->ClearPaddleTimers();
  }

  std::int64_t start = 0;
  bool fromLine = false;
  if (tokens.Size()) {
    // RUN HELLO in a program runs the file HELLO unless HELLO is a variable.
    if (tokens.Size() == 1 && tokens.Content[0]->Type == TokenType::VARIABLE &&
        !vars.ExistsVar(tokens.Content[0]->Content)) {
      tokens = TokenList();
      tokens.Push(NewToken(TokenType::STRING, tokensIn.Content[0]->Content));
    }
    auto d = wiring.GetDialect();
    auto v = d ? d->ParseTokensForResult(interfaces::Caller(e), tokens) : Error("SYNTAX ERROR");
    if (!v.ok()) return v.error();
    // A string names a file to load; other results are taken as a line number.
    if ((*v)->Type == TokenType::STRING) {
      auto& commands = d->GetCommands().Content;
      auto load = commands.find("load");
      Error err;
      // The dialect's own LOAD command is used when it has one, and LoadProgramFile otherwise.
      if (load != commands.end() && load->second) {
        TokenList arg;
        arg.Push(*v);
        auto& store = e.As<interfaces::ProgramStore>();
        err = load->second->Execute(nullptr, e, arg, store.GetCode(), store.GetPC()).second;
      } else {
        err = LoadProgramFile(e, (*v)->Content);
      }
      // A failed load still puts the cameras back to their defaults, without recomputing their
      // views, before the error returns.
      if (err) {
        ResetCameras(&host, false);
        return err;
      }
    } else {
      start = (*v)->AsInteger();
      fromLine = true;
      // Only a start above 0 is looked up; 0 or less sets no position further down either.
      if (start > 0 && !e.As<interfaces::ProgramStore>().GetCode().ContainsKey(start))
        return Error("LINE DOES NOT EXIST (" + std::to_string(start) + ")");
    }
  }

  apple2helpers::TrashCPU(e);
  fmt::Printf("About to run\n");
  e.As<interfaces::ExecutionControl>().Run(false);
  fmt::Printf("curent run state: %v\n", host.GetState().value);
  if (auto d = wiring.GetDialect()) d->BeforeRun(e);
  // Set after Run and BeforeRun, so neither of them can replace the requested line.
  if (start > 0) e.As<interfaces::ProgramStore>().SetPC(types::CodeRef{start, 0, 0, -1});
  if (mm) memory::InputView(*mm).KeyBufferEmpty(slot);
  // Open loops are cleared here only when no line was given; RUN 100 leaves the stack to the other
  // steps.
  if (!fromLine) vars.GetLoopStack().Clear();
  e.As<interfaces::ProgramStore>().SetFirstString("");
  {
    KeepScreenWhile keep;
    (void)wiring.LoadSpec(wiring.GetSpec());
  }
  configureCPUMode(e);
  // Runs the dialect's TEXT command without arguments, if it has one. Its result is not looked at,
  // so a failure there does not stop the run.
  if (auto d = wiring.GetDialect()) {
    auto& commands = d->GetCommands().Content;
    if (auto text = commands.find("text"); text != commands.end() && text->second) {
      auto& store = e.As<interfaces::ProgramStore>();
      (void)text->second->Execute(nullptr, e, TokenList(), store.GetCode(), store.GetPC());
    }
  }
  ram.SetMemory(0xC05F, 0);
  ResetCameras(&host, true);
  apple2helpers::ResetGraphicsText();
  if (mm) mm->WriteGlobal(slot, 700115, 0);
  return {};
}

void NewProgram(const interfaces::Caller& e) {
  auto& store = e.As<interfaces::ProgramStore>();
  store.SetCode(types::Algorithm());
  store.GetErrorTrap() = types::CodeRef{-1, 0, 0, 0};
  if (auto d = e.As<interfaces::SlotWiring>().GetDialect()) FixMemoryPtrs(e, *d);
  ClearVariables(e);
}

// Breaks text into rows at blanks for LIST. Empty text still gives one empty row, so a line's
// label always has a row to stand on.
std::vector<std::string> wraptext(int width, const std::string& text) {
  // Words with the blanks that follow them; leading blanks are a word.
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A word begins at the first non-blank after a blank and keeps the blanks that follow it. Two
    // blanks in the text therefore stay two, as nothing is dropped between words.
    if (text[i] != ' ' && !word.empty() && word.back() == ' ') {
      words.push_back(word);
      word.clear();
    }
    word += text[i];
  }
  if (!word.empty()) words.push_back(word);
  fmt::Printf("Words: [%v]\n", utils::Join(words, " "));
  if (words.empty()) return {""};
  std::string out = words[0];
  int room = width - static_cast<int>(words[0].size());
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string w = words[i];
    int d = static_cast<int>(w.size());
    if (room >= d + 1) {
      out += w;
      room -= d + 1;
    } else if (width < d + 1) {
      // Too long for any row: cut it at the room left, row after row.
      while (d + 1 > width && room > 1) {
        out += w.substr(0, static_cast<std::size_t>(room - 1)) + "\n";
        w = w.substr(static_cast<std::size_t>(room - 1));
        d -= room - 1;
        room = width;
      }
      out += w;
      room = width - d;
    } else {
      out += "\n" + w;
      room = width - d;
    }
  }
  // The rows were joined by newlines in one string, so a newline that was already in the text
  // starts a row as well.
  return utils::Split(out, '\n');
}

namespace {

// A statement as LIST shows it: a blank before each word-like token,
// keywords in capitals as the machine shows them.
std::string ListingText(const types::Statement& st) {
  std::string text;
  for (const auto& t : st.Content) {
    // No blank is added at the start of the statement or after another blank, so the listing does
    // not double them.
    if (t->IsIn({TokenType::STRING, TokenType::NUMBER, TokenType::KEYWORD, TokenType::FUNCTION,
                 TokenType::LOGIC, TokenType::OPERATOR, TokenType::ASSIGNMENT,
                 TokenType::COMPARITOR, TokenType::OPENPAREN, TokenType::CLOSEPAREN,
                 TokenType::RAWTEXT, TokenType::VARIABLE, TokenType::LABELREF}) &&
        !text.empty() && text.back() != ' ')
      text += ' ';
    // Only these two kinds are raised to capitals; names and quoted text are not raised here.
    if (t->IsIn({TokenType::KEYWORD, TokenType::LOGIC})) {
      text += utils::ToUpper(t->Content);
    } else {
      text += t->AsString();
    }
  }
  return text;
}

// Waits for a key at the end of a screenful; false when it was Ctrl-C.
bool PageWait(interfaces::SlotDisplay* e) {
  interfaces::TextOutput* out = interfaces::RoleOf<interfaces::TextOutput>(*e);
  interfaces::ProcessorHost* host = interfaces::RoleOf<interfaces::ProcessorHost>(*e);
  interfaces::Pacing* world = interfaces::RoleOf<interfaces::Pacing>(*e);
  out->PutStr("\r\n(press a key)");
  // Clearing the strobe first discards a key pressed earlier, which would otherwise turn the page
  // at once.
  e->SetMemory(kKeyboardStrobe, 0);
  // A wait that ends without a key stops the listing just as Ctrl-C does.
  if (!interfaces::WaitForKeyDown(*e, *host, world, std::chrono::milliseconds(10))) return false;
  // The mask drops the high bit the Apple II sets for a waiting key, so 0x83 and 3 are both
  // Ctrl-C.
  if ((e->GetMemory(kKeyboard) & 0x7F) == 3) {
    e->SetMemory(kKeyboardStrobe, 0);
    return false;
  }
  out->PutStr("\r\n");
  return true;
}

}  // namespace

// Lists the whole program, one line or a range. The written forms are first brought to a pair of
// numbers, then the stored lines inside the range are turned into text, wrapped beside their
// labels and shown a screenful at a time.
Error List(const interfaces::Caller& e, const TokenList& argTokens) {
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  TokenList tokens = argTokens;
  // Three tokens are two ends with something between them, so 10-50 and 10,50 both keep just the
  // numbers.
  if (tokens.Size() == 3) {
    TokenList pair;
    pair.Push(tokens.Content[0]);
    pair.Push(tokens.Content[2]);
    tokens = pair;
  }
  bool toEnd = false;
  if (tokens.Size() == 2) {
    const auto last = tokens.Content[1];
    // LIST N- lists from N to the end.
    toEnd = last->Type == TokenType::OPERATOR && last->Content == "-";
    // The magnitude of -1E30 (held at the 64-bit edge) is the largest one.
    auto number = [](const TokenPtr& t) -> long long {
      return IsNumericToken(*t) ? std::llabs(std::max(t->AsInteger(), -INT64_MAX)) : 0;
    };
    const auto a = number(tokens.Content[0]), b = toEnd ? 0 : number(last);
    tokens = TokenList();
    tokens.Push(NewToken(TokenType::NUMBER, std::to_string(a)));
    tokens.Push(NewToken(TokenType::SEPARATOR, ","));
    tokens.Push(NewToken(TokenType::NUMBER, std::to_string(b)));
  }
  auto got = Values(e, tokens);
  if (!got.ok()) return got.error();
  const auto& values = *got;
  auto& code = e.As<interfaces::ProgramStore>().GetCode();
  const auto keys = code.GetSortedKeys();
  if (keys.empty()) return {};
  // With no number the range is the whole program; one number sets both ends, and a second moves
  // the far end.
  std::int64_t from = keys.front(), to = keys.back();
  if (!values.empty() && IsNumber(*values[0])) from = to = values[0]->AsInteger();
  if (values.size() > 1 && IsNumber(*values[1]) && !toEnd) to = values[1]->AsInteger();
  if (toEnd) to = keys.back();
  const int labelWidth = static_cast<int>(std::to_string(to).size()) + 2;
  // Held at 1 or more, so a very narrow screen cannot give a width of zero or less.
  const int width = std::max(1, output.GetColumns() - labelWidth);
  const int pageRows = apple2helpers::GetRows(e) - 2;
  int printed = 0;
  input.SetIgnoreSpecial(true);
  auto put = [&](const std::string& text) { output.PutStr(text); };
  // Only the stored lines are visited, however wide the range.
  for (auto n : keys) {
    if (n < from || n > to) continue;
    auto line = code.Get(n);
    if (!line) continue;
    std::string label = std::to_string(n);
    label.resize(static_cast<std::size_t>(std::max<int>(labelWidth, static_cast<int>(label.size()))), ' ');
    std::vector<std::string> statements;
    for (const auto& st : line->Content) statements.push_back(ListingText(st));
    const std::string text = utils::Join(statements, " : ");
    // A line listed by itself also goes into the input history with its number, so it can be
    // recalled there.
    if (from == to && to == n)
      input.AddToHistory(runestring::Cast(label + text));
    const auto rows = wraptext(width, text);
    fmt::Printf("Wrapped listing to %d cols...\n", width);
    printed += static_cast<int>(rows.size());
    // Tested before the line is shown, so a line that would reach the end of the page waits for
    // the key first.
    if (printed >= pageRows) {
      // Leaves the loop and not the function, so special keys are turned back on below.
      if (!PageWait(&e.As<interfaces::SlotDisplay>())) break;
      printed = 1 + static_cast<int>(rows.size()) / width;
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // A new line is started only when the cursor is away from the left edge, which avoids an
      // empty row where it is already there.
      if (output.GetCursorX() != 0) put("\r\n");
      put(r == 0 ? label : std::string(static_cast<std::size_t>(labelWidth), ' '));
      put(rows[r]);
    }
  }
  input.SetIgnoreSpecial(false);
  return {};
}

// Writes the program's image into memory and sets the pointers around it. The image begins one
// cell past the address held at 103: with 2048 there and an image of 100 bytes, it fills 2049 to
// 2148 and the end is 2149.
void FixMemoryPtrs(const interfaces::ProgramImage& e, interfaces::Dialecter& d) {
  auto* ram = &e.As<interfaces::SlotDisplay>();
  const auto image = d.GetMemoryRepresentation(e.As<interfaces::ProgramStore>().GetCode());
  const int txttab = ReadPointer(ram, 103);
  for (std::size_t i = 0; i < image.size(); ++i)
    ram->SetMemory(txttab + 1 + static_cast<int>(i), image[i]);
  const int end = txttab + static_cast<int>(image.size()) + 1;
  ram->SetMemory(txttab, static_cast<std::uint64_t>(end));
  // 105 is where Applesoft keeps the start of the variables, which now lies right behind the
  // program; 115 is HIMEM, the top of the memory they may use.
  WritePointer(ram, 105, end);
  WritePointer(ram, 115, 0x9600);
  // The variable map is set up last, when both pointers have their new values.
  d.InitVarmap(e, e.As<interfaces::CallsAndVariables>().GetLocal());
}

}  // namespace ambrel::applesoft
