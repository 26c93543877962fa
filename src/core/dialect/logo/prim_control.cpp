// The command and reporter bases, and the primitives of definitions and
// control: TO, END, DEFINE, RUN, REPEAT, WHILE, FOR, STEP, IF, TEST,
// IFTRUE, IFFALSE, STOP, OUTPUT, PAUSE, CO, FAST, SLOW, REM, REPCOUNT and
// LASTREM. Blocks are not run here: a command pushes a block scope and the
// driver runs it statement by statement.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/primitives.h"
#include "core/interfaces/role_set.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interpreter/runtime_cells.h"
#include "core/settings/settings.h"
#include "core/types/algorithm.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::Token;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

// Leads from the general command interface to Run. D may hold another kind of dialect, so the cast
// is checked and a mismatch becomes an error before Run is reached.
interfaces::CommandOutcome LogoCommand::Execute(interfaces::Producable*,
                                                const interfaces::Caller& caller,
                                                const TokenList& tokens, types::Algorithm&,
                                                const types::CodeRef&) {
  auto* d = dynamic_cast<DialectLogo*>(D.get());
  if (!d) return {0, Error("no Logo dialect")};
  return {0, Run(*d, caller, tokens)};
}

Error LogoReporter::FunctionExecute(TokenList* params) {
  if (Error e = CoreFunction::FunctionExecute(params)) return e;
  // The inputs are copied and taken off Stack before Compute runs, so the result is not mixed with
  // them. When Compute fails, nothing is pushed.
  TokenList in = *Stack;
  Stack->Clear();
  auto r = Compute(in);
  if (!r) return r.error();
  PushResult(*r);
  return {};
}

// Prefers the interpreter bound to this reporter, then the driver's own slot. With neither, the
// caller is empty, so reporters must test it before use.
interfaces::Caller LogoReporter::Slot() const {
  if (auto c = interfaces::Caller::From(Interpreter)) return *c;
  return D && D->Driver ? D->Driver->ent : interfaces::Caller();
}

Result<TokenPtr> EvalInputs(DialectLogo& d, const interfaces::Caller& c, const TokenList& args) {
  return d.EvaluateFor(c, args);
}

// Lets callers treat one value and several alike: a list gives its members, any other value a list
// of one, and null an empty list.
TokenList Members(const TokenPtr& v) {
  if (v && v->Type == TokenType::LIST) return v->List ? *v->List : TokenList();
  TokenList l;
  if (v) l.Push(v);
  return l;
}

Result<TokenList> ExactValues(DialectLogo& d, const interfaces::Caller& e, const TokenList& args,
                              int count) {
  // Built up front because two cases share it: no arguments at all, which fails before anything is
  // evaluated, and a wrong number of values. Errors from the evaluation itself pass through
  // unchanged.
  const Error wrong("I NEED " + std::to_string(count) + " VALUES");
  if (args.Content.empty()) return wrong;
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  TokenList values = Members(*v);
  if (values.Size() != count) return wrong;
  return values;
}

namespace {

// Evaluates into at most `count` values; more fail as the shared message.
Result<TokenList> Expect(DialectLogo& d, const interfaces::Caller& e, const TokenList& args,
                         int count) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  TokenList values = Members(*v);
  // Only the upper limit is checked, so callers must test for too few values themselves.
  // Get(count) is the first surplus value: with a count of 2 and the values 4, [fd 10] and 7, the
  // message names 7.
  if (values.Size() > count)
    return Error("I DON'T KNOW WHAT TO DO WITH " + values.Get(count)->Content);
  return values;
}

TokenList ListOf(const TokenPtr& t) { return t && t->List ? *t->List : TokenList(); }

// Tells a list of commands from a list of data by its first member, going down through nested
// lists: [[fd 10]] counts as commands, while [1 2] and an empty list do not.
bool StartsCommand(const Token& t) {
  if (t.Type != TokenType::LIST || t.List.Size() == 0) return false;
  const Token& first = *t.List.At(0);
  if (first.IsIn({TokenType::KEYWORD, TokenType::DYNAMICKEYWORD, kParenStatement})) return true;
  if (first.Type == TokenType::LIST) return StartsCommand(first);
  return false;
}

