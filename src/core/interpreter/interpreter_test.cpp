/*
 * Drives the interpreter through a test slot: program lines are parsed, started and stepped, then
 * the test dialect's recorded output, the position, the call and loop stacks and words of slot
 * memory are compared with what they should be. Starting a program executes nothing, so the
 * stepping calls do the work, and checks placed between steps see the state after a single
 * statement. Most cases share a fixture; the plain TESTs build their own slot to get a fake clock
 * or another slot number. Dialect registrations, tool hooks and drive paths are not held by the
 * slot, so the tests that set them also clear them.
 */
#include "core/interpreter/interpreter.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/interpreter/failure.h"
#include "core/interpreter/interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/audio_view.h"
#include "core/memory/input_view.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/types/varmanager_msbin.h"
#include "testsupport/slot_handle.h"
#include "tethra/clock.h"

namespace ambrel::interpreter {
namespace {

using testing::Slot;
using testing::Statements;
using testing::TestDialect;
using testing::Words;
using types::TokenType;

// GoogleTest builds a new fixture for each TEST_F, so s starts as a freshly created interpreter
// and no test depends on the order in which the tests run.
class InterpreterTest : public ::testing::Test {
 protected:
  // Registrations are made through a free function and would outlast the slot. Clearing them here
  // rather than in the test bodies also covers a body that a failed ASSERT leaves early.
  void TearDown() override {
    RegisterDialect("logo", nullptr);
    RegisterDialect("int", nullptr);
  }
  // Stores the program lines ("10 print a : nop") and runs it.
  void Program(const std::vector<std::string>& lines) {
    // The leading number is what makes Parse store a line; without one the line becomes a direct
    // line and the slot enters kRunningInteractive.
    for (const auto& l : lines) s.E().Parse(l);
    // Starts the program but executes no statement: after Program returns, the first RunStatement
    // runs the first statement.
    s.E().Run(false);
  }
  // Built without arguments it occupies slot 2, hence the literal 2 that tests pass to the memory
  // map and the input view.
  Slot s;
};

// Nothing is parsed or run before the registers are read, so the values can come from construction
// alone. A new interpreter is kEmpty, which is a different state from kStopped.
TEST_F(InterpreterTest, CreationWritesTheSlotRegistersAndNeedsAMemoryMap) {
  EXPECT_EQ(s.mm.ReadGlobal(2, memory::OActiveState), 1u);
  EXPECT_EQ(s.mm.ReadGlobal(2, memory::OLayerState), 1u);
  EXPECT_EQ(s.E().GetMemory(103), 1u);
  EXPECT_EQ(s.E().GetMemory(104), 8u);
  EXPECT_EQ(s.E().GetMemory(33), 40u);
  EXPECT_EQ(s.E().GetMemory(35), 24u);
  EXPECT_EQ(s.E().GetState(), EntityState::kEmpty);
  try {
    // The fourth argument is the memory map. FAIL() returns from the test, so it is reached only
    // when the constructor did not throw; an exception of another type would pass the catch and
    // fail the test as well.
    Interpreter bad("x", nullptr, nullptr, nullptr, 0, nullptr);
    FAIL() << "made an interpreter without memory";
  } catch (const UnwindingFailure& f) {
    EXPECT_STREQ(f.what(), "memory is nil!");
    EXPECT_FALSE(f.Stack().empty());
  }
}

TEST_F(InterpreterTest, BootstrapByName) {
  RegisterDialect("logo", [] { return std::make_shared<TestDialect>("LOGO"); });
  RegisterDialect("int", [] { return std::make_shared<TestDialect>("INTEGER"); });
  // Names are case sensitive: "logo" is registered, so "LOGO" is refused. "classic" on "INTEGER+"
  // attaches the "int" dialect and keeps the program, while "logo" drops it. "plus" on "INTEGER"
  // looks for "int +", which is not registered here. A refused name leaves both the attached
  // dialect and the program as they were.
  struct Case {
    std::string title, name, error, attachedTitle;
    bool keepsProgram;
  } cases[] = {
      {"TEST", "LOGO", "INVALID DIALECT [LOGO]", "TEST", true},
      {"TEST", "logo", "", "LOGO", false},
      {"INTEGER+", "classic", "", "INTEGER", true},
      {"Applesoft", "classic", "INVALID DIALECT [classic]", "Applesoft", true},
      {"INTEGER", "plus", "INVALID DIALECT [int +]", "INTEGER", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " " + c.name);
    s.E().SetDialect(std::make_shared<TestDialect>(c.title), true, true);
    s.E().GetCode().Put(10, Statements("nop"));
    Error err = s.E().Bootstrap(c.name, true);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(s.E().GetDialect()->GetTitle(), c.attachedTitle);
    EXPECT_EQ(s.E().GetCode().ContainsKey(10), c.keepsProgram);
  }
}

TEST_F(InterpreterTest, SilentBootstrapLeavesThePromptAlone) {
  RegisterDialect("logo", [] { return std::make_shared<TestDialect>("LOGO"); });
  // Cleared first so that a bootstrap that asks for the prompt shows. The second argument of
  // Bootstrap is the silent flag: true leaves the prompt state, false sets it.
  s.E().SetNeedsPrompt(false);
  // An Error converts to true when it holds a failure, so ASSERT_FALSE here means that the call
  // succeeded.
  ASSERT_FALSE(s.E().Bootstrap("logo", true));
  EXPECT_FALSE(s.E().NeedsPrompt());
  ASSERT_FALSE(s.E().Bootstrap("logo", false));
  EXPECT_TRUE(s.E().NeedsPrompt());
}

TEST_F(InterpreterTest, RunOfAnEmptyProgramDoesNotStart) {
  s.E().Run(false);
  EXPECT_FALSE(s.E().IsRunning());
  // Line -1 means that there is no position; the end of a program leaves the same value.
  EXPECT_EQ(s.E().GetPC().Line, -1);
}

TEST_F(InterpreterTest, ProgramRunsOneStatementPerStepAndStops) {
  Program({"10 print a : print b", "20 print c"});
  ASSERT_TRUE(s.E().IsRunning());
  s.E().RunStatement();
  EXPECT_EQ(s.D().output, "a");
  EXPECT_EQ(s.E().GetPC(), (CodeRef{10, 1, 0, 0}));
  s.E().RunStatement();
  s.E().RunStatement();
  EXPECT_EQ(s.D().output, "abc");
  // Three statements take exactly three steps. The step that runs the last one also stops the
  // program, with no extra step to discover the end.
  EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
}

TEST_F(InterpreterTest, AQueuedLineWaitsForTheRunningProgramThenRunsBeforeThePrompt) {
  Program({"10 print a", "20 print b"});
  // QueueLine only stores the line and Interactive runs it. Once the program has stopped, a single
  // Interactive call executes the line to its end, with no stepping by the test.
  s.E().QueueLine("print z");
  s.E().Interactive();  // a running program: the line waits
  EXPECT_EQ(s.D().output, "");
  s.RunToStop();
  EXPECT_EQ(s.D().output, "ab");
  s.E().Interactive();
  EXPECT_EQ(s.D().output, "abz");
  s.E().Interactive();  // run once only
  EXPECT_EQ(s.D().output, "abz");
}

TEST_F(InterpreterTest, TheSystemMessageIsABannerAcrossTheScreen) {
  const std::string text = "An exception has occurred - capturing then restarting";
  s.E().SystemMessage(text);
  types::TextBuffer& t = apple2helpers::TEXT(s.E());
  // The text has 53 characters, which leaves 27 of the 80 columns; halved and rounded down, that
  // makes column 13 the first one.
  const auto x0 = static_cast<std::int64_t>((80 - text.size()) / 2);
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cells hold screen codes, not ASCII, so each is converted back before the comparison.
    shown += static_cast<char>(types::pokeToAscii(t.GetValueXY(x0 + static_cast<std::int64_t>(i), 23)));
  }
  EXPECT_EQ(shown, text);
  // Bands of colour from white on the left to the last band on the right.
  EXPECT_EQ(types::decodePackedCharLegacy(t.GetValueXY(0, 0)).BG, 15u);
  EXPECT_EQ(types::decodePackedCharLegacy(t.GetValueXY(79, 47)).BG, 2u);
}

// A tool that throws (a fault in the slot's menu) still clears its
// request: the slot rebuilt after the crash must not open it, and crash,
// again.
TEST_F(InterpreterTest, AFailingToolClearsItsRequest) {
  // The hooks are global. A destructor clears them however the test ends; a throwing hook left
  // behind would be called by a later test that waits for the world with a request set.
  struct Restore {
    ~Restore() {
      MenuHook.Set(nullptr);
      HelpHook.Set(nullptr);
    }
  } restore;
  auto boom = [](const interfaces::FullScreen&) { throw std::runtime_error("the tool broke"); };
  MenuHook.Set(boom);
  HelpHook.Set(boom);
  memory::MemoryMap& mm = *s.E().GetMemoryMap();
  for (int request : {memory::OSlotMenu, memory::OHelpInterrupt}) {
    const int slot = s.E().GetMemIndex();
    // WaitForWorld sees the request word and calls the matching hook. The exception must still
    // reach the caller, so the word has to be cleared on the way out through the throw, not just
    // after a normal return.
    mm.WriteGlobal(slot, request, 1);
    EXPECT_THROW(s.E().WaitForWorld(), std::runtime_error) << request;
    EXPECT_EQ(mm.ReadGlobal(slot, request), 0u) << request;
  }
}

TEST_F(InterpreterTest, DirectLineOfTwoStatementsTakesTwoSteps) {
  // With no line number the text is not stored in the program. Each RunStatementDirect runs one
  // statement, and the state stays kRunningInteractive until the last one is done.
  s.E().Parse("print x : print y");
  ASSERT_EQ(s.E().GetState(), EntityState::kRunningInteractive);
  s.E().RunStatementDirect();
  EXPECT_EQ(s.E().GetState(), EntityState::kRunningInteractive);
  s.E().RunStatementDirect();
  EXPECT_EQ(s.D().output, "xy");
  EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
}

TEST_F(InterpreterTest, StatementWithoutTokensStopsTheProgram) {
  // The trailing colon leaves a second statement with no tokens. Put stores it directly, without
  // going through Parse.
  s.E().GetCode().Put(10, Statements("print a :"));
  s.E().Run(false);
  s.RunToStop();
  EXPECT_EQ(s.D().output, "a");
  EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
  // An empty statement ends the run quietly: the dialect is given no error to report.
  EXPECT_TRUE(s.D().reported.empty());
}

TEST_F(InterpreterTest, JumpsAndDialectChangesDoNotAdvanceThePosition) {
  // Holds a share of the first dialect, because "lang OTHER" replaces it in the slot. Without this
  // the reference below could dangle when its output is read at the end.
  auto keep = s.E().GetDialect();
  auto& first = static_cast<TestDialect&>(*keep);
  Program({"10 goto 30", "20 print no", "30 print yes : lang OTHER : print after"});
  s.E().RunStatement();
  // The goto has already set the position. Advancing after it, as after an ordinary statement,
  // would skip "print yes".
  EXPECT_EQ(s.E().GetPC(), (CodeRef{30, 0, 0, 0}));
  s.E().RunStatement();
  s.E().RunStatement();
  EXPECT_EQ(s.E().GetPC(), (CodeRef{30, 1, 0, 0})) << "a statement that changed the language stays";
  s.RunToStop();
  // Output after the change no longer goes to the first dialect, so "after" is missing from its
  // text.
  EXPECT_EQ(first.output, "yes");
}

TEST_F(InterpreterTest, GosubToItsOwnStatementRunsTheSubroutineFirst) {
  Program({"10 gosub 10"});
  s.E().RunStatement();
  // The target has the same line, statement and token as the gosub itself. The last field differs
  // from the 0 of an ordinary position, so a call to the same place can be told from a position
  // that never moved.
  EXPECT_EQ(s.E().GetPC(), (CodeRef{10, 0, 0, -66}));
  EXPECT_EQ(s.E().GetStack().Size(), 1);
  s.E().RunStatement();
  EXPECT_EQ(s.E().GetStack().Size(), 2) << "the called statement ran again instead of being skipped";
}

TEST_F(InterpreterTest, GosubAndReturnRestoreTheCaller) {
  Program({"10 gosub 100 : print back", "20 end", "100 for i : print sub : return"});
  s.E().RunStatement();
  EXPECT_EQ(s.E().GetVarPrefix(), "sub100");
  s.RunToStop();
  EXPECT_EQ(s.D().output, "subback");
  EXPECT_EQ(s.E().GetVarPrefix(), "");
  EXPECT_EQ(s.E().GetLoopStack().Size(), 0) << "return with trimming drops the subroutine's loop";
  EXPECT_EQ(s.E().GetPC().Line, -1);
}

TEST_F(InterpreterTest, ReturnAndPopOnAnEmptyStack) {
  Program({"10 nop"});
  // The two differ on an empty stack: Return answers with an error, while Pop hands back a null
  // pointer and reports nothing.
  EXPECT_EQ(s.E().Return(false).message(), "Attempt to return when not in subroutine/function");
  EXPECT_EQ(s.E().Pop(false), nullptr);
}

TEST_F(InterpreterTest, CallLevelsKeepLoopsAndSteps) {
  Program({"10 nop", "100 nop", "200 nop"});
  auto& e = s.E();
  e.GetLoopStack().Add(testing::Loop("i"));
  // 0.1 has no exact binary form, and the float and double nearest to it differ. The later check
  // therefore compares with the float widened to double; a plain 0.1 would not match.
  e.SetLoopStep(0.1f);
  e.Call({100, 0, 0, 0}, e.GetCode(), EntityState::kRunning, false, "", nullptr, e.GetDialect());
  EXPECT_EQ(e.IndexOfLoopFromBase("i"), -1) << "the caller's loop is below this level";
  e.GetLoopStack().Add(testing::Loop("i"));
  EXPECT_EQ(e.IndexOfLoop("i"), 1);
  EXPECT_EQ(e.IndexOfLoopFromBase("i"), 1);
  // The caller's loop has index 0 and the callee's index 1. The base is the last index that
  // belongs to the levels below, and the search from the base starts above it, so base 0 hides the
  // caller's loop.
  EXPECT_EQ(e.GetLoopBase(), 0);
  e.Call({200, 0, 0, 0}, e.GetCode(), EntityState::kRunning, false, "", nullptr, e.GetDialect());
  // Pop drops level 200 without resuming its caller, so the Return that follows leaves level 100
  // and goes straight back to the outermost code.
  ASSERT_NE(e.Pop(false), nullptr);
  ASSERT_FALSE(e.Return(false));
  EXPECT_EQ(e.GetStack().Size(), 0) << "pop then return leaves the level below the popped one";
  EXPECT_EQ(e.GetLoopStack().Size(), 2) << "without trimming the loops survive";
  EXPECT_EQ(e.GetLoopStep(), static_cast<double>(0.1f));
  EXPECT_EQ(e.GetPC(), (CodeRef{100, 0, 0, 0})) << "resumes after line 10";
}

TEST_F(InterpreterTest, AReturnedEntryIsReusedOnlyWhenNothingElseHoldsIt) {
  Program({"10 nop", "100 nop", "200 nop"});
  auto& e = s.E();
  auto call = [&](std::int64_t line) {
    e.Call({line, 0, 0, 0}, e.GetCode(), EntityState::kRunning, false, "", nullptr, e.GetDialect());
  };
  call(100);
  e.SetData("x", types::NewToken(TokenType::STRING, "callee"), true);
  // Copying the stack copies pointers to its entries, not the entries. The copy must go on showing
  // the call as it was, so the entry it shares must not be recycled for a later call.
  const interfaces::CallStack kept = e.GetStack();  // as a freeze keeps it
  ASSERT_FALSE(e.Return(false));
  call(200);
  EXPECT_NE(e.GetStack().Get(0), kept.Get(0)) << "a held entry was reused";
  EXPECT_EQ(*kept.Get(0)->PC, (CodeRef{100, 0, 0, 0}));
  // The value was set in the level that has returned, so the new level must not inherit it.
  EXPECT_EQ(e.GetData("x"), nullptr);
  ASSERT_FALSE(e.Return(false));
  // Repeated rounds give entries released by one round the chance to serve the next. Stale data in
  // a recycled entry would show as a "y" that is present straight after the first call.
  for (int round = 0; round < 3; ++round) {
    call(100);
    EXPECT_EQ(e.GetData("y"), nullptr) << "round " << round << ": the last callee's data is seen";
    e.SetData("y", types::NewToken(TokenType::STRING, "callee"), true);
    call(200);
    EXPECT_EQ(e.GetData("y")->Content, "callee") << "a callee sees its caller's data";
    ASSERT_FALSE(e.Return(false));
    EXPECT_EQ(e.GetPC(), (CodeRef{200, 0, 0, 0})) << "resumes after line 100";
    ASSERT_FALSE(e.Return(false));
    EXPECT_EQ(e.GetData("y"), nullptr);
    EXPECT_EQ(e.GetStack().Size(), 0);
  }
}

TEST_F(InterpreterTest, CallWhileStoppedDoesNothing) {
  s.E().SetState(EntityState::kStopped);
  // The call asks for kRunning as the new state. If a stopped slot accepted it, the call would
  // start the stopped program again.
  s.E().Call({100, 0, 0, 0}, s.E().GetCode(), EntityState::kRunning, false, "", nullptr, nullptr);
  EXPECT_EQ(s.E().GetStack().Size(), 0);
  EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
}

TEST_F(InterpreterTest, VariablesAcrossCallLevels) {
  Program({"10 nop", "100 nop"});
  auto& e = s.E();
  auto outer = std::make_shared<types::VarManagerMSBIN>(&s.mm, 2);
  outer->SetHiBound(38400);
  outer->SetLoBound(2051);
  Error made = outer->CreateString("a$", "OUTER");
  ASSERT_FALSE(made) << made.message();
  e.SetLocal(outer);
  e.Call({100, 0, 0, 0}, e.GetCode(), EntityState::kRunning, false, "", nullptr, nullptr);
  // Both stores use the bounds 2051 and 38400. Placing the inner one in another slot's memory
  // keeps it from writing over the string that the outer one holds.
  Slot elsewhere(3);
  auto inner = std::make_shared<types::VarManagerMSBIN>(&elsewhere.mm, 3);
  inner->SetHiBound(38400);
  inner->SetLoBound(2051);
  e.SetLocal(inner);
  EXPECT_TRUE(e.GetVar("A$").has_value()) << "found in the caller's store, any case";
  // Isolation limits GetVar to the current level, whose store has no a$. The Lower variants still
  // reach the caller's store.
  e.SetIsolateVars(true);
  EXPECT_FALSE(e.GetVar("a$").has_value());
  EXPECT_TRUE(e.GetVarLower("a$").has_value());
  EXPECT_TRUE(e.ExistsVarLower("a$"));
}

TEST_F(InterpreterTest, NamedDataLandsInTheOutermostLevel) {
  Program({"10 nop", "100 nop", "200 nop"});
  auto& e = s.E();
  e.Call({100, 0, 0, 0}, e.GetCode(), EntityState::kRunning, false, "", nullptr, nullptr);
  e.Call({200, 0, 0, 0}, e.GetCode(), EntityState::kRunning, false, "", nullptr, nullptr);
  // The last argument chooses the level: false stores in the outermost one, true in the current
  // one. Lookup ignores the case of the name and searches outward from the current level.
  e.SetData("Colour", types::NewToken(TokenType::STRING, "red"), false);
  EXPECT_TRUE(e.GetDataKeys().empty()) << "not in the current level";
  ASSERT_NE(e.GetData("COLOUR"), nullptr);
  EXPECT_EQ(e.GetData("colour")->Content, "red");
  e.SetData("local", types::NewToken(TokenType::STRING, "x"), true);
  EXPECT_EQ(e.GetDataKeys(), std::vector<std::string>{"local"});
  // Leaving the level discards "local" along with it, while "colour" stays because it belongs to
  // the outermost level.
  ASSERT_FALSE(e.Return(false));
  EXPECT_EQ(e.GetData("local"), nullptr);
  EXPECT_NE(e.GetData("colour"), nullptr);
}

TEST_F(InterpreterTest, IndicesFromTokens) {
  // The value the test dialect gives for a variable, so "( i )" yields index 7.
  s.D().variableValue = 7;
  // The brackets must match in text, and an empty pair is an error rather than an empty list of
  // indices. In the last row the comma inside peek( is not the one that separates indices; that
  // row is refused for its expression, not as a syntax error.
  struct Case {
    std::string text, open, close;
    std::vector<int> want;
    std::string error;
  } cases[] = {
      {"( 3 , 4 )", "(", ")", {3, 4}, ""},
      {"( i )", "(", ")", {7}, ""},
      {"( )", "(", ")", {}, "INVALID INDEX EXPRESSION"},
      {"[ 1 )", "(", ")", {}, "SYNTAX ERROR"},
      {"( peek( 1 , 2 ) , 5 )", "(", ")", {}, "INVALID INDEX EXPRESSION"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Words(c.text);
    for (auto& tok : t.Content) {
      // Gives "[" the type of an opening bracket, so that the row can fail only because the text
      // differs from the expected "(".
      if (tok->Content == "[") tok->Type = TokenType::OPENPAREN;
      if (tok->Content == "i") tok->Type = TokenType::VARIABLE;
    }
    auto r = s.E().IndicesFromTokens(t, c.open, c.close);
    if (c.error.empty()) {
      // Must be an ASSERT: on failure the result holds no value, and the next line dereferences
      // it.
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(InterpreterTest, SplitsKeepBracketedSeparators) {
  types::Token comma;
  comma.Type = TokenType::SEPARATOR;
  comma.Content = ",";
  auto split = s.E().SplitOnTokenWithBrackets(Words("peek( 1 , 2 ) , 3"), comma);
  ASSERT_EQ(split.Size(), 2);
  // The five tokens are peek(, 1, the comma, 2 and the closing bracket. The function name carries
  // its own opening bracket, so nesting has to be counted from that token too.
  EXPECT_EQ(split.Get(0).Size(), 5);
  // An empty list still gives one part, which is empty, so a caller can take part 0 without
  // testing the size.
  EXPECT_EQ(s.E().SplitOnToken(types::TokenList(), comma).Size(), 1);
  // Neighbouring separators are not merged: the middle one of the three parts is empty.
  EXPECT_EQ(s.E().SplitOnToken(Words("1 , , 2"), comma).Size(), 3);
}

TEST_F(InterpreterTest, HaltReportsWhereTheProgramStopped) {
  struct Case {
    std::int64_t line;
    bool direct;
    std::string report;
  } cases[] = {{120, false, "BREAK AT LINE 120"}, {0, false, ""}, {-1, false, "BREAK AT LINE 300"},
               {120, true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    s.E().GetCode().Put(120, Statements("nop"));
    s.E().GetCode().Put(300, Statements("nop"));
    s.E().SetState(c.direct ? EntityState::kRunningInteractive : EntityState::kRunning);
    s.E().GetPC().Line = c.line;
    // Each row adds one key, and the read at the end of the row takes it out again, so no key is
    // left for the next row.
    memory::InputView(s.mm).KeyBufferAddNoRedirect(2, 'k');
    EXPECT_EQ(s.E().Halt().message(), c.report);
    EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
    // A key typed while the program stopped (an error shows, say) waits for
    // the prompt.
    EXPECT_EQ(memory::InputView(s.mm).KeyBufferGet(2), memory::Word('k'));
  }
}

TEST_F(InterpreterTest, CtrlCBreaksTheProgram) {
  Program({"10 nop", "120 nop : goto 120"});
  s.E().RunStatement();
  s.E().RunStatement();
  s.D().cbreak = true;
  // Typed before the break, this key must be thrown away, unlike a key waiting when Halt is called
  // directly.
  memory::InputView(s.mm).KeyBufferAddNoRedirect(2, 'k');
  s.E().RunStatement();
  EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
  EXPECT_EQ(s.D().reported, std::vector<std::string>{"BREAK AT LINE 120"});
  EXPECT_EQ(memory::InputView(s.mm).KeyBufferSize(2), 0) << "a break drops the keys typed ahead";
}

TEST_F(InterpreterTest, EndInsideASubroutineDropsEveryLevel) {
  Program({"10 gosub 100", "100 for j : end"});
  s.RunToStop();
  EXPECT_EQ(s.E().GetStack().Size(), 0);
  EXPECT_EQ(s.E().GetLoopStack().Size(), 0);
  EXPECT_EQ(s.E().GetPC().Line, -1);
  // The SPEED event stores 256 minus the speed in this word, so 1 stands for speed 255.
  EXPECT_EQ(s.E().GetMemory(241), 1u);
}

TEST_F(InterpreterTest, ErrorTrap) {
  Program({"10 fail : print next", "500 print trapped"});
  s.E().GetErrorTrap() = CodeRef{404, 0, 0, 0};
  s.E().RunStatement();
  EXPECT_EQ(s.D().reported, std::vector<std::string>{"TEST ERROR"}) << "a trap to no line is not taken";
  // Puts the program back on the failing statement so that the same error occurs again, this time
  // with a trap that leads to a stored line.
  s.E().GetPC() = CodeRef{10, 0, 0, 0};
  s.E().GetErrorTrap() = CodeRef{500, 0, 0, 0};
  s.E().RunStatement();
  EXPECT_EQ(s.E().GetBreakpoint(), (CodeRef{10, 0, 0, 0}));
  s.RunToStop();
  EXPECT_EQ(s.D().output, "trapped");
  s.E().SetState(EntityState::kRunningInteractive);
  EXPECT_FALSE(s.E().HandleError()) << "direct lines have no trap";
}

TEST_F(InterpreterTest, StateBasedCommandRunsItsPhases) {
  Program({"10 state : print after"});
  // The command stays the current statement across several steps. The limit of ten keeps a command
  // that never reaches its second phase from hanging the test.
  for (int i = 0; i < 10 && s.D().state->phases.size() < 2; ++i) {
    s.E().RunStatement();
    // Spins until the wait is over, so that the next step is not spent inside it.
    while (s.E().IsWaiting()) {
    }
  }
  s.RunToStop();
  EXPECT_EQ(s.D().state->phases, (std::vector<std::string>{"init", "done"}));
  EXPECT_EQ(s.D().output, "after");
}

TEST_F(InterpreterTest, WaitOnlyMovesLater) {
  auto& e = s.E();
  // Wait only sets an end time and returns at once. Ten seconds is long enough for the wait to be
  // still pending at the last check, without the test sleeping.
  e.Wait(std::chrono::seconds(10));
  const auto t = e.GetWaitUntil();
  e.Wait(std::chrono::milliseconds(1));
  EXPECT_EQ(e.GetWaitUntil(), t);
  // Extends the pending end, not the present moment, so the result is exactly one millisecond past
  // t.
  e.WaitAdd(std::chrono::milliseconds(1));
  EXPECT_EQ(e.GetWaitUntil(), t + std::chrono::milliseconds(1));
  EXPECT_TRUE(e.IsWaiting());
}

// A wait of no time only asks the wait to end no earlier than now: a later
// WaitAdd counts from then, not from the last wait's end long past.
TEST(InterpreterWait, AWaitOfNoTimeCountsFromThen) {
  tethra::FakeClock clock;
  Slot slot(2, &clock);
  auto& e = slot.E();
  e.Wait(std::chrono::milliseconds(1));
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(e.IsWaiting());
  const auto then = clock.Now();
  e.Wait(std::chrono::nanoseconds(0));
  EXPECT_FALSE(e.IsWaiting());
  clock.Advance(std::chrono::milliseconds(5));
  // Had the wait of no time left the old end in place, these 10 ms would be added to a time almost
  // a second ago and nothing would be pending. The bounds below accept counting from then or from
  // the present, 5 ms later.
  e.WaitAdd(std::chrono::milliseconds(10));
  EXPECT_TRUE(e.IsWaiting());
  EXPECT_GE(e.GetWaitUntil(), then + std::chrono::milliseconds(10));
  EXPECT_LE(e.GetWaitUntil(), clock.Now() + std::chrono::milliseconds(10));
  // The clock now stands at then + 15 ms, the latest end the bounds allow. A wait is over at the
  // very moment its end is reached, not just after it.
  clock.Advance(std::chrono::milliseconds(10));
  EXPECT_FALSE(e.IsWaiting());
  e.Wait(std::chrono::nanoseconds(0));
  EXPECT_EQ(e.GetWaitUntil(), clock.Now()) << "no earlier than now";
}

// Stepping keeps what it looked up between statements; a line replaced or
// removed meanwhile is seen at the next step.
TEST_F(InterpreterTest, SteppingSeesLinesChangedBetweenSteps) {
  Program({"10 print a", "20 print b", "30 print c"});
  s.E().RunStatement();
  (void)s.E().Parse("20 print x");
  // With 30 removed and 25 added, the lines still to run are 20 and 25, which print x and y.
  s.E().GetCode().Remove(30);
  (void)s.E().Parse("25 print y");
  s.RunToStop();
  EXPECT_EQ(s.D().output, "axy");
}

TEST_F(InterpreterTest, TheDiskImageIsTheCatalogsChoiceOrTheFirstDrives) {
  auto& e = s.E();
  const std::size_t slot = static_cast<std::size_t>(e.GetMemIndex());
  // A chosen image wins over the drive. With none chosen the drive's path is used, except that a
  // "ram:" path gives no image.
  struct Case {
    std::string drive, chosen, want;
  } cases[] = {
      {"", "", ""},
      {"local:/home/u/games.dsk", "", "local:/home/u/games.dsk"},
      {"ram:2049", "", ""},
      {"/local/a.dsk", "/local/b.po", "/local/b.po"},
  };
  for (const auto& c : cases) {
    settings::Disk0Path[slot].Set(c.drive);
    e.SetDiskImage(c.chosen);
    EXPECT_EQ(e.GetDiskImage(), c.want) << c.drive << " / " << c.chosen;
  }
  // The path is a setting indexed by slot number and outlives this interpreter, so it is emptied
  // for later tests that use the same slot.
  settings::Disk0Path[slot].Set({});
}

TEST_F(InterpreterTest, TokensAheadOfThePosition) {
  Program({"10 print a : goto 20", "20 end"});
  // GetNextToken moves the reference it is given. It starts on "print", steps to "a", then crosses
  // the statement boundary to "goto", skipping the colon.
  CodeRef r{10, 0, 0, 0};
  EXPECT_EQ(s.E().GetNextToken(r)->Content, "a");
  EXPECT_EQ(s.E().GetNextToken(r)->Content, "goto");
  EXPECT_EQ(r, (CodeRef{10, 1, 0, 0}));
  // The search goes on into later lines and ignores case: "END" finds "end". It returns a new
  // position instead of moving the one passed in.
  CodeRef found = s.E().NextTokenInstance(CodeRef{10, 0, 0, 0}, TokenType::KEYWORD, "END");
  EXPECT_EQ(found, (CodeRef{20, 0, 0, 0}));
  // The search begins after the given token. Nothing follows the last keyword of the program, and
  // Line -1 says so.
  EXPECT_EQ(s.E().NextTokenInstance(found, TokenType::KEYWORD, "").Line, -1);
}

TEST_F(InterpreterTest, TriggersCallTheirLineOnce) {
  Program({"10 nop", "20 nop", "30 end", "100 print t : return"});
  // Added twice on purpose: equal triggers are kept as two and not merged, which is why "t" is
  // printed twice.
  s.E().Triggers().Add(2, Words("peek( 50 )"), 100);
  s.E().Triggers().Add(2, Words("peek( 50 )"), 100);
  s.E().RunStatement();
  EXPECT_EQ(s.D().output, "") << "the condition is false";
  // The condition counts as true when its value is not zero. It is looked at again between later
  // statements, so the change takes effect while the program runs.
  s.E().SetMemory(50, 1);
  s.RunToStop();
  EXPECT_EQ(s.D().output, "tt") << "each fires once, the second after the first returned";
  EXPECT_TRUE(s.E().Triggers().Empty());
}

// Triggers armed through the machine handle: slot -1 stands for slots 0
// to 7 only, so an owner in slot 9 never fires it; its own slot does; the
// program's end drops what is still armed.
TEST(Triggers, AnySlotMeansTheFirstEightAndTheEndDropsThem) {
  Slot nine(9);
  for (const auto& l : {"10 nop", "20 nop", "30 end", "100 print t : return"}) nine.E().Parse(l);
  nine.E().Run(false);
  interfaces::ExecutionControl& handle = nine.E();
  handle.AddTrigger(-1, Words("peek( 50 )"), 100);
  handle.AddTrigger(9, Words("peek( 50 )"), 100);
  handle.AddTrigger(9, Words("peek( 51 )"), 100);
  nine.E().SetMemory(50, 1);
  nine.RunToStop();
  EXPECT_EQ(nine.D().output, "t") << "only the trigger on slot 9 fired";
  EXPECT_TRUE(nine.E().Triggers().Empty()) << "the end of the program dropped the others";
}

TEST_F(InterpreterTest, ChildAnswersForItsParent) {
  auto& root = s.E();
  // Making a child does not attach it; the parent goes on answering for itself until SetChild. Of
  // turns the general slot handle back into an interpreter.
  auto* child = Interpreter::Of(root.NewChild("kid"));
  EXPECT_EQ(root.GetMemory(33), 40u) << "the child's creation resets the text window";
  root.SetChild(child);
  child->SetState(EntityState::kRunning);
  root.SetWorkDir("/kid/");
  EXPECT_EQ(child->GetWorkDir(), "/kid/");
  EXPECT_EQ(root.GetState(), EntityState::kRunning);
  EXPECT_TRUE(root.IsRunning());
  // While a child is attached, state changes and queries made on the parent go to the child.
  root.SetState(EntityState::kStopped);
  EXPECT_EQ(child->GetState(), EntityState::kStopped);
  // Detached, the parent shows its own state again, which the stop sent to the child never
  // touched.
  root.SetChild(nullptr);
  EXPECT_NE(root.GetState(), EntityState::kStopped);
}

// Parents and children are interpreters: a slot that is none (a device's
// handle) is taken as no child; an attached child reaches its machine
// through its parent and answers as the root's child.
TEST_F(InterpreterTest, ParentAndChildAreInterpreters) {
  auto& root = s.E();
  // Shares the same memory map and slot number, so it can only be told from an interpreter by its
  // kind, not by the slot it names.
  testsupport::SlotHandle device(&s.mm, 2);
  root.SetChild(&device);
  EXPECT_FALSE(root.GetChild());
  EXPECT_EQ(Interpreter::Of(&device), nullptr);
  Interpreter* child = Interpreter::Of(root.NewChild("kid"));
  ASSERT_NE(child, nullptr);
  root.SetChild(child);
  EXPECT_EQ(root.GetChild(), interfaces::SlotRoles(child));
  EXPECT_EQ(child->GetParent(), interfaces::SlotRoles(&root)) << "a new child knows its parent";
  EXPECT_EQ(child->VM(), root.VM());
  // Follows the child links down to the last one; with no child attached, the interpreter itself
  // is the answer.
  EXPECT_EQ(root.Innermost(), child);
  child->SetParent(&device);
  EXPECT_FALSE(child->GetParent());
  child->SetParent(&root);
  root.SetChild(nullptr);
  EXPECT_EQ(root.Innermost(), &root);
}

TEST_F(InterpreterTest, TaskChildDetachesWhenHalted) {
  auto& root = s.E();
  // Stopped beforehand, so that the running state seen below can come only from the child.
  root.SetState(EntityState::kStopped);
  auto* child = Interpreter::Of(root.NewChildWithParamsAndTask("task", "fp", Words("1"), "/local/prog"));
  root.SetChild(child);
  child->SetParent(&root);
  EXPECT_EQ(child->GetParams().Size(), 1);
  child->GetCode().Put(10, Statements("nop"));
  child->Run(false);
  EXPECT_TRUE(root.IsRunning());
  // Halting the parent halts the child and reports the child's line. A task child is detached by
  // this, whereas a plain child that is stopped stays attached.
  EXPECT_EQ(root.Halt().message(), "BREAK AT LINE 10");
  EXPECT_FALSE(root.GetChild());
  EXPECT_EQ(root.GetState(), EntityState::kStopped);
}

// The voice ports belong to the slot: a child finds the machine's ports,
// and a name the profile did not declare answers port 0. Sample blocks
// reach the memory map's wave hook, through the mailbox (held to 48,000
// samples) or directly.
TEST_F(InterpreterTest, VoicePortsAndSampleBlocks) {
  auto& root = s.E();
  root.SetAudioPort("beep", 1);
  auto* child = Interpreter::Of(root.NewChild("kid"));
  root.SetChild(child);
  child->SetParent(&root);
  EXPECT_EQ(child->GetAudioPort("beep"), 1);
  EXPECT_EQ(child->GetAudioPort("speaker"), 0);
  root.ClearAudioPorts();
  EXPECT_EQ(child->GetAudioPort("beep"), 0);
  root.SetChild(nullptr);

  struct Block {
    int channel;
    std::size_t size;
    int rate;
    std::uint64_t first;
  };
  // Guards the list, because a block sent through the mailbox can be delivered on another thread
  // while the test polls.
  std::mutex mu;
  std::vector<Block> got;
  const int slot = root.GetMemIndex();
  memory::AudioView audio(s.mm);
  audio.SetWaveCallback(slot, [&](int, int channel, const std::vector<std::uint64_t>& w, int rate,
                                  bool) {
    std::lock_guard<std::mutex> l(mu);
    got.push_back({channel, w.size(), rate, w.empty() ? 0 : w[0]});
  });
  // 60,000 samples exceed the mailbox limit, so the block arrives cut to 48,000 with its rate and
  // first sample unchanged.
  root.PassWaveBuffer(0, std::vector<float>(60000, 0.5f), false, 22050);
  root.PassWaveBuffer(2, {1.0f}, false, 22050);  // no such channel: nothing
  // Bounds the polling: if the block never arrives, the size check below fails instead of the test
  // hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    {
      // The inner scope releases the lock before the sleep, so that the callback can add its block
      // in the meantime.
      std::lock_guard<std::mutex> l(mu);
      if (!got.empty() || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Goes directly to the callback: no polling follows, so the block must be in the list by the
  // time the call returns.
  root.PassWaveBufferNB(1, {0.25f, 0.0f}, false, 44100);
  std::lock_guard<std::mutex> l(mu);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].channel, 0);
  EXPECT_EQ(got[0].size, 48000u);
  EXPECT_EQ(got[0].rate, 22050);
  // Samples travel as the bit pattern of a 32-bit float held in a wider word, not as converted
  // numbers: 0.5 arrives as 0x3F000000.
  EXPECT_EQ(got[0].first, std::bit_cast<std::uint32_t>(0.5f));
  EXPECT_EQ(s.mm.ReadGlobal(slot, memory::OAudio0Doorbell), 0u) << "the bell is answered";
  EXPECT_EQ(s.mm.ReadGlobal(slot, memory::OAudio1Count), 0u) << "the cassette's words untouched";
  EXPECT_EQ(got[1].channel, 1);
  EXPECT_EQ(got[1].size, 2u);
  EXPECT_EQ(got[1].first, std::bit_cast<std::uint32_t>(0.25f));
}

// A music file that is not there is refused with the file system's error.
TEST_F(InterpreterTest, MusicFromAMissingFileIsRefused) {
  auto& root = s.E();
  EXPECT_FALSE(root.PlayMusic("/nosuch/folder/song.ogg", 0, 0).message().empty());
  // The refused file started nothing, and stopping or pausing must cope with that.
  root.StopMusic();
  root.SetMusicPaused(true);  // nothing playing: nothing to pause
}

TEST_F(InterpreterTest, MemoryWordsOfTheInterpreter) {
  auto& e = s.E();
  // SetMemory replaces only the low 16 bits. The upper half 0x1234 stays, and the 0xFFFF in the
  // upper half of the new value is dropped.
  s.mm.WriteInterpreterMemory(2, 1024, 0x12340000);
  e.SetMemory(1024, 0xFFFF01C1);
  EXPECT_EQ(e.GetMemory(1024), 0x123401C1u);
  e.SetSpeed(200);
  EXPECT_EQ(e.GetSpeed(), 200);
  // Zero is not kept as a speed; it reads back as 256.
  e.SetSpeed(0);
  EXPECT_EQ(e.GetSpeed(), 256);
  for (auto [param, word] : {std::pair{"100", 156}, std::pair{"256", 0}}) {
    // The word becomes 256 minus the value: 100 gives 156, and 256 gives 0.
    e.HandleEvent("VARCHANGE", {"SPEED", param});
    EXPECT_EQ(e.GetMemory(241), static_cast<std::uint64_t>(word));
  }
}

TEST_F(InterpreterTest, LayersAndProfile) {
  auto& e = s.E();
  // Layer names are matched with their case, unlike variable and data names.
  ASSERT_NE(e.GetGFXLayerByID("HGR1"), nullptr);
  EXPECT_EQ(e.GetGFXLayerByID("hgr1"), nullptr);
  ASSERT_FALSE(e.LoadSpec("apple2e-en.yaml"));
  EXPECT_EQ(e.GetMemory(memory::ODefaultProfile), 1u);
  EXPECT_EQ(e.GetMemory(memory::OProfileName), 0x6170706Cu) << "\"appl\", high byte first";
  // A name that is no known profile is still accepted and stored; only the default-profile word
  // changes to 0.
  ASSERT_FALSE(e.LoadSpec(std::string(40, 'x')));
  EXPECT_EQ(e.GetMemory(memory::ODefaultProfile), 0u);
  // The name is packed four characters to a word, so 32 characters fill eight words and this is
  // the last of them, holding "xxxx".
  EXPECT_EQ(e.GetMemory(memory::OProfileName + 7), 0x78787878u) << "cut to 32 characters";
  auto state = e.GetGFXLayerState();
  e.GetGFXLayerByID("HGR2")->SetActive(true);
  // Names that match no layer are passed over, so "NONE" does not keep the entry for HGR2 from
  // taking effect.
  e.SetGFXLayerState({{"HGR2", false}, {"NONE", true}});
  EXPECT_FALSE(e.GetGFXLayerByID("HGR2")->GetActive());
}

TEST_F(InterpreterTest, LoadSpecWithoutTextLayersUnwinds) {
  // The layers are removed before the second interpreter is made. Its constructor still succeeds;
  // the lack of text layers shows in LoadSpec, as a thrown failure and not a returned Error.
  s.vm->SetLayers({}, {});
  Interpreter e("bare", nullptr, nullptr, &s.mm, 2, s.vm.get());
  EXPECT_THROW(e.LoadSpec("apple2e-en.yaml"), UnwindingFailure);
}

TEST_F(InterpreterTest, FreezeAndThaw) {
  Slot other(3);
  auto& a = s.E();
  auto& b = other.E();
  // Adding the address makes each sampled word different, so a word copied to the wrong place is
  // noticed. The target slot gets 7 in the same places, which shows whether a word was overwritten
  // or kept.
  for (int w : {0x50, 0x2000, 0x10005, kThawKeepFirst, kThawKeepLast, kThawKeepTint, 0xFFFFF}) {
    s.mm.W(2, w, 0x0102030405060708ull + static_cast<std::uint64_t>(w));
    other.mm.W(3, w, 7);
  }
  std::vector<memory::Word> keptBefore;
  const memory::Word* wa = s.mm.SlotWords(2);
  const memory::Word* wb = other.mm.SlotWords(3);
  // The range includes both of its ends, and the tint is a single word checked separately.
  auto kept = [](int i) { return (i >= kThawKeepFirst && i <= kThawKeepLast) || i == kThawKeepTint; };
  for (int i = 0; i < 0x100000; ++i) {
    if (kept(i)) keptBefore.push_back(memory::LoadWord(wb[i]));
  }
  auto image = a.FreezeBytes();
  // The image covers 0x100000 words of 8 bytes each, which makes 8,388,608 bytes, the size named
  // in the error message below.
  ASSERT_EQ(image.size(), kSlotImageBytes);
  EXPECT_EQ(image[0x50 * 8], 0x01) << "high byte first " << std::hex << memory::LoadWord(wa[0x50]);
  // The image comes from slot 2 and is thawed into slot 3: it is not bound to the slot that made
  // it.
  ASSERT_FALSE(b.ThawBytesNoPost(image));
  std::vector<memory::Word> keptAfter;
  int differing = 0;
  for (int i = 0; i < 0x100000; ++i) {
    if (kept(i)) {
      keptAfter.push_back(memory::LoadWord(wb[i]));
    } else if (memory::LoadWord(wa[i]) != memory::LoadWord(wb[i])) {
      // The thaw marks each layer dirty (bit 0 of its first word) so that
      // the renderer draws it again.
      const bool dirtyMark = (memory::LoadWord(wa[i]) ^ memory::LoadWord(wb[i])) == 1;
      // A difference is excused only when bit 0 is the sole bit that differs; another changed bit
      // in the same word still counts.
      if (!dirtyMark) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(keptAfter, keptBefore) << "cameras and tint stay the slot's own";

  // A fresh value written after the good thaw, so that an image rejected only after part of it had
  // been copied would be caught. The length has to be checked before the first word is written.
  other.mm.W(3, 0x50, 99);
  EXPECT_EQ(b.ThawBytesNoPost({1, 2, 3}).message(), "memory image has 3 bytes, expected 8388608");
  EXPECT_EQ(memory::LoadWord(wb[0x50]), 99u) << "a damaged image changes nothing";
}

}  // namespace
}  // namespace ambrel::interpreter
