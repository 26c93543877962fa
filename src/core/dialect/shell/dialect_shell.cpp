/*
 * Builds a command shell out of commands and functions that other dialects provide. Init binds
 * each word to a wrapper, which may rewrite the typed arguments before it passes the call on. A
 * direct line that starts with a name or a string goes to Launch, which looks for a program file
 * of that name; other lines go on to the base class. Launch and the language words both start a
 * child slot and link parent and child in both directions. InitVDU sets up the screen and prompt
 * and, through InitVarmap, the shell's own variable table.
 */
#include "core/dialect/shell/dialect_shell.h"

#include <re2/re2.h>

#include <chrono>
#include <thread>

#include "core/dialect/applesoft/editor_statements.h"
#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/standardcommands.h"
#include "core/dialect/applesoft/standardfunctions.h"
#include "core/dialect/applesoft/statement_support.h"
#include "core/dialect/plus_registrar.h"
#include "core/interfaces/functioner.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_of.h"
#include "core/interpreter/dialects.h"
#include "core/memory/memorymap.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "core/types/varmanager_msbin.h"
#include "files/files.h"
#include "fmt/console.h"
#include "files/paths.h"
#include "utils/text.h"

namespace ambrel::shell {

using types::NewToken;
using types::TokenList;
using types::TokenType;

namespace {

template <class T>
std::shared_ptr<T> Make(bool immediate = false, bool noTokens = false, std::int64_t cost = 0) {
  auto c = std::make_shared<T>();
  c->ImmediateMode = immediate;
  c->NoTokens = noTokens;
  // A cost of 0 means the command keeps the one it was constructed with.
  if (cost) c->Cost = cost;
  return c;
}

template <class T>
std::shared_ptr<T> Fn(const char* name, int max = 0) {
  auto f = std::make_shared<T>();
  f->Name = name;
  // Likewise a maximum of 0 leaves the function's own parameter limit in place.
  if (max) f->MaxParams = max;
  return f;
}

TokenList Fixed(TokenType type, const std::string& text) {
  TokenList l;
  l.Push(NewToken(type, text));
  return l;
}

// Strings grow down from here.
constexpr int kStoreTop = 0x8000;
// The lowest start of the variable table: above the zero page, the stack
// and the text screen.
constexpr int kStoreBottom = 0x0803;
// The slot's camera-selection word.
constexpr int kCameraSelect = 700114;

// The token kind of a fixed token that stands for typed arguments.
constexpr int kPlaceholder = 26;

// The typed arguments the fixed tokens ask for, or the typed ones when
// there are no fixed tokens.
TokenList WithFixed(const TokenList& fixed, const TokenList& typed) {
  // Fixed tokens are copied in order, and a placeholder is replaced by what its number asks for: 0
  // stands for all typed tokens, n for the nth counted from 1. With x and y typed, a fixed list of
  // A and placeholder 2 gives A, y.
  if (fixed.Size() == 0) return typed;
  TokenList args;
  for (const auto& t : fixed.Content) {
    if (static_cast<int>(t->Type) != kPlaceholder) {
      args.Push(t);
      continue;
    }
    const std::int64_t n = t->AsInteger();
    if (n == 0) {
      for (const auto& one : typed.Content) args.Push(one);
    } else if (n > 0 && n <= typed.Size()) {
      // A placeholder beyond what was typed adds nothing, so the result may be shorter than the
      // fixed list.
      args.Push(typed.Content[static_cast<std::size_t>(n - 1)]);
    }
  }
  return args;
}

const re2::RE2& GroupReference() {
  // The whole text must be a reference: $1 fits, $1x does not.
  static const re2::RE2 re("^[$]([0-9]+)$");
  return re;
}
const re2::RE2& ValueReference() {
  static const re2::RE2 re("^[$][{](.+)[}]$");
  return re;
}

// A template's default: "${cwd}" and "${slot}" name the machine's values.
std::string TemplateValue(interfaces::SlotWiring* e, const std::string& text) {
  std::string name;
  // Text that is not of the form ${...} is its own value, the empty text included; an unknown name
  // gives "undef".
  if (!re2::RE2::FullMatch(text, ValueReference(), &name)) return text;
  if (name == "cwd") return e->GetWorkDir();
  if (name == "slot") return std::to_string(interfaces::RoleOf<interfaces::ProcessorHost>(*e)->GetMemIndex());
  return "undef";
}

// The expression is compiled once for every shell made after (a launched
// shell program makes one); RE2 matches from any thread.
PlusRegMatcher Matcher(const std::shared_ptr<re2::RE2>& expression, const char* path, const char* pattern) {
  // The order of the two templates is the order of the arguments: the path first, then the file
  // pattern.
  PlusRegMatcher m{expression, {}};
  m.RegToToken.Push(NewToken(TokenType::STRING, path));
  m.RegToToken.Push(NewToken(TokenType::STRING, pattern));
  return m;
}

// The program files a word may start, in the order they are tried.
constexpr std::pair<const char*, const char*> kCodeTypes[] = {
    {"apl", "fp"}, {"app", "fp"},  {"asm", "fp"},  {"bas", "fp"},  {"bat", "shell"}, {"bin", "fp"},
    {"bru", "fp"}, {"dbz", "fp"},  {"frz", "fp"},  {"int", "int"}, {"lgo", "logo"},  {"qvf", "logo"},
    {"rec", "fp"}, {"sng", "fp"},  {"a", "fp"},    {"i", "int"},   {"l", "logo"},    {"z", "shell"}};

// What a launch waits for the child to come up, in milliseconds.
constexpr int kLaunchPause = 50;

// The camera the slot has selected back at its defaults, zoomed to 256.
void ResetSelectedCamera(const interfaces::Display& e) {
  auto* mm = e.As<interfaces::ProcessorHost>().GetMemoryMap();
  // Without a memory map there are no camera words to reset, so nothing is done.
  if (mm == nullptr) return;
  const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
  auto words = types::NewSlotWords(*mm, slot);
  // Eight cameras: a selection word beyond them names the first.
  const std::uint64_t n = e.As<interfaces::SlotDisplay>().GetMemory(kCameraSelect);
  types::OrbitCameraData cam = types::NewOrbitController(words, n < 8 ? static_cast<int>(n) : 0);
  cam.ResetALL();
  // Has to follow ResetALL, whose defaults could otherwise replace this value.
  cam.memPackFloat(28, 256.0);
}

}  // namespace

CommandWrapper::CommandWrapper(std::string name, std::shared_ptr<interfaces::Commander> wrapped,
                               TokenList fixed)
    : WrappedName(std::move(name)), Wrapped(std::move(wrapped)), WrappedParam(std::move(fixed)) {}

interfaces::CommandOutcome CommandWrapper::Execute(interfaces::Producable* env,
                                                   const interfaces::Caller& caller,
                                                   const TokenList& tokens, types::Algorithm& scope,
                                                   const types::CodeRef& lpc) {
  if (!Wrapped) return {0, Error("NULL command error")};
  // With no fixed tokens the typed list is passed straight through, which saves WithFixed making a
  // copy.
  if (WrappedParam.Size() == 0) return Wrapped->Execute(env, caller, tokens, scope, lpc);
  return Wrapped->Execute(env, caller, WithFixed(WrappedParam, tokens), scope, lpc);
}

PlusWrapper::PlusWrapper(std::string name, std::shared_ptr<interfaces::Functioner> wrapped,
                         std::vector<PlusRegMatcher> matchers)
    : WrappedName(std::move(name)), Wrapped(std::move(wrapped)), Matchers(std::move(matchers)) {}

// Turns the typed tokens into the arguments of the wrapped function. The first matcher that fits
// the whole text decides and builds a new list with commas between the values; if none fits, the
// typed tokens go on unchanged.
TokenList PlusWrapper::Arguments(interfaces::SlotWiring* e, const TokenList& tokens) const {
  TokenList args = tokens;
  std::string text;
  for (const auto& t : tokens.Content) text += t->Content;
  for (const auto& m : Matchers) {
    const int groups = m.RegExp->NumberOfCapturingGroups();
    // Slot 0 holds the whole match, so $1 is found[1] and one slot more than the number of groups
    // is needed.
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(groups + 1));
    if (!m.RegExp->Match(text, 0, text.size(), re2::RE2::ANCHOR_BOTH, found.data(),
                         groups + 1))
      continue;
    // The typed tokens are dropped here, as the templates now supply every argument.
    args = TokenList();
    for (std::size_t i = 0; i < m.RegToToken.Content.size(); ++i) {
      const auto& tpl = m.RegToToken.Content[i];
      if (i > 0) args.Push(NewToken(TokenType::SEPARATOR, ","));
      const auto colon = tpl->Content.find(':');
      // A template is a reference and a default, parted at the first colon: "$1:${cwd}" gives $1
      // and ${cwd}. In ":${cwd}" the reference is empty, so the value is the default.
      const std::string ref = tpl->Content.substr(0, colon);
      const std::string def = colon == std::string::npos ? "" : tpl->Content.substr(colon + 1);
      std::string value = TemplateValue(e, def);
      std::string digits;
      if (re2::RE2::FullMatch(ref, GroupReference(), &digits)) {
        const std::size_t g = std::stoul(digits, nullptr, 0);
        // A group the expression does not have gives an empty text.
        value = g < found.size() ? std::string(found[g].data() ? found[g] : "") : "";
      }
      args.Push(NewToken(tpl->Type, value));
    }
    // Later matchers are not tried, so their order matters where more than one could fit.
    break;
  }
  return WithFixed(WrappedParam, args);
}