// Returns -1 when there is no list at or after `from`. Callers looking for a body after a leading
// value pass 1, so that a list in first place is not taken for the body.
int FirstList(const TokenList& l, int from) {
  for (int i = from; i < l.Size(); ++i)
    if (l.Content[static_cast<std::size_t>(i)]->Type == TokenType::LIST) return i;
  return -1;
}

}  // namespace

// --- Definitions.

Error StandardCommandTO::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("TO EXPECTS A PROCEDURE NAME");
  LogoDriver& drv = *d.Driver;
  // TO only opens a definition: name, parameters and body wait in the driver until END stores
  // them. A name that is not empty is what tells END that a definition is open.
  drv.PendingProcName = args.Content.front()->Content;
  drv.PendingProcArgs.clear();
  for (std::size_t i = 1; i < args.Content.size(); ++i) {
    // Parameters are the unbroken run of variables after the name. In "to p :a 5 :b" the 5 ends
    // the run, so only the first variable is kept.
    if (args.Content[i]->Type != TokenType::VARIABLE) break;
    drv.PendingProcArgs.push_back(args.Content[i]->Content);
  }
  drv.PendingProcStatements.clear();
  if (e) {
    // Saved before the change, since END puts this prompt back when the definition closes.
    d.OldPrompt = e.As<interfaces::TextInput>().GetPrompt();
    e.As<interfaces::TextInput>().SetPrompt(">");
  }
  return {};
}

Error StandardCommandEND::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList&) {
  LogoDriver& drv = *d.Driver;
  // An END with no open definition is no error; it only restores a saved prompt.
  if (drv.PendingProcName.empty()) {
    if (e && !d.OldPrompt.empty()) e.As<interfaces::TextInput>().SetPrompt(d.OldPrompt);
    return {};
  }
  const std::string name = drv.PendingProcName;
  auto stored = drv.StoreProc(*d.Lexer, name, drv.PendingProcArgs, drv.PendingProcStatements);
  if (stored && !d.SilentDefines) drv.PutStr("DEFINED " + name + "\r\n");
  // Cleared whether or not the store worked, so a failed definition does not stay open. The
  // store's error is returned only at the end, once the prompt is back.
  drv.PendingProcName.clear();
  drv.PendingProcArgs.clear();
  drv.PendingProcStatements.clear();
  if (e) e.As<interfaces::TextInput>().SetPrompt(d.OldPrompt);
  if (!drv.NoResolveProcEntry) drv.ReresolveSymbols(*d.Lexer);
  return stored ? Error() : stored.error();
}

Error StandardCommandDEFINE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  if (args.Size() < 2) return {};
  auto r = d.Driver->ParseExprRLCollapse(args, false);
  if (!r) return r.error();
  if (r->Size() < 2) return Error("NOT ENOUGH INPUTS TO DEFINE, EXPECT 2");
  const std::string name = r->Get(0)->Content;
  // The name is the first value and the definition the last. With [[n] [fd :n] [rt 90]] as
  // definition, the procedure gets one parameter, n, and two body lines.
  const TokenPtr def = r->Get(r->Size() - 1);
  if (def->Type != TokenType::LIST) return Error("Expect LIST as input");
  const TokenList items = ListOf(def);
  if (items.Size() < 2) return Error("Not enough inputs in LIST");
  if (items.Get(0)->Type != TokenType::LIST) return Error("Expect first element of LIST to be LIST");
  if (items.Get(1)->Type != TokenType::LIST) return Error("Expect second element of LIST to be LIST");
  std::vector<std::string> params;
  for (const auto& p : ListOf(items.Get(0)).Content) params.push_back(p->Content);
  std::vector<std::string> lines;
  for (int i = 1; i < items.Size(); ++i) {
    const TokenPtr& item = items.Content[static_cast<std::size_t>(i)];
    // The second item has been checked to be a list, but from the third on a plain word is
    // accepted and becomes a line of its own.
    if (item->Type != TokenType::LIST) {
      lines.push_back(item->Content);
      continue;
    }
    std::vector<std::string> parts;
    // StoreProc takes its body as text, so each element is written back as text and the pieces are
    // joined with spaces.
    for (const auto& el : ListOf(item).Content) parts.push_back(LogoDriver::DumpObjectStruct(*el, false, ""));
    lines.push_back(utils::Join(parts, " "));
  }
  auto stored = d.Driver->StoreProc(*d.Lexer, name, params, lines);
  return stored ? Error() : stored.error();
}

