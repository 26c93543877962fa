// Running statements: pacing, dispatch by the first token, procedure calls
// and returns, the run loop with its break, restart and control-word
// checks, and the end-of-pass steps of WHILE and FOR.
#include <algorithm>
#include <cmath>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/driver.h"
#include "core/dialect/logo/primitives.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/types/algorithm.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::NewToken;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

// The roles of no slot, for a driver that runs without one: a constant,
// so a statement builds no set.
const interfaces::Caller kNoSlot{};

}  // namespace

bool LogoDriver::FastMode() const {
  if (!ent) return false;
  const int slot = ent.As<interfaces::ProcessorHost>().GetMemIndex();
  return slot >= 0 && slot < static_cast<int>(interpreter::LogoFastMode.size()) &&
         interpreter::LogoFastMode[static_cast<std::size_t>(slot)].load();
}

void LogoDriver::PutStr(const std::string& text) {
  if (!ent) return;
  std::lock_guard lock(*OutputLock);
  ent.As<interfaces::TextOutput>().PutStr(text);
}

void LogoDriver::Pace() {
  if (FastMode()) return;
  // Statements start one delay apart: the next is due a delay after the
  // last one was due, so the time a sleep oversleeps (on a busy machine,
  // several delays) is made up and the rate holds. A start later than
  // twenty delays (a long statement, the first of a line typed later)
  // counts again from now.
  const auto due = lastExec + InstDelay;
  auto now = Clock->Now();
  while (now < due) {
    Clock->Sleep(due - now);
    now = Clock->Now();
  }
  lastExec = now - due < InstDelay * 20 ? due : now;
}

Error LogoDriver::ExecuteStmt(const TokenList& stmt) {
  if (stmt.Content.empty()) return {};
  const TokenPtr first = stmt.Content.front();
  TokenList rest;
  rest.Content.assign(stmt.Content.begin() + 1, stmt.Content.end());
  struct Hook {
    LogoDriver* d;
    ~Hook() { d->TrackTurtle(); }
  } hook{this};
  if (first->Type == kParenStatement) return ExecuteStmt(first->List ? *first->List : TokenList());
  if (first->Type == kUnresolved) return Error("i don't know how to " + utils::ToLower(first->Content));
  switch (first->Type) {
    case TokenType::KEYWORD: {
      const std::string w = utils::ToLower(first->Content);
      auto it = d->Commands.Content.find(w);
      if (it == d->Commands.Content.end()) return Error("i don't know how to " + w);
      it->second->SetD(std::shared_ptr<interfaces::Dialecter>(std::shared_ptr<void>(), d));
      types::Algorithm none;
      types::CodeRef zero;
      if (ent) return it->second->Execute(nullptr, ent, rest, none, zero).second;
      // A driver without a slot runs its own primitives only.
      auto* logo = dynamic_cast<LogoCommand*>(it->second.get());
      if (!logo) return Error("i don't know how to " + w);
      return logo->Run(*d, kNoSlot, rest);
    }
    case TokenType::FUNCTION:
    case TokenType::DYNAMICFUNCTION: {
      auto r = ParseExprRLCollapse(stmt, true);
      if (!r) return r.error();
      const TokenPtr v = r->Get(0);
      return Error("i don't know what to do with " + (v ? v->Content : std::string()));
    }
    case TokenType::DYNAMICKEYWORD: {
      auto p = Procs->Get(utils::ToLower(first->Content));
      if (!p) return Error("i don't know how to " + utils::ToLower(first->Content));
      return CreateProcScope(p, PrepareParams(rest));
    }
    default:
      return Error("i don't know what to do with " + first->Content);
  }
}

TokenList LogoDriver::PrepareParams(const TokenList& rest) {
  TokenList out;
  if (rest.Content.empty()) return out;
  auto r = ParseExprRLCollapse(rest, false);
  if (!r) return out;
  return std::move(*r);
}

Error LogoDriver::CreateProcScope(const LogoProcPtr& proc, const TokenList& inputs, bool mayReuse) {
  ScopePtr P = GetProcScope();
  bool replace = false;
  if (mayReuse && P && P->ProcRef && !P->Virtual && utils::ToLower(P->ProcRef->Name) == utils::ToLower(proc->Name) &&
      !proc->ContainsOutput) {
    // A self-call may take over the caller's frame only when nothing is
    // left to run in the calling invocation: every scope from the top down
    // to the caller stands at its last statement.
    // Nor may it take over a frame of the run that runs this one (a CATCH,
    // a call made for a value): that run would end and the call go on in
    // its place, for ever.
    replace = true;
    for (int i = Stack.Size() - 1; i >= 0 && replace; --i) {
      const ScopePtr& s = Stack.s[static_cast<std::size_t>(i)];
      replace = s->AtLastStatement() && i >= RunLevel;
      if (s == P) break;
    }
  }
  auto scope = std::make_shared<LogoScope>();
  scope->ProcRef = proc;
  const int n = static_cast<int>(proc->Arguments.size());
  if (n > 0) {
    if (inputs.Size() < n) {
      return Error("not enough inputs to " + proc->Name + ", expect " + std::to_string(n));
    }
    if (inputs.Size() > n) {
      return Error("i don't know what to do with " +
                   DumpObjectStruct(*inputs.Content[static_cast<std::size_t>(n)], false, ""));
    }
    for (int i = 0; i < n; ++i)
      scope->Vars->Adopt(proc->Arguments[static_cast<std::size_t>(i)],
                         inputs.Content[static_cast<std::size_t>(i)]);
  }
  if (replace) {
    while (S && S != P) (void)DestroyScope();
    (void)DestroyScope();
  }
  return Push(scope);
}

