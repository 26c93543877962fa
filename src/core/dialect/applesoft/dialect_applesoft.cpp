/*
 * Turns a line of text into stored program code or a direct statement, runs single tokenised
 * statements, and reports their errors the way Applesoft words them. Init fills the command and
 * function tables first, because parsing, execution and completion all look keywords up there.
 * Parse stores what it is given and sets the slot's state; the statements themselves run through
 * ExecuteDirectCommand, which finds the command by way of a small memo. Failures of a command go
 * to ReportFault, while a malformed statement comes back as an Error. Program and variable areas
 * are described by zero-page pointers from 0x67 to 0x6C, which InitVDU, GetProgramStart and
 * InitVarmap share.
 */
#include "core/dialect/applesoft/dialect_applesoft.h"

#include <cmath>

#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/function_support.h"
#include "core/dialect/applesoft/standardcommands.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/dialect/plus_registrar.h"
#include "core/dialect/applesoft/standardfunctions.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/types/cpu_view.h"
#include "files/autosave.h"
#include "core/types/varmanager_msbin.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::applesoft {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

template <class T>
std::shared_ptr<T> Make(std::int64_t cost = 0, bool immediate = false, bool noTokens = false) {
  auto c = std::make_shared<T>();
  c->Cost = cost;
  c->ImmediateMode = immediate;
  c->NoTokens = noTokens;
  return c;
}

// An empty name or a zero max leaves the function's own default in place.
template <class T>
std::shared_ptr<T> Fn(const std::string& name = "", int max = 0) {
  auto f = std::make_shared<T>();
  if (!name.empty()) f->Name = name;
  if (max) f->MaxParams = max;
  return f;
}

// The machine's number for each error, which ONERR handlers read at $DE.
int ErrorCode(const std::string& message) {
  // A message matches when it begins with the text, so "SYNTAX ERROR" finds "SYNTAX" and gives 16.
  // The first match wins, so an entry that begins another one has to come after it. Codes must fit
  // in one byte, since HandleException stores them in a single location.
  static const std::pair<const char*, int> kCodes[] = {
      {"NEXT WITHOUT FOR", 0},      {"SYNTAX", 16},          {"RETURN WITHOUT GOSUB", 22},
      {"OUT OF DATA", 42},          {"ILLEGAL QUANTITY", 53}, {"OVERFLOW", 69},
      {"OUT OF MEMORY", 77},        {"LINE DOES NOT EXIST", 90}, {"BAD SUBSCRIPT", 107},
      {"REDIM'D ARRAY", 120},       {"DIVIDE BY ZERO", 133}, {"ILLEGAL DIRECT", 163},
      {"TYPE MISMATCH", 176},       {"STRING TOO LONG", 191}, {"FORMULA TOO COMPLEX", 199},
      {"CAN'T CONTINUE", 214},      {"UNKNOWN USER FUNCTION", 224}, {"BREAK", 255},
      // The disk's own errors.
      {"LANGUAGE NOT AVAILABLE", 1}, {"RANGE ERROR", 2},       {"END OF DATA", 5},
      {"FILE NOT FOUND", 6},        {"I/O ERROR", 8},
  };
  const std::string up = utils::ToUpper(message);
  for (const auto& [text, code] : kCodes)
    if (utils::HasPrefix(up, text)) return code;
  // A message with no entry counts as a syntax error, so a handler still finds a valid number.
  return 16;
}

}  // namespace

std::shared_ptr<DialectApplesoft> NewDialectApplesoft() {
  auto d = std::make_shared<DialectApplesoft>();
  d->Init();
  d->DefaultCost = 1250000;
  d->Throttle = 100.0f;
  d->GenerateNumericTokens();
  return d;
}

