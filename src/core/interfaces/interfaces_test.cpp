#include <gtest/gtest.h>

#include "core/interfaces/call_stack.h"
#include "core/interfaces/command_tables.h"
#include "core/interfaces/countable.h"
#include "core/interfaces/multi_argument_function.h"
#include "core/interfaces/role_of.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/slot_roles.h"
#include "core/interfaces/vm.h"
#include "testsupport/slot_handle.h"

namespace ambrel::interfaces {
namespace {

using types::NewToken;
using TT = types::TokenType;

// The processor core drives a device only through these calls; a fake
// shows they can be implemented and reached as it does.
class FakeCountable final : public Countable {
 public:
  void Increment(std::int64_t cycles) override { total += cycles; }
  void AdjustClock(std::int64_t hz) override { clock = hz; }
  std::string ImA() override { return "fake"; }
  std::int64_t total = 0, clock = 0;
};

class FakeVMOnly final : public VM {
 public:
  void ExecutePendingTasks() override {}
  bool IsDying() override { return false; }
};

TEST(ProcessorContractsTest, DeviceReachable) {
  FakeCountable dev;
  Countable& c = dev;
  c.Increment(1);
  c.Increment(7);
  c.AdjustClock(1020484);
  EXPECT_EQ(dev.total, 8);
  EXPECT_EQ(dev.clock, 1020484);
  EXPECT_EQ(c.ImA(), "fake");
}

// A device-side handle implements only the processor-facing operations;
// the other roles it plays keep their neutral defaults.
class ProcessorOnly final : public ProcessorHost,
                            public ExecutionControl,
                            public ProgramStore,
                            public SlotWiring {
 public:
  int GetMemIndex() override { return 3; }
  memory::MemoryMap* GetMemoryMap() override { return nullptr; }
  types::EntityState GetState() override { return types::EntityState::kExec6502; }
  interfaces::VM* VM() override { return nullptr; }
  bool WaitForWorld() override { return false; }
  void WaitAdd(std::chrono::nanoseconds) override {}
  void PBPaste() override {}
  void PostJumpEvent(std::int64_t, std::int64_t, std::string_view) override {}
};

TEST(ProcessorContractsTest, OtherOperationsDefaultToUnsupported) {
  ProcessorOnly e;
  EXPECT_EQ(e.GetMemIndex(), 3);
  EXPECT_EQ(e.Halt().message(), "Halt is not supported here");
  EXPECT_EQ(e.ParseTokensForResult({}).error().message(),
            "ParseTokensForResult is not supported here");
  EXPECT_EQ(e.GetName(), "");
  EXPECT_FALSE(e.GetChild());
  EXPECT_THROW(e.GetCode(), Failure);
  FakeVMOnly vm;
  EXPECT_FALSE(vm.ExecuteRequest("vm.stop", {}).second.message().empty());
}

// A holder of one role reaches the same slot's other roles, and learns
// when the object it holds does not play one.
TEST(ProcessorContractsTest, RoleOfCrossesBetweenTheRolesOfOneSlot) {
  testsupport::SlotHandle slot(nullptr, 4);
  ProcessorHost& host = slot;
  SlotAudio* audio = RoleOf<SlotAudio>(host);
  EXPECT_EQ(audio, static_cast<SlotAudio*>(&slot));
  ASSERT_NE(RoleOf<ProcessorHost>(*audio), nullptr);
  EXPECT_EQ(RoleOf<ProcessorHost>(*audio)->GetMemIndex(), 4);
  testsupport::HostHandle device;
  EXPECT_EQ(RoleOf<SlotAudio>(device), nullptr);
}

// A set narrows to the same roles of the slot; the set of no slot (Logo's
// driver on its own) narrows to a set of none, never through a null role.
TEST(ProcessorContractsTest, RoleSetsNarrowAndTheEmptySetStaysEmpty) {
  ProcessorOnly slot;
  const RoleSet<ProcessorHost, ProgramStore, SlotWiring> wide(slot);
  const RoleSet<ProcessorHost, SlotWiring> narrow(wide);
  EXPECT_TRUE(narrow);
  EXPECT_EQ(narrow.Find<SlotWiring>(), static_cast<SlotWiring*>(&slot));
  EXPECT_EQ(narrow.As<ProcessorHost>().GetMemIndex(), 3);
  const RoleSet<ProcessorHost, ProgramStore, SlotWiring> none;
  const RoleSet<ProcessorHost, SlotWiring> stillNone(none);
  EXPECT_FALSE(stillNone);
  EXPECT_EQ(stillNone.Find<ProcessorHost>(), nullptr);
  EXPECT_EQ(stillNone.Find<SlotWiring>(), nullptr);
}

// The host's handle of a slot carries each role the slot plays and no
// other, by the object's own type; a set comes out only when every role of
// it is there.
TEST(SlotRolesTest, CarriesTheRolesTheSlotPlays) {
  ProcessorOnly fake;
  const SlotRoles some(&fake);
  EXPECT_TRUE(some);
  EXPECT_EQ(some.Get<ProcessorHost>(), static_cast<ProcessorHost*>(&fake));
  EXPECT_EQ(some.Get<SlotWiring>(), static_cast<SlotWiring*>(&fake));
  EXPECT_EQ(some.Get<TextOutput>(), nullptr);
  const auto store = some.Take<RoleSet<ProcessorHost, ProgramStore>>();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->As<ProcessorHost>().GetMemIndex(), 3);
  EXPECT_EQ(&store->As<ProgramStore>(), static_cast<ProgramStore*>(&fake));
  EXPECT_FALSE(some.Take<Display>()) << "the fake has no display";

