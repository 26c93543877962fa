// A small language for the runtime's tests and benchmarks, and a slot with
// the layers its line editor draws on.
//
// The language: lines are statements separated by ":", words separated by
// spaces; a line that starts with a number is stored, any other runs as
// line 999 of the direct lines. Commands: print, nop, goto N, gosub N,
// return, pop, end, call ADDR, fail (an error), count (adds 1 to
// word 60), busy MS and hold (count after MS milliseconds, or once word 62
// is set, with word 61 set meanwhile), wait MS, for V (pushes a
// loop), state (a two-phase state-based command), lang NAME (attaches a
// language). The one function: peek( ADDR ).
#pragma once

#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/commander.h"
#include "core/interpreter/dialects.h"
#include "core/interpreter/vm.h"
#include "core/memory/memorymap.h"
#include "core/types/layerspecmm.h"
#include "core/types/slotmemory.h"
#include "core/types/textbuffer.h"
#include "testsupport/memory.h"
#include "utils/text.h"

namespace ambrel::interpreter::testing {

using types::CodeRef;
using types::EntityState;
using types::TokenList;
using types::TokenType;

inline types::LoopState Loop(const std::string& name) {
  types::LoopState l;
  l.VarName = name;
  return l;
}

inline TokenList Words(const std::string& text) {
  TokenList out;
  for (const auto& w : utils::Split(utils::Trim(text), ' ')) {
    if (w.empty()) continue;
    TokenType t = TokenType::KEYWORD;
    if (std::isdigit(static_cast<unsigned char>(w[0]))) t = TokenType::NUMBER;
    if (w == "(") t = TokenType::OPENPAREN;
    if (w == ")") t = TokenType::CLOSEPAREN;
    if (w == ",") t = TokenType::SEPARATOR;
    if (w == "peek(") t = TokenType::FUNCTION;
    out.Push(types::NewToken(t, w));
  }
  return out;
}

inline types::Line Statements(const std::string& text) {
  types::Line l;
  for (const auto& s : utils::Split(text, ':')) l.Push(Words(s));
  return l;
}

// A state-based command: init moves to a sleep of two steps, then done.
class StatePhases : public interfaces::Commander {
 public:
  std::vector<std::string> phases;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
  void BeforeRun(interfaces::ProgramStore*) override {}
  interfaces::CommandOutcome Execute(interfaces::Producable*, const interfaces::Caller&,
                                     const TokenList&, types::Algorithm&, const CodeRef&) override {
    return {0, {}};
  }
  std::int64_t GetCost() override { return 0; }
  bool HasNoTokens() override { return false; }
  bool ImmediateModeOnly() override { return false; }
  bool IsStateBased() override { return true; }
  void SetD(std::shared_ptr<interfaces::Dialecter>) override {}
  interfaces::CommandOutcome StateInit(interfaces::Producable*, const interfaces::Caller& caller,
                                       const TokenList&, types::Algorithm&,
                                       const CodeRef&) override {
    phases.push_back("init");
    auto& state = *caller.As<interfaces::ProgramStore>().GetCommandState();
    state.SleepCounter = 2;
    state.PostSleepState = 3;
    caller.As<interfaces::ExecutionControl>().SetSubState(1);
    return {0, {}};
  }
  interfaces::CommandOutcome StateExec(interfaces::Producable*, const interfaces::Caller&,
                                       const TokenList&,
                                       types::Algorithm&, const CodeRef&) override {
    phases.push_back("exec");
    return {0, {}};
  }
  interfaces::CommandOutcome StateDone(interfaces::Producable*, const interfaces::Caller&,
                                       const TokenList&,
                                       types::Algorithm&, const CodeRef&) override {
    phases.push_back("done");
    return {0, {}};
  }
  std::string Syntax() override { return "state"; }
#pragma GCC diagnostic pop
};

class TestDialect : public apple2helpers::testing::FakeDialect {
 public:
  explicit TestDialect(std::string title = "TEST") : title_(std::move(title)) {
    upper = false;
    commands_.Content["state"] = state;
  }

  std::string GetShortName() override { return "test"; }
  std::string GetTitle() override { return title_; }

