// Calls, returns and loops; variable lookup across call levels, named data
// per call level, index lists, and the reset of a program's run state.
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/interfaces/dialecter.h"
#include "core/interpreter/interpreter.h"
#include "core/types/variable.h"
#include "utils/text.h"

namespace ambrel::interpreter {

using interfaces::StackEntry;
using types::TokenList;
using types::TokenType;

void Interpreter::Call(const CodeRef& target, const types::Algorithm& code, EntityState state,
                       bool shareRegisters, const std::string& varPrefix,
                       types::TokenListPtr tokenStack, std::shared_ptr<Dialecter> dialect) {
  CallWithResume(target, code, state, shareRegisters, varPrefix, std::move(tokenStack),
                 std::move(dialect), false);
}

void Interpreter::CallTrigger(const CodeRef& target, const types::Algorithm& code,
                              EntityState state, bool shareRegisters,
                              const std::string& varPrefix, types::TokenListPtr tokenStack,
                              std::shared_ptr<Dialecter> dialect) {
  CallWithResume(target, code, state, shareRegisters, varPrefix, std::move(tokenStack),
                 std::move(dialect), true);
}

namespace {

// A retired entry's lists and maps serve the next call: `p` emptied when no
// one else holds it, else a new one.
void Renew(types::TokenListPtr& p) {
  if (p && p.use_count() == 1) {
    p->Content.clear();
    p->Open = true;
  } else {
    p = std::make_shared<TokenList>();
  }
}

void Renew(std::shared_ptr<types::TokenMap>& p) {
  if (p && p.use_count() == 1) p->Content.clear();
  else p = std::make_shared<types::TokenMap>();
}

// Whether every bank entry is zero, as a set starts. Every entry is looked
// at without a branch per entry (a call and its return ask four times): a
// number is zero when its bits are, which for a double also excludes -0.
bool BlankBanks(const types::BRegisters& r) {
  std::uint64_t bits = 0;
  for (auto i : r.IREG) bits |= static_cast<std::uint64_t>(i);
  for (auto x : r.EREG) bits |= std::bit_cast<std::uint64_t>(x);
  std::size_t text = 0;
  for (const auto& s : r.SREG) text |= s.size();
  for (const auto& t : r.TREG) {
    text |= t.Content.size() | t.WSPrefix.size() | t.WSSuffix.size();
    bits |= static_cast<std::uint64_t>(t.Type) | static_cast<std::uint64_t>(static_cast<bool>(t.List)) |
            static_cast<std::uint64_t>(t.IsPropList) | static_cast<std::uint64_t>(t.Hidden);
  }
  return bits == 0 && text == 0;
}

// `to = from`, the banks left as they are when both are zero (no statement
// changes them today): checking is cheaper than copying them. `fromBlank`
// and `toBlank` give what is known of either side (null: test it); the
// answer is whether `to`'s banks are zero afterwards.
bool CopyRegisters(const types::BRegisters& from, const bool* fromBlank, types::BRegisters& to,
                   const bool* toBlank) {
  to.Buffer = from.Buffer;
  to.COMP = from.COMP;
  const bool blank = fromBlank != nullptr ? *fromBlank : BlankBanks(from);
  if (blank && (toBlank != nullptr ? *toBlank : BlankBanks(to))) return true;
  to.TREG = from.TREG;
  to.SREG = from.SREG;
  to.IREG = from.IREG;
  to.EREG = from.EREG;
  return blank;
}

// Stores `v` in the record `p` points to when no one else holds it.
template <class T>
void Store(std::shared_ptr<T>& p, const T& v) {
  if (p && p.use_count() == 1) *p = v;
  else p = std::make_shared<T>(v);
}

}  // namespace

void Interpreter::CallWithResume(const CodeRef& target, const types::Algorithm& code,
                                 EntityState state, bool shareRegisters,
                                 const std::string& varPrefix, types::TokenListPtr tokenStack,
                                 std::shared_ptr<Dialecter> dialect, bool resumeHere) {
  const EntityState s = OwnState();
  const bool program = s == EntityState::kRunning;
  if (!program && s != EntityState::kRunningInteractive) return;
  CodeRef& pos = program ? pc_ : lpc_;
  types::Algorithm& prog = program ? code_ : direct_;

  interfaces::StackEntryPtr e;
  bool spareBlank = false;
  const bool* entryBlank = nullptr;  // a new entry's banks are tested
  if (spareEntries_.empty()) {
    e = interfaces::NewStackEntry();
  } else {
    e = std::move(spareEntries_.back().entry);
    spareBlank = spareEntries_.back().banksBlank;
    entryBlank = &spareBlank;
    spareEntries_.pop_back();
  }
  Store(e->PC, resumeHere ? pos : NextIn(prog, pos, stepMemos_));
  Store(e->Code, prog);
  e->State = s;
  e->Locals = local_;
  e->IsolateVars = isolateVars_;
  e->VarPrefix = varPrefix_;
  e->ErrorTrap.reset();
  e->CurrentDialect = dialect_;
  e->LoopVariable = loopVariable_;
  e->LoopStep = static_cast<float>(loopStep_);
  e->LoopStackSize = loopStack_.Size();
  e->CurrentSub = currentSubroutine_;
  // The caller's lists and maps go into the entry; what a retired entry
  // held there becomes the callee's, emptied. The register set is copied
  // into the entry's (its banks' storage reused).
  types::TokenListPtr spareStack = std::exchange(e->TokenStack, std::move(tokenStack_));
  std::swap(e->DataMap, dataMap_);
  std::swap(e->CreatedTokens, createdTokens_);
  types::TokenListPtr spareBuffer = std::move(e->Registers.Buffer);
  CopyRegisters(registers_, &registerBanksBlank_, e->Registers, entryBlank);
  stack_.Push(e);

  pos = target;
  pos.SubIndex = -66;
  prog = code;
  SetOwnState(state);
  isolateVars_ = false;
  varPrefix_ = varPrefix;
  if (tokenStack) {
    tokenStack_ = std::move(tokenStack);
  } else {
    Renew(spareStack);
    tokenStack_ = std::move(spareStack);
  }
  // A call of its own has a register set of its own (as NewBRegisters
  // makes it: the banks as they are, the buffer's members in a list of its
  // own), so that the saved set stays as the caller left it.
  if (!shareRegisters) {
    Renew(spareBuffer);
    if (registers_.Buffer) spareBuffer->Content = registers_.Buffer->Content;
    registers_.Buffer = std::move(spareBuffer);
    registers_.COMP.Value = 0;
  }
  Renew(dataMap_);
  Renew(createdTokens_);
  if (dialect && dialect != dialect_) ChangeDialect(std::move(dialect));
  loopStep_ = 0;
}

void Interpreter::RestoreFromEntry(StackEntry& e, bool dropLoops, bool retiring) {
  if (dropLoops) {
    while (loopStack_.Size() > e.LoopStackSize) loopStack_.Remove(loopStack_.Size() - 1);
  }
  // The callee's token stack carries over to the caller: the list itself
  // when no one else holds it, else a copy of its members.
  if (retiring) e.TokenStack.reset();
  if (tokenStack_ && tokenStack_.use_count() == 1) {
    tokenStack_->Open = true;
  } else {
    auto carried = std::make_shared<TokenList>();
    if (tokenStack_) carried->Content = tokenStack_->Content;
    tokenStack_ = std::move(carried);
  }
  SetOwnState(e.State);
  if (e.Locals != local_) local_ = e.Locals;
  isolateVars_ = e.IsolateVars;
  // The caller's dialect is, almost always, the callee's still.
  if (e.CurrentDialect && e.CurrentDialect != dialect_) ChangeDialect(e.CurrentDialect);
  loopStep_ = static_cast<double>(e.LoopStep);
  if (retiring) {
    // The callee's maps, register buffer and texts stay in the entry for
    // reuse.
    std::swap(dataMap_, e.DataMap);
    std::swap(createdTokens_, e.CreatedTokens);
    types::TokenListPtr calleeBuffer = std::move(registers_.Buffer);
    registerBanksBlank_ = CopyRegisters(e.Registers, nullptr, registers_, &registerBanksBlank_);
    e.Registers.Buffer = std::move(calleeBuffer);
    varPrefix_.swap(e.VarPrefix);
    loopVariable_.swap(e.LoopVariable);
    currentSubroutine_.swap(e.CurrentSub);
  } else {
    dataMap_ = e.DataMap;
    createdTokens_ = e.CreatedTokens;
    registers_ = e.Registers;
    registerBanksBlank_ = BlankBanks(registers_);
    varPrefix_ = e.VarPrefix;
    loopVariable_ = e.LoopVariable;
    currentSubroutine_ = e.CurrentSub;
  }
  if (!dataMap_) dataMap_ = std::make_shared<types::TokenMap>();
  if (!createdTokens_) createdTokens_ = std::make_shared<TokenList>();
}

void Interpreter::Retire(interfaces::StackEntryPtr e, bool banksBlank) {
  constexpr std::size_t kSpareEntries = 8;
  if (e.use_count() != 1 || spareEntries_.size() >= kSpareEntries) return;
  // What the entry names outside the call is let go now, not at its reuse.
  e->Locals.reset();
  e->CurrentDialect.reset();
  spareEntries_.push_back({std::move(e), banksBlank});
}

Error Interpreter::Return(bool dropLoops) {
  while (true) {
    interfaces::StackEntryPtr e = stack_.Pop();
    if (!e) return Error("Attempt to return when not in subroutine/function");
    const bool program = OwnState() == EntityState::kRunning;
    RestoreFromEntry(*e, dropLoops, true);
    if (program) {
      if (e->PC) pc_ = *e->PC;
      if (e->Code) code_ = *e->Code;
    } else {
      if (e->PC) lpc_ = *e->PC;
      if (e->Code) direct_ = *e->Code;
    }
    // The return copied the entry's banks over the caller's: both are as
    // blank as the caller's are now.
    Retire(std::move(e), registerBanksBlank_);
    lpc_.SubIndex = stack_.Size();
    if (triggers_.InTrigger && triggers_.TriggerLevel >= stack_.Size()) triggers_.InTrigger = false;
    // A caller whose direct lines had already ended is left at once.
    if (!(lpc_.Line == -1 && stack_.Size() > 0)) return {};
  }
}

interfaces::StackEntryPtr Interpreter::Pop(bool dropLoops) {
  interfaces::StackEntryPtr e = stack_.Pop();
  if (!e) return nullptr;
  RestoreFromEntry(*e, dropLoops, false);
  if (triggers_.InTrigger && triggers_.TriggerLevel >= stack_.Size()) triggers_.InTrigger = false;
  return e;
}

int Interpreter::GetLoopBase() {
  if (stack_.Size() == 0) return -1;
  return stack_.Get(stack_.Size() - 1)->LoopStackSize - 1;
}

int Interpreter::IndexOfLoop(const std::string& name) {
  int found = -1;
  for (int i = 0; i < loopStack_.Size(); ++i) {
    if (loopStack_.Content[static_cast<std::size_t>(i)].VarName == name) found = i;
  }
  return found;
}

int Interpreter::IndexOfLoopFromBase(const std::string& name) {
  const int base = stack_.Size() == 0 ? 0 : stack_.Get(stack_.Size() - 1)->LoopStackSize;
  int found = -1;
  for (int i = base; i < loopStack_.Size(); ++i) {
    if (loopStack_.Content[static_cast<std::size_t>(i)].VarName == name) found = i;
  }
  return found;
}

// --- Variables.

namespace {

bool Has(const std::shared_ptr<types::VarManager>& store, const std::string& name) {
  return store && store->Contains(name);
}

}  // namespace

std::optional<types::Variable> Interpreter::GetVarLower(const std::string& nameIn) {
  const std::string name = utils::ToLower(nameIn);
  for (int i = stack_.Size() - 1; i >= 0; --i) {
    auto& locals = stack_.Get(i)->Locals;
    if (Has(locals, name)) return locals->Get(name);
  }
  if (Has(local_, name)) return local_->Get(name);
  return std::nullopt;
}

std::optional<types::Variable> Interpreter::GetVar(const std::string& nameIn) {
  if (outerVars_) return GetVarLower(nameIn);
  const std::string name = utils::ToLower(nameIn);
  if (Has(local_, name)) return local_->Get(name);
  if (isolateVars_) return std::nullopt;
  for (int i = stack_.Size() - 1; i >= 0; --i) {
    auto& locals = stack_.Get(i)->Locals;
    if (Has(locals, name)) return locals->Get(name);
  }
  return std::nullopt;
}

bool Interpreter::ExistsVar(const std::string& name) { return GetVar(name).has_value(); }
bool Interpreter::ExistsVarLower(const std::string& name) { return GetVarLower(name).has_value(); }

Error Interpreter::CreateVarLower(const std::string& nameIn, const types::Variable& v) {
  const std::string name = utils::ToLower(nameIn);
  std::shared_ptr<types::VarManager> store =
      stack_.Size() > 0 ? stack_.Get(0)->Locals : local_;
  if (!store) return Error("no variable store");
  store->Put(name, v);
  if (v.Kind == types::VariableType::STRING && firstString_.empty()) firstString_ = nameIn;
  return {};
}

void Interpreter::PurgeOwnedVariables() {
  if (local_) {
    local_->Clear();
  } else if (dialect_) {
    dialect_->InitVarmap(*this, nullptr);
  }
  firstString_.clear();
}

types::VariableType Interpreter::VariableTypeFromString(const std::string& text) {
  const std::string t = utils::ToLower(text);
  if (t == "float") return types::VariableType::FLOAT;
  if (t == "integer") return types::VariableType::INTEGER;
  if (t == "boolean") return types::VariableType::BOOLEAN;
  if (t == "expression") return types::VariableType::EXPRESSION;
  return types::VariableType::STRING;
}

// --- Named data.

void Interpreter::SetData(const std::string& nameIn, types::TokenPtr value, bool local) {
  const std::string name = utils::ToLower(nameIn);
  auto stored = types::NewToken(value ? value->Type : TokenType::NONE, value ? value->Content : "");
  if (value) {
    stored->List = value->List;
    stored->IsPropList = value->IsPropList;
  }
  if (local || dataMap_->Contains(name)) return dataMap_->Put(name, stored);
  for (int i = stack_.Size() - 1; i >= 0; --i) {
    auto& m = stack_.Get(i)->DataMap;
    if (m && m->Contains(name)) return m->Put(name, stored);
  }
  if (stack_.Size() > 0) {
    auto& m = stack_.Get(0)->DataMap;
    if (!m) m = std::make_shared<types::TokenMap>();
    return m->Put(name, stored);
  }
  dataMap_->Put(name, stored);
}

types::TokenPtr Interpreter::GetData(const std::string& nameIn) {
  const std::string name = utils::ToLower(nameIn);
  if (dataMap_->Contains(name)) return dataMap_->Get(name);
  for (int i = stack_.Size() - 1; i >= 0; --i) {
    auto& m = stack_.Get(i)->DataMap;
    if (m && m->Contains(name)) return m->Get(name);
  }
  return nullptr;
}

std::vector<std::string> Interpreter::GetDataKeys() { return dataMap_->Keys(); }

void Interpreter::SetMultiArgFunc(const std::string& name,
                                  const interfaces::MultiArgumentFunction& f) {
  multiArgFunc_.Content[name] = f;
}

Result<std::vector<int>> Interpreter::IndicesFromTokens(const TokenList& tokens,
                                                        const std::string& open,
                                                        const std::string& close) {
  if (tokens.Size() < 3) return Error("INVALID INDEX EXPRESSION");
  auto first = tokens.Get(0);
  auto last = tokens.Get(tokens.Size() - 1);
  if (!first || !last || first->Type != TokenType::OPENPAREN || first->Content != open ||
      last->Type != TokenType::CLOSEPAREN || last->Content != close) {
    return Error("SYNTAX ERROR");
  }
  types::Token comma;
  comma.Type = TokenType::SEPARATOR;
  comma.Content = ",";
  auto parts = SplitOnTokenWithBrackets(tokens.SubList(1, tokens.Size() - 1), comma);
  std::vector<int> out;
  for (auto& part : parts.Content) {
    if (part.Size() == 1 && part.Get(0) && part.Get(0)->Type == TokenType::VARIABLE) {
      part.Push(types::NewToken(TokenType::OPERATOR, "+"));
      part.Push(types::NewToken(TokenType::NUMBER, "0"));
    }
    auto r = ParseTokensForResult(part);
    if (!r.ok() || !*r || ((*r)->Type != TokenType::INTEGER && (*r)->Type != TokenType::NUMBER)) {
      return Error("INVALID INDEX EXPRESSION");
    }
    out.push_back(static_cast<int>((*r)->AsInteger()));
  }
  return out;
}

// --- Reset of the run state.

void Interpreter::Zero(bool) {
  labels_.clear();
  if (dialect_) dialect_->InitVarmap(*this, local_);
  isolateVars_ = false;
  outerVars_ = false;
  registers_ = types::NewBRegistersBlank();
  registerBanksBlank_ = true;
  SetOwnState(EntityState::kEmpty);
  stack_.Clear();
  spareEntries_.clear();
  tokenStack_ = std::make_shared<TokenList>();
  dataMap_ = std::make_shared<types::TokenMap>();
  pc_ = data_ = errorTrap_ = breakpoint_ = CodeRef{};
  varPrefix_.clear();
  multiArgFunc_.Content.clear();
  SetMemory(kWindowLeft, 0);
  SetMemory(kWindowWidth, 40);
  SetMemory(kWindowTop, 0);
  SetMemory(kWindowBottom, 24);
  loopStep_ = 1.0;
  loopVariable_.clear();
  loopStack_.Clear();
  firstString_.clear();
  createdTokens_ = std::make_shared<TokenList>();
}

}  // namespace ambrel::interpreter