  testsupport::SlotHandle every(nullptr, 5);
  const SlotRoles all(&every);
  EXPECT_EQ(all.Get<RemoteControl>(), static_cast<RemoteControl*>(&every));
  const auto console = all.Take<Console>();
  ASSERT_TRUE(console);
  EXPECT_EQ(console->As<ProcessorHost>().GetMemIndex(), 5);
  EXPECT_EQ(&console->As<TextOutput>(), static_cast<TextOutput*>(&every));

  for (const SlotRoles& none : {SlotRoles(), SlotRoles(nullptr), SlotRoles(static_cast<ProcessorOnly*>(nullptr))}) {
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Get<ProcessorHost>(), nullptr);
    EXPECT_FALSE(none.Take<RoleSet<ProcessorHost>>());
  }
}

// The running interpreter is the last of the chain of children; a slot
// without a child, or without the wiring role, is its own.
TEST(SlotRolesTest, DeepestFollowsTheChildren) {
  struct Chained final : SlotWiring {
    Chained* child = nullptr;
    SlotRoles GetChild() override { return child; }
  };
  Chained a, b, c;
  a.child = &b;
  b.child = &c;
  EXPECT_EQ(Deepest(&a), SlotRoles(&c));
  EXPECT_EQ(Deepest(&b), SlotRoles(&c));
  EXPECT_EQ(Deepest(&c), SlotRoles(&c));
  testsupport::HostHandle device;
  EXPECT_EQ(Deepest(&device), SlotRoles(&device));
  EXPECT_FALSE(Deepest(nullptr));
}

TEST(CallStackTest, PushPopGet) {
  CallStack s;
  EXPECT_EQ(s.Pop(), nullptr);
  auto a = NewStackEntry();
  a->VarPrefix = "a";
  auto b = NewStackEntry();
  s.Push(a);
  s.Push(b);
  EXPECT_EQ(s.Size(), 2);
  EXPECT_EQ(s.Get(0), a);
  EXPECT_EQ(s.Get(2), nullptr);
  EXPECT_EQ(s.Pop(), b);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
}

class NullFunction : public Functioner {
 public:
  Error FunctionExecute(types::TokenList*) override { return {}; }
  std::vector<TT> FunctionParams() override { return {}; }
  int GetMaxParams() override { return 0; }
  std::string GetName() override { return "beep"; }
  bool GetRaw() override { return false; }
  types::TokenList* GetStack() override { return &stack; }
  bool IsHidden() override { return false; }
  bool IsQuery() override { return false; }
  void SetAllowMoreParams(bool) override {}
  void SetEntity(const SlotRoles&) override {}
  void SetHidden(bool) override {}
  void SetQuery(bool) override {}
  std::string Syntax() override { return ""; }
  types::TokenList stack;
};

