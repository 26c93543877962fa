// Scopes: the stack and its limit, the kinds of scope and how each moves
// from statement to statement; where variables are looked up and stored.
#include <algorithm>
#include <string>

#include "core/dialect/logo/driver.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::TokenList;
using types::TokenPtr;

// Works out the statement after the current one without moving there; {-1, -1} means the scope is
// finished. The next line starts at statement 0 even if it is empty, so the result may not be
// runnable.
std::pair<int, int> LogoScope::GetNext() {
  if (ProcLine == -1) return {-1, -1};
  const int lines = ProcRef ? static_cast<int>(ProcRef->Lines.size()) : 0;
  if (ProcLine >= 0 && ProcLine < lines) {
    const int stmts =
        static_cast<int>(ProcRef->Lines[static_cast<std::size_t>(ProcLine)].Statements.size());
    if (ProcStmt + 1 < stmts) return {ProcLine, ProcStmt + 1};
    if (ProcLine + 1 < lines) return {ProcLine + 1, 0};
  }
  // Reaching the end uses up one pass, so asking twice there costs two. With a count of 3 the
  // first two ends leave 2 and 1 and restart at {0, 0}; the third leaves 0 and finishes.
  --StmtIterCount;
  if (StmtIterCount > 0) return {0, 0};
  return {-1, -1};
}

bool LogoScope::Runnable() const {
  if (!ProcRef || ProcLine < 0 || ProcStmt < 0) return false;
  if (ProcLine >= static_cast<int>(ProcRef->Lines.size())) return false;
  return ProcStmt <
         static_cast<int>(ProcRef->Lines[static_cast<std::size_t>(ProcLine)].Statements.size());
}

// True only if nothing can run in this scope after the current statement. Passes still to come, a
// loop condition or a loop variable rule that out, since the body may start again.
bool LogoScope::AtLastStatement() const {
  if (!ProcRef || StmtIterCount > 1 || StmtIterExpr || StmtIterVar) return false;
  const int lines = static_cast<int>(ProcRef->Lines.size());
  if (ProcLine < 0 || ProcLine >= lines) return true;
  const auto& here = ProcRef->Lines[static_cast<std::size_t>(ProcLine)].Statements;
  if (ProcStmt + 1 < static_cast<int>(here.size())) return false;
  // Trailing lines without statements do not count as work left.
  for (int l = ProcLine + 1; l < lines; ++l)
    if (!ProcRef->Lines[static_cast<std::size_t>(l)].Statements.empty()) return false;
  return true;
}

// The limit is tested before anything changes, so a refused push leaves the stack, S and State as
// they were. S must stay equal to the top of the stack.
Error LogoDriver::Push(ScopePtr scope) {
  if (Stack.Size() >= kMaxScopes) return Error("stack exceeded");
  Stack.s.push_back(scope);
  S = std::move(scope);
  State = 3;
  return {};
}

// Builds a scope without pushing it. Being virtual, it is passed over by variable lookups, so a
// block works on the variables of the procedure around it.
ScopePtr LogoDriver::NewBlockScope(LogoProcPtr proc, std::int64_t count) const {
  auto s = std::make_shared<LogoScope>();
  s->ProcRef = std::move(proc);
  s->StmtIterCount = count;
  s->StmtIterMax = count;
  s->Virtual = true;
  // S is still the enclosing scope here, so a nested block inherits its step; this must happen
  // before Push replaces S.
  s->StmtIterStep = S ? S->StmtIterStep : 1.0;
  return s;
}

Error LogoDriver::CreateCommandScope(const parcel::Lexer& lexer,
                                     const std::vector<std::string>& lines) {
  auto p = CreateProc(lexer, "__immediate." + std::to_string(Stack.Size()), {}, lines);
  if (!p) return p.error();
  return Push(NewBlockScope(*p, 1));
}

Error LogoDriver::CreateRepeatBlockScope(std::int64_t count, const TokenList& body) {
  // A count of 0 or less runs the body once, as 1 does (and -1E30, held at
  // the 64-bit edge, would count down past it).
  count = std::max<std::int64_t>(count, 1);
  return Push(NewBlockScope(CreateBlock("__repeat." + std::to_string(Stack.Size()), body), count));
}