// Keys are written in lower case because look-ups pass the keyword through ToLower first; a key
// with a capital would not be found. MemoFor compares the size of the command table, so a command
// added later is noticed by statements already memoised.
void DialectApplesoft::Init() {
  ShortName = "fp";
  LongName = "Floating Point BASIC";
  MaxVariableLength = 2;

  AddCommand("flush", Make<StandardCommandFLUSH>());
  AddCommand("input", Make<StandardCommandINPUT>());
  // PINPUT is a second instance of the INPUT command that differs in its Masked flag, so a change
  // to INPUT changes both.
  auto masked = Make<StandardCommandINPUT>();
  masked->Masked = true;
  AddCommand("pinput", masked);
  AddCommand("print", Make<StandardCommandPRINT>());
  AddCommand("?", Make<StandardCommandPRINT>());
  AddCommand("declare", Make<StandardCommandDECLARE>());
  AddCommand("home", Make<StandardCommandCLS>());
  AddCommand("list", Make<StandardCommandLIST>());
  AddCommand("run", Make<StandardCommandRUN>());
  AddCommand("new", Make<StandardCommandNEW>(0, true));
  AddCommand("goto", Make<StandardCommandGOTO>());
  AddCommand("gosub", Make<StandardCommandGOSUB>());
  AddCommand("return", Make<StandardCommandRETURN>());
  AddCommand("rem", Make<StandardCommandREM>(1, false, true));
  AddCommand("end", Make<StandardCommandEND>());
  AddCommand("stop", Make<StandardCommandSTOP>());
  AddCommand("cont", Make<StandardCommandCONT>());
  // These words belong inside other statements. Being in the table lets completion offer them, and
  // a statement that begins with one runs the do-nothing command.
  for (const char* nop : {"else", "then", "store", "recall", "at", "to", "fn", "step"})
    AddCommand(nop, Make<StandardCommandNOP>());
  AddCommand("pr#", Make<StandardCommandPR>());
  AddCommand("in#", Make<StandardCommandQNOP>());
  AddCommand("call", Make<StandardCommandCALL>());
  AddCommand("def", Make<StandardCommandDEF>());
  AddCommand("wait", Make<StandardCommandWAIT>());
  AddCommand("if", Make<StandardCommandIF>());
  AddCommand("for", Make<StandardCommandASFOR>());
  AddCommand("next", Make<StandardCommandASNEXT>(909090));
  AddCommand("data", Make<StandardCommandDATA>(0, false, true));
  AddCommand("read", Make<StandardCommandREAD>());
  AddCommand("restore", Make<StandardCommandRESTORE>());
  AddCommand("dim", Make<StandardCommandDIM>());
  AddCommand("gr", Make<StandardCommandGR>());
  AddCommand("hgr", Make<StandardCommandHGR>());
  AddCommand("hgr2", Make<StandardCommandHGR2>());
  AddCommand("gr2", Make<StandardCommandGR2>());
  AddCommand("gr3", Make<StandardCommandGR3>());
  AddCommand("gr4", Make<StandardCommandGR4>());
  AddCommand("gr5", Make<StandardCommandGR5>());
  AddCommand("gr6", Make<StandardCommandGR6>());
  AddCommand("gr7", Make<StandardCommandGR7>());
  AddCommand("hgr3", Make<StandardCommandHGR3>());
  AddCommand("hgr4", Make<StandardCommandHGR4>());
  AddCommand("hgr5", Make<StandardCommandXGR>());
  AddCommand("hgr6", Make<StandardCommandXGR2>());
  AddCommand("draw", Make<StandardCommandDRAW>());
  AddCommand("xdraw", Make<StandardCommandXDRAW>());
  AddCommand("scale=", Make<StandardCommandSCALE>());
  AddCommand("rot=", Make<StandardCommandROT>());
  AddCommand("plot", Make<StandardCommandPLOT>());
  AddCommand("hplot", Make<StandardCommandHPLOT>());
  AddCommand("hlin", Make<StandardCommandHLIN>());
  AddCommand("vlin", Make<StandardCommandVLIN>());
  AddCommand("pop", Make<StandardCommandPOP>());
  AddCommand("text", Make<StandardCommandTEXT>());
  AddCommand("poke", Make<StandardCommandPOKE>());
  AddCommand("htab", Make<StandardCommandHTAB>());
  AddCommand("vtab", Make<StandardCommandVTAB>());
  AddCommand("clear", Make<StandardCommandCLEAR>());
  AddCommand("onerr", Make<StandardCommandONERR>());
  AddCommand("resume", Make<StandardCommandRESUME>());
  AddCommand("on", Make<StandardCommandON>());
  AddCommand("himem:", Make<StandardCommandHIMEM>());
  AddCommand("lomem:", Make<StandardCommandLOMEM>());
  AddCommand("&", Make<StandardCommandAMPCALL>());
  AddCommand("let", Make<StandardCommandIMPLIEDASSIGN>(1));
  AddCommand("trace", Make<StandardCommandTRACE>());
  AddCommand("notrace", Make<StandardCommandNOTRACE>());
  AddCommand("nodsp", Make<StandardCommandNODSP>());
  AddCommand("mon", Make<StandardCommandMON>(0, true));
  auto boop = Make<StandardCommandBOOP>();
  // A state-based command is not run on the spot: ExecuteDirectCommand records a command state for
  // it and returns.
  boop->UseStates = true;
  AddCommand("boop", boop);
  AddCommand("get", Make<StandardCommandGET>());
  AddCommand("inverse", Make<StandardCommandVIDEOINVERSE>());
  AddCommand("normal", Make<StandardCommandVIDEONORMAL>());
  AddCommand("flash", Make<StandardCommandVIDEOFLASH>());
  AddCommand("hcolor=", Make<StandardCommandHCOLOR>());
  AddCommand("color=", Make<StandardCommandCOLOR>());
  AddCommand("speed=", Make<StandardCommandSPEED>());
  AddFileCommands();
  // This instance serves statements that begin with a variable and receives the whole statement.
  // LET has its own instance, which receives the tokens after the keyword, so for both A=1 and LET
  // A=1 the command sees A=1.
  ImpliedAssign = Make<StandardCommandIMPLIEDASSIGN>(1);

  AddFunction("abs(", Fn<StandardFunctionABS>());
  // FIX( and INT( run the same class, so they agree for negative numbers too.
  AddFunction("fix(", Fn<StandardFunctionINT>());
  AddFunction("rnd(", Fn<StandardFunctionASRND>());
  AddFunction("sqr(", Fn<StandardFunctionSQR>());
  AddFunction("log(", Fn<StandardFunctionLOG>());
  AddFunction("exp(", Fn<StandardFunctionEXP>());
  AddFunction("int(", Fn<StandardFunctionINT>());
  AddFunction("sin(", Fn<StandardFunctionSIN>());
  AddFunction("cos(", Fn<StandardFunctionCOS>());
  AddFunction("tan(", Fn<StandardFunctionTAN>());
  AddFunction("atn(", Fn<StandardFunctionATAN>());
  AddFunction("sgn(", Fn<StandardFunctionSGN>());
  AddFunction("asc(", Fn<StandardFunctionASC>());
  AddFunction("chr$(", Fn<StandardFunctionCHRDollar>());
  AddFunction("left$(", Fn<StandardFunctionLEFTDollar>());
  AddFunction("right$(", Fn<StandardFunctionRIGHTDollar>());
  AddFunction("mid$(", Fn<StandardFunctionMIDDollar>());
  AddFunction("len(", Fn<StandardFunctionLEN>());
  AddFunction("str$(", Fn<StandardFunctionSTRDollar>());
  AddFunction("val(", Fn<StandardFunctionVAL>());
  AddFunction("tab(", Fn<StandardFunctionTAB>());
  AddFunction("spc(", Fn<StandardFunctionSPC>());
  AddFunction("pos(", Fn<StandardFunctionPOS>());
  AddFunction("peek(", Fn<StandardFunctionPEEK>());
  AddFunction("scrn(", Fn<StandardFunctionSCRN>());
  AddFunction("pdl(", Fn<StandardFunctionPDL>());
  AddFunction("fre(", Fn<StandardFunctionFRE>());
  AddFunction("usr(", Fn<StandardFunctionUSR>());

  Logicals = {{"or", 1}, {"and", 1}, {"not", 1}};
  VarSuffixes = "%$&#";
  ReverseCase = true;
  ArrayDimDefault = 10;
  ArrayDimMax = 65535;
  Title = "Applesoft";
  IPS = -1;
  dialect::RegisterPlusFunctions(*this);
}