TEST(NameSpaceFunctionListTest, DottedLookup) {
  auto beep = std::make_shared<NullFunction>();
  NameSpaceFunctionList ns;
  ns.Content["plus"].Content["beep"] = beep;
  ns.Content["a.b"].Content["c"] = beep;

  auto none = ns.GetFunctionByNameContext("plus", "beep");
  EXPECT_EQ(none.error.message(), "UNDEFINED FUNCTION");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.nameSpace, "");

  struct Case {
    const char* name;
    bool found;
    const char* ns;
  } cases[] = {{"plus.beep", true, "plus"},
               {"a.b.c", true, "a.b"},
               {"plus.boop", false, "plus"},
               {"nowhere.beep", false, "nowhere"}};
  for (const auto& c : cases) {
    auto r = ns.GetFunctionByNameContext("", c.name);
    EXPECT_FALSE(r.error) << c.name;
    EXPECT_EQ(r.found, c.found) << c.name;
    EXPECT_EQ(r.nameSpace, c.ns) << c.name;
    EXPECT_EQ(r.function != nullptr, c.found) << c.name;
  }
  EXPECT_TRUE(ns.ContainsKey("a.b"));
  EXPECT_EQ(ns.Get("zz"), nullptr);
}

// A store holding one scalar, enough for argument substitution.
class OneVarStore : public types::VarManager {
 public:
  int CleanStrings() override { return 0; }
  void Clear() override {}
  bool Contains(const std::string& n) override { return n == "A"; }
  bool ContainsKey(const std::string& n) override { return Contains(n); }
  Error Create(const std::string&, types::VariableType, const types::VarValue&) override {
    return {};
  }
  Error CreateIndexed(const std::string&, types::VariableType, const std::vector<int>&,
                      const types::VarValue&) override {
    return {};
  }
  Error CreateString(const std::string&, const std::string&) override { return {}; }
  Error CreateStringIndexed(const std::string&, const std::vector<int>&,
                            const std::string&) override {
    return {};
  }
  std::vector<int> Dimensions(const std::string&) override { return {1}; }
  bool Exists(const std::string& n) override { return Contains(n); }
  bool ExistsIndexed(const std::string&) override { return false; }
  std::optional<types::Variable> Get(const std::string& n) override {
    if (!Contains(n)) return std::nullopt;
    types::Variable v;
    v.Name = n;
    v.Map = this;
    v.Kind = types::VariableType::INTEGER;
    return v;
  }
  types::VarDriver GetDriver() override { return types::VarDriver::MSBIN; }
  int GetFree() override { return 0; }
  int GetIndex() override { return 0; }
  memory::MemoryMap* GetMM() override { return nullptr; }
  Result<types::VarValue> GetValue(const std::string&) override {
    return types::VarValue(types::Integer2b::Of(5));
  }
  Result<types::VarValue> GetValueIndexed(const std::string&, const std::vector<int>&) override {
    return Error("BAD SUBSCRIPT");
  }
  std::vector<std::string> GetVarNames() override { return {"A"}; }
  std::vector<std::string> GetVarNamesIndexed() override { return {}; }
  void Put(const std::string&, const types::Variable&) override {}
  void SetHiBound(int) override {}
  void SetLoBound(int) override {}
  Error SetValue(const std::string&, const types::VarValue&) override { return {}; }
  Error SetValueIndexed(const std::string&, const std::vector<int>&,
                        const types::VarValue&) override {
    return {};
  }
};

// Evaluates "X * Y + 1" style bodies of NUMBER and OPERATOR tokens left to
// right, and records the call protocol around the evaluation.
class EvalInterpreter : public testsupport::ProgramSlot {
 public:
  types::EntityState GetState() override { return state; }
  std::shared_ptr<types::VarManager> GetLocal() override { return locals; }
  void Call(const types::CodeRef& target, const types::Algorithm&, types::EntityState, bool,
            const std::string&, types::TokenListPtr, std::shared_ptr<Dialecter>) override {
    calls.push_back(target);
    pc_ = {};  // the evaluation runs elsewhere
    lpc_ = {};
  }
  Error Return(bool drop) override {
    returns++;
    dropped = drop;
    return {};
  }
  void SetPC(const types::CodeRef& r) override { pc_ = r; }
  void SetLPC(const types::CodeRef& r) override { lpc_ = r; }
  Result<types::TokenPtr> ParseTokensForResult(const types::TokenList& t) override {
    seen = t;
    double acc = 0;
    char op = '+';
    for (const auto& tok : t.Content) {
      if (tok->Type == TT::OPERATOR) {
        op = tok->Content[0];
        continue;
      }
      if (tok->Type != TT::NUMBER) return Error("SYNTAX ERROR");
      double v = tok->AsExtended();
      acc = op == '*' ? acc * v : acc + v;
    }
    return NewToken(TT::NUMBER, std::to_string(static_cast<int>(acc)));
  }

