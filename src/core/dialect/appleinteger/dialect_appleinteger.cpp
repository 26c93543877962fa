/*
 * Builds the Integer BASIC dialect and ties it to the slot's memory, screen and error reporting.
 * The factory fills the command and function tables, then gives the keywords fixed codes. Before a
 * run, the tokenised program is copied into slot memory so that it ends just below kImageTop, and
 * a new variable store is set up with its vectors reset. Errors are printed on the slot's screen
 * and may halt the run, and the screen calls pass through to the shared Apple II helpers.
 */
#include "core/dialect/appleinteger/dialect_appleinteger.h"

#include <algorithm>

#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/appleinteger/statements.h"
#include "core/dialect/plus_registrar.h"
#include "core/dialect/standardfunctionrnd.h"
#include "core/dialect/applesoft/standardfunctions.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/types/varmanager_krv.h"
#include "utils/text.h"

namespace ambrel::appleinteger {

namespace {

// Every keyword of the dialect, bound or not: the program image's codes are
// numbered from this list.
constexpr const char* kKeywords[] = {
    "autosave", "call", "dsp", "end", "flush", "gosub", "goto", "gr", "gr2", "gr5", "gr6",
    "gr7", "help", "hlin", "list", "new", "nodsp", "notrace", "plot", "poke", "print",
    "renumber", "reorganize", "run", "save", "stop", "text", "trace", "vlin", "vtab", "exit",
    "cat", "catalog", "package", "mon", "xlist", "edit", "feedback", "lang", "input", "rem",
    "?", "con", "then", "at", "to", "step", "gr3", "tab", "clr", "pr#", "in#", "color=",
    "speed=", "himem:", "lomem:", "return", "if", "for", "next", "pop", "dim", "let", "load"};

// Makes a command with its flags set. A cost of 0 means that the command keeps the cost its own
// class gives it.
template <class T>
std::shared_ptr<T> Make(bool immediate = false, bool noTokens = false, std::int64_t cost = 0) {
  auto c = std::make_shared<T>();
  c->ImmediateMode = immediate;
  c->NoTokens = noTokens;
  if (cost) c->Cost = cost;
  return c;
}

// Makes a function; a null name or a maximum of 0 leaves the value that the class itself sets.
template <class T>
std::shared_ptr<T> Fn(const char* name = nullptr, int max = 0) {
  auto f = std::make_shared<T>();
  if (name) f->Name = name;
  if (max) f->MaxParams = max;
  return f;
}

}  // namespace

// The driver tag is the only check before the static_cast, so a store that reports KRV must really
// be a VarManagerKRV. Null gives null.
types::VarManagerKRV* IntegerStore(types::VarManager* store) {
  return store && store->GetDriver() == types::VarDriver::KRV
             ? static_cast<types::VarManagerKRV*>(store)
             : nullptr;
}

// NumberKeywords comes last because it clears the codes below 0x10400 and puts the fixed keyword
// codes in their place; a later step that hands out codes in that range would disturb them.
std::shared_ptr<DialectAppleInteger> NewDialectAppleInteger() {
  auto d = std::make_shared<DialectAppleInteger>();
  d->Init();
  d->DefaultCost = 1250000;
  d->Throttle = 100.0f;
  d->MaxVariableLength = -1;
  d->UpperOnly = true;
  d->GenerateNumericTokens();
  d->NumberKeywords();
  return d;
}

// The using-directive lets the borrowed Applesoft classes be named without a prefix. A class
// declared in this namespace under the same name hides the Applesoft one, so adding one here
// changes which command gets bound.
void DialectAppleInteger::Init() {
  using namespace applesoft;
  ShortName = "int";
  LongName = "Integer BASIC";

  AddCommand("autosave", Make<StandardCommandAUTOSAVE>());
  AddCommand("call", Make<StandardCommandCALL>());
  AddCommand("dsp", Make<StandardCommandDSP>());
  AddCommand("end", Make<StandardCommandEND>());
  AddCommand("flush", Make<StandardCommandFLUSH>());
  AddCommand("gosub", Make<StandardCommandKrvGOSUB>());
  AddCommand("goto", Make<StandardCommandGOTO>());
  AddCommand("gr", Make<StandardCommandGR>());
  AddCommand("gr2", Make<StandardCommandGR2>());
  AddCommand("gr5", Make<StandardCommandGR5>());
  AddCommand("gr6", Make<StandardCommandGR6>());
  AddCommand("gr7", Make<StandardCommandGR7>());
  AddCommand("hlin", Make<StandardCommandHLIN>());
  AddCommand("list", Make<StandardCommandLIST>());
  AddCommand("new", Make<StandardCommandNEW>());
  AddCommand("nodsp", Make<StandardCommandNODSP>());
  AddCommand("notrace", Make<StandardCommandNOTRACE>());
  AddCommand("plot", Make<StandardCommandPLOT>());
  AddCommand("poke", Make<StandardCommandPOKE>());
  AddCommand("print", Make<StandardCommandPRINT>());
  AddCommand("renumber", Make<StandardCommandRENUMBER>());
  AddCommand("reorganize", Make<StandardCommandREORGANIZE>());
  AddCommand("run", Make<StandardCommandRUN>());
  AddCommand("save", Make<StandardCommandSAVE>());
  AddCommand("stop", Make<StandardCommandSTOP>());
  AddCommand("text", Make<StandardCommandTEXT>());
  AddCommand("trace", Make<StandardCommandTRACE>());
  AddCommand("vlin", Make<StandardCommandVLIN>());
  AddCommand("vtab", Make<StandardCommandVTAB>());

  // The first argument sets ImmediateMode and the second NoTokens; commands made without arguments
  // have both off.
  AddCommand("exit", Make<StandardCommandEXIT>(true));
  AddCommand("mon", Make<StandardCommandMON>(true));
  AddCommand("lang", Make<StandardCommandDIALECT>(true));
  AddCommand("cat", Make<StandardCommandCAT>(true));
  AddCommand("catalog", Make<StandardCommandCAT>(true));
  AddCommand("help", Make<StandardCommandHELP>());
  AddCommand("package", Make<StandardCommandPACKAGE>(true));
  AddCommand("edit", Make<StandardCommandEDIT>(true, true));
  AddCommand("xlist", Make<StandardCommandXLIST>(true));
  AddCommand("feedback", Make<StandardCommandFEEDBACK>(true));
  auto input = Make<StandardCommandINPUT>();
  input->IgnoreComma = true;
  AddCommand("input", input);
  // REM has NoTokens set, as EDIT has, and a cost of 1 in place of its class's own.
  AddCommand("rem", Make<StandardCommandREM>(false, true, 1));
  AddCommand("?", Make<StandardCommandPRINT>());
  AddCommand("con", Make<StandardCommandCONT>());
  // These words only have meaning inside other statements, yet they need table entries to be known
  // as keywords; each is bound to a command that does nothing.
  for (const char* nop : {"then", "at", "to", "step"}) AddCommand(nop, Make<StandardCommandNOP>());
  // The full-screen lo-res mode, as GR2.
  AddCommand("gr3", Make<StandardCommandGR2>());
  AddCommand("tab", Make<StandardCommandHTAB>());
  AddCommand("clr", Make<StandardCommandCLEAR>());
  AddCommand("pr#", Make<StandardCommandPR>());
  AddCommand("in#", Make<StandardCommandQNOP>());
  AddCommand("color=", Make<StandardCommandCOLOR>());
  AddCommand("speed=", Make<StandardCommandSPEED>());
  AddCommand("himem:", Make<StandardCommandHIMEM>());
  AddCommand("lomem:", Make<StandardCommandLOMEM>());
  AddCommand("return", Make<StandardCommandKrvRETURN>());
  AddCommand("if", Make<StandardCommandKrvIF>());
  AddCommand("for", Make<StandardCommandKrvFOR>());
  AddCommand("next", Make<StandardCommandKrvNEXT>());
  AddCommand("pop", Make<StandardCommandKrvPOP>());
  AddCommand("dim", Make<StandardCommandKrvDIM>());
  AddCommand("let", Make<StandardCommandKrvIMPLIEDASSIGN>());
  AddCommand("load", Make<StandardCommandLOAD>());
  // Assignment without LET uses a separate object of the same class, so a setting changed on one
  // does not reach the other.
  ImpliedAssign = Make<StandardCommandKrvIMPLIEDASSIGN>();

  // Function keys include the opening bracket, so the table holds "abs(" and not "abs".
  AddFunction("abs(", Fn<StandardFunctionABS>("ABS", 1));
  AddFunction("rnd(", dialect::NewStandardFunctionRND());
  AddFunction("sgn(", Fn<StandardFunctionSGN>("SGN"));
  AddFunction("asc(", Fn<appleinteger::StandardFunctionASC>("ASC"));
  AddFunction("len(", Fn<StandardFunctionLEN>("LEN"));
  AddFunction("peek(", Fn<StandardFunctionPEEK>());
  AddFunction("scrn(", Fn<StandardFunctionSCRN>());
  AddFunction("pdl(", Fn<StandardFunctionPDL>());

  dialect::RegisterPlusFunctions(*this);

  VarSuffixes = "%$";
  Logicals = {{"or", 1}, {"and", 1}, {"not", 1}};
  ReverseCase = true;
  ArrayDimDefault = 10;
  ArrayDimMax = 65535;
  DefaultCost = 1250000;
  IPS = -1;
  Title = "INTEGER";
}

// Gives each keyword the code 0x10000 plus its place in the sorted list: "?" sorts first and gets
// 0x10000, "at" 0x10001, "autosave" 0x10002. A keyword added to the list therefore shifts the
// codes of all that sort after it.
void DialectAppleInteger::NumberKeywords() {
  std::vector<std::string> keys(std::begin(kKeywords), std::end(kKeywords));
  std::sort(keys.begin(), keys.end());
  // Drops the earlier codes below 0x10400 from both maps so that they stay inverse to each other.
  // The reverse entry goes first because its key is read through the iterator, and erase supplies
  // the next position.
  for (auto it = TokenMapping.begin(); it != TokenMapping.end();) {
    if (it->second < 0x10400) {
      MappingToken.erase(it->second);
      it = TokenMapping.erase(it);
    } else {
      ++it;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TokenMapping[keys[i]] = 0x10000 + i;
    MappingToken[0x10000 + i] = keys[i];
  }
}

// Prepares the screen and prompt when the language starts. The 40-column text mode is set before
// the banner is printed; silent leaves out the clearing and the banner but still sets prompt, tab
// width and variables.
void DialectAppleInteger::InitVDU(const interfaces::Startup& e, bool silent) {
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  apple2helpers::TEXT40(e);
  input.SetPrompt(">");
  output.SetTabWidth(8);
  if (!silent) {
    apple2helpers::Clearscreen(e);
    apple2helpers::Gotoxy(e, 0, 0);
    for (char c : std::string("Integer Vastrel (GAME BASIC)\r\n"))
      apple2helpers::RealPut(e, static_cast<unsigned char>(c));
    input.SetNeedsPrompt(true);
  }
  // Taken after the banner, so the saved position is where the cursor stands below it.
  output.SaveCPOS();
  // Lines typed before the first RUN keep their variables in Integer
  // BASIC's own table, not in the store the slot's last language left.
  if (auto store = e.As<interfaces::CallsAndVariables>().GetLocal();
      !store || store->GetDriver() != types::VarDriver::KRV)
    InitVarmap(e, store);
  e.As<interfaces::SlotDisplay>().SetMemory(0xE4, 255);
  input.SetNeedsPrompt(true);
}

// Replaces the slot's variables with a new store; the one passed in is ignored. Each bottom vector
// equals its top, so both areas start out empty: variables at 0x0800, program at kImageTop.
// Without a memory map the slot keeps the store it has.
void DialectAppleInteger::InitVarmap(const interfaces::VarHome& e,
                                     std::shared_ptr<types::VarManager>) {
  auto& host = e.As<interfaces::ProcessorHost>();
  if (!host.GetMemoryMap()) return;
  auto store = std::make_shared<types::VarManagerKRV>(host.GetMemoryMap(), host.GetMemIndex());
  store->SetVector(types::VarManagerKRV::kVARBOT, 0x0800);
  store->SetVector(types::VarManagerKRV::kVARTOP, 0x0800);
  store->SetVector(types::VarManagerKRV::kBASBOT, kImageTop);
  store->SetVector(types::VarManagerKRV::kBASTOP, kImageTop);
  e.As<interfaces::CallsAndVariables>().SetLocal(store);
}

void DialectAppleInteger::WriteImage(const interfaces::ProgramImage& e) {
  const auto image = GetMemoryRepresentation(e.As<interfaces::ProgramStore>().GetCode());
  const int n = static_cast<int>(image.size());
  interfaces::SlotDisplay* memory = &e.As<interfaces::SlotDisplay>();
  // A program too large for the memory below $9600 keeps only its tail in
  // the image: nothing is written below address 0.
  for (int i = 0; i < n; ++i) {
    // The image is aligned to its end: with n = 3 the words go to 38397, 38398 and 38399.
    const int a = kImageTop - n + i;
    if (a >= 0) memory->SetMemory(a, image[static_cast<std::size_t>(i)]);
  }
  // The word just before the image holds the address of its last word: with n = 3, address 38396
  // gets 38399. An image that fills memory down to address 0 leaves no room, and the word is
  // skipped.
  if (kImageTop - 1 - n >= 0) memory->SetMemory(kImageTop - 1 - n, kImageTop - 1);
}

// Must be called again after the program changes if the copy in memory is to match it; doing so
// discards the variables.
void DialectAppleInteger::fixMemoryPtrs(const interfaces::ProgramImage& e) {
  WriteImage(e);
  InitVarmap(e, e.As<interfaces::CallsAndVariables>().GetLocal());
}

// Each run thus starts with a current image and no variables left from the run before.
void DialectAppleInteger::BeforeRun(const interfaces::ProgramImage& e) { fixMemoryPtrs(e); }

// Prints the error in the machine's form, starting a new line first if the cursor is not at the
// left edge. The line number is added only in state 1, and only when HandleError returns false; in
// states 1 and 2 that same result also halts the run.
void DialectAppleInteger::HandleException(const interfaces::Fault& e, const Error& err) {
  auto& host = e.As<interfaces::ProcessorHost>();
  auto& run = e.As<interfaces::ExecutionControl>();
  if (GetCursorX(e) > 0) apple2helpers::NLIN(e);
  PutStr(e, "*** " + utils::ToUpper(err.message()));
  const int state = host.GetState().value;
  if (state == 1 || state == 2) {
    if (!run.HandleError()) {
      if (state == 1) PutStr(e, " at line " + std::to_string(e.As<interfaces::ProgramStore>().GetPC().Line));
      (void)run.Halt();
    }
  }
  PutStr(e, "\r\n");
  if (auto* mm = host.GetMemoryMap()) {
    const int slot = host.GetMemIndex();
    // The background word is saved before the screen turns red and put back after the beep, so the
    // program's own colour survives the error. Without a memory map there is neither flash nor
    // beep.
    const memory::Word background = mm->ReadGlobal(slot, memory::OBGColor);
    memory::DisplayView(*mm).SetBGColor(slot, 255, 0, 0, 255);
    apple2helpers::Beep(e);
    mm->WriteGlobal(slot, memory::OBGColor, background);
  }
}

// Goes rune by rune, not byte by byte, so a character of several bytes is put on the screen once.
void DialectAppleInteger::PutStr(const interfaces::Console& e, const std::string& text) {
  for (auto r : runestring::Cast(text).Runes) apple2helpers::RealPut(e, static_cast<std::int32_t>(r));
}
void DialectAppleInteger::RealPut(const interfaces::Console& e, std::int32_t ch) {
  apple2helpers::Put(e, ch);
}
void DialectAppleInteger::Backspace(const interfaces::Display& e) { apple2helpers::Backspace(e); }
void DialectAppleInteger::ClearToBottom(const interfaces::Display& e) {
  apple2helpers::ClearToBottom(e);
}
int DialectAppleInteger::GetColumns(const interfaces::Display& e) {
  return apple2helpers::GetColumns(e);
}
int DialectAppleInteger::GetRows(const interfaces::Display& e) {
  return apple2helpers::GetRows(e);
}
// Converts the helper's position, counted on an 80-column grid, to the current width: in 40
// columns each character spans 80 / 40 = 2 steps, so position 10 is column 5. With 0 columns the
// position is returned unchanged, which avoids a division by zero.
int DialectAppleInteger::GetCursorX(const interfaces::Display& e) {
  const int columns = apple2helpers::GetColumns(e);
  const int x = apple2helpers::GetCursorX(e);
  return columns > 0 ? x / (80 / columns) : x;
}

}  // namespace ambrel::appleinteger