// With silent set, just the clearing of the screen and the banner are left out; text mode, prompt,
// tab width and the memory locations are set either way.
void DialectApplesoft::InitVDU(const interfaces::Startup& e, bool silent) {
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  auto& ram = e.As<interfaces::SlotDisplay>();
  apple2helpers::TEXT40(e);
  input.SetPrompt("]");
  output.SetTabWidth(16);
  if (!silent) {
    apple2helpers::Clearscreen(e);
    apple2helpers::Gotoxy(e, 0, 0);
    for (const char* line : {"", "Floating Point Vastrel", "_  ^_^  _", " \\('_')/ "}) {
      for (const char* p = line; *p; ++p) apple2helpers::RealPut(e, static_cast<unsigned char>(*p));
      apple2helpers::RealPut(e, '\r');
      apple2helpers::RealPut(e, '\n');
    }
    input.SetNeedsPrompt(true);
  }
  output.SaveCPOS();
  ram.SetMemory(0xE4, 255);
  // Low byte 1 and high byte 8 make 1 + 256 * 8 = 2049, or 0x0801, the program start that
  // GetProgramStart reads back.
  ram.SetMemory(0x67, 1);
  ram.SetMemory(0x68, 8);
  input.SetNeedsPrompt(true);
}

// Reads the program start from 0x67 (low byte) and 0x68 (high byte), masking each cell to a byte.
// A pointer of zero or above 0xC000 cannot be a program start and gives 0x0801 instead.
int DialectApplesoft::GetProgramStart(interfaces::SlotDisplay* e) {
  const int s = static_cast<int>((e->GetMemory(0x67) & 0xFF) + 256 * (e->GetMemory(0x68) & 0xFF));
  if (s == 0 || s > 0xC000) return 0x0801;
  return s;
}