interfaces::CommandOutcome PlusWrapper::Execute(interfaces::Producable*,
                                                const interfaces::Caller& caller,
                                                const TokenList& tokens, types::Algorithm&,
                                                const types::CodeRef&) {
  if (!Wrapped) return {0, Error("NULL command error")};
  TokenList args = Arguments(&caller.As<interfaces::SlotWiring>(), tokens);
  // The wrapped object is kept between calls, so it is pointed at the calling slot each time
  // before it runs.
  Wrapped->SetEntity(caller.Roles());
  // For the same reason its stack is emptied, or results of an earlier call would still lie on it.
  if (auto* stack = Wrapped->GetStack()) *stack = TokenList();
  (void)Wrapped->FunctionExecute(&args);
  // What the function returns is not passed on; an error comes from this method only when nothing
  // is wrapped.
  return {0, Error()};
}

// Starts another language in a child slot. The name comes from the argument list: a word such as
// fp supplies it as a fixed token, while lang takes what was typed.
interfaces::CommandOutcome StandardCommandDIALECT::Execute(interfaces::Producable*,
                                                           const interfaces::Caller& caller,
                                                           const TokenList& tokens,
                                                           types::Algorithm&, const types::CodeRef&) {
  const interfaces::Caller& e = caller;
  if (tokens.Size() == 0) return {0, Error("SYNTAX ERROR")};
  const std::string name = utils::ToLower(e.As<interfaces::ProgramStore>().TokenListAsString(tokens));
  // The caller's text screen is saved before the child is made and starts to change the display.
  apple2helpers::TextSaveScreen(e);
  const interfaces::SlotRoles started = e.As<interfaces::SlotWiring>().NewChild(name);
  auto child = started.Take<interfaces::RoleSet<interfaces::ProcessorHost, interfaces::SlotDisplay,
                                                interfaces::SlotWiring, interfaces::ExecutionControl,
                                                interfaces::TextInput>>();
  // No child means that the language could not be started; the return comes before any link is
  // set, so the caller is not left pointing at nothing.
  if (!child) return {0, Error("SYNTAX ERROR")};
  // Both links are in place before the child is bootstrapped.
  e.As<interfaces::SlotWiring>().SetChild(started);
  child->As<interfaces::SlotWiring>().SetParent(e.Roles());
  apple2helpers::TEXT40(*child);
  apple2helpers::Attribute(*child, types::VideoAttribute(1));
  (void)child->As<interfaces::ExecutionControl>().Bootstrap(name, false);
  // The child begins with an empty input buffer.
  child->As<interfaces::TextInput>().SetBuffer(runestring::RuneString());
  // Loading the machine profile keeps the screen memory, so the banner stays in view.
  types::SetKeepScreen(true);
  (void)child->As<interfaces::SlotWiring>().LoadSpec(e.As<interfaces::SlotWiring>().GetSpec());
  // The flag is set without naming a slot, so it is lowered right after this load; otherwise later
  // loads would keep their screens too.
  types::SetKeepScreen(false);
  return {0, Error()};
}