Error StandardCommandOUTPUT::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  // The value is worked out before ReturnFromProc, while the procedure's own variables still
  // stand.
  auto r = d.Driver->ParseExprRLCollapse(args, false);
  if (!r) return r.error();
  d.Driver->ReturnFromProc(r->Get(0));
  return {};
}

Error StandardCommandSTOP::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  // Null marks a return without a value, where OUTPUT passes one.
  d.Driver->ReturnFromProc(nullptr);
  return {};
}

// Runs the list to its end, right here, on the scopes that stand now; an
// error thrown with the catch's tag (in any case) ends the list and no more.
Error StandardCommandCATCH::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto values = Expect(d, e, args, 2);
  if (!values) return values.error();
  if (values->Size() < 2) return {};
  const int body = FirstList(*values, 1);
  if (body < 0) return Error("EXPECTED A LIST");
  const std::string tag = utils::ToLower(values->Get(0)->Content);
  LogoDriver& drv = *d.Driver;
  // Taken before the body's scope is pushed, because the run below goes on until the stack is back
  // at this depth. At depth 3 the body runs at 4 and ends on the return to 3; read after the push,
  // the depth would count the body itself.
  const int depth = drv.Stack.Size();
  const int state = drv.State;
  if (Error err = drv.CreateRepeatBlockScope(1, ListOf(values->Get(body)))) return err;
  LogoValue r = drv.ExecTillStackLevelReached(depth);
  if (!r.error) return {};
  // THROW sends its tag as the error message, so this comparison of text is the whole match. A
  // primitive's own error is therefore caught too when its message equals the tag.
  if (utils::ToLower(r.error.message()) != tag) return r.error;
  // Caught: the scopes the failed run left are given up, and the run goes
  // on after the catch as if nothing had failed.
  while (drv.Stack.Size() > depth) (void)drv.DestroyScope();
  drv.ErrScope = nullptr;
  drv.State = state;
  return {};
}

Error StandardCommandTHROW::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  TokenPtr tag = *v;
  if (tag && tag->Type == TokenType::LIST) tag = tag->List ? tag->List->Get(0) : nullptr;
  // A tag with no text would be no error at all.
  if (!tag || tag->Content.empty()) return Error("I NEED A VALUE");
  // Handled here without making an error, so a CATCH whose tag is "toplevel" has nothing to match.
  if (utils::ToLower(tag->Content) == "toplevel") {
    // Back to the prompt at once and quietly: every scope of this driver
    // goes (in a routine, only the routine ends).
    while (d.Driver->S) (void)d.Driver->DestroyScope();
    return {};
  }
  return Error(tag->Content);
}

Error StandardCommandPAUSE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  d.Driver->PauseExecution();
  return {};
}

Error StandardCommandCONT::Run(DialectLogo& d, const interfaces::Caller&, const TokenList&) {
  d.Driver->Resume();
  return {};
}

// --- Blocks.

Error StandardCommandRUN::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  if (args.Content.empty()) return {};
  // The list is taken as it stands, without evaluation, and becomes a block that runs once.
  return d.Driver->CreateRepeatBlockScope(1, ListOf(args.Content.front()));
}

Error StandardCommandREPEAT::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto values = Expect(d, e, args, 2);
  if (!values) return values.error();
  if (values->Size() < 2) return {};
  // The search starts after the count. A missing list is an error, whereas fewer than two values
  // end the command quietly above.
  const int body = FirstList(*values, 1);
  if (body < 0) return Error("EXPECTED A LIST");
  const std::int64_t count = IntegerReading(values->Get(0).get());
  return d.Driver->CreateRepeatBlockScope(count, ListOf(values->Get(body)));
}

Error StandardCommandWHILE::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Size() < 2) return {};
  const int body = FirstList(args, 1);
  if (body < 0) return Error("EXPECTED A LIST");
  // The condition is everything before the body and is kept unevaluated, because the while scope
  // needs the expression itself to test it again. Evaluating all arguments together would freeze
  // it at its first value.
  const TokenList cond = args.SubList(0, body);
  auto v = EvalInputs(d, e, cond);
  if (!v) return v.error();
  // The first test is made here, so a condition that is false from the start pushes no scope.
  if (IntegerReading(v->get()) == 0) return {};
  return d.Driver->CreateWhileBlockScope(cond, ListOf(args.Get(body)));
}