// Gives the slot a new, empty variable store. The store passed in is ignored.
void DialectApplesoft::InitVarmap(const interfaces::VarHome& e,
                                  std::shared_ptr<types::VarManager>) {
  auto& ram = e.As<interfaces::SlotDisplay>();
  auto& host = e.As<interfaces::ProcessorHost>();
  const int s = GetProgramStart(&ram);
  const auto after = ram.GetMemory(s);
  ram.SetMemory(0x69, after & 0xFF);
  ram.SetMemory(0x6B, after & 0xFF);
  ram.SetMemory(0x6A, (after >> 8) & 0xFF);
  ram.SetMemory(0x6C, (after >> 8) & 0xFF);
  const int v = static_cast<int>((ram.GetMemory(0x69) & 0xFF) + 256 * (ram.GetMemory(0x6A) & 0xFF));
  // Without a memory map there is nothing to build a store on. The zero-page pointers have been
  // written by then, but the slot keeps the local store it had.
  if (!host.GetMemoryMap()) return;
  auto store = std::make_shared<types::VarManagerMSBIN>(host.GetMemoryMap(), host.GetMemIndex());
  store->UseCache = true;
  // Variables and arrays start at the same address, so both areas are empty. The same holds for
  // strings, which grow down from MEMSIZ: FRETOP equal to MEMSIZ means no string space is in use.
  store->SetVector(types::VarManagerMSBIN::kVARTAB, v);
  store->SetVector(types::VarManagerMSBIN::kARRTAB, v);
  store->SetVector(types::VarManagerMSBIN::kSTREND, v + 1);
  store->SetVector(types::VarManagerMSBIN::kFRETOP, 0x9600);
  store->SetVector(types::VarManagerMSBIN::kMEMSIZ, 0x9600);
  ram.SetMemory(v, 0);
  ram.SetMemory(v + 1, 0);
  e.As<interfaces::CallsAndVariables>().SetLocal(store);
}

void DialectApplesoft::BeforeRun(const interfaces::ProgramImage& e) { FixMemoryPtrs(e, *this); }

