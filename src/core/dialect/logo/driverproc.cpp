// Procedures: compiling source lines, the table, re-reading procedures
// whose calls named nothing yet, erasing and burying.
#include <mutex>

#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/driver.h"
#include "utils/text.h"

namespace ambrel::logo {

using types::TokenList;
using types::TokenType;

// Rebuilds the listing from the stored source lines, not from the parsed statements, so re-reading
// a procedure does not alter its text. A block made by CreateBlock has no source lines and lists
// as just its TO and END lines.
std::vector<std::string> LogoProc::GetCode() const {
  std::string head = "TO " + Name;
  if (!Arguments.empty()) head += " " + utils::Join(Arguments, " ");
  std::vector<std::string> out{head};
  out.insert(out.end(), RawDef.begin(), RawDef.end());
  out.push_back("END");
  return out;
}

// The name must already be in lower case, as the driver's methods pass it. The returned pointer
// keeps the procedure alive after the lock is gone, even if the entry is then replaced or erased.
LogoProcPtr ProcTable::Get(const std::string& name) const {
  std::shared_lock lock(m_);
  auto it = procs_.find(name);
  return it == procs_.end() ? nullptr : it->second;
}

void ProcTable::Put(const std::string& name, LogoProcPtr p) {
  std::unique_lock lock(m_);
  // The set of unresolved names changes under the same lock as the table, so the two agree for
  // every reader. The flag has to be read before p is moved into the table.
  if (p->Unresolved) {
    unresolved_.insert(name);
  } else {
    unresolved_.erase(name);
  }
  procs_[name] = std::move(p);
}

void ProcTable::Erase(const std::string& name) {
  std::unique_lock lock(m_);
  procs_.erase(name);
  unresolved_.erase(name);
}

void ProcTable::SetBuried(const std::string& name, bool buried) {
  std::unique_lock lock(m_);
  auto it = procs_.find(name);
  if (it == procs_.end() || it->second->Buried == buried) return;
  // The entry is swapped for a changed copy and the shared procedure is left untouched, because
  // runs and readers may hold it without the lock. A pointer fetched earlier keeps the old flag.
  auto changed = std::make_shared<LogoProc>(*it->second);
  changed->Buried = buried;
  it->second = std::move(changed);
}

void ProcTable::Clear() {
  std::unique_lock lock(m_);
  procs_.clear();
  unresolved_.clear();
}

// Returns a snapshot, so StoreProc can call Get and Put while it walks the names. A name may be
// gone by the time it is looked up, hence the null checks there.
std::vector<std::string> ProcTable::Keys() const {
  std::shared_lock lock(m_);
  std::vector<std::string> out;
  for (const auto& [k, v] : procs_) out.push_back(k);
  return out;
}

std::vector<std::string> ProcTable::UnresolvedKeys() const {
  std::shared_lock lock(m_);
  return {unresolved_.begin(), unresolved_.end()};
}

namespace {

// Only the statement's own first token counts; an OP inside a bracketed list is not seen. The
// result feeds ContainsOutput, which HasFunc reports and which keeps CreateProcScope from reusing
// a frame.
bool StartsWithOutput(const TokenList& stmt) {
  const auto first = stmt.Get(0);
  if (!first || first->Type != TokenType::KEYWORD) return false;
  const std::string w = utils::ToLower(first->Content);
  return w == "output" || w == "op";
}

}  // namespace

// Compiles without touching the table, so the caller decides whether to store the result. The
// first line that fails to parse ends it with that error. Each source line becomes one LogoLine,
// so line numbers match between RawDef and Lines.
Result<LogoProcPtr> LogoDriver::CreateProc(const parcel::Lexer& lexer, const std::string& name,
                                           const std::vector<std::string>& args,
                                           const std::vector<std::string>& lines) const {
  auto p = std::make_shared<LogoProc>();
  p->Name = name;
  p->Arguments = args;
  p->RawDef = lines;
  for (const auto& src : lines) {
    auto stmts = ParseMulti(lexer, src);
    if (!stmts) return stmts.error();
    LogoLine line;
    line.Statements = std::move(*stmts);
    for (const auto& s : line.Statements) {
      p->ContainsOutput = p->ContainsOutput || StartsWithOutput(s);
      for (const auto& t : s.Content) p->Unresolved = p->Unresolved || CountUnresolvedInObject(*t, 0) > 0;
    }
    p->Lines.push_back(std::move(line));
  }
  return LogoProcPtr(p);
}

namespace {

// Whether the token, or a list inside it, calls `lower` as a primitive.
bool CallsPrimitive(const types::Token& t, const std::string& lower) {
  if ((t.Type == TokenType::KEYWORD || t.Type == TokenType::FUNCTION) && utils::ToLower(t.Content) == lower)
    return true;
  // Lists are searched as well, since a bracketed list can hold statements to run.
  if ((t.Type == TokenType::LIST || t.Type == kParenStatement || t.Type == kParenExpression) && t.List) {
    for (const auto& in : t.List->Content)
      if (CallsPrimitive(*in, lower)) return true;
  }
  return false;
}

bool ProcCallsPrimitive(const LogoProc& p, const std::string& lower) {
  for (const auto& line : p.Lines)
    for (const auto& stmt : line.Statements)
      for (const auto& t : stmt.Content)
        if (CallsPrimitive(*t, lower)) return true;
  return false;
}

}  // namespace

// Compiles first and stores after, so a definition that does not parse leaves the earlier one in
// place.
Result<LogoProcPtr> LogoDriver::StoreProc(const parcel::Lexer& lexer, const std::string& name,
                                          const std::vector<std::string>& args,
                                          const std::vector<std::string>& lines) {
  auto p = CreateProc(lexer, name, args, lines);
  if (!p) return p.error();
  const std::string lower = utils::ToLower(name);
  Procs->Put(lower, *p);
  // A procedure named as a primitive takes the name over everywhere: a
  // typed line reads it as the procedure, so its own body (read before it
  // was stored) and every procedure read before it must too, or a recursive
  // call would run the primitive.
  if (d && (d->Commands.ContainsKey(lower) || d->Functions.ContainsKey(lower))) {
    for (const auto& key : Procs->Keys()) {
      auto old = Procs->Get(key);
      // `old` is held for the whole step, which keeps its arguments and source lines valid while
      // its entry is replaced.
      if (!old || !ProcCallsPrimitive(*old, lower)) continue;
      auto again = CreateProc(lexer, old->Name, old->Arguments, old->RawDef);
      // A procedure that cannot be read again keeps its present form, and the others are still
      // tried.
      if (!again) continue;
      // A fresh compile does not carry the buried mark, so it is copied over before the entry is
      // replaced.
      if (old->Buried) {
        auto buried = std::make_shared<LogoProc>(**again);
        buried->Buried = true;
        *again = buried;
      }
      Procs->Put(key, *again);
      // The new procedure is among the keys too. If its own body was read again, the caller must
      // get that version and not the first one.
      if (key == lower) p = again;
    }
  }
  return p;
}

// Wraps tokens that are already parsed as a procedure of one line and no inputs, so they can run
// in a scope like any other. It is not put in the table.
LogoProcPtr LogoDriver::CreateBlock(const std::string& name, const TokenList& tokens) {
  auto p = std::make_shared<LogoProc>();
  p->Name = name;
  LogoLine line;
  line.Statements = SplitMulti(tokens);
  for (const auto& s : line.Statements) p->ContainsOutput = p->ContainsOutput || StartsWithOutput(s);
  p->Lines.push_back(std::move(line));
  return p;
}

bool LogoDriver::HasProc(const std::string& name) const {
  return Procs->Get(utils::ToLower(name)) != nullptr;
}

bool LogoDriver::HasFunc(const std::string& name) const {
  auto p = Procs->Get(utils::ToLower(name));
  return p && p->ContainsOutput;
}

// An unknown name is not an error. The local pointer keeps the arguments and source lines alive
// while StoreProc replaces the entry they came from.
Error LogoDriver::ReparseProc(const parcel::Lexer& lexer, const std::string& name) {
  auto p = Procs->Get(utils::ToLower(name));
  if (!p) return {};
  auto r = StoreProc(lexer, name, p->Arguments, p->RawDef);
  return r ? Error() : r.error();
}

// Adds to the count passed in and threads it through nested lists: an unresolved name beside a
// list holding another takes 0 to 2. CreateProc only asks whether the result is above 0.
int LogoDriver::CountUnresolvedInObject(const types::Token& t, int count) {
  if (t.Type == kUnresolved) return count + 1;
  if ((t.Type == TokenType::LIST || t.Type == kParenStatement || t.Type == kParenExpression) &&
      t.List) {
    for (const auto& in : t.List->Content) count = CountUnresolvedInObject(*in, count);
  }
  return count;
}

std::vector<std::string> LogoDriver::FindProcsWithUnresolvedSymbols() const {
  return Procs->UnresolvedKeys();
}

namespace {

// Whether an unresolved name in the token now names a procedure: only then
// can reading its procedure again change anything.
bool AnyNowKnown(const LogoDriver& d, const types::Token& t) {
  // Only procedures are looked up here, not primitives.
  if (t.Type == kUnresolved) return d.HasProc(t.Content);
  if ((t.Type == TokenType::LIST || t.Type == kParenStatement || t.Type == kParenExpression) &&
      t.List) {
    for (const auto& in : t.List->Content)
      if (AnyNowKnown(d, *in)) return true;
  }
  return false;
}

bool ProcNowResolvable(const LogoDriver& d, const LogoProc& p) {
  for (const auto& line : p.Lines)
    for (const auto& stmt : line.Statements)
      for (const auto& t : stmt.Content)
        if (AnyNowKnown(d, *t)) return true;
  return false;
}

}  // namespace

// Makes one pass over the procedures marked unresolved. If A was read before B existed, A is
// marked; once B is stored, this reads A again and Put drops the mark, unless A still has another
// unknown name.
void LogoDriver::ReresolveSymbols(const parcel::Lexer& lexer) {
  const auto keys = FindProcsWithUnresolvedSymbols();
  if (keys.empty()) return;
  SuppressConsole = true;
  for (const auto& k : keys) {
    // A procedure whose unknown names are all still unknown would read
    // back exactly as it is: it is left alone.
    auto p = Procs->Get(k);
    if (!p || !ProcNowResolvable(*this, *p)) continue;
    // A failure ends the pass with break and not return, so that SuppressConsole is switched off
    // again below. The remaining procedures keep their mark for a later call.
    if (ReparseProc(lexer, k)) break;
  }
  SuppressConsole = false;
}

// Callers already parsed keep their call token and fail with "don't know how to" when they reach
// it. A statement being run holds its procedure and is not cut short.
void LogoDriver::EraseProc(const std::string& name) { Procs->Erase(utils::ToLower(name)); }

void LogoDriver::SetBuryProc(const std::string& name, bool buried) {
  Procs->SetBuried(utils::ToLower(name), buried);
}

}  // namespace ambrel::logo