std::shared_ptr<DialectShell> NewDialectShell() {
  auto d = std::make_shared<DialectShell>();
  // Init is what binds the words and functions, so a shell has to be made through here or have
  // Init called on it.
  d->Init();
  d->DefaultCost = 625000;
  d->Throttle = 100.0f;
  d->GenerateNumericTokens();
  return d;
}

void RegisterShell() {
  // A factory is registered, not an object: each request for "shell" builds a new one with its own
  // command objects.
  interpreter::RegisterDialect("shell", [] { return NewDialectShell(); });
}

// Binds the vocabulary and sets the limits of the dialect. Keys are what the user types; the
// second name is the wrapper's own label and may differ, as with del and rm.
void DialectShell::Init() {
  using namespace applesoft;
  ShortName = "shell";
  LongName = "Shell";
  MaxVariableLength = 32;
  ImpliedAssign = nullptr;
  // Puts every ordinary command in a CommandWrapper, so fixed arguments can be given without
  // changing the command itself.
  auto word = [this](const std::string& key, const std::string& name,
                     std::shared_ptr<interfaces::Commander> c, TokenList fixed = {}) {
    AddCommand(key, std::make_shared<CommandWrapper>(name, std::move(c), std::move(fixed)));
  };
  word("cat", "cat", Make<StandardCommandCAT>());
  word("display", "display", Make<StandardCommandPRINT>());
  word("?", "?", Make<StandardCommandPRINT>());
  word("return", "return", Make<StandardCommandRETURN>());
  word("exit", "exit", Make<StandardCommandEXIT>());
  word("halt", "halt", Make<StandardCommandSTOP>());
  word("feedback", "feedback", Make<StandardCommandFEEDBACK>());
  word("cls", "cls", Make<StandardCommandCLS>());
  // eighty and forty run the same command as PR#3 and PR#0 do in BASIC; only the fixed argument
  // tells them apart.
  word("eighty", "eighty", Make<StandardCommandPR>(), Fixed(TokenType::INTEGER, "3"));
  word("forty", "forty", Make<StandardCommandPR>(), Fixed(TokenType::INTEGER, "0"));
  word("run", "run", Make<StandardCommandRUN>());
  word("edit", "edit", Make<StandardCommandEDIT>());
  word("prompt", "prompt", Make<StandardCommandINPUT>());
  word("lowgr", "lowgr", Make<StandardCommandGR>());
  word("help", "help", Make<StandardCommandHELP>());
  // Marked as taking no tokens and given a cost of 1, as a remark does no work.
  word("#", "#", Make<StandardCommandREM>(false, true, 1));
  word("load", "load", Make<StandardCommandLOAD>());
  word("text", "text", Make<StandardCommandTEXT>());
  word("fp", "applesoft", Make<shell::StandardCommandDIALECT>(true), Fixed(TokenType::VARIABLE, "fp"));
  word("logo", "logo", Make<shell::StandardCommandDIALECT>(true), Fixed(TokenType::VARIABLE, "logo"));
  word("int", "integer", Make<shell::StandardCommandDIALECT>(true), Fixed(TokenType::VARIABLE, "int"));
  // Has no fixed name, so the language is the typed argument; with none typed the command answers
  // SYNTAX ERROR.
  word("lang", "lang", Make<shell::StandardCommandDIALECT>(true));
  // The first group is greedy, so the split falls at the last slash: a/b/c gives a/b and c.
  static const auto kLsFolderAndPattern = std::make_shared<re2::RE2>("^(.*)[/]([^/]+)$");
  static const auto kLsPattern = std::make_shared<re2::RE2>("^([^/]+)$");
  static const auto kLsNothing = std::make_shared<re2::RE2>("^$");
  // The command object is asked for while Init runs, so the factory has to be installed before a
  // shell is built. A word bound to nothing answers "NULL command error" when used.
  auto plus = [this](const std::string& key, const std::string& name, std::string_view type,
                     std::vector<PlusRegMatcher> matchers = {}) {
    // A command type this build lacks leaves the word bound to nothing.
    AddCommand(key, std::make_shared<PlusWrapper>(name, dialect::NewPlusCommand(type),
                                                  std::move(matchers)));
  };
  plus("splash", "splash", "PlusSplash");
  plus("textcolor", "textcolor", "PlusFGColor");
  plus("bgcolor", "bgcolor", "PlusBGColor");
  plus("spacecolor", "spacecolor", "PlusCGColor");
  plus("ls", "ls", "PlusDir",
       {Matcher(kLsFolderAndPattern, "$1:${cwd}", "$2:*.*"), Matcher(kLsPattern, ":${cwd}", "$1:*.*"),
        Matcher(kLsNothing, ":${cwd}", ":*.*")});
  // Uses the same command type as ls but has no matchers, so it gets the tokens as they were
  // typed.
  plus("dir", "dir", "PlusDir");
  plus("cd", "cd", "PlusCd");
  plus("rm", "rm", "PlusDelete");
  plus("del", "rm", "PlusDelete");
  plus("mkdir", "mkdir", "PlusMkDir");
  plus("cp", "copy", "PlusCopy");
  plus("nobreak", "nobreak", "PlusNoBreak");
  plus("norestore", "norestore", "PlusNoRestore");
  // Assignment needs its own word here: ImpliedAssign is null, and a direct line that begins with
  // a variable name is taken as a program to launch.
  word("set", "set", Make<StandardCommandIMPLIEDASSIGN>());
  plus("motd", "motd", "PlusDisplayMOTD");

  // The opening bracket is part of each key, so abs without a bracket is not this function.
  AddFunction("abs(", Fn<StandardFunctionABS>("ABS", 1));
  // fix( and int( are the same function under two names.
  AddFunction("fix(", Fn<StandardFunctionINT>("INT"));
  AddFunction("rnd(", Fn<StandardFunctionASRND>("RND"));
  AddFunction("sqr(", Fn<StandardFunctionSQR>("SQR", 1));
  AddFunction("log(", Fn<StandardFunctionLOG>("LOG"));
  AddFunction("exp(", Fn<StandardFunctionEXP>("EXP"));
  AddFunction("int(", Fn<StandardFunctionINT>("INT"));
  AddFunction("sin(", Fn<StandardFunctionSIN>("SIN"));
  AddFunction("cos(", Fn<StandardFunctionCOS>("COS"));
  AddFunction("tan(", Fn<StandardFunctionTAN>("TAN"));
  AddFunction("atn(", Fn<StandardFunctionATAN>("ATAN"));
  AddFunction("sgn(", Fn<StandardFunctionSGN>("SGN"));
  AddFunction("ordinal(", Fn<StandardFunctionASC>("ASC"));
  AddFunction("char(", Fn<StandardFunctionCHRDollar>("CHR$"));
  AddFunction("left(", Fn<StandardFunctionLEFTDollar>("LEFT$"));
  AddFunction("right(", Fn<StandardFunctionRIGHTDollar>("RIGHT$"));
  AddFunction("substr(", Fn<StandardFunctionMIDDollar>("MID$"));
  AddFunction("length(", Fn<StandardFunctionLEN>("LEN"));
  AddFunction("string(", Fn<StandardFunctionSTRDollar>("STR$"));
  AddFunction("value(", Fn<StandardFunctionVAL>("VAL"));
  AddFunction("tab(", Fn<StandardFunctionTAB>("TAB"));
  AddFunction("spc(", Fn<StandardFunctionSPC>("SPC"));
  AddFunction("pos(", Fn<StandardFunctionPOS>("POS"));
  AddFunction("peek(", Fn<StandardFunctionPEEK>("PEEK"));
  AddFunction("scrn(", Fn<StandardFunctionSCRN>("SCRN"));
  AddFunction("pdl(", Fn<StandardFunctionPDL>("PDL"));
  // In the shell fre( answers the absolute value of its argument.
  AddFunction("fre(", Fn<StandardFunctionABS>("ABS", 1));

  // With no shell registrar installed this does nothing, and the shell has only the words and
  // functions bound above.
  dialect::RegisterShellPlusFunctions(*this);

  VarSuffixes = "%$!&#";
  ReverseCase = true;
  ArrayDimDefault = 10;
  ArrayDimMax = 65535;
  Title = "Shell";
  IPS = -1;
}