// Sorts a line by its first token: a colon adds to the line stored last, a number stores or
// deletes a line, and anything else becomes the direct program. Text without tokens returns early;
// for other text e must hold a value, because it is dereferenced unchecked.
Error DialectApplesoft::Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) {
  TokenList tokens = TokenizeText(text);
  if (tokens.Size() == 0) return {};
  auto* store = &e->As<interfaces::ProgramStore>();
  auto& run = e->As<interfaces::ExecutionControl>();
  // In a stored line, a keyword whose command works in immediate mode alone becomes a variable
  // name in upper case. Direct lines skip this step, so the command still works there.
  auto retype = [&](TokenList& l) {
    for (auto& t : l.Content) {
      if (t->Type != TokenType::KEYWORD) continue;
      auto it = Commands.Content.find(utils::ToLower(t->Content));
      if (it != Commands.Content.end() && it->second->ImmediateModeOnly()) {
        t = NewToken(TokenType::VARIABLE, utils::ToUpper(t->Content));
      }
    }
  };
  const auto& first = tokens.Content[0];
  if (first->Type == TokenType::SEPARATOR && first->Content == ":") {
    retype(tokens);
    types::Line line;
    if (auto old = store->GetCode().Get(lastLineNumber)) line = *old;
    for (auto& s : ParseLine(tokens).Content) line.Push(s);
    store->GetCode().Put(lastLineNumber, line);
    run.SetState(types::EntityState(3));
    // With fSkipMemParse set, lines are stored without refreshing the memory pointers, and in the
    // numbered branch without the autosave as well.
    if (!fSkipMemParse) FixMemoryPtrs(*e, *this);
    return {};
  }
  if (first->Type == TokenType::NUMBER) {
    // A line number no whole number holds (a program file's "2E77 PRINT")
    // is no line number.
    const double value = std::floor(first->AsNumeric64());
    // The limits lie just inside the 64-bit range, about 9.22e18, since converting a larger double
    // to an integer is undefined. Written as a negated test, it also turns away NaN, for which
    // both comparisons are false.
    if (!(value > -9.2e18 && value < 9.2e18)) return Error("SYNTAX ERROR");
    const auto number = static_cast<std::int64_t>(value);
    tokens.Shift();
    if (tokens.Size() > 0) {
      retype(tokens);
      store->GetCode().Put(number, ParseLine(tokens));
      // Remembered so that a following line that begins with a colon knows where to add its
      // statements.
      lastLineNumber = number;
      run.SetState(types::EntityState(3));
    } else if (store->GetCode().ContainsKey(number)) {
      // A number alone deletes its line; if there is no such line, nothing changes and no error is
      // given.
      store->GetCode().Remove(number);
    }
    if (!fSkipMemParse) {
      // A slot with an autosave target keeps its program there after each
      // change; a failed save leaves the program as it is.
      const int slot = e->As<interfaces::ProcessorHost>().GetMemIndex();
      // The range is tested before Get is called, so a slot number outside the autosave table
      // never reaches it.
      if (slot >= 0 && slot < files::AutosaveTargets::kSlots &&
          !files::AutosaveTarget().Get(slot).empty())
        (void)files::AutoSave(slot, GetWorkspace(store));
      FixMemoryPtrs(*e, *this);
    }
    return {};
  }
  types::Algorithm direct;
  direct.Put(999, ParseLine(tokens));
  store->SetDirectAlgorithm(direct);
  store->SetLPC(types::CodeRef{999, 0, 0, 0});
  run.SetState(types::EntityState(2));
  return {};
}

// Splits tokens into statements at colons and drops empty ones: A=1::B=2: gives two statements,
// and a line of colons alone gives none.
types::Line DialectApplesoft::ParseLine(const TokenList& tokens) {
  types::Line line;
  TokenList cur;
  for (auto& t : tokens.Content) {
    if (t->Type == TokenType::SEPARATOR && t->Content == ":") {
      if (cur.Size()) line.Push(cur);
      cur = TokenList();
      continue;
    }
    cur.Push(t);
  }
  if (cur.Size()) line.Push(cur);
  return line;
}

