/*
 * Runs emulated machines through their task inbox and loop, and checks the replies, states and
 * memory words they leave behind. The first group shares a fixture with one stopped slot and
 * covers tasks, calls into 6502 code, crashes and teardown. The second sets a counting program or
 * several threads against the loop to check stopping, work between steps and shared layer lists.
 * Results that the loop reaches on its own are polled; those that a reply or a joined thread
 * already guarantees are read directly.
 */
#include "core/interpreter/vm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/interpreter/between_steps.h"
#include "core/interpreter/interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/softregisters.h"
#include "core/types/slotmemory.h"
#include "fmt/format.h"
#include "testsupport/eventually.h"
#include "testsupport/slot_handle.h"

namespace ambrel::interpreter {
namespace {

using testing::Slot;
using testsupport::Eventually;

// The 6502 fixture, assembled and linked by cc65's tools.
std::vector<std::uint8_t> StoreAndReturn() {
  namespace fs = std::filesystem;
  // The process id in the directory name keeps test runs going on at the same time from
  // overwriting each other's objects.
  fs::path dir = fs::temp_directory_path() / fmt::Sprintf("ambrel_vm_%d", ::getpid());
  fs::create_directories(dir);
  // The source and linker paths are relative, so the test has to be started in the directory that
  // holds testdata.
  const std::string cmd =
      fmt::Sprintf("ca65 -o %s/p.o testdata/store_and_return.s && ld65 -C testdata/fixture.cfg -o %s/p.bin %s/p.o",
                   dir.string(), dir.string(), dir.string());
  std::vector<std::uint8_t> out;
  // A failed build leaves the result empty, which Load6502 reports as a failure.
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(dir / "p.bin", std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::remove_all(dir);
  return out;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { s.E().SetState(EntityState::kStopped); }
  // Stopping again after a test that has already stopped the machine does no harm: the flag is set
  // once more and there is no thread left to join.
  void TearDown() override { s.vm->Stop(); }
  // Puts the fixture's bytes into slot 2 from 0x300, which is the 768 that the programs below
  // call.
  void Load6502() {
    auto code = StoreAndReturn();
    ASSERT_FALSE(code.empty()) << "ca65/ld65 did not build the fixture";
    for (std::size_t i = 0; i < code.size(); ++i) {
      s.mm.WriteInterpreterMemory(2, 0x300 + static_cast<int>(i), code[i]);
    }
  }
  std::uint64_t Word(int a) { return s.mm.ReadGlobal(2, a); }
  Slot s;
};

// Sends the actions one after another to a single machine, so the order of the table counts:
// vm.stop has to stay last, because a request after it would be refused.
TEST_F(MachineTest, TaskVocabulary) {
  s.vm->Start();
  using Check = std::function<void(const std::any&)>;
  // Compares the type held in the reply before its value, so an int64 255 sent in must come back
  // as exactly a uint64 255. A case without a check passes nullptr, and its value is not looked
  // at.
  auto is = [](auto want) -> Check {
    return [want](const std::any& v) {
      ASSERT_EQ(v.type(), typeid(want));
      EXPECT_EQ(std::any_cast<decltype(want)>(v), want);
    };
  };
  struct Case {
    std::string action;
    std::vector<std::any> args;
    std::string error;
    Check value;
    std::function<void()> after;
  } cases[] = {
      {"vm.memory.set", {std::int64_t{50}, std::int64_t{255}}, "", is(std::uint64_t{255}),
       [&] { EXPECT_EQ(Word(50), 255u); }},
      {"vm.memory.set", {std::int64_t{50}}, "expect 2 int arguments", nullptr, nullptr},
      {"vm.memory.set", {std::int64_t{50}, 1.5}, "expect int value param 2", nullptr, nullptr},
      {"vm.gfx.setrendermode", {std::string("DHGR"), VideoModeValue{2}}, "", is(VideoModeValue{2}),
       [&] { EXPECT_EQ(Word(760646), 2u); }},
      {"vm.gfx.setrendermode", {std::string("XYZ"), VideoModeValue{2}}, "Unknown render mode: XYZ",
       nullptr, nullptr},
      {"vm.gfx.setrendermode", {std::string("gr"), std::int64_t{2}}, "expect videomode param 2",
       nullptr, nullptr},
      {"vm.gfx.setambientlevel", {7.5f}, "", is(5.0f), nullptr},
      {"vm.gfx.setambientlevel", {7.5}, "expect float32 param 1", nullptr, nullptr},
      {"vm.hud.mode", {std::string("other")}, "", is(std::string("other")), nullptr},
      {"vm.files.setworkdir", {std::string("/local/x/")}, "", is(std::string("/local/x/")), nullptr},
      {"vm.input.setpaddlevalue", {std::int64_t{1}, std::int64_t{200}}, "", is(std::uint64_t{200}),
       nullptr},
      {"vm.gfx.bgcolor", {std::uint8_t{1}, std::uint8_t{2}, std::int64_t{3}, std::uint8_t{4}},
       "expect uint8 param 3", nullptr, nullptr},
      {"vm.music.setbrumellepath", {std::string("song.bru")}, "expect 2 arguments", nullptr, nullptr},
      {"vm.interpreter.paste", {}, "expect 1 arguments", nullptr, nullptr},
      {"vm.interpreter.paste", {std::int64_t{1}}, "expected string for vm.interpreter.paste",
       nullptr, nullptr},
      {"vm.nope", {}, "unrecognised action: vm.nope", nullptr, nullptr},
      {"vm.stop", {std::string("extra")}, "", is(std::string("ok")), [&] {
         // The reply to vm.stop is sent before the loop's next turn tears the machine down, so the
         // end is polled. Running turns false only after the teardown, so the two words can then
         // be read at once.
         EXPECT_TRUE(Eventually([&] { return !s.vm->Running(); }));
         EXPECT_EQ(Word(memory::OActiveState), 0u);
         EXPECT_EQ(Word(memory::OLayerState), 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto [value, err] = s.vm->ExecuteRequest(c.action, c.args);
    EXPECT_EQ(err.message(), c.error);
    if (c.value) c.value(value);
    if (c.after) c.after();
  }
}

// Stop joins the loop, which closes the inbox on its way out, so the request gets the closing
// message instead of waiting for a loop that is gone.
TEST_F(MachineTest, RequestsToAStoppedMachineFailAtOnce) {
  s.vm->Start();
  ASSERT_FALSE(s.vm->Stop());
  auto [value, err] = s.vm->ExecuteRequest("vm.memory.set", {std::int64_t{1}, std::int64_t{2}});
  EXPECT_EQ(err.message(), "the machine has stopped");
}

TEST_F(MachineTest, CallFromADirectLineReturnsToThePrompt) {
  Load6502();
  s.vm->Start();
  auto [value, err] = s.vm->ExecuteRequest("vm.interpreter.command",
                                           {std::vector<std::string>{"call 768 : print done"}});
  ASSERT_FALSE(err) << err.message();
  // The store and the return to the prompt are polled separately, since the word changes while the
  // processor is still running.
  EXPECT_TRUE(Eventually([&] { return Word(6) == 0x42; }));
  EXPECT_TRUE(Eventually([&] { return s.E().GetState() == EntityState::kStopped; }));
  // The loop is joined before the output is read, because its thread is the one that writes it.
  s.vm->Stop();
  EXPECT_EQ(s.D().output, "done") << "the direct line went on after the call";
}

// Steps the machine by hand with no loop thread, so the state between the call and the return can
// be looked at. With no statement after the call, the state to go back to is already kStopped.
TEST_F(MachineTest, CallAsTheLastStatementStopsTheProgram) {
  Load6502();
  s.E().Parse("10 call 768");
  s.E().Run(false);
  s.E().RunStatement();
  EXPECT_EQ(s.E().GetState(), EntityState::kExec6502);
  EXPECT_EQ(s.E().PreCPUState(), EntityState::kStopped);
  // The limit of 100 turns makes code that never returns fail the test instead of hanging it.
  for (int i = 0; i < 100 && s.E().GetState() != EntityState::kStopped; ++i) s.vm->Turn();
  EXPECT_EQ(s.E().GetState(), EntityState::kStopped);
  EXPECT_EQ(Word(6), 0x42u);
}

TEST_F(MachineTest, SlotWithoutLanguageStillAnswersTasks) {
  // This comes before the slot is made because a machine looks its dialect up by name in its
  // constructor.
  RegisterDialect("fp", nullptr);
  Slot bare(4);
  bare.vm->Start();
  auto [value, err] = bare.vm->ExecuteRequest("vm.memory.set", {std::int64_t{9}, std::int64_t{3}});
  EXPECT_FALSE(err);
  EXPECT_EQ(bare.mm.ReadGlobal(4, 9), 3u);
  bare.vm->Stop();
}

// With both layer lists empty the colour task fails and unwinds the loop. The crash path answers
// the sender first and cleans up afterwards, so the end of the loop has to be polled.
TEST_F(MachineTest, AFailureInATaskEndsTheLoopThroughTheCrashPath) {
  s.vm->SetLayers({}, {});
  s.vm->Start();
  auto [value, err] = s.vm->ExecuteRequest("vm.hud.fgcolor", {std::int64_t{3}});
  EXPECT_TRUE(err) << "the sender is answered, not left waiting";
  EXPECT_TRUE(Eventually([&] { return !s.vm->Running(); }));
  // The message and the restart word are written before Running turns false, so neither needs
  // polling. The restart word is set because no crash handler was installed.
  EXPECT_FALSE(s.vm->CrashMessage().empty());
  EXPECT_EQ(Word(memory::OSlotRestart), 1u) << "the reboot service restarts the slot";
  EXPECT_EQ(s.vm->ExecuteRequest("vm.stop", {}).second.message(), "the machine has stopped");
}

// The teardown of the first machine stops the follower and joins its loop, and Stop waits for that
// teardown, so the follower's end can be checked without polling. The follower is destroyed before
// the fixture's slot, by which time the list of dependants no longer points to it.
TEST_F(MachineTest, StoppingAMachineStopsItsDependants) {
  Slot follower(5);
  follower.E().SetState(EntityState::kStopped);
  follower.vm->Start();
  s.vm->AddDependant(follower.vm.get());
  EXPECT_EQ(follower.vm->Parent(), s.vm.get());
  s.vm->Start();
  s.vm->Stop();
  EXPECT_FALSE(follower.vm->Running());
  EXPECT_EQ(follower.vm->Parent(), nullptr);
  EXPECT_EQ(follower.mm.ReadGlobal(5, memory::OActiveState), 0u);
}

// A slot whose program counts in word 60 for ever, its loop started.
struct CountingSlot : Slot {
  // The program is parsed and set running before the loop starts, so no other thread touches the
  // interpreter meanwhile.
  explicit CountingSlot(const std::string& program = "10 count : goto 10") {
    E().Parse(program);
    E().Run(false);
    vm->Start();
  }
  std::uint64_t Count() { return mm.ReadGlobal(2, 60); }
  bool Counting() { return Eventually([&] { return Count() > 10; }); }
};

TEST(Concurrency, PauseAndResumeOfARunningSlot) {
  CountingSlot s;
  auto count = [&] { return s.Count(); };
  ASSERT_TRUE(s.Counting());
  std::thread other([&] { s.E().StopTheWorld(); });
  other.join();
  // The loop notices the pause before its next statement.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto paused = count();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(count(), paused);
  EXPECT_TRUE(s.E().IsWaitingForWorld());
  std::thread([&] { s.E().ResumeTheWorld(); }).join();
  // Ten more counts show a program that goes on, not just one last statement finishing.
  EXPECT_TRUE(Eventually([&] { return count() > paused + 10; }));
  s.vm->Stop();
}

// A stop returns with the slot's task parked between two statements, and
// nothing runs until the resume: round after round, no statement is in
// flight (word 61) and the count holds still.
TEST(Concurrency, AStopReturnsOnceTheProgramIsParkedBetweenStatements) {
  CountingSlot s("10 busy 5 : goto 10");
  ASSERT_TRUE(s.Counting());
  for (int round = 0; round < 30; ++round) {
    std::thread([&] { s.E().StopTheWorld(); }).join();
    // Read with no pause after the stop has returned: the stop itself has to guarantee that the
    // program is parked.
    const auto held = s.Count();
    ASSERT_EQ(s.mm.ReadGlobal(2, 61), 0u) << "a statement runs after the stop, round " << round;
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(s.Count(), held) << "round " << round;
    EXPECT_EQ(s.mm.ReadGlobal(2, 61), 0u) << "a statement started while stopped, round " << round;
    s.E().ResumeTheWorld();
    // Waits until the count moves, so the next round stops a running program and not one still
    // parked from this round.
    ASSERT_TRUE(Eventually([&] { return s.Count() > held; }));
  }
  s.vm->Stop();
}

// On the slot's own loop a stop has nothing to wait for (its work runs
// between two steps, as a snapshot's does).
TEST(Concurrency, AStopOnTheSlotsOwnLoopReturnsAtOnce) {
  CountingSlot s;
  ASSERT_TRUE(s.Counting());
  std::thread::id ranOn;
  std::chrono::steady_clock::duration took{};
  EXPECT_FALSE(RunBetweenSteps(s.E(), [&](interfaces::Pacing& world) {
    ranOn = std::this_thread::get_id();
    const auto t0 = std::chrono::steady_clock::now();
    world.StopTheWorld();
    took = std::chrono::steady_clock::now() - t0;
    // Without this resume the loop would park after the work, and the count below would never
    // move.
    world.ResumeTheWorld();
    return Error();
  }));
  // Shows that the work ran on the loop; on the caller's thread the time measured would prove
  // nothing about a loop stopping itself.
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_LT(took, std::chrono::milliseconds(500)) << "the loop waited for itself";
  const auto after = s.Count();
  EXPECT_TRUE(Eventually([&] { return s.Count() > after; }));
  s.vm->Stop();
}

// A task held inside a statement: the stop goes on after its bound, and the
// task parks once the statement ends, before the next one. A dying slot's
// task is not waited for at all.
TEST(Concurrency, AStopWaitsBoundedAndNotForADyingSlot) {
  CountingSlot s("10 hold : goto 10");
  auto inStatement = [&] { return s.mm.ReadGlobal(2, 61) != 0; };
  ASSERT_TRUE(Eventually(inStatement));
  s.E().StopTheWorld();
  EXPECT_TRUE(inStatement()) << "the stop went on without the held task";
  // Word 62 lets the held statement go and stays 1, so an unparked program would run through one
  // hold after another and count past 1.
  s.mm.WriteGlobal(2, 62, 1);
  ASSERT_TRUE(Eventually([&] { return s.Count() == 1 && !inStatement(); }));
  // Parked now: a second stop is acknowledged at once, and no statement
  // ran after the one let go.
  s.E().StopTheWorld();
  EXPECT_EQ(s.Count(), 1u);

  // Closed again before the resume, so that the next statement is held as the first one was.
  s.mm.WriteGlobal(2, 62, 0);
  s.E().ResumeTheWorld();
  ASSERT_TRUE(Eventually(inStatement));
  // Kill only sets a flag, so the task is still inside its statement when the stop below is sent;
  // the stop has to notice the dying machine to return quickly.
  s.vm->Kill();
  const auto t0 = std::chrono::steady_clock::now();
  s.E().StopTheWorld();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  // The statement must be let go before Stop, which joins the loop and would otherwise wait on the
  // held statement.
  s.mm.WriteGlobal(2, 62, 1);
  s.vm->Stop();
  s.E().ResumeTheWorld();
}

// Work handed to a running slot runs on its loop with no statement in the
// middle of it; a paused slot's loop serves no tasks, so there the work runs
// on the caller's thread; the work's error comes back to the caller.
TEST(Concurrency, WorkBetweenStepsIsNotSplitByTheProgram) {
  CountingSlot s;
  auto count = [&] { return s.Count(); };
  ASSERT_TRUE(s.Counting());
  std::uint64_t before = 0, after = 0;
  std::thread::id ranOn;
  Error e = RunBetweenSteps(s.E(), [&](const interfaces::SlotRoles&) {
    ranOn = std::this_thread::get_id();
    before = count();
    // The pause gives a program running beside the work ample time to count, which would make the
    // two readings differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    after = count();
    return Error("the work's own error");
  });
  EXPECT_EQ(e.message(), "the work's own error");
  EXPECT_NE(ranOn, std::this_thread::get_id()) << "the work ran on the machine's loop";
  EXPECT_EQ(before, after) << "a statement ran in the middle of the work";
  EXPECT_TRUE(Eventually([&] { return count() > after + 10; })) << "the program goes on after it";

  s.E().StopTheWorld();
  // A work may take the one role it uses.
  EXPECT_FALSE(RunBetweenSteps(s.E(), [&](interfaces::ProgramStore&) {
    ranOn = std::this_thread::get_id();
    return Error();
  }, std::chrono::milliseconds(200)));
  EXPECT_EQ(ranOn, std::this_thread::get_id()) << "a paused slot's work runs here";
  s.E().ResumeTheWorld();
  s.vm->Stop();
}

// Without a machine the work runs here, on the slot given; a work of one
// role fails on a slot that does not play it, and does not run.
TEST(Concurrency, WorkWithoutAMachineRunsHere) {
  testsupport::HostHandle device(nullptr, 4);
  int ran = 0;
  EXPECT_FALSE(RunBetweenSteps(device, [&](interfaces::ProcessorHost& on) {
    ran = on.GetMemIndex();
    return Error();
  }));
  EXPECT_EQ(ran, 4);
  // Cleared so that a work which runs despite the missing role would show as 1.
  ran = 0;
  EXPECT_TRUE(RunBetweenSteps(device, [&](interfaces::TextOutput&) {
    ran = 1;
    return Error();
  }));
  EXPECT_EQ(ran, 0);
  // One is added so that 5 can only come from this call, as the first one gave 4.
  EXPECT_FALSE(RunBetweenSteps(interfaces::SlotRoles(&device), [&](interfaces::ProcessorHost& on) {
    ran = on.GetMemIndex() + 1;
    return Error();
  }));
  EXPECT_EQ(ran, 5);
  // A work that takes the whole set of roles runs even when the set is empty, and sees it as
  // false, hence 3.
  EXPECT_FALSE(RunBetweenSteps(interfaces::SlotRoles(), [&](const interfaces::SlotRoles& on) {
    ran = on ? 2 : 3;
    return Error();
  }));
  EXPECT_EQ(ran, 3);
}

// Four senders each write 0 to 49 to a cell of their own, 100 to 103. A sender waits for each
// answer before its next request, so its writes keep their order and 49 is left in every cell.
TEST(Concurrency, RequestsFromManyThreads) {
  Slot s;
  s.E().SetState(EntityState::kStopped);
  s.vm->Start();
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        auto [v, err] = s.vm->ExecuteRequest("vm.memory.set", {std::int64_t{100 + t}, std::int64_t{i}});
        EXPECT_FALSE(err);
      }
    });
  }
  for (auto& th : senders) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(s.mm.ReadGlobal(2, 100 + t), 49u);
  s.vm->Stop();
}

TEST(Concurrency, LayerListsAreReplacedWhileOthersReadThem) {
  Slot s;
  auto words = types::NewSlotWords(s.mm, 2);
  // Builds a fresh list of four descriptors over the same slot words, the first named TEXT and the
  // other three OOSD.
  auto lists = [&] {
    std::vector<std::unique_ptr<types::LayerSpecMapped>> hud;
    for (int i = 0; i < 4; ++i) {
      hud.push_back(std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, false, i)));
      hud.back()->SetID(i == 0 ? "TEXT" : "OOSD");
    }
    return hud;
  };
  s.vm->SetLayers(lists(), {});
  types::LayerSpecMapped* first = s.vm->GetHUDLayerByID("TEXT");
  ASSERT_NE(first, nullptr);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      // The set is returned as a copy, so this walk is not disturbed when the lists are replaced
      // halfway through.
      for (types::LayerSpecMapped* l : s.vm->GetHUDLayerSet()) EXPECT_FALSE(l->GetID().empty());
      if (auto* t = s.vm->GetHUDLayerByID("TEXT")) {
        EXPECT_EQ(t->GetID(), "TEXT");
      }
    }
  });
  for (int i = 0; i < 200; ++i) s.vm->SetLayers(lists(), {});
  done = true;
  reader.join();
  // A descriptor handed out before the lists were replaced still reads.
  EXPECT_EQ(first->GetID(), "TEXT");
  // The first descriptor is retired, not freed, so a new one cannot reuse its address; a different
  // pointer therefore proves that the list was replaced.
  EXPECT_NE(s.vm->GetHUDLayerByID("TEXT"), first);
}

}  // namespace
}  // namespace ambrel::interpreter