Error StandardCommandFOR::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  const TokenList items = (*v)->Type == TokenType::LIST ? ListOf(*v) : TokenList();
  if (items.Size() != 3) return Error("I NEED 3 VALUES");
  const std::string name = items.Get(0)->Content;
  if (name.empty()) return Error("FOR EXPECTS VAR");
  if (items.Get(2)->Type != TokenType::LIST) return Error("FOR NEEDS COMMAND LIST");
  const double target = items.Get(1)->AsExtended();
  LogoDriver& drv = *d.Driver;
  // The loop starts from the variable's present value, or from 0 when it has none. A variable
  // found in no scope is set among the globals and so outlives the loop.
  auto [value, scope] = drv.GetVar(name);
  if (!value) value = NewToken(TokenType::NUMBER, "0");
  if (scope) {
    scope->Vars->Set(name, value);
  } else {
    drv.Globals->Set(name, value);
  }
  const double now = value->AsExtended();
  // Direction is fixed once, from start and target: from 5 to 1 it is -1, from 1 to 5 it is 1, and
  // 0 when both are equal.
  const double dir = target < now ? -1 : (target == now ? 0 : 1);
  return drv.CreateForBlockScope(name, ListOf(items.Get(2)), target, dir);
}

Error StandardCommandSTEP::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Content.empty()) return Error("I NEED A VALUE");
  auto v = EvalInputs(d, e, args);
  if (!v || (*v)->Type == TokenType::LIST) return Error("I NEED A VALUE");
  // Only the size is kept, so STEP -2 and STEP 2 both store 2; the sign of a loop comes from the
  // direction FOR works out. With no scope standing, the value is dropped without an error.
  if (d.Driver->S) d.Driver->S->StmtIterStep = std::fabs((*v)->AsExtended());
  return {};
}

Error StandardCommandIF::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (args.Size() < 2) return {};
  std::vector<int> lists;
  for (int i = 0; i < args.Size(); ++i)
    if (StartsCommand(*args.Content[static_cast<std::size_t>(i)])) lists.push_back(i);
  if (lists.empty()) return Error("NEED TRUE CONDITION");
  auto v = EvalInputs(d, e, args.SubList(0, lists[0]));
  if (!v) return v.error();
  // A condition that yields a list counts as false, whatever the list holds.
  const bool truth = (*v)->Type != TokenType::LIST && IntegerReading(v->get()) != 0;
  if (truth) return d.Driver->CreateRepeatBlockScope(1, ListOf(args.Get(lists[0])));
  // The second command list is the else branch; any further ones are ignored. Without it, a false
  // condition does nothing.
  if (lists.size() > 1) return d.Driver->CreateRepeatBlockScope(1, ListOf(args.Get(lists[1])));
  return {};
}

namespace {

// The result of TEST is kept under this name among the globals, so it is shared across procedures
// and each new TEST replaces it.
constexpr const char* kLastTest = "__last_test__";

Error RunIfTest(DialectLogo& d, const TokenList& args, bool wanted) {
  if (args.Content.empty()) return {};
  const int l = FirstList(args, 0);
  if (l < 0) return Error("NEED COMMAND");
  auto t = d.Driver->Globals->Get(kLastTest);
  // Before the first TEST there is no value and the answer is false: IFFALSE runs its list then,
  // and IFTRUE does not.
  const bool truth = t && IntegerReading(t.get()) != 0;
  if (truth != wanted) return {};
  return d.Driver->CreateRepeatBlockScope(1, ListOf(args.Get(l)));
}

}  // namespace

Error StandardCommandTEST::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  // The value is stored as it is; whether it is true is decided when IFTRUE or IFFALSE reads it.
  d.Driver->Globals->Set(kLastTest, *v);
  return {};
}

Error StandardCommandIFTRUE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  return RunIfTest(d, args, true);
}

Error StandardCommandIFFALSE::Run(DialectLogo& d, const interfaces::Caller&, const TokenList& args) {
  return RunIfTest(d, args, false);
}

// --- Pacing and remarks.