// One step of a xorshift generator. Zero would stay zero for ever, so it serves as the mark for
// "not seeded yet", and the | 1 keeps the seed from being zero. A nonzero value never steps to
// zero, so seeding is not repeated. The multiplier is 2^53, the range in which a double holds each
// whole number exactly.
std::uint64_t DialectApplesoft::NextStir() {
  std::uint64_t x = stir_.load(std::memory_order_relaxed);
  if (x == 0) {
    x = static_cast<std::uint64_t>(RandomSource::Process().Next() * 9007199254740992.0) | 1;
  }
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  stir_.store(x, std::memory_order_relaxed);
  return x;
}

// Remembers, for a statement run again and again, its command and its argument list. The entry is
// chosen by the address of the token list, which must not be empty. Two statements can share an
// entry, and the later one then overwrites it, so the returned reference holds good just until the
// next call.
const DialectApplesoft::StatementMemo& DialectApplesoft::MemoFor(const TokenList& tokens) {
  const auto key = reinterpret_cast<std::uintptr_t>(&tokens);
  // Alignment leaves little variation in the lowest bits of an address, so they are shifted out
  // before the entry is picked.
  StatementMemo& m = memos_[(key >> 4) % memos_.size()];
  const auto& first = tokens.Content[0];
  // The address alone proves nothing, as a new list may lie where an old one was. The tokens
  // themselves are compared, and the entry's copy keeps them alive so that their addresses cannot
  // be reused meanwhile. The keyword text is checked as well, since a token can change in place,
  // and the table size shows whether commands were added.
  if (m.tokens == tokens.Content && m.keyword == first->Content &&
      m.tableSize == Commands.Content.size())
    return m;
  m.tokens = tokens.Content;
  m.keyword = first->Content;
  m.tableSize = Commands.Content.size();
  auto it = Commands.Content.find(utils::ToLower(first->Content));
  // Points into the command table itself; an unknown keyword is remembered as null, and
  // ExecuteDirectCommand then does nothing.
  m.command = it == Commands.Content.end() ? nullptr : &*it;
  // The list is refilled in place when no command still reads it.
  if (m.args && m.args.use_count() == 1) {
    m.args->Content.assign(tokens.Content.begin() + 1, tokens.Content.end());
    m.args->Open = true;
  } else {
    // A command still reading the old list keeps it through its own shared pointer, so the entry
    // gets a fresh list and the old one goes when that command ends.
    m.args = std::make_shared<TokenList>(tokens.SubList(1, tokens.Size()));
  }
  return m;
}