LogoValue LogoDriver::ExecProc(const LogoProcPtr& proc, const TokenList& inputs) {
  const int depth = Stack.Size();
  if (Error e = CreateProcScope(proc, inputs, false)) return {nullptr, e};
  return ExecTillStackLevelReached(depth);
}

void LogoDriver::ReturnFromProc(TokenPtr value) {
  ScopePtr P = GetProcScope();
  if (!P) return;
  while (S && S != P) (void)DestroyScope();
  P->ReturnValue = std::move(value);
  P->ProcLine = kReturned;
  P->ProcStmt = kReturned;
  P->StmtIterCount = 0;
}

LogoExec LogoDriver::Exec() {
  if (!S || !S->Runnable()) return {false, {}};
  const ScopePtr before = S;
  const std::string name = S->ProcRef->Name;
  const int line = S->ProcLine, stmt = S->ProcStmt;
  // The procedure is held for the statement: a redefinition meanwhile
  // leaves this run on the old one.
  const LogoProcPtr proc = S->ProcRef;
  const TokenList& st = proc->Lines[static_cast<std::size_t>(line)].Statements[static_cast<std::size_t>(stmt)];
  Pace();
  if (Error e = ExecuteStmt(st)) {
    ErrScope = S;
    State = 2;
    return {false, e};
  }
  const bool moved = !S || S != before || S->ProcRef->Name != name || S->ProcLine != line ||
                     S->ProcStmt != stmt;
  return {moved, {}};
}

namespace {

// After a finished pass: the while or for step, else the position given.
LogoDriver::Position Advance(LogoDriver& d, LogoScope& s) {
  auto [l, st] = s.GetNext();
  if (l == -1 && st == -1) {
    if (s.StmtIterExpr) return d.ProcessWhileIter(-1, -1);
    if (s.StmtIterVar) return d.ProcessForIter(-1, -1);
  }
  return {l, st, {}};
}

}  // namespace

LogoValue LogoDriver::ExecTillStackLevelReached(int level) {
  return ExecTillStackLevelReachedWithTomb(level, Group);
}

LogoValue LogoDriver::ExecTillStackLevelReachedWithTomb(int level, RoutineGroup* group) {
  if (!S || !S->Runnable()) return {nullptr, {}};
  // The scopes from `level` up belong to this run; a run inside it (CATCH,
  // a procedure called for its value) owns those above its own level.
  struct Level {
    int& at;
    int outer;
    ~Level() { at = outer; }
  } owned{RunLevel, RunLevel};
  RunLevel = level;
  while (true) {
    if (Stack.Size() <= level || (BreakFunc && BreakFunc()) || HasReboot()) return {LastReturn, {}};
    if (group && group->Dying()) return {LastReturn, {}};
    CheckPaused();
    LogoExec x = Exec();
    // A statement whose wait gave up (break key, restart, kill) ends the
    // run as quietly as a break between statements does.
    if (x.error) return {nullptr, WaitCancelled() ? Error() : x.error};
    if (hasResumed) {
      hasResumed = false;
      x.moved = false;
    }
    if (x.moved) {
      LastReturn = S ? S->ReturnValue : nullptr;
    } else if (S) {
      Position p = Advance(*this, *S);
      if (p.error) return {LastReturn, p.error};
      S->ProcLine = p.line;
      S->ProcStmt = p.stmt;
      int l = p.line;
      while (l == -1 && Stack.Size() > level) {
        auto popped = DestroyScope();
        if (popped) LastReturn = (*popped)->ReturnValue;
        // A scope below this run's level belongs to the run that called it
        // (a procedure called for its value): its statement is still going.
        if (!S || Stack.Size() <= level) break;
        Position q = Advance(*this, *S);
        if (q.error) return {LastReturn, q.error};
        S->ProcLine = q.line;
        S->ProcStmt = q.stmt;
        l = q.line;
      }
    }
    CheckCommands();
  }
}

LogoDriver::Position LogoDriver::ProcessWhileIter(int a, int b) {
  auto r = ParseExprRLCollapse(*S->StmtIterExpr, false);
  if (!r) return {a, b, r.error()};
  if (r->Size() > 0 && IntegerReading(r->Content.front().get()) != 0) return {0, 0, {}};
  return {a, b, {}};
}

