// Statement stepping: one statement (or one phase of a state-based
// command) per call, positions in a program, token fetching for commands
// that scan ahead, the parse entry points and execution pacing.
#include <chrono>

#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/commander.h"
#include "core/interfaces/dialecter.h"
#include "core/interpreter/interpreter.h"
#include "core/memory/input_view.h"
#include "utils/text.h"

namespace ambrel::interpreter {

using types::Algorithm;
using types::TokenList;
using types::TokenPtr;
using types::TokenType;

namespace {

TokenPtr EmptyToken() { return types::NewToken(TokenType::NONE, ""); }

TokenPtr ContentCopy(const TokenPtr& t) {
  return t ? types::NewToken(t->Type, t->Content) : EmptyToken();
}

}  // namespace

const types::LinePtr& Interpreter::LineOf(const Algorithm& prog, std::int64_t line,
                                          LineMemos& m) {
  if (const types::LinePtr& l = codeOptimizations_.Get(line, m.Optimized(line))) return l;
  return prog.Get(line, m.Program(line));
}

bool Interpreter::ValidIn(const Algorithm& prog, const CodeRef& r, LineMemos& m) {
  const types::LinePtr& l = prog.Get(r.Line, m.Program(r.Line));
  if (!l || r.Statement < 0 || r.Statement >= l->Size()) return false;
  const auto& st = l->Content[static_cast<std::size_t>(r.Statement)];
  return r.Token < st.Size();
}

CodeRef Interpreter::NextIn(const Algorithm& prog, const CodeRef& r, LineMemos& m) {
  if (!ValidIn(prog, r, m)) return CodeRef{-1, 0, 0, 0};
  const types::LinePtr& l = LineOf(prog, r.Line, m);
  if (l && r.Statement + 1 < l->Size()) return CodeRef{r.Line, r.Statement + 1, 0, 0};
  return CodeRef{prog.NextAfter(r.Line, m.Program(r.Line)), 0, 0, 0};
}

Algorithm& Interpreter::CurrentProgram() {
  return OwnState() == EntityState::kRunningInteractive ? direct_ : code_;
}

// A command's look-ups (GOTO's and GOSUB's target) run on the slot's task
// too: they share the stepping's memos, which answer for any table (a
// memo holds a line of one table version only).
bool Interpreter::IsCodeRefValid(const CodeRef& r) {
  return ValidIn(CurrentProgram(), r, stepMemos_);
}

CodeRef Interpreter::NextStatementRef(const CodeRef& r) {
  return NextIn(CurrentProgram(), r, stepMemos_);
}

types::Statement* Interpreter::GetNextStatement(CodeRef& r) {
  r = NextStatementRef(r);
  types::LinePtr l = CurrentProgram().Get(r.Line);
  if (!l || r.Statement >= l->Size()) return nullptr;
  // The line table keeps the line alive until it is replaced.
  return const_cast<types::Statement*>(&l->Content[static_cast<std::size_t>(r.Statement)]);
}

TokenPtr Interpreter::GetTokenAtCodeRef(const CodeRef& r) {
  types::LinePtr l = CurrentProgram().Get(r.Line);
  if (!l || r.Statement < 0 || r.Statement >= l->Size()) return EmptyToken();
  const auto& st = l->Content[static_cast<std::size_t>(r.Statement)];
  if (r.Token < 0 || r.Token >= st.Size()) return EmptyToken();
  return ContentCopy(st.Get(static_cast<int>(r.Token)));
}

TokenPtr Interpreter::GetNextToken(CodeRef& r) {
  // A position outside the program ends the walk (a replacement line of
  // the optimiser can count more statements than the stored line has).
  if (!IsCodeRefValid(r)) {
    r.Line = -1;
    return EmptyToken();
  }
  types::LinePtr l = CurrentProgram().Get(r.Line);
  const auto& st = l->Content[static_cast<std::size_t>(r.Statement)];
  if (r.Token + 1 < st.Size()) {
    ++r.Token;
    return ContentCopy(st.Get(static_cast<int>(r.Token)));
  }
  CodeRef next = NextStatementRef(r);
  if (next.Line == -1) {
    r.Line = -1;
    return EmptyToken();
  }
  r = next;
  return GetTokenAtCodeRef(r);
}

CodeRef Interpreter::NextTokenInstance(const CodeRef& from, TokenType type,
                                       const std::string& content) {
  CodeRef r = from;
  const std::string want = utils::ToLower(content);
  while (true) {
    TokenPtr t = GetNextToken(r);
    if (r.Line == -1) break;
    if (t->Type == type && (want.empty() || utils::ToLower(t->Content) == want)) break;
  }
  r.SubIndex = 0;
  return r;
}

// --- Parsing.

Error Interpreter::Parse(const std::string& text) {
  if (Interpreter* c = ChildImpl()) return c->Parse(text);
  createdTokens_ = std::make_shared<TokenList>();
  Error err = dialect_ ? dialect_->Parse(*this, text) : Error("no language attached");
  {
    std::lock_guard out(*outputLock_);
    apple2helpers::TextHideCursor(*this);
  }
  return err;
}

Error Interpreter::ParseImm(const std::string& text) {
  SetDisabled(false);
  Error err = Parse(text);
  while (OwnState() == EntityState::kRunningInteractive ||
         (ChildImpl() != nullptr && ChildImpl()->IsRunningDirect())) {
    RunStatementDirect();
  }
  return err;
}

Result<TokenPtr> Interpreter::ParseTokensForResult(const TokenList& tokens) {
  if (Interpreter* c = ChildImpl()) return c->ParseTokensForResult(tokens);
  if (!dialect_) return EmptyToken();
  auto r = dialect_->ParseTokensForResult(caller_, tokens);
  // The evaluator's error is the statement's to report; the value of a
  // failed expression is the empty token.
  if (!r.ok() || !*r) return EmptyToken();
  return (*r)->Copy();
}

// --- Pacing.

namespace {
std::int64_t Nanos(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
}  // namespace

// A wait of no time asks only that the wait end no earlier than now, and
// every later test of the wait reads the clock anyway: it is kept as a flag
// and the clock read where the end time itself is needed. A test finds the
// wait over without reading the clock when it ended before the time last
// read (the clock is monotonic).
void Interpreter::Wait(std::chrono::nanoseconds d) {
  if (Interpreter* c = ChildImpl()) return c->Wait(d);
  if (d.count() <= 0) {
    waitFromNow_.store(true, std::memory_order_relaxed);
    return;
  }
  const std::int64_t t = Nanos(Now()) + d.count();
  if (t > waitUntil_.load(std::memory_order_relaxed)) waitUntil_.store(t, std::memory_order_relaxed);
  waitFromNow_.store(false, std::memory_order_relaxed);
}

std::int64_t Interpreter::WaitEnd() {
  std::int64_t until = waitUntil_.load(std::memory_order_relaxed);
  if (waitFromNow_.exchange(false, std::memory_order_relaxed)) {
    const std::int64_t now = Nanos(Now());
    if (now > until) waitUntil_.store(until = now, std::memory_order_relaxed);
  }
  return until;
}

void Interpreter::WaitAdd(std::chrono::nanoseconds d) {
  if (Interpreter* c = ChildImpl()) return c->WaitAdd(d);
  WaitEnd();
  waitUntil_.fetch_add(d.count(), std::memory_order_relaxed);
}

bool Interpreter::IsWaiting() {
  if (Interpreter* c = ChildImpl()) return c->IsWaiting();
  const std::int64_t until = waitUntil_.load(std::memory_order_relaxed);
  if (until == 0 || until <= lastNow_.load(std::memory_order_relaxed)) return false;
  const std::int64_t now = Nanos(Now());
  lastNow_.store(now, std::memory_order_relaxed);
  return until > now;
}

std::chrono::steady_clock::time_point Interpreter::GetWaitUntil() {
  if (Interpreter* c = ChildImpl()) return c->GetWaitUntil();
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(WaitEnd()));
}

// --- Token lists.

types::TokenListArray Interpreter::SplitOnToken(const TokenList& tokens, const types::Token& on) {
  types::TokenListArray out;
  TokenList cur;
  for (const auto& t : tokens.Content) {
    if (t && t->Type == on.Type && t->Content == on.Content) {
      out.Add(std::move(cur));
      cur = TokenList();
    } else {
      cur.Push(t);
    }
  }
  out.Add(std::move(cur));
  return out;
}

types::TokenListArray Interpreter::SplitOnTokenWithBrackets(const TokenList& tokens,
                                                            const types::Token& on) {
  types::TokenListArray out;
  TokenList cur;
  int depth = 0;
  const std::string want = utils::ToLower(on.Content);
  for (const auto& t : tokens.Content) {
    if (!t) continue;
    const bool sep = t->Type == on.Type && (want.empty() || utils::ToLower(t->Content) == want);
    if (sep && depth == 0) {
      out.Add(std::move(cur));
      cur = TokenList();
      continue;
    }
    cur.Push(t);
    if (t->Type == TokenType::FUNCTION || t->Type == TokenType::OPENPAREN ||
        t->Type == TokenType::PLUSFUNCTION) {
      ++depth;
    } else if (t->Type == TokenType::CLOSEPAREN) {
      --depth;
    }
  }
  out.Add(std::move(cur));
  return out;
}

std::string Interpreter::TokenListAsString(const TokenList& tokens) {
  std::string out;
  for (const auto& t : tokens.Content) {
    if (!t) continue;
    if (!out.empty()) out += ' ';
    out += t->AsString();
  }
  return out;
}

// --- Stepping.

bool Interpreter::BreakRequested() {
  if (!dialect_ || !breakable_ || !dialect_->HasCBreak(this)) return false;
  needsPrompt_ = true;
  {
    std::lock_guard l(bufferMu_);
    commandBuffer_ = runestring::RuneString();
  }
  // CONT goes on with the statement the break kept from running.
  if (OwnState() == EntityState::kRunning) breakpoint_ = CodeRef{pc_.Line, pc_.Statement, 0, 0};
  // A break drops the keys typed ahead of it.
  memory::InputView(*mm_).KeyBufferEmpty(slot_);
  if (Error err = Halt()) dialect_->HandleException(*this, err);
  return true;
}

void Interpreter::RunCommandPhase(CodeRef& pos, bool direct) {
  auto cs = commandState_;
  auto cmd = cs->CurrentCommand;
  Algorithm& scope = cs->Scope ? *cs->Scope : (direct ? direct_ : code_);
  interfaces::CommandOutcome out{0, Error()};
  switch (static_cast<int>(subState_)) {
    case 0:
      if (cmd) out = cmd->StateInit(nullptr, caller_, cs->Params, scope, cs->PC);
      if (subState_ == 0) subState_ = 2;
      break;
    case 1:
      if (cs->SleepCounter > 0) {
        --cs->SleepCounter;
        Wait(std::chrono::nanoseconds(1000000));
      } else {
        subState_ = cs->PostSleepState;
      }
      return;
    case 2:
      if (cmd) out = cmd->StateExec(nullptr, caller_, cs->Params, scope, cs->PC);
      break;
    case 3: {
      if (cmd) out = cmd->StateDone(nullptr, caller_, cs->Params, scope, cs->PC);
      commandState_.reset();
      CodeRef next = NextIn(direct ? direct_ : code_, pos, stepMemos_);
      if (next.Line != -1) {
        pos = next;
      } else {
        SetOwnState(EntityState::kStopped);
      }
      break;
    }
    case 4:
      if (direct) out.second = Halt();
      break;
    default:
      return;
  }
  if (out.second && dialect_) dialect_->HandleException(*this, out.second);
}

void Interpreter::StepStatement(Algorithm& prog, CodeRef& pos, bool direct) {
  const std::int64_t line = pos.Line;
  const std::int64_t statement = pos.Statement;
  Dialecter* before = dialect_.get();
  // Held for the statement, which may replace or remove its own line.
  types::LinePtr l = LineOf(prog, line, stepMemos_);
  if (statement >= l->Size()) l = prog.Get(line, stepMemos_.Program(line));
  const TokenList& tokens = l->Content[static_cast<std::size_t>(statement)];
  pos.SubIndex = 0;
  // A statement may switch the language (LANG INT, a LOAD of another
  // language's file): the dialect running it lives until it returns.
  const std::shared_ptr<Dialecter> speaking = dialect_;
  if (Error err = speaking->ExecuteDirectCommand(tokens, caller_, prog, pos)) {
    if (direct) SetOwnState(EntityState::kStopped);
    dialect_->HandleException(*this, err);
  }
  if (commandState_) return;
  const EntityState cpu = direct ? EntityState::kExec6502Interactive : EntityState::kExec6502;
  const EntityState running = direct ? EntityState::kRunningInteractive : EntityState::kRunning;
  const EntityState now = OwnState();
  if (now == cpu) {
    pos = NextIn(prog, CodeRef{line, statement, 0, 0}, stepMemos_);
    if (pos.Line == -1) preCPUState_ = EntityState::kStopped;
    return;
  }
  if (now == running) {
    if (dialect_.get() == before && pos.Line == line && pos.Statement == statement &&
        pos.SubIndex == 0) {
      pos = NextIn(prog, pos, stepMemos_);
      if (pos.Line == -1) {
        SetOwnState(EntityState::kStopped);
        if (!direct) {
          CloseDOSFiles();
          // A program started by name hands the slot back when it ends.
          if (exitOnEnd_) DetachFromParent(true);
        }
        return;
      }
    } else {
      pos.Token = 0;
    }
    if (dialect_) {
      auto [x, y] = dialect_->GetRealCursorPos(*this);
      px_ = x;
      py_ = y;
    }
    return;
  }
  if (!direct) CloseDOSFiles();
}

bool Interpreter::StepChildOrBreak() {
  WaitForWorld();
  if (Interpreter* c = ChildImpl()) {
    if (c->IsRunningDirect()) {
      c->RunStatementDirect();
    } else if (c->IsRunning()) {
      c->RunStatement();
    }
    return true;
  }
  return BreakRequested();
}

void Interpreter::RunStatement() {
  if (StepChildOrBreak()) return;
  if (OwnState() != EntityState::kRunning) return;
  if (!triggers_.Empty() && !triggers_.InTrigger && triggers_.Test()) return;
  if (IsWaiting()) return;
  if (commandState_) return RunCommandPhase(pc_, false);
  if (!ValidIn(code_, pc_, stepMemos_) || !dialect_) {
    SetOwnState(EntityState::kStopped);
    Halt();
    return;
  }
  StepStatement(code_, pc_, false);
}

void Interpreter::RunStatementDirect() {
  if (StepChildOrBreak()) return;
  if (OwnState() != EntityState::kRunningInteractive || IsWaiting()) return;
  if (commandState_) return RunCommandPhase(lpc_, true);
  if (dialect_ && ValidIn(direct_, lpc_, stepMemos_)) return StepStatement(direct_, lpc_, true);
  if (dialect_ && dialect_->GetShortName() == "logo" && stack_.Size() > 0) {
    Return(false);
    return;
  }
  SetOwnState(EntityState::kStopped);
}

}  // namespace ambrel::interpreter