  types::EntityState state = types::EntityState::kRunning;
  std::shared_ptr<types::VarManager> locals = std::make_shared<OneVarStore>();
  std::vector<types::CodeRef> calls;
  int returns = 0;
  bool dropped = false;
  types::TokenList seen;
};

MultiArgumentFunction XTimesYPlus1() {
  MultiArgumentFunction f = NewMultiArgumentFunction();
  f.Arguments.Push(NewToken(TT::VARIABLE, "x"));
  f.Arguments.Push(NewToken(TT::VARIABLE, "Y"));
  for (auto [t, c] : {std::pair{TT::VARIABLE, "X"}, {TT::OPERATOR, "*"}, {TT::VARIABLE, "y"},
                      {TT::OPERATOR, "+"}, {TT::NUMBER, "1"}}) {
    f.Expression.Push(NewToken(t, c));
  }
  return f;
}

types::TokenList Args(std::initializer_list<std::pair<TT, const char*>> items) {
  types::TokenList l;
  for (const auto& [t, c] : items) l.Push(NewToken(t, c));
  return l;
}

TEST(MultiArgumentFunctionTest, EvaluateSubstitutesAndRestores) {
  EvalInterpreter e;
  e.SetPC({20, 1, 3, 7});
  auto f = XTimesYPlus1();
  auto [result, err] = f.Evaluate(e, Args({{TT::NUMBER, "3"}, {TT::INTEGER, "4"}}));
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(result->Content, "13");
  EXPECT_EQ(result->Type, TT::NUMBER);
  ASSERT_EQ(e.calls.size(), 1u);
  EXPECT_EQ(e.calls[0], (types::CodeRef{20, 1, 3, 0}));
  EXPECT_EQ(e.returns, 1);
  EXPECT_TRUE(e.dropped);
  EXPECT_EQ(e.GetPC(), (types::CodeRef{20, 1, 3, 0}));
  // Every substituted value is a NUMBER; the body itself is not changed.
  EXPECT_EQ(e.seen.Get(2)->Type, TT::NUMBER);
  EXPECT_EQ(f.Expression.Get(0)->Type, TT::VARIABLE);

  // In direct mode the direct-line position is the one kept.
  e.state = types::EntityState::kRunningInteractive;
  e.SetLPC({0, 2, 0, 9});
  (void)f.Evaluate(e, Args({{TT::NUMBER, "1"}, {TT::NUMBER, "1"}}));
  EXPECT_EQ(e.GetLPC(), (types::CodeRef{0, 2, 0, 0}));
}

TEST(MultiArgumentFunctionTest, VariableArgumentsAndCounts) {
  EvalInterpreter e;
  auto f = XTimesYPlus1();
  struct Case {
    types::TokenList args;
    const char* result;
    const char* error;
  } cases[] = {
      {Args({{TT::VARIABLE, "A"}, {TT::NUMBER, "2"}}), "11", ""},     // A holds 5
      {Args({{TT::VARIABLE, "B"}, {TT::NUMBER, "2"}}), "1", ""},      // missing: 0
      {Args({{TT::NUMBER, "3"}}), "", "Function expected 2 but got 1"},
  };
  for (const auto& c : cases) {
    auto [result, err] = f.Evaluate(e, c.args);
    EXPECT_EQ(result->Content, c.result);
    EXPECT_EQ(err.message(), c.error);
  }
  EXPECT_EQ(e.calls.size(), 2u);  // the count error enters no call
}

}  // namespace
}  // namespace ambrel::interfaces