void DialectShell::InitVDU(const interfaces::Startup& e, bool keep) {
  auto& input = e.As<interfaces::TextInput>();
  input.SetPrompt("$");
  e.As<interfaces::TextOutput>().SetTabWidth(8);
  // `keep` leaves the screen as it stands, without clearing it or printing the banner; the prompt,
  // tab width and cursor record are still set.
  if (!keep) {
    apple2helpers::Clearscreen(e);
    apple2helpers::Gotoxy(e, 0, 0);
    for (const char* line : {"", "Welcome to Selvane!", "", "Type 'fp' for floating point basic,",
                             "'int' for integer basic, or type 'logo'", "for 3D Logo!", ""}) {
      // Each banner line gets its own line end, and each character is passed on as an unsigned
      // byte so that it cannot turn negative.
      for (char c : std::string(line) + "\r\n")
        apple2helpers::RealPut(e, static_cast<unsigned char>(c));
    }
    input.SetNeedsPrompt(true);
  }
  // Comes after the banner, so the recorded cursor position is the one below it.
  e.As<interfaces::TextOutput>().SaveCPOS();
  // The shell's own table, not the one the slot's last language left.
  if (auto store = e.As<interfaces::CallsAndVariables>().GetLocal();
      !keep || !store || store->GetDriver() != types::VarDriver::MSBIN)
    InitVarmap(e, store);
  input.SetNeedsPrompt(true);
}