// The count of 1 makes GetNext report the end after one pass; GetNext does not look at the
// condition, which is kept on the scope for deciding on another.
Error LogoDriver::CreateWhileBlockScope(const TokenList& cond, const TokenList& body) {
  auto s = NewBlockScope(CreateBlock("__while." + std::to_string(Stack.Size()), body), 1);
  s->StmtIterExpr = cond;
  return Push(s);
}

Error LogoDriver::CreateForBlockScope(const std::string& var, const TokenList& body, double target,
                                      double dir) {
  auto s = NewBlockScope(CreateBlock("__for." + std::to_string(Stack.Size()), body), 1);
  s->StmtIterVar = var;
  s->StmtIterTarget = target;
  s->StmtIterDir = dir;
  return Push(s);
}

Error LogoDriver::CreateCoroutineScope(const TokenList& body, const std::string& id) {
  return Push(NewBlockScope(
      CreateBlock("__coroutine." + id + "." + std::to_string(Stack.Size()), body), 1));
}

// Pops the top scope and hands it to the caller, who can still read it. S moves to the scope
// below, or to null when the last one goes; an empty stack gives the error "EOF".
Result<ScopePtr> LogoDriver::DestroyScope() {
  if (Stack.s.empty()) {
    S = nullptr;
    return Error("EOF");
  }
  ScopePtr top = Stack.s.back();
  Stack.s.pop_back();
  S = Stack.s.empty() ? nullptr : Stack.s.back();
  return top;
}

// The search stops above index 0, and the bottom scope is returned whatever its kind, so the
// result can be virtual and callers must check.
ScopePtr LogoDriver::GetProcScope() const {
  for (int i = Stack.Size() - 1; i >= 1; --i)
    if (!Stack.s[static_cast<std::size_t>(i)]->Virtual) return Stack.s[static_cast<std::size_t>(i)];
  return Stack.Get(0);
}

// Searches from the newest scope down, so a procedure also sees the locals of those that called
// it. After the scopes come the globals, then the shared variables; for both of these the returned
// scope is null.
std::pair<TokenPtr, ScopePtr> LogoDriver::GetVar(const std::string& name) const {
  for (int i = Stack.Size() - 1; i >= 0; --i) {
    const ScopePtr& s = Stack.s[static_cast<std::size_t>(i)];
    if (s->Virtual) continue;
    if (auto v = s->Vars->Get(name)) return {v, s};
  }
  if (auto v = Globals->Get(name)) return {v, nullptr};
  return {SharedVars().Get(name), nullptr};
}

// Overwrites the innermost existing local of that name, even a caller's, and otherwise writes a
// global. Shared variables are not written: a name found only there gets a global, which GetVar
// then finds first.
void LogoDriver::SetVar(const std::string& name, const TokenPtr& value, bool fresh) {
  // The scope that holds the name, found without copying its old value.
  LogoVarTable* table = Globals.get();
  for (int i = Stack.Size() - 1; i >= 0; --i) {
    const ScopePtr& s = Stack.s[static_cast<std::size_t>(i)];
    if (!s->Virtual && s->Vars->Exists(name)) {
      table = s->Vars.get();
      break;
    }
  }
  if (fresh) {
    table->Adopt(name, value);
  } else {
    table->Set(name, value);
  }
}

void LogoDriver::SetVarLocal(const std::string& name, const TokenPtr& value) {
  ScopePtr p = GetProcScope();
  // Outside every procedure a local would land in a virtual scope, which
  // no lookup reads: it goes among the globals instead.
  if (!p || p->Virtual) {
    Globals->Set(name, value);
    return;
  }
  p->Vars->Set(name, value);
}

void LogoDriver::SetBuryVar(const std::string& name, bool buried) {
  if (buried) {
    Globals->Bury(name);
  } else {
    Globals->Unbury(name);
  }
}

// Only globals are touched; locals on the stack keep their state. GetWorkspaceBody leaves buried
// globals out.
void LogoDriver::SetBuryAllVars(bool buried) {
  for (const auto& n : Globals->Names()) SetBuryVar(n, buried);
}

}  // namespace ambrel::logo