// Runs one statement. An Error comes back just for a statement that is malformed; when a command
// itself fails, ReportFault is told and the result is still empty, so an empty result does not
// prove that the command succeeded.
Error DialectApplesoft::ExecuteDirectCommand(const TokenList& tokens, const interfaces::Caller& e,
                                             types::Algorithm& scope, const types::CodeRef& lpc) {
  auto& pacing = e.As<interfaces::Pacing>();
  const std::uint64_t stir = NextStir();
  auto& host = e.As<interfaces::ProcessorHost>();
  const std::uint8_t rnd[2] = {static_cast<std::uint8_t>(stir & 0xFF),
                               static_cast<std::uint8_t>((stir >> 8) & 0xFF)};
  // Locations 78 and 79 get new bytes ahead of each statement, even an empty one, so a program
  // that peeks them sees them change.
  types::CpuView(host.GetMemoryMap(), host.GetMemIndex()).SetBytes(78, rnd, 2);
  if (tokens.Size() == 0) return {};
  if (NetBracketCount(tokens) != 0) return Error("SYNTAX ERROR");
  auto& run = e.As<interfaces::ExecutionControl>();
  auto& store = e.As<interfaces::ProgramStore>();
  if (run.IsDebug() && run.IsRunning()) run.Log("DO", store.TokenListAsString(tokens));
  // State 1 is a running program. Tracing prints its line number, such as "#10 ", before each
  // statement, while direct statements are not traced.
  if (Trace && e.As<interfaces::ProcessorHost>().GetState() == types::EntityState(1))
    e.As<interfaces::TextOutput>().PutStr("#" + std::to_string(lpc.Line) + " ");

  const auto& first = tokens.Content[0];
  switch (first->Type) {
    case TokenType::INTEGER:
    case TokenType::NUMBER: return {};
    case TokenType::KEYWORD: {
      // Only a command takes its arguments apart from the keyword: an
      // implied assignment reads the whole statement.
      if (tokens.Size() > 1 && tokens.Content[1]->Type == TokenType::ASSIGNMENT)
        return Error("SYNTAX ERROR");
      const StatementMemo& memo = MemoFor(tokens);
      if (memo.command == nullptr || !memo.command->second) return {};
      // Held for the command, which may run statements that take the
      // entry over.
      const std::shared_ptr<const TokenList> held = memo.args;
      const TokenList& args = *held;
      const auto& entry = *memo.command;
      auto& cmd = *entry.second;
      // A state-based command gets its arguments, position and a copy of the scope to work from
      // later. It is neither executed nor paced here.
      if (cmd.IsStateBased()) {
        auto st = interfaces::NewCommandState();
        st->CurrentCommand = entry.second;
        st->Params = args;
        st->Scope = std::make_shared<types::Algorithm>(scope);
        st->PC = lpc;
        run.SetSubState(0);
        store.SetCommandState(st);
        return {};
      }
      auto [code, err] = cmd.Execute(nullptr, e, args, scope, lpc);
      (void)code;
      if (err) ReportFault(e, err);
      // Pacing follows a failed command too, so an error does not shorten the statement's time.
      Pace(&pacing, cmd);
      return {};
    }
    case TokenType::VARIABLE: {
      if (!ImpliedAssign) return Error("SYNTAX ERROR");
      auto [code, err] = ImpliedAssign->Execute(nullptr, e, tokens, scope, lpc);
      (void)code;
      if (err) ReportFault(e, err);
      Pace(&pacing, *ImpliedAssign);
      return {};
    }
    case TokenType::PLUSFUNCTION: {
      auto found = PlusFunctions.GetFunctionByNameContext(CurrentNameSpace,
                                                          utils::ToLower(first->Content));
      if (!found.found) {
        ReportFault(e, found.error ? found.error : Error("UNDEFINED FUNCTION"));
        return {};
      }
      // The namespace where the function was found becomes the context for the next look-up, so
      // one call influences how later names are resolved.
      CurrentNameSpace = found.nameSpace;
      // The closing brace has to be the last token, because the SubList below cuts off the first
      // and last tokens without looking at them.
      if (tokens.Content.back()->Content != "}") {
        ReportFault(e, Error("SYNTAX ERROR"));
        return {};
      }
      TokenList inner = tokens.SubList(1, tokens.Size() - 1), callArgs;
      // A raw function gets its tokens unevaluated. For others the text is split at commas outside
      // brackets, and each part is evaluated to one value.
      if (found.function->GetRaw()) {
        callArgs = inner;
      } else {
        for (auto& part :
             store.SplitOnTokenWithBrackets(inner, *NewToken(TokenType::SEPARATOR, ",")).Content) {
          // A part that fails is reported and still holds its place.
          auto v = ParseTokensForResult(e, part);
          if (!v.ok()) ReportFault(e, v.error());
          callArgs.Push(v.ok() ? *v : NewToken(TokenType::NONE, ""));
        }
      }
      found.function->SetEntity(e.Roles());
      found.function->SetQuery(false);
      (void)found.function->FunctionExecute(&callArgs);
      return {};
    }
    case TokenType::DYNAMICKEYWORD: return {};
    default: return Error("SYNTAX ERROR");
  }
}