// Makes a fresh, empty table and installs it for the slot. The old table is passed in but not
// used, so its variables are not carried over.
void DialectShell::InitVarmap(const interfaces::VarHome& e, std::shared_ptr<types::VarManager>) {
  auto& host = e.As<interfaces::ProcessorHost>();
  auto& ram = e.As<interfaces::SlotDisplay>();
  // A slot without a memory map keeps whatever table it has.
  if (!host.GetMemoryMap()) return;
  // The table starts where the word at $0800 points, unless that is below
  // $0803 (over the zero page and its pointers) or above the strings' top.
  int s = static_cast<int>(ram.GetMemory(0x0800) & 0xFFFF);
  // A word of 0 or 0x9000 falls back to 0x0803, while 0x8000 itself is still accepted.
  if (s < kStoreBottom || s > kStoreTop) s = kStoreBottom;
  // The start is written as two little-endian pointers, at 0x69 and 0x6B, where Applesoft keeps
  // the starts of its variables and arrays. For 0x0803 the low bytes are 0x03 and the high bytes
  // 0x08.
  ram.SetMemory(0x69, s & 0xFF);
  ram.SetMemory(0x6B, s & 0xFF);
  ram.SetMemory(0x6A, (s >> 8) & 0xFF);
  ram.SetMemory(0x6C, (s >> 8) & 0xFF);
  auto store = std::make_shared<types::VarManagerMSBIN>(host.GetMemoryMap(), host.GetMemIndex());
  store->UseCache = true;
  store->SetVector(types::VarManagerMSBIN::kVARTAB, s);
  // Variables and arrays begin at the same address because there are none of either yet.
  store->SetVector(types::VarManagerMSBIN::kARRTAB, s);
  store->SetVector(types::VarManagerMSBIN::kSTREND, s + 1);
  // The lowest string and the top of memory coincide, which means that no string is stored.
  store->SetVector(types::VarManagerMSBIN::kFRETOP, kStoreTop);
  store->SetVector(types::VarManagerMSBIN::kMEMSIZ, kStoreTop);
  // Clears the two bytes at the start of the table, so nothing left in memory there is taken for
  // an entry.
  ram.SetMemory(s, 0);
  ram.SetMemory(s + 1, 0);
  // The slot gets the table only now, when its vectors and first bytes are set.
  e.As<interfaces::CallsAndVariables>().SetLocal(store);
}