  Error Parse(const std::optional<interfaces::LineEntry>& e, const std::string& text) override {
    {
      std::lock_guard l(parsedMu_);
      parsed_.push_back(text);
    }
    auto& store = e->As<interfaces::ProgramStore>();
    std::string t = utils::Trim(text);
    std::size_t n = 0;
    while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n]))) ++n;
    if (n > 0) {
      store.GetCode().Put(std::stoll(t.substr(0, n)), Statements(t.substr(n)));
      return {};
    }
    types::Algorithm direct;
    direct.Put(999, Statements(t));
    store.SetDirectAlgorithm(direct);
    store.SetLPC(CodeRef{999, 0, 0, 0});
    e->As<interfaces::ExecutionControl>().SetState(EntityState::kRunningInteractive);
    return {};
  }

  Error ExecuteDirectCommand(const TokenList& tokens, const interfaces::Caller& caller,
                             types::Algorithm& scope, const CodeRef& lpc) override {
    auto& run = caller.As<interfaces::ExecutionControl>();
    auto& store = caller.As<interfaces::ProgramStore>();
    auto& calls = caller.As<interfaces::CallsAndVariables>();
    auto& ram = caller.As<interfaces::SlotDisplay>();
    auto& wiring = caller.As<interfaces::SlotWiring>();
    ++executed;
    const std::string cmd = tokens.Size() > 0 ? tokens.Get(0)->Content : "";
    const std::string arg = tokens.Size() > 1 ? tokens.Get(1)->Content : "";
    const EntityState now = caller.As<interfaces::ProcessorHost>().GetState();
    const bool direct = now == EntityState::kRunningInteractive;
    if (cmd == "nop") return {};
    if (cmd == "print") {
      output += arg;
      return {};
    }
    if (cmd == "goto") {
      (direct ? store.GetLPC() : store.GetPC()) = CodeRef{std::stoll(arg), 0, 0, 0};
      return {};
    }
    if (cmd == "gosub") {
      calls.Call(CodeRef{std::stoll(arg), 0, 0, 0}, scope, now, false, "sub" + arg, store.GetTokenStack(),
                 wiring.GetDialect());
      return {};
    }
    if (cmd == "return") return calls.Return(true);
    if (cmd == "pop") return calls.Pop(true) ? Error() : Error("RETURN WITHOUT GOSUB ERROR");
    if (cmd == "end") {
      run.EndProgram();
      return {};
    }
    if (cmd == "call") {
      caller.Ask<interfaces::MachineCode>()->Start6502(std::stoi(arg), 0, 0, 0, 0, 0x1FF);
      return {};
    }
    if (cmd == "fail") return Error("TEST ERROR");
    if (cmd == "count") {
      ram.SetMemory(60, ram.GetMemory(60) + 1);
      return {};
    }
    if (cmd == "busy" || cmd == "hold") {
      // A statement that takes a while: word 61 is set while it runs.
      ram.SetMemory(61, 1);
      if (cmd == "busy") std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(arg)));
      while (cmd == "hold" && ram.GetMemory(62) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ram.SetMemory(61, 0);
      ram.SetMemory(60, ram.GetMemory(60) + 1);
      return {};
    }
    if (cmd == "wait") {
      caller.As<interfaces::Pacing>().Wait(std::chrono::milliseconds(std::stoi(arg)));
      return {};
    }
    if (cmd == "for") {
      types::LoopState l;
      l.VarName = arg;
      calls.GetLoopStack().Add(l);
      return {};
    }
    if (cmd == "state") {
      auto cs = interfaces::NewCommandState();
      cs->CurrentCommand = state;
      cs->PC = lpc;
      run.SetSubState(0);
      store.SetCommandState(cs);
      return {};
    }
    if (cmd == "lang") {
      auto next = std::make_shared<TestDialect>(arg);
      wiring.SetDialect(next, true, true);
      return {};
    }
    return Error("SYNTAX ERROR");
  }

  Result<types::TokenPtr> ParseTokensForResult(const interfaces::Caller& e,
                                               const TokenList& tokens) override {
    if (tokens.Size() == 3 && tokens.Get(0)->Content == "peek(") {
      auto& ram = e.As<interfaces::SlotDisplay>();
      return types::NewToken(TokenType::INTEGER,
                             std::to_string(ram.GetMemory(std::stoi(tokens.Get(1)->Content))));
    }
    if (tokens.Size() == 3 && tokens.Get(0)->Type == TokenType::VARIABLE) {
      return types::NewToken(TokenType::INTEGER, std::to_string(variableValue));
    }
    if (tokens.Size() == 1 && tokens.Get(0)->Type == TokenType::NUMBER) return tokens.Get(0);
    return types::NewToken(TokenType::STRING, "x");
  }

  void HandleException(const interfaces::Fault& e, const Error& err) override {
    if (e.As<interfaces::ExecutionControl>().HandleError()) return;
    reported.push_back(err.message());
  }
  bool HasCBreak(interfaces::ProcessorHost*) override { return cbreak; }
  interfaces::CommandList& GetCommands() override { return commands_; }

  std::pair<int, TokenList> GetCompletions(interfaces::SlotWiring*, const runestring::RuneString& line,
                                           int index) override {
    const std::string text = utils::ToLower(runestring::RuneString{line.SubString(0, index)}.String());
    const auto cut = text.find_last_of(' ');
    const std::string word = cut == std::string::npos ? text : text.substr(cut + 1);
    TokenList out;
    for (const char* c : {"print", "printer", "pop", "goto"}) {
      const std::string cand = c;
      if (!word.empty() && cand.size() > word.size() && cand.starts_with(word)) {
        out.Push(types::NewToken(TokenType::KEYWORD, cand));
      }
    }
    return {static_cast<int>(word.size()), out};
  }

  // Screen output through the text helpers, as a real dialect does.
  void PutStr(const interfaces::Console& e, const std::string& text) override { apple2helpers::PutStr(e, text); }
  void RealPut(const interfaces::Console& e, std::int32_t ch) override { apple2helpers::RealPut(e, ch); }
  void ClearToBottom(const interfaces::Display& e) override { apple2helpers::ClearToBottom(e); }
  int GetColumns(const interfaces::Display&) override { return 40; }
  std::pair<int, int> GetRealCursorPos(const interfaces::Display& e) override {
    return apple2helpers::GetRealCursorPos(e);
  }
  void SetRealCursorPos(const interfaces::Display& e, int x, int y) override {
    apple2helpers::SetRealCursorPos(e, x, y);
  }
  std::array<int, 6> GetRealWindow(const interfaces::Display& e) override {
    auto w = apple2helpers::GetRealWindow(e);
    return {w.SX, w.SY, w.EX, w.EY, w.HScale, w.VScale};
  }

  std::shared_ptr<StatePhases> state = std::make_shared<StatePhases>();
  // The lines parsed so far, in order. The machine's task parses while a
  // test's own thread may poll, so the list has a lock of its own.
  std::vector<std::string> Parsed() const {
    std::lock_guard l(parsedMu_);
    return parsed_;
  }
  std::string output;
  int executed = 0;
  bool cbreak = false;
  std::int64_t variableValue = 0;

 private:
  mutable std::mutex parsedMu_;
  std::vector<std::string> parsed_;
  std::string title_;
  interfaces::CommandList commands_;
};