// Offers the error to the program's trap first, and prints it and halts if the trap does not take
// it. The beep sounds in either case.
void DialectApplesoft::HandleException(const interfaces::Fault& e, const Error& err) {
  auto& host = e.As<interfaces::ProcessorHost>();
  auto& run = e.As<interfaces::ExecutionControl>();
  auto& output = e.As<interfaces::TextOutput>();
  auto& ram = e.As<interfaces::SlotDisplay>();
  fmt::Printf("-> HandleException(%s) called from entity in slot %d\n", err.message(),
              host.GetMemIndex());
  const int state = host.GetState().value;
  const auto line = e.As<interfaces::ProgramStore>().GetPC().Line;
  if (state == 1) {
    // ONERR handlers read the error's number and line here.
    ram.SetMemory(222, static_cast<std::uint64_t>(ErrorCode(err.message())));
    ram.SetMemory(218, static_cast<std::uint64_t>(line & 0xFF));
    ram.SetMemory(219, static_cast<std::uint64_t>((line >> 8) & 0xFF));
  }
  // The trap is tried in states 1 to 3. In other states no message is printed and nothing is
  // halted.
  const bool trapped = state >= 1 && state <= 3 && run.HandleError();
  if (!trapped && output.GetCursorX() > 0) output.PutStr("\r\n");
  if (!trapped && state >= 1 && state <= 3) {
    std::string text = "?" + utils::ToUpper(err.message());
    // A direct line has no line number to name.
    if (state == 1 && line > 0) text += " AT LINE " + std::to_string(line);
    output.PutStr(text);
    (void)run.Halt();
  }
  // Trapped or not, the screen flashes red while the error beep sounds.
  if (auto* mm = host.GetMemoryMap()) {
    const int slot = host.GetMemIndex();
    // The raw word is kept and written back after the beep, so the background returns exactly as
    // it was. Restoring it before the beep would hide the flash.
    const memory::Word background = mm->ReadGlobal(slot, memory::OBGColor);
    memory::DisplayView(*mm).SetBGColor(slot, 255, 0, 0, 255);
    apple2helpers::Beep(e);
    mm->WriteGlobal(slot, memory::OBGColor, background);
  }
  // An error the program's trap takes leaves the screen as it was.
  if (!trapped) output.PutStr("\r\n");
}

void DialectApplesoft::PutStr(const interfaces::Console& e, const std::string& text) {
  apple2helpers::PutStr(e, text);
}
void DialectApplesoft::RealPut(const interfaces::Console& e, std::int32_t ch) {
  apple2helpers::Put(e, ch);
}
void DialectApplesoft::Backspace(const interfaces::Display& e) { apple2helpers::Backspace(e); }
void DialectApplesoft::ClearToBottom(const interfaces::Display& e) {
  apple2helpers::ClearToBottom(e);
}
int DialectApplesoft::GetColumns(const interfaces::Display& e) {
  return apple2helpers::GetColumns(e);
}
int DialectApplesoft::GetRows(const interfaces::Display& e) { return apple2helpers::GetRows(e); }
// Scales the cursor's position from 80 columns to the width in use: with 40 columns, 80 / 40 = 2
// and position 20 gives 10. The width must not exceed 80, or the divisor becomes zero; a width of
// zero returns the position unscaled.
int DialectApplesoft::GetCursorX(const interfaces::Display& e) {
  const int full = apple2helpers::GetFullColumns(e);
  const int x = apple2helpers::GetCursorX(e);
  return full > 0 ? x / (80 / full) : x;
}

std::vector<std::string> Fields(const std::string& text) { return Fields(text, ":=+*"); }

// Splits at spaces, which vanish, and at splitters, which become words of their own: A=1:PRI gives
// A, =, 1, : and PRI. Quotes have no meaning here, so a space inside a string splits it too.
std::vector<std::string> Fields(const std::string& text, std::string_view splitters) {
  std::vector<std::string> out;
  std::string word;
  auto isSplitter = [&](char c) { return splitters.find(c) != std::string_view::npos; };
  auto isSplit = [&](const std::string& w) { return w.size() == 1 && isSplitter(w[0]); };
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else if (isSplitter(c)) {
      if (!word.empty()) out.push_back(word);
      // The splitter waits in word until the next character. A space or another splitter pushes it
      // out, and so does the check below for an ordinary character; without that check =1 would
      // come out as one word.
      word = std::string(1, c);
    } else {
      if (isSplit(word)) {
        out.push_back(word);
        word.clear();
      }
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Ignores case on both sides, so callers may pass a token's text as it was typed.
bool in(const std::string& word, const std::vector<std::string>& list) {
  const std::string w = utils::ToLower(word);
  for (const auto& x : list)
    if (utils::ToLower(x) == w) return true;
  return false;
}

}  // namespace ambrel::applesoft