void DialectShell::HandleException(const interfaces::Fault& e, const Error& err) {
  auto& run = e.As<interfaces::ExecutionControl>();
  // Starts a new line only if the cursor is not at the left edge, so the message never continues a
  // half-written line.
  if (GetCursorX(e) > 0) apple2helpers::NLIN(e);
  const int state = e.As<interfaces::ProcessorHost>().GetState().value;
  // When HandleError answers true the error is dealt with elsewhere: no message is shown and the
  // run is not halted. The line end and the beep below follow in either case.
  if ((state == 1 || state == 2 || state == 3) && !run.HandleError()) {
    PutStr(e, "error: " + err.message());
    const auto line = e.As<interfaces::ProgramStore>().GetPC().Line;
    if (state == 1 && line != 0) PutStr(e, " AT LINE " + std::to_string(line));
    (void)run.Halt();
  }
  PutStr(e, "\r\n");
  apple2helpers::Beep(e);
}

Error DialectShell::ExecuteDirectCommand(const TokenList& tokens, const interfaces::Caller& e,
                                         types::Algorithm& scope, const types::CodeRef& lpc) {
  if (tokens.Size() == 0) return {};
  e.As<interfaces::TextInput>().SetPrompt("$");
  // Unequal numbers of opening and closing brackets are refused before any command runs.
  if (NetBracketCount(tokens) != 0) return Error("SYNTAX ERROR");
  const auto& first = tokens.Content[0];
  switch (first->Type) {
    // A word that is no command names a program file.
    case TokenType::STRING:
    case TokenType::VARIABLE:
      // The first token is the program's name and the rest are its parameters: for chess 1 2 the
      // child gets 1 and 2.
      Launch(e, first->Content, tokens.SubList(1, tokens.Size()));
      // Launch has already shown the error for an unknown word, so none is returned here.
      return {};
    case TokenType::DYNAMICKEYWORD: return {};
    default: return Dialect::ExecuteDirectCommand(tokens, e, scope, lpc);
  }
}