namespace {

void SetFast(interfaces::ProcessorHost* e, bool on) {
  if (!e) return;
  const int slot = e->GetMemIndex();
  // The flag is kept per slot in a process-wide array, so the index is checked first and a slot
  // outside the array is ignored.
  if (slot >= 0 && slot < static_cast<int>(interpreter::LogoFastMode.size()))
    interpreter::LogoFastMode[static_cast<std::size_t>(slot)].store(on);
}

}  // namespace

Error StandardCommandFAST::Run(DialectLogo&, const interfaces::Caller& e, const TokenList&) {
  SetFast(e.Find<interfaces::ProcessorHost>(), true);
  return {};
}

Error StandardCommandSLOW::Run(DialectLogo&, const interfaces::Caller& e, const TokenList&) {
  SetFast(e.Find<interfaces::ProcessorHost>(), false);
  return {};
}

Error StandardCommandREM::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  // A failed evaluation and a value that is no list give the same message, and the remark stored
  // before stays for LASTREM.
  if (!v || (*v)->Type != TokenType::LIST) return Error("I NEED A VALUE");
  d.Driver->lastRem = LogoDriver::tlistStr("", ListOf(*v));
  return {};
}

// Sleeps in 16 ms ticks; a break, a restart of the slot or a kill of the
// routine ends the wait (and the run) at once.
Error StandardCommandWAIT::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  auto v = EvalInputs(d, e, args);
  if (!v) return v.error();
  TokenPtr n = *v;
  // Of a list only the first member counts: "wait [3 4]" is 3 ticks, 48 ms.
  if (n->Type == TokenType::LIST) n = n->List ? n->List->Get(0) : nullptr;
  const std::int64_t ticks = IntegerReading(n.get());
  // Zero and negative counts return at once without sleeping.
  if (ticks <= 0) return {};
  // Beyond a year of ticks the wait is as endless as the break allows.
  constexpr std::int64_t kLongest = std::int64_t{1} << 31;
  (void)d.Driver->SleepFor(std::chrono::milliseconds(16) * std::min(ticks, kLongest));
  return {};
}

// Leaves Logo: back to the interpreter that started it, or the slot
// restarted in its default machine. Routines stop and the turtle's layer
// goes either way.
Error StandardCommandEXIT::Run(DialectLogo& d, const interfaces::Caller& e, const TokenList& args) {
  if (!e) return {};
  if (const interfaces::SlotRoles parent = e.As<interfaces::SlotWiring>().GetParent()) {
    applesoft::ReturnToParent(&e.As<interfaces::SlotWiring>(), parent);
    if (auto text = d.Commands.Content.find("textscreen"); text != d.Commands.Content.end() && text->second) {
      types::Algorithm none;
      types::CodeRef zero;
      // This pointer owns nothing: it is built on an empty shared_ptr, so letting it go does not
      // delete the dialect, which is held elsewhere.
      text->second->SetD(std::shared_ptr<interfaces::Dialecter>(std::shared_ptr<void>(), &d));
      (void)text->second->Execute(nullptr, e, args, none, zero);
    }
    (void)d.Driver->KillAllCoroutines();
  } else {
    (void)d.Driver->KillAllCoroutines();
    const int slot = e.As<interfaces::ProcessorHost>().GetMemIndex();
    // A launch still pending for the slot is dropped before the restart, so that the slot comes up
    // from its defaults.
    if (slot >= 0 && slot < settings::kSlots) settings::PendingLaunch[static_cast<std::size_t>(slot)].Set(std::nullopt);
    applesoft::RestartFromDefaults(&e.As<interfaces::ProcessorHost>());
  }
  // Reached from both branches, after the routines have been told to stop.
  apple2helpers::VectorLayerEnable(e, false, false);
  return {};
}

Result<TokenPtr> StandardFunctionREPCOUNT::Compute(const TokenList&) {
  const ScopePtr s = D ? D->Driver->S : nullptr;
  // StmtIterCount counts the rounds left, this one included. With a maximum of 4 it falls from 4
  // to 1 while the answer rises from 1 to 4. Outside any scope the answer is 1.
  const std::int64_t n = s ? s->StmtIterMax - s->StmtIterCount + 1 : 1;
  return NewToken(TokenType::NUMBER, std::to_string(n));
}

Result<TokenPtr> StandardFunctionLASTREM::Compute(const TokenList&) {
  return NewToken(TokenType::STRING, D ? D->Driver->lastRem : std::string());
}

}  // namespace ambrel::logo