LogoDriver::Position LogoDriver::ProcessForIter(int a, int b) {
  if (!S->StmtIterVar || !S->StmtIterDir || !S->StmtIterTarget) {
    return {a, b, Error("ITER EXPECTS VAR, TARGET AND DIR")};
  }
  const std::string& var = *S->StmtIterVar;
  auto [v, scope] = GetVar(var);
  const double value = v ? v->AsExtended() : 0;
  const double step = S->StmtIterStep;
  const double diff = std::fabs(value - *S->StmtIterTarget);
  if (diff >= step) {
    TokenPtr next = NewToken(TokenType::NUMBER, utils::FormatFloat(value + std::fabs(step) * *S->StmtIterDir));
    if (scope) {
      scope->Vars->Set(var, next);
    } else if (Globals->Exists(var) || !SharedVars().Exists(var)) {
      Globals->Set(var, next);
    } else {
      SharedVars().Set(var, next);
    }
    return {0, 0, {}};
  }
  return {a, b, {}};
}

void LogoDriver::Resume() {
  if (!savedRunState) return;
  S = savedRunState->S;
  Stack = savedRunState->Stack;
  LastReturn = savedRunState->LastReturn;
  savedRunState.reset();
  hasResumed = true;
}

void LogoDriver::CheckCommands() {
  auto w = Commands.TryPop();
  if (!w) return;
  if (*w == "cont") {
    Resume();
  } else if (*w == "stop") {
    while (!Stack.s.empty()) (void)DestroyScope();
  } else if (*w == "pause") {
    PauseExecution();
  } else if (*w == "resume") {
    Paused = false;
  } else if (*w == "suspend") {
    Paused = true;
  } else if (*w == "defines-on") {
    DisableDefineMsgs = false;
  } else if (*w == "defines-off") {
    DisableDefineMsgs = true;
  }
}

void LogoDriver::CheckPaused() {
  while (Paused && !HasReboot() && !HasCBreak() && !(Group && Group->Dying())) {
    Clock->Sleep(std::chrono::milliseconds(5));
    CheckCommands();
  }
}

void LogoDriver::PauseExecution() {
  ScopePtr P = GetProcScope();
  if (!P || !P->ProcRef || utils::HasPrefix(P->ProcRef->Name, "_")) return;
  savedRunState = LogoRunState{Stack, S, LastReturn};
  Stack = LogoStack();
  S = nullptr;
  PutStr("PAUSED IN " + P->ProcRef->Name + "\r\n");
}

void LogoDriver::Reset() {
  State = 0;
  Stack.s.clear();
  LastReturn = nullptr;
}

bool LogoDriver::HasCBreak() { return ent && HasCBreak(ent.As<interfaces::ProcessorHost>()); }

bool LogoDriver::HasCBreak(interfaces::ProcessorHost& slot) {
  auto* mm = slot.GetMemoryMap();
  return mm && memory::InputView(*mm).KeyBufferHasBreak(slot.GetMemIndex());
}

bool LogoDriver::HasReboot() {
  if (!ent) return false;
  if (auto* vm = ent.As<interfaces::ProcessorHost>().VM(); vm && vm->IsDying()) return true;
  // Only the slot's own driver services what the host asks of the slot.
  if (!Group) (void)ent.As<interfaces::ProcessorHost>().WaitForWorld();
  auto* mm = ent.As<interfaces::ProcessorHost>().GetMemoryMap();
  return mm && mm->ReadGlobal(ent.As<interfaces::ProcessorHost>().GetMemIndex(), memory::OSlotRestart) != 0;
}

bool LogoDriver::WaitCancelled() {
  if (Group && Group->Dying()) return true;
  if (!ent) return false;
  if (auto* vm = ent.As<interfaces::ProcessorHost>().VM(); vm && vm->IsDying()) return true;
  auto* mm = ent.As<interfaces::ProcessorHost>().GetMemoryMap();
  return mm && (mm->ReadGlobal(ent.As<interfaces::ProcessorHost>().GetMemIndex(), memory::OSlotRestart) != 0 ||
                memory::InputView(*mm).KeyBufferHasBreak(ent.As<interfaces::ProcessorHost>().GetMemIndex()));
}

bool LogoDriver::WaitTurn() {
  if (!Group && ent) (void)ent.As<interfaces::ProcessorHost>().WaitForWorld();
  return WaitCancelled();
}

bool LogoDriver::SleepFor(std::chrono::nanoseconds d) {
  const auto end = Clock->Now() + d;
  while (true) {
    if (WaitTurn()) return false;
    const auto now = Clock->Now();
    if (now >= end) return true;
    Clock->Sleep(std::min<std::chrono::nanoseconds>(end - now, std::chrono::milliseconds(10)));
  }
}

void LogoDriver::KeepBreak() {
  if (!ent || !ent.As<interfaces::ProcessorHost>().GetMemoryMap()) return;
  memory::InputView(*ent.As<interfaces::ProcessorHost>().GetMemoryMap()).KeyBufferAddNoRedirect(ent.As<interfaces::ProcessorHost>().GetMemIndex(), 3);
}

}  // namespace ambrel::logo