// Looks for a program file by trying each known extension in turn, and starts the first one found
// in a child slot. If there is none, or the child cannot be made, the error is shown through
// HandleException.
void DialectShell::Launch(const interfaces::Caller& e, const std::string& typed,
                          const TokenList& params) {
  std::string folder = e.As<interfaces::SlotWiring>().GetWorkDir();
  std::string word = typed;
  // A word with a slash carries its own folder, which replaces the working directory unless it
  // comes out as ".".
  if (word.find('/') != std::string::npos) {
    const std::string part = files::GetPath(word);
    if (part != ".") folder = part;
    word = files::GetFilename(word);
  }
  fmt::Printf("Shell looking up command: %s\n", word);
  // Only the file name is put in lower case; the folder keeps the case it was typed in.
  word = utils::ToLower(word);
  for (const auto& [ext, dialect] : kCodeTypes) {
    fmt::Printf("Trying ext %s for %s\n", ext, word);
    // The order of kCodeTypes decides between files of one name: with both demo.bas and demo.lgo
    // present, demo.bas is started.
    if (!files::Files().ExistsViaProvider(folder, word + "." + ext)) continue;
    std::string path = folder;
    // The folder may or may not end in a slash; this gives exactly one join. The path handed to
    // the child has no extension.
    if (!path.ends_with("/")) path += "/";
    const interfaces::SlotRoles started =
        e.As<interfaces::SlotWiring>().NewChildWithParamsAndTask(word, dialect, params, path + word);
    auto child = started.Take<interfaces::RoleSet<interfaces::ProcessorHost, interfaces::SlotDisplay,
                                                  interfaces::SlotWiring, interfaces::ExecutionControl>>();
    // Trying further extensions is pointless once the file was found, so the loop ends and the
    // word is reported as unrecognised.
    if (!child) break;
    // The links are set before Run, so the child already has its parent when it starts.
    e.As<interfaces::SlotWiring>().SetChild(started);
    child->As<interfaces::SlotWiring>().SetParent(e.Roles());
    child->As<interfaces::ExecutionControl>().Run(false);
    apple2helpers::HGRClear(*child);
    apple2helpers::TextMode(*child);
    std::this_thread::sleep_for(std::chrono::milliseconds(kLaunchPause));
    // Coming after the pause, the reset also replaces what the child did to its selected camera in
    // that time.
    ResetSelectedCamera(*child);
    return;
  }
  HandleException(e, Error("Unrecognised command: " + word));
}

void DialectShell::RealPut(const interfaces::Console& e, std::int32_t ch) { apple2helpers::Put(e, ch); }
void DialectShell::Backspace(const interfaces::Display& e) { apple2helpers::Backspace(e); }
void DialectShell::ClearToBottom(const interfaces::Display& e) { apple2helpers::ClearToBottom(e); }
int DialectShell::GetColumns(const interfaces::Display& e) { return apple2helpers::GetColumns(e); }
int DialectShell::GetRows(const interfaces::Display& e) { return apple2helpers::GetRows(e); }
// Turns the helper's cursor position, counted in 80ths of the screen width, into a column of the
// current text mode. With 40 columns a cell is 2 wide, so position 10 is column 5.
int DialectShell::GetCursorX(const interfaces::Display& e) {
  const int full = apple2helpers::GetFullColumns(e);
  const int cell = full > 0 ? 80 / full : 1;
  // More than 80 columns would make the cell width 0, so it is held at 1 to avoid dividing by
  // zero.
  return apple2helpers::GetCursorX(e) / (cell > 0 ? cell : 1);
}

}  // namespace ambrel::shell