// A request to a machine whose loop is not running: the request waits on
// a thread of its own while this thread carries out the machine's tasks.
inline std::pair<std::any, Error> Request(VM& vm, const std::string& action,
                                          const std::vector<std::any>& args) {
  auto reply = std::async(std::launch::async, [&] { return vm.ExecuteRequest(action, args); });
  while (reply.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    vm.ExecutePendingTasks();
  }
  return reply.get();
}

// The text and graphics layers of a slot, text buffers on their own words;
// the graphics layers are those named.
inline void InstallLayers(VM& vm, std::initializer_list<const char*> graphics = {"LOGR", "HGR1", "HGR2",
                                                                                "DHR1"}) {
  auto words = types::NewSlotWords(vm.Memory(), vm.Index());
  std::vector<std::unique_ptr<types::LayerSpecMapped>> hud, gfx;
  int i = 0;
  for (const char* id : {"TEXT", "TXT2", "MONI", "OOSD"}) {
    auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, false, i++));
    d->SetID(id);
    d->Control = types::NewTextBufferMapped(false, 0x400, 5,
                                            std::make_shared<types::WordVector>(4096), nullptr, false);
    hud.push_back(std::move(d));
  }
  i = 0;
  for (const char* id : graphics) {
    auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, true, i++));
    d->SetID(id);
    gfx.push_back(std::move(d));
  }
  vm.SetLayers(std::move(hud), std::move(gfx));
}

// A slot whose machine has RAM over its CPU space, the test language
// registered as "fp" and the layers above.
struct Slot {
  explicit Slot(int index = 2, tethra::Clock* clock = nullptr) {
    RegisterDialect("fp", [] { return std::make_shared<TestDialect>(); });
    mm.AllocateSlot(index);
    testsupport::MapRAM(mm, index);
    vm = std::make_unique<VM>(index, mm, nullptr, "apple2e-en.yaml", clock);
    InstallLayers(*vm);
  }
  ~Slot() { vm.reset(); }
  Interpreter& E() { return vm->Root(); }
  TestDialect& D() { return static_cast<TestDialect&>(*E().GetDialect()); }
  // Runs program steps until the interpreter leaves the running states.
  void RunToStop(int limit = 1000) {
    for (int n = 0; n < limit && (E().IsRunning() || E().IsRunningDirect()); ++n) {
      if (E().IsRunning()) {
        E().RunStatement();
      } else {
        E().RunStatementDirect();
      }
    }
  }

  memory::MemoryMap mm;
  std::unique_ptr<VM> vm;
};

}  // namespace ambrel::interpreter::testing
