#include "core/dialect/corefunction.h"

#include <gtest/gtest.h>

#include "core/interfaces/producable_test.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"

namespace ambrel::dialect {
namespace {

using types::NewToken;
using types::TokenList;
using types::TokenType;

// What a function reads of its slot: the index and memory map (the
// redirect word), the host (the redirect's target) and the program store
// (an argument's value).
struct FunctionRoles : interfaces::ProcessorHost, interfaces::SlotWiring, interfaces::ProgramStore {};

// Slots of one memory map; the host hands out their interpreters.
class Slot : public testsupport::HostAnswers<FunctionRoles> {
 public:
  int index = 0;
  memory::MemoryMap* mm = nullptr;
  interfaces::Producable* host = nullptr;
  int GetMemIndex() override { return index; }
  memory::MemoryMap* GetMemoryMap() override { return mm; }
  interfaces::Producable* GetProducer() override { return host; }
  // Variables X = 7; numbers read as themselves; A+1 is 2.
  Result<types::TokenPtr> ParseTokensForResult(const TokenList& t) override {
    if (t.Size() == 1 && t.Content[0]->Type == TokenType::VARIABLE)
      return NewToken(TokenType::NUMBER, "7");
    if (t.Size() == 1) return t.Content[0];
    return NewToken(TokenType::NUMBER, "2");
  }
};

class SlotHost : public interfaces::QuietProducer {
 public:
  std::array<Slot, 10>* slots = nullptr;
  interfaces::SlotRoles GetInterpreter(int slot) override { return &(*slots)[slot]; }
};

class Machines : public ::testing::Test {
 protected:
  Machines() {
    mm.AllocateSlot(0);
    host.slots = &slots;
    for (int i = 0; i < 10; ++i) {
      slots[i].index = i;
      slots[i].mm = &mm;
      slots[i].host = &host;
    }
  }
  memory::MemoryMap mm;
  std::array<Slot, 10> slots;
  SlotHost host;
};

TEST_F(Machines, TheRedirectWordSendsCallsToAnotherSlot) {
  struct Case {
    memory::Word word;
    bool noRedirect;
    int actsOn;
  };
  for (const Case c : {Case{0x83, false, 3}, Case{0x80, false, 0}, Case{0x03, false, 0},
                       Case{0x83, true, 0}, Case{0x8D, false, 3}}) {
    mm.WriteGlobal(0, 700115, c.word);
    CoreFunction f;
    f.NoRedirect = c.noRedirect;
    f.SetEntity(&slots[0]);
    TokenList args;
    args.Push(NewToken(TokenType::NUMBER, "1"));
    ASSERT_FALSE(f.FunctionExecute(&args));
    EXPECT_EQ(f.Interpreter, &slots[static_cast<std::size_t>(c.actsOn)]) << c.word;
    EXPECT_EQ(f.Origin, &slots[0]);
  }
}

// A raw command with parameters (x, y, z) and defaults 0.
CoreFunction Raw(Slot& e) {
  CoreFunction f;
  f.Raw = true;
  f.NamedParams = {"x", "Y", "z"};
  f.NamedDefaults = {NewToken(TokenType::NUMBER, "0"), NewToken(TokenType::NUMBER, "0"),
                     NewToken(TokenType::NUMBER, "0")};
  f.SetEntity(&e);
  return f;
}

TokenList Args(std::initializer_list<types::TokenPtr> tokens) {
  TokenList l;
  for (auto t : tokens) l.Push(t);
  return l;
}

std::string Stack(CoreFunction& f) { return f.GetStack()->AsString(); }

TEST_F(Machines, RawParametersTakeNamesPositionsAndDefaults) {
  auto n = [](const char* v) { return NewToken(TokenType::NUMBER, v); };
  auto comma = [] { return NewToken(TokenType::SEPARATOR, ","); };
  auto var = [](const char* v) { return NewToken(TokenType::VARIABLE, v); };
  auto eq = [] { return NewToken(TokenType::ASSIGNMENT, "="); };
  CoreFunction f = Raw(slots[0]);
  TokenList a = Args({var("y"), eq(), n("5")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "0 5 0");
  EXPECT_EQ(a.AsString(), "0 5 0");
  a = Args({n("1"), comma(), n("2"), comma(), n("3"), comma(), n("4")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "1 2 3");
  a = Args({n("1"), comma(), var("z"), eq(), n("9"), comma(), n("3")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "1 0 3");  // the named argument holds its position
  a = TokenList();
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "0 0 0");

  // A bare word after "=" is kept as written unless asked to evaluate it;
  // an expression is always evaluated.
  a = Args({var("x"), eq(), var("FOO")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "FOO 0 0");
  f.EvalSingleParam = true;
  a = Args({var("x"), eq(), var("FOO")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "7 0 0");
  f.EvalSingleParam = false;
  a = Args({var("x"), eq(), var("A"), NewToken(TokenType::OPERATOR, "+"), n("1")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "2 0 0");

  // The values of a call the caller still holds stay as they were when the
  // next call writes its own.
  a = Args({n("1"), comma(), n("2"), comma(), n("3")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  const TokenList held = a;
  a = Args({n("4"), comma(), NewToken(TokenType::STRING, "s")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "4 \"s\" 0");
  EXPECT_EQ(held.AsString(), "1 2 3");

  // So do values taken from the stack, read in place or popped (a call
  // without a result leaves its last value on top), while the stack keeps
  // the values of the latest call.
  a = Args({n("1"), comma(), n("2"), comma(), n("3")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  const types::TokenPtr first = f.GetStack()->Content[0];
  const types::TokenPtr popped = f.GetStack()->Pop();
  a = Args({n("7"), comma(), n("8"), comma(), n("9")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "7 8 9");
  EXPECT_EQ(first->Content, "1");
  EXPECT_EQ(popped->Content, "3");
  // A result left on top by the latest call is gone before the next.
  f.GetStack()->Push(n("42"));
  a = Args({n("5")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "5 0 0");

  // Without the hand-back the argument list stays the caller's.
  f.HandsBackValues = false;
  a = Args({n("1"), comma(), n("2")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(Stack(f), "1 2 0");
  EXPECT_EQ(a.AsString(), "1 , 2");
}

TEST_F(Machines, QueryModePicksTheParameterAskedFor) {
  CoreFunction f = Raw(slots[0]);
  f.SetQuery(true);
  TokenList a = Args({NewToken(TokenType::NUMBER, "2")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(f.QueryVar, "z");
  a = Args({NewToken(TokenType::NUMBER, "4")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(f.QueryVar, "Y");
  a = TokenList();
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(f.QueryVar, "Y");
  a = Args({NewToken(TokenType::INTEGER, "2")});
  ASSERT_FALSE(f.FunctionExecute(&a));
  EXPECT_EQ(f.QueryVar, "x");
}

}  // namespace
}  // namespace ambrel::dialect
