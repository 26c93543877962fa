// A small stand-in for the slot's interpreter, enough to run Applesoft
// programs in tests: a slot of RAM with text layers (from the system
// helpers' test slot), the program and direct line, positions, the call and
// loop stacks, and a stepping loop that follows the interpreter's rule
// (move on only when the statement did not move the position). Printed
// text is collected in `echoed`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/dialect/applesoft/dialect_applesoft.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/interfaces/multi_argument_function.h"
#include "utils/text.h"

namespace ambrel::applesoft::testing {

class FakeInterpreter : public apple2helpers::testing::TestSlot {
 public:
  FakeInterpreter() : TestSlot(0) {
    d = NewDialectApplesoft();
    d->InitVDU(*this, true);
    d->BeforeRun(*this);
  }
  // The set made once points at this object.
  FakeInterpreter(const FakeInterpreter&) = delete;
  FakeInterpreter& operator=(const FakeInterpreter&) = delete;

  std::shared_ptr<DialectApplesoft> d;
  std::shared_ptr<types::VarManager> local;
  int state = 0;
  long steps = 0;
  long maxSteps = 5'000'000;

  std::shared_ptr<interfaces::Dialecter> GetDialect() override { return d; }
  std::shared_ptr<types::VarManager> GetLocal() override { return local; }
  void SetLocal(std::shared_ptr<types::VarManager> v) override { local = std::move(v); }
  types::EntityState GetState() override { return types::EntityState(state); }
  void SetState(types::EntityState s) override { state = s.value; }
  Result<types::TokenPtr> ParseTokensForResult(const types::TokenList& t) override {
    return d->ParseTokensForResult(caller_, t);
  }
  void SetMultiArgFunc(const std::string& name, const interfaces::MultiArgumentFunction& f) override {
    multiArgFunc_.Content[name] = f;
  }
  // Splits at the separator outside brackets, as the interpreter does.
  types::TokenListArray SplitOnTokenWithBrackets(const types::TokenList& tokens,
                                                 const types::Token& on) override {
    types::TokenListArray out;
    types::TokenList cur;
    int depth = 0;
    for (const auto& t : tokens.Content) {
      using types::TokenType;
      if (t->IsIn({TokenType::OPENPAREN, TokenType::FUNCTION, TokenType::PLUSFUNCTION})) ++depth;
      if (t->Type == TokenType::CLOSEPAREN) --depth;
      if (depth == 0 && t->Type == on.Type && t->Content == on.Content) {
        out.Add(cur);
        cur = types::TokenList();
        continue;
      }
      cur.Push(t);
    }
    out.Add(cur);
    return out;
  }
  void SetCode(const types::Algorithm& a) override { code_ = a; }
  void SetDirectAlgorithm(const types::Algorithm& a) override { directAlgorithm_ = a; }
  void SetPC(const types::CodeRef& r) override { pc_ = r; }
  void SetLPC(const types::CodeRef& r) override { lpc_ = r; }
  void PutStr(const std::string& s) override {
    echoed += s;
    for (char c : s) column = (c == '\r' || c == '\n') ? 0 : column + 1;
  }
  int GetCursorX() override { return column; }
  int GetColumns() override { return 40; }
  bool IsCodeRefValid(const types::CodeRef& r) override {
    auto line = Code().Get(r.Line);
    return line && line->Size() > 0 && line->Content[0].Size() > 0;
  }
  void Run(bool keep) override {
    state = 1;
    loopStack_.Clear();
    stack_.Clear();
    errorTrap_ = types::CodeRef{-1, 0, 0, 0};
    if (!keep) {
      multiArgFunc_.Content.clear();
      d->BeforeRun(*this);
      for (auto& [key, cmd] : d->Commands.Content) cmd->BeforeRun(this);
    }
    pc_ = types::CodeRef{code_.GetLowIndex(), 0, 0, -1};
  }
  void EndProgram() override {
    state = 3;
    stack_.Clear();
    loopStack_.Clear();
  }
  Error Halt() override {
    EndProgram();
    return {};
  }
  bool HandleError() override {
    if (state != 1 || errorTrap_.Line == -1 || !code_.ContainsKey(errorTrap_.Line)) return false;
    pc_ = types::CodeRef{errorTrap_.Line, 0, 0, -1};
    return true;
  }
  void Call(const types::CodeRef& target, const types::Algorithm&, types::EntityState, bool,
            const std::string&, types::TokenListPtr, std::shared_ptr<interfaces::Dialecter>) override {
    auto entry = interfaces::NewStackEntry();
    auto& pos = Pos();
    entry->PC = std::make_shared<types::CodeRef>(types::CodeRef{pos.Line, pos.Statement + 1, 0, 0});
    entry->LoopStackSize = loopStack_.Size();
    stack_.Push(entry);
    pos = target;
    pos.SubIndex = -66;
  }
  Error Return(bool dropLoops) override {
    auto entry = stack_.Pop();
    if (!entry) return Error("Attempt to return when not in subroutine/function");
    if (dropLoops)
      while (loopStack_.Size() > entry->LoopStackSize) loopStack_.Remove(loopStack_.Size() - 1);
    Pos() = *entry->PC;
    Pos().SubIndex = -1;
    return {};
  }
  interfaces::StackEntryPtr Pop(bool dropLoops) override {
    auto entry = stack_.Pop();
    if (entry && dropLoops)
      while (loopStack_.Size() > entry->LoopStackSize) loopStack_.Remove(loopStack_.Size() - 1);
    return entry;
  }

  // Types the lines as a user would; direct lines run at once.
  void Type(const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      (void)d->Parse(*this, l);
      Step();
    }
  }
  // Runs until the program or direct line ends.
  void Step() {
    while ((state == 1 || state == 2) && steps < maxSteps) {
      ++steps;
      auto& code = Code();
      auto& pos = Pos();
      auto line = code.Get(pos.Line);
      if (!line) {
        state = 3;
        break;
      }
      if (pos.Statement >= line->Size()) {
        const auto next = code.NextAfter(pos.Line);
        if (next < 0 || state == 2) {
          state = 3;
          break;
        }
        pos = types::CodeRef{next, 0, 0, 0};
        continue;
      }
      pos.SubIndex = 0;
      const types::CodeRef before = pos;
      const int stateBefore = state;
      const auto stmt = line->Content[static_cast<std::size_t>(pos.Statement)];
      types::Algorithm scope = code;
      if (auto err = d->ExecuteDirectCommand(stmt, caller_, scope, before))
        d->HandleException(*this, err);
      if (state == stateBefore && (state == 1 || state == 2)) {
        auto& now = Pos();
        if (now.Line == before.Line && now.Statement == before.Statement && now.SubIndex == 0)
          ++now.Statement;
      }
    }
  }
  // A value through a direct PRINT.
  std::string Print(const std::string& expr) {
    echoed.clear();
    Type({"PRINT " + expr});
    std::string out = echoed;
    if (utils::HasPrefix(out, "\r\n")) out = out.substr(2);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  int Peek(int a) { return static_cast<int>(GetMemory(a) & 0xFF); }

  int column = 0;

 private:
  // Built once, as the interpreter builds its own.
  const interfaces::Caller caller_{*this};
  types::Algorithm& Code() { return state == 1 ? code_ : directAlgorithm_; }
  types::CodeRef& Pos() { return state == 1 ? pc_ : lpc_; }
};

}  // namespace ambrel::applesoft::testing
