#include "core/dialect/logo/dialect_logo.h"

#include <sstream>

#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/applesoft/standardcommands.h"
#include "core/dialect/applesoft/standardfunctions.h"
#include "core/dialect/logo/primitives.h"
#include "core/dialect/logo/rows.h"
#include "core/dialect/standardfunctionrnd.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/role_set.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "core/types/textbuffer.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

// The two-character comparisons come first: alternatives are tried left to
// right, so "<" listed first would split "<=" in two.
const char* const kLogoGrammar = R"(pattern DIGIT [0-9]
pattern HEXDIGIT [A-Fa-f]|{DIGIT}
pattern ALPHA [A-Za-z]
pattern JOIN [._?]
pattern IDENTIFIER {ALPHA}({DIGIT}|{ALPHA}|{JOIN})*
pattern WHITESPACE [ \t\r\n]+
pattern INTEGER [-]?{DIGIT}+
pattern FLOAT [-]?{DIGIT}*[.]{DIGIT}+([eE][+-]?{DIGIT}+)?
pattern STRING ([a-zA-Z0-9_/."'!><]|\\.)+
pattern HEXNUM [$]{HEXDIGIT}+
pattern BLOCKSTART \[
pattern BLOCKEND \]
pattern LPAREN \(
pattern RPAREN \)
pattern MULDIV [*/]
pattern ADDSUB [-+]
pattern BOOLOP and|or|not
pattern COMPARE <=|>=|<>|==|!=|<|>
token escapedchar \\.
token whitespace {WHITESPACE}
token identifier {IDENTIFIER}
token blockbeg \[
token blockend \]
token listbeg \(
token listend \)
token string ["]{STRING}
token int {INTEGER}
token hex {HEXNUM}
token float {FLOAT}
token varref [:]{IDENTIFIER}
token muldiv {MULDIV}
token addsub {ADDSUB}
token .comment [;][;].*
token comparison {COMPARE}
token assign [=]
token symbols [a-zA-Z0-9~!@#$%^&{}:;.,?'"_<>]+
)";

namespace {

std::shared_ptr<const parcel::Lexer> SharedLexer() {
  static const std::shared_ptr<const parcel::Lexer> lexer = [] {
    auto l = std::make_shared<parcel::Lexer>();
    std::istringstream in(kLogoGrammar);
    (void)l->Load(in);
    return l;
  }();
  return lexer;
}

// --- The primitive table; the turtle's, the camera's, sound's and the
// editor's rows are rows_turtle.cpp's.

using namespace table;

// Applesoft's CLS under the slot's output lock, as printing: a routine may
// clear the screen while the typed line prints.
class ClearText : public applesoft::StandardCommandCLS {
 public:
  Error Run(const applesoft::StatementCall& c) override {
    auto* d = dynamic_cast<DialectLogo*>(D.get());
    if (!d) return StandardCommandCLS::Run(c);
    std::lock_guard lock(*d->Driver->OutputLock);
    return StandardCommandCLS::Run(c);
  }
};

// Applesoft's PDL; reading a paddle takes the camera back from host input.
class Paddle : public applesoft::StandardFunctionPDL {
 public:
  Error FunctionExecute(types::TokenList* params) override {
    auto* host = Interpreter.Get<interfaces::ProcessorHost>();
    const int slot = host ? host->GetMemIndex() : -1;
    if (slot >= 0 && slot < settings::kSlots) interpreter::CameraControl[static_cast<std::size_t>(slot)] = false;
    return StandardFunctionPDL::FunctionExecute(params);
  }
};

// The rows whose primitives exist; a word of any other row reads as an
// unknown name.
const std::vector<PrimitiveRow>& Rows() {
  static const std::vector<PrimitiveRow> rows = {
      // Procedures and control.
      {{"to"}, Make<StandardCommandTO>, nullptr},
      {{"end"}, Make<StandardCommandEND>, nullptr},
      {{"define"}, Make<StandardCommandDEFINE>, nullptr},
      {{"run"}, Make<StandardCommandRUN>, nullptr},
      {{"repeat"}, Make<StandardCommandREPEAT>, nullptr},
      {{"while"}, Make<StandardCommandWHILE>, nullptr},
      {{"for"}, Make<StandardCommandFOR>, nullptr},
      {{"step"}, Make<StandardCommandSTEP>, nullptr},
      {{"if"}, Make<StandardCommandIF>, nullptr},
      {{"test"}, Make<StandardCommandTEST>, nullptr},
      {{"iftrue", "ift"}, Make<StandardCommandIFTRUE>, nullptr},
      {{"iffalse", "iff"}, Make<StandardCommandIFFALSE>, nullptr},
      {{"stop"}, Make<StandardCommandSTOP>, nullptr},
      {{"catch"}, Make<StandardCommandCATCH>, nullptr},
      {{"throw"}, Make<StandardCommandTHROW>, nullptr},
      {{"output", "op"}, Make<StandardCommandOUTPUT>, nullptr},
      {{"pause"}, Make<StandardCommandPAUSE>, nullptr},
      {{"co"}, Make<StandardCommandCONT>, nullptr},
      {{"fast"}, Make<StandardCommandFAST>, nullptr},
      {{"slow"}, Make<StandardCommandSLOW>, nullptr},
      {{"rem"}, Make<StandardCommandREM>, nullptr},
      {{"wait"}, Make<StandardCommandWAIT>, nullptr},
      {{"exit"}, Make<StandardCommandEXIT>, nullptr},
      // Variables, property lists and tables.
      {{"make"}, Make<StandardCommandMAKE>, nullptr},
      {{"local"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandLOCAL>();
         c->Local = true;
         return c;
       },
       nullptr},
      {{"buryname"}, Make<StandardCommandBURYNAME>, nullptr},
      {{"unburyname"}, Make<StandardCommandUNBURYNAME>, nullptr},
      {{"buryall"}, Make<StandardCommandBURYALL>, nullptr},
      {{"unburyall"}, Make<StandardCommandUNBURYALL>, nullptr},
      {{"table"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandMAKETABLE>();
         c->Global = true;
         return c;
       },
       nullptr},
      {{"localtable"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandMAKETABLE>();
         c->Local = true;
         return c;
       },
       nullptr},
      {{"sharetable"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandMAKETABLE>();
         c->Shared = true;
         return c;
       },
       nullptr},
      {{"setcell"}, Make<StandardCommandSETCELL>, nullptr},
      {{"share"}, Make<StandardCommandSHARE>, nullptr},
      {{"swap"}, Make<StandardCommandVARSWAP>, nullptr},
      // Property lists.
      {{"pprop"}, Make<StandardCommandPPROP>, nullptr},
      {{"remprop"}, Make<StandardCommandREMPROP>, nullptr},
      {{"pps"}, Make<StandardCommandPPS>, nullptr},
      {{"gprop"}, nullptr, Report<StandardFunctionGPROP>},
      {{"namep"}, nullptr, Report<StandardFunctionNAMEP>},
      // Data files and the transcript.
      {{"open"}, Make<StandardCommandOPEN>, nullptr},
      {{"close"}, Make<StandardCommandCLOSE>, nullptr},
      {{"closeall"}, Make<StandardCommandCLOSEALL>, nullptr},
      {{"setread"}, Make<StandardCommandSETREAD>, nullptr},
      {{"setwrite"}, Make<StandardCommandSETWRITE>, nullptr},
      {{"setreadpos"}, Make<StandardCommandSETPOS>, nullptr},
      {{"setwritepos"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandSETPOS>();
         c->Writer = true;
         return c;
       },
       nullptr},
      {{"dribble"}, Make<StandardCommandDRIBBLE>, nullptr},
      {{"nodribble"}, Make<StandardCommandNODRIBBLE>, nullptr},
      {{"reader"}, nullptr, Report<StandardFunctionREADER>},
      {{"writer"}, nullptr, Report<StandardFunctionWRITER>},
      {{"readpos"}, nullptr, Report<StandardFunctionREADPOS>},
      {{"writepos"}, nullptr, Report<StandardFunctionWRITEPOS>},
      {{"filelen"}, nullptr, Report<StandardFunctionFILELEN>},
      {{"allopen"}, nullptr, Report<StandardFunctionALLOPEN>},
      {{"cat"},
       []() -> CommandPtr {
         auto c = std::make_shared<applesoft::StandardCommandCAT>();
         c->ImmediateMode = true;
         return c;
       },
       nullptr},
      // Workspace.
      {{"pops"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandPOPS>();
         c->procs = true;
         return c;
       },
       nullptr},
      {{"pons"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandPOPS>();
         c->vars = true;
         return c;
       },
       nullptr},
      {{"poall"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandPOPS>();
         c->vars = c->procs = true;
         return c;
       },
       nullptr},
      {{"bury"}, Make<StandardCommandBURY>, nullptr},
      {{"unbury"}, Make<StandardCommandUNBURY>, nullptr},
      {{"erase"}, Make<StandardCommandERASE>, nullptr},
      {{"erall"}, Make<StandardCommandERALL>, nullptr},
      {{"po"}, Make<StandardCommandPO>, nullptr},
      {{"pon"}, Make<StandardCommandPON>, nullptr},
      {{"pots"}, Make<StandardCommandPOTS>, nullptr},
      {{"pot"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandPOTS>();
         c->needproc = true;
         return c;
       },
       nullptr},
      {{"save"}, Make<StandardCommandSAVE>, nullptr},
      {{"load"}, Make<StandardCommandLOAD>, nullptr},
      // Console text.
      {{"print", "pr"},
       []() -> CommandPtr {
         auto c = std::make_shared<StandardCommandSHOW>();
         c->PrintMode = true;
         return c;
       },
       nullptr},
      {{"show"}, Make<StandardCommandSHOW>, nullptr},
      {{"cleartext", "ct"}, Make<ClearText>, nullptr},
      {{"setcursor"}, Make<StandardCommandSETCURSOR>, nullptr},
      {{"settextcolor"}, Make<StandardCommandSETTEXTCOLOR>, nullptr},
      {{"settextsize", "setts"}, Make<StandardCommandSETTEXTSIZE>, nullptr},
      {{"setwidth"}, Make<StandardCommandSETTEXTWIDTH>, nullptr},
      {{"settextfont"}, Make<StandardCommandTEXTFONT>, nullptr},
      {{"setpromptstring"}, Make<StandardCommandPROMPTSTRING>, nullptr},
      {{"setpromptcolor"}, Make<StandardCommandPROMPTCOLOR>, nullptr},
      // Logo-routines.
      {{"logo"}, Make<StandardCommandLOGO>, nullptr},
      {{"routines"}, Make<StandardCommandLOGOLIST>, nullptr},
      {{"kill"}, Make<StandardCommandLOGOKILL>, nullptr},
      {{"killall"}, Make<StandardCommandLOGOKILLALL>, nullptr},
      {{"dawdle"}, Make<StandardCommandLOGODAWDLE>, nullptr},
      {{"channel"}, Make<StandardCommandCHANNEL>, nullptr},
      {{"transmit"}, Make<StandardCommandCHANNELTRANSMIT>, nullptr},
      {{"setsemaphore"}, Make<StandardCommandSEMA>, nullptr},
      // Reporters.
      {{"sum"}, nullptr, Report<StandardFunctionSUM>},
      {{"difference"}, nullptr, Report<StandardFunctionDIFFERENCE>},
      {{"product"}, nullptr, Report<StandardFunctionPRODUCT>},
      {{"quotient"}, nullptr, Report<StandardFunctionQUOTIENT>},
      {{"random"}, nullptr, [](DialectLogo*) -> ReporterPtr { return dialect::NewStandardFunctionRND(); }},
      {{"thing"}, nullptr, Report<StandardFunctionTHING>},
      {{"cell"}, nullptr, Report<StandardFunctionCELL>},
      {{"srow"}, nullptr, Report<StandardFunctionSROW>},
      {{"scol"}, nullptr, Report<StandardFunctionSCOL>},
      {{"routine"}, nullptr, Report<StandardFunctionROUTINE>},
      {{"logoid"}, nullptr, Report<StandardFunctionLOGOID>},
      {{"receive"}, nullptr, Report<StandardFunctionCHANNELRECEIVE>},
      {{"semaphore"}, nullptr, Report<StandardFunctionSEMA>},
      {{"repcount"}, nullptr, Report<StandardFunctionREPCOUNT>},
      // Words and lists.
      {{"first"}, nullptr, Report<StandardFunctionFIRST>},
      {{"last"}, nullptr, Report<StandardFunctionLAST>},
      {{"butfirst", "bf"}, nullptr, Report<StandardFunctionBUTFIRST>},
      {{"butlast", "bl"}, nullptr, Report<StandardFunctionBUTLAST>},
      {{"item"}, nullptr, Report<StandardFunctionITEM>},
      {{"count"}, nullptr, Report<StandardFunctionCOUNT>},
      {{"member"}, nullptr, Report<StandardFunctionMEMBER>},
      {{"memberp"}, nullptr, Report<StandardFunctionMEMBERP>},
      {{"fput"}, nullptr, Report<StandardFunctionFPUT>},
      {{"lput"}, nullptr, Report<StandardFunctionLPUT>},
      {{"list"}, nullptr, Report<StandardFunctionLIST>},
      {{"sentence", "se"}, nullptr, Report<StandardFunctionSENTENCE>},
      {{"word"}, nullptr, Report<StandardFunctionWORD>},
      {{"parse"}, nullptr, Report<StandardFunctionPARSE>},
      {{"lowercase"}, nullptr, Report<StandardFunctionLOWERCASE>},
      {{"uppercase"}, nullptr, Report<StandardFunctionUPPERCASE>},
      {{"ascii"}, nullptr, Report<StandardFunctionASCII>},
      {{"char"}, nullptr, Report<StandardFunctionCHAR>},
      // Arithmetic, logic and predicates.
      {{"intquotient"}, nullptr, Report<StandardFunctionINTQUOTIENT>},
      {{"remainder"}, nullptr, Report<StandardFunctionREMAINDER>},
      {{"round"}, nullptr, Report<StandardFunctionROUND>},
      {{"sin"}, nullptr, Report<StandardFunctionSIN>},
      {{"cos"}, nullptr, Report<StandardFunctionCOS>},
      {{"tan"}, nullptr, Report<StandardFunctionTAN>},
      {{"arctan"}, nullptr, Report<StandardFunctionATAN>},
      {{"and"}, nullptr, Report<StandardFunctionAND>},
      {{"or"}, nullptr, Report<StandardFunctionOR>},
      {{"not"}, nullptr, Report<StandardFunctionNOT>},
      {{"true", "on"}, nullptr, Report<StandardFunctionTRUE>},
      {{"false", "off"}, nullptr, Report<StandardFunctionFALSE>},
      {{"emptyp"}, nullptr, Report<StandardFunctionEMPTYP>},
      {{"equalp"}, nullptr, Report<StandardFunctionEQUALP>},
      {{"listp"}, nullptr, Report<StandardFunctionLISTP>},
      {{"wordp"}, nullptr, Report<StandardFunctionWORDP>},
      {{"numberp"}, nullptr, Report<StandardFunctionNUMBERP>},
      {{"abs"}, nullptr, [](DialectLogo*) -> ReporterPtr { return std::make_shared<applesoft::StandardFunctionABS>(); }},
      {{"sqrt"}, nullptr, [](DialectLogo*) -> ReporterPtr { return std::make_shared<applesoft::StandardFunctionSQR>(); }},
      {{"int"}, nullptr, [](DialectLogo*) -> ReporterPtr { return std::make_shared<applesoft::StandardFunctionINT>(); }},
      {{"paddle"}, nullptr, [](DialectLogo*) -> ReporterPtr { return std::make_shared<Paddle>(); }},
      {{"lastrem"}, nullptr, Report<StandardFunctionLASTREM>},
      // The keyboard and the paddle buttons.
      {{"readword", "rw"}, nullptr, Report<StandardFunctionREADWORD>},
      {{"readlist"}, nullptr, Report<StandardFunctionREADLIST>},
      {{"readchar", "rc"}, nullptr, Report<StandardFunctionREADCHAR>},
      {{"readchars", "rcs"}, nullptr, Report<StandardFunctionREADCHARS>},
      {{"keyp"}, nullptr, Report<StandardFunctionKEYP>},
      {{"buttonp"}, nullptr, Report<StandardFunctionBUTTONP>},
  };
  return rows;
}

}  // namespace

DialectLogo::DialectLogo() {
  Init();
  DefaultCost = 312500;
  Throttle = 100;
  GenerateNumericTokens();
  Driver = std::make_unique<LogoDriver>(this);
  Lexer = SharedLexer();
}

DialectLogo::~DialectLogo() {
  if (Driver && !Driver->Group) (void)Driver->KillAllCoroutines();
}

std::shared_ptr<DialectLogo> NewDialectLogo() { return std::make_shared<DialectLogo>(); }

void DialectLogo::Init() {
  ShortName = "logo";
  LongName = "Ovalind";
  MaxVariableLength = 2;
  for (const auto* rows : {&Rows(), &table::TurtleRows()}) {
    for (const auto& row : *rows) {
      for (const char* key : row.keys) {
        if (row.command) AddCommand(key, row.command());
        if (row.reporter) AddFunction(key, row.reporter(this));
      }
    }
  }
  VarSuffixes = "%$!&#";
  ReverseCase = true;
  ArrayDimDefault = 10;
  ArrayDimMax = 65535;
  Title = "Logo";
  DefaultCost = 200000000;
  IPS = -1;
}

// --- Line entry.

Error DialectLogo::Parse(const std::optional<interfaces::LineEntry>& e, const std::string& line) {
  {
    std::lock_guard lock(lastM_);
    lastCommand_ = utils::ToLower(utils::Trim(line, " "));
  }
  LogoDriver& drv = *Driver;
  // The driver hands the whole slot to the commands it runs: asked of the
  // slot again only when a line comes from another one.
  interfaces::ProcessorHost* host = e ? &e->As<interfaces::ProcessorHost>() : nullptr;
  if (host != drv.ent.Find<interfaces::ProcessorHost>()) {
    std::optional<interfaces::Caller> slot = host ? interfaces::Caller::From(interfaces::RolesOf(*host)) : std::nullopt;
    drv.ent = slot ? *slot : interfaces::Caller();
  }
  drv.Reset();
  if (!drv.PendingProcName.empty()) {
    if (utils::ToLower(utils::Trim(line, " ")) != "end") {
      drv.PendingProcStatements.push_back(utils::Trim(line, " "));
      return {};
    }
  }
  drv.ReresolveSymbols(*Lexer);
  if (Error err = drv.CreateCommandScope(*Lexer, {line})) {
    if (e) HandleException(*e, err);
    return err;
  }
  LogoValue r = drv.ExecTillStackLevelReached(0);
  // A break ends the run; the key must not reach the next line too.
  if (host && host->GetMemoryMap() && LogoDriver::HasCBreak(*host))
    memory::InputView(*host->GetMemoryMap()).KeyBufferEmpty(host->GetMemIndex());
  if (r.error) {
    if (e) HandleException(*e, r.error);
    return r.error;
  }
  return {};
}

void DialectLogo::HandleException(const interfaces::Fault& e, const Error& err) {
  if (SuppressError) return;
  auto& run = e.As<interfaces::ExecutionControl>();
  std::lock_guard lock(*Driver->OutputLock);
  apple2helpers::NLIN(e);
  const int state = e.As<interfaces::ProcessorHost>().GetState().value;
  if (state >= 1 && state <= 3 && !run.HandleError()) {
    std::string text = utils::ToUpper(err.message());
    const ScopePtr& s = Driver->S;
    if (s && s->ProcRef && !s->ProcRef->Name.empty() && !utils::HasPrefix(s->ProcRef->Name, "_")) {
      text += utils::ToUpper(" IN " + s->ProcRef->Name + " (" + std::to_string(s->ProcLine) + ")");
    }
    for (char32_t c : utils::DecodeUtf8(text)) apple2helpers::RealPut(e, static_cast<std::int32_t>(c));
    (void)run.Halt();
  }
  apple2helpers::Beep(e);
  apple2helpers::RealPut(e, '\r');
  apple2helpers::RealPut(e, '\n');
}

void DialectLogo::InitVDU(const interfaces::Startup& e, bool keep) {
  auto& input = e.As<interfaces::TextInput>();
  auto& output = e.As<interfaces::TextOutput>();
  auto& ram = e.As<interfaces::SlotDisplay>();
  const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
  // The slot's own output lock, which its line editor holds while it
  // draws: routines print under it (they copy it from this driver).
  // Set once: InitVDU runs again when the monitor or EXIT hands back.
  if (auto lock = interpreter::SlotOutputLock(slot); Driver->OutputLock != lock)
    Driver->OutputLock = std::move(lock);
  apple2helpers::TEXT40(e);
  input.SetPrompt("?");
  output.SetTabWidth(16);
  if (!keep) {
    apple2helpers::Clearscreen(e);
    apple2helpers::Gotoxy(e, 0, 0);
    auto line = [&e](const std::string& text) {
      for (char c : text) apple2helpers::RealPut(e, static_cast<unsigned char>(c));
      apple2helpers::RealPut(e, '\r');
      apple2helpers::RealPut(e, '\n');
    };
    line("");
    for (const char* l : {"Welcome to Ovalind!", " _  .----.", "(_\\/      \\_,", "  'uu----uu~'"}) line(l);
    auto& text = apple2helpers::TEXT(e);
    text.FGColor = 13;
    for (const char* l : {"", "Type a line and it runs at once;", "TO starts a procedure, END ends it.",
                          "", "POALL lists what you defined,", "SAVE \"NAME keeps it in a file", "and LOAD \"NAME brings it back.",
                          "", "FAST drops the pause between statements.", "", "Ctrl-C stops a run.",
                          "LOGO [ ... ] runs a list beside you.", ""})
      line(l);
    text.FGColor = 15;
  }
  output.SaveCPOS();
  if (slot >= 0 && slot < settings::kSlots) settings::ZeroPageShim[static_cast<std::size_t>(slot)].store(true);
  ram.SetMemory(0xE4, 0xFF);
  ram.SetMemory(0x67, 0x01);
  ram.SetMemory(0x68, 0x08);
  input.SetNeedsPrompt(true);
}

Result<TokenPtr> DialectLogo::ParseTokensForResult(const interfaces::Caller& e,
                                                   const TokenList& tokens) {
  return EvaluateFor(e, tokens);
}

Result<TokenPtr> DialectLogo::EvaluateFor(const interfaces::Caller& e, const TokenList& tokens) {
  // The same slot's set is not copied again.
  if (Driver->ent.Find<interfaces::ProcessorHost>() != e.Find<interfaces::ProcessorHost>()) Driver->ent = e;
  auto r = Driver->ParseExprRLCollapse(tokens, false);
  if (!r) return r.error();
  if (r->Size() == 1) return r->Get(0);
  TokenPtr list = NewToken(TokenType::LIST, "");
  list->List = std::make_shared<TokenList>(std::move(*r));
  return list;
}

void DialectLogo::QueueCommand(const std::string& command) { Driver->Commands.Push(command); }

void DialectLogo::SaveState() { Driver->PauseExecution(); }

void DialectLogo::RestoreState() {
  Driver->Resume();
  Driver->hasResumed = false;
}

Error DialectLogo::SyntaxValid(const std::string& line) {
  auto r = Driver->Parse(*Lexer, line);
  return r ? Error() : r.error();
}

std::string DialectLogo::GetLastCommand() {
  std::lock_guard lock(lastM_);
  std::string s = std::move(lastCommand_);
  lastCommand_.clear();
  return s;
}

std::vector<std::string> DialectLogo::GetWorkspaceBody(bool vars, const std::string& name) {
  if (name.empty()) return Driver->GetWorkspaceBody(true, vars);
  if (auto p = Driver->Procs->Get(utils::ToLower(name))) return p->GetCode();
  return {"TO " + name, "", "END"};
}

std::vector<std::uint64_t> DialectLogo::GetMemoryRepresentation(const types::Algorithm& a) {
  std::vector<std::uint64_t> out;
  for (auto n : a.GetSortedKeys()) {
    auto line = a.Get(n);
    if (!line) continue;
    const std::size_t head = out.size();
    out.push_back(static_cast<std::uint64_t>(n));
    out.push_back(0);
    for (std::size_t s = 0; s < line->Content.size(); ++s) {
      if (s) out.push_back(58);
      for (const auto& t : line->Content[s].Content) {
        if (t->IsIn({TokenType::KEYWORD, TokenType::FUNCTION, TokenType::LOGIC})) continue;
        const bool quote = t->Type == TokenType::STRING;
        if (quote) out.push_back(34);
        for (char32_t c : utils::DecodeUtf8(t->Content)) out.push_back(c);
        if (quote) out.push_back(34);
      }
    }
    out.push_back(0);
    out[head + 1] = out.size();
  }
  return out;
}

Error DialectLogo::ExecuteDirectCommand(const TokenList&, const interfaces::Caller&,
                                        types::Algorithm&, const types::CodeRef&) {
  throw Failure("edc called :(");
}

bool DialectLogo::HasCBreak(interfaces::ProcessorHost* e) {
  return e ? LogoDriver::HasCBreak(*e) : Driver->HasCBreak();
}

// --- Console.

void DialectLogo::PutStr(const interfaces::Console& e, const std::string& text) {
  for (char32_t c : utils::DecodeUtf8(text)) apple2helpers::RealPut(e, static_cast<std::int32_t>(c));
}

void DialectLogo::RealPut(const interfaces::Console& e, std::int32_t ch) { apple2helpers::Put(e, ch); }
void DialectLogo::Backspace(const interfaces::Display& e) { apple2helpers::Backspace(e); }
void DialectLogo::ClearToBottom(const interfaces::Display& e) { apple2helpers::ClearToBottom(e); }
int DialectLogo::GetColumns(const interfaces::Display& e) { return apple2helpers::GetColumns(e); }
int DialectLogo::GetRows(const interfaces::Display& e) { return apple2helpers::GetRows(e); }

int DialectLogo::GetCursorX(const interfaces::Display& e) {
  const int full = apple2helpers::GetFullColumns(e);
  const int unit = full > 0 ? 80 / full : 1;
  return apple2helpers::GetCursorX(e) / (unit > 0 ? unit : 1);
}

}  // namespace ambrel::logo
