/*
 * Drives the runner with fake hosts to check the crash report, the restart after a crash, giving
 * up, and waiting for a first host. A fake either throws from Run or blocks until Shutdown, so the
 * test's factory decides how a life ends. Where Run has a thread of its own, the test follows it
 * through Lives, Host and PP, and must call Stop before joining, because a healthy fake does not
 * return by itself.
 */
#include "backend/runner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"
#include "utils/compress.h"

namespace ambrel::backend {
namespace {

// Stands for one interpreter in a chain: child leads one step inwards and null ends it. The fixed
// freeze bytes let a test unpack the attachment and compare it.
struct Program : testsupport::ProgramSlot {
  Program* child = nullptr;
  std::map<std::string, std::string> record;
  interfaces::SlotRoles GetChild() override { return child; }
  std::vector<std::uint8_t> FreezeBytes() override { return {1, 2, 3}; }
  std::map<std::string, std::string> GetFileRecord() override { return record; }
};

// A host whose first life crashes and whose later lives wait for Shutdown.
class FakeHost : public SlotHost {
 public:
  FakeHost(bool crash, Program* root) : crash_(crash), root_(root) {}
  void Run() override {
    // A standard exception, not a Failure, so this also checks that the crash wrapper catches it
    // and passes its text on to the report body.
    if (crash_) throw std::runtime_error("index out of range");
    std::unique_lock<std::mutex> l(mu_);
    // The condition is tested before sleeping, so a Shutdown that comes before Run is not lost.
    cv_.wait(l, [&] { return down_; });
  }
  // Not 0, so a report naming slot 3 must have asked the host and not used the fallback.
  int Context() override { return 3; }
  interfaces::SlotRoles GetInterpreter(int) override { return root_; }
  void StopTheWorld(int) override {}
  void ResumeTheWorld(int) override {}
  void Halt(int slot) override { halted = slot; }
  void InjectCommands(int, const std::string&) override {}
  std::vector<std::uint8_t> Freeze(int) override { return {9}; }
  void Activate(int) override {}
  void SetNeedsPrompt(bool on) override { prompt = on; }
  void SetPostCallback(int, std::function<void(int)>) override {}
  void Shutdown() override {
    std::lock_guard<std::mutex> l(mu_);
    down_ = true;
    cv_.notify_all();
  }
  // Atomic because PP may set it from a different thread than the one that made the host.
  std::atomic<int> halted{-1};
  // A plain bool will do: the runner's thread writes it, and the test reads it after joining that
  // thread.
  bool prompt = false;

 private:
  bool crash_;
  Program* root_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool down_ = false;
};

struct RecordingReporter : BugReporter {
  std::mutex mu;
  std::vector<BugReport> reports;
  std::string Username() override { return "ada"; }
  Error CreateUpdateBug(const BugReport& r) override {
    std::lock_guard<std::mutex> l(mu);
    reports.push_back(r);
    return {};
  }
};

// Polls 1000 times, 10 ms apart, so a condition that stays false fails the test after about ten
// seconds instead of hanging it.
template <class F>
bool Eventually(F f) {
  for (int i = 0; i < 1000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(CrashReport, NamesTheSlotTheFailureAndTheProgram) {
  Program inner;
  inner.record = {{"FileName", "ZAP"}, {"FilePath", "/local/games"}};
  BugReport r = BuildCrashReport(3, "boom", "trace", &inner, "ada");
  EXPECT_EQ(r.Summary, "Program crash: /local/games/ZAP");
  EXPECT_EQ(r.Body, "\nSystem crash  occurred in Slot#3\nboom\n\nStack trace:\ntrace\n    ");
  EXPECT_EQ(r.Creator, "ada");
  ASSERT_EQ(r.Comments.size(), 1u);
  EXPECT_EQ(r.Comments[0].User, "system");
  EXPECT_EQ(r.Comments[0].Content, "Logged automatically by runtime system.");
  ASSERT_EQ(r.Attachments.size(), 1u);
  EXPECT_EQ(r.Attachments[0].Name, "Compressed Runstate");
  EXPECT_EQ(utils::UnGZIPBytes(r.Attachments[0].Content), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(BuildCrashReport(0, "x", "", nullptr, "").Summary, "System crashed");
}

// Pairs the reporting switch with the number of reports expected. The restart and the camera reset
// are expected either way.
struct RunnerCase {
  bool reportCrashes;
  std::size_t reports;
};

class RunnerConcurrency : public ::testing::TestWithParam<RunnerCase> {};

TEST_P(RunnerConcurrency, ACrashIsReportedFromTheInnermostSlotAndAFreshHostRuns) {
  memory::MemoryMap mm;
  Program root, child;
  root.child = &child;
  child.record = {{"FileName", "ZAP"}, {"FilePath", "/local/games"}};
  RecordingReporter reporter;
  std::atomic<int> made{0};
  // The flag is shared by the whole process, so one left set by an earlier case would make the
  // check below pass for nothing.
  CameraResetRequest = false;
  // The counter is 0 only for the first host, so that one crashes and the second waits for
  // Shutdown.
  Runner runner(
      mm,
      [&](memory::MemoryMap&) { return std::make_unique<FakeHost>(made.fetch_add(1) == 0, &root); },
      &reporter, GetParam().reportCrashes);
  std::thread t([&] { runner.Run(); });
  // RunCore publishes the host before it counts the life, so at a count of 2 the second host is
  // the one that Halt reaches.
  ASSERT_TRUE(Eventually([&] { return runner.Lives() == 2; }));
  EXPECT_TRUE(CameraResetRequest.load());
  PP pp(runner);
  pp.Halt(4);
  EXPECT_EQ(static_cast<FakeHost*>(runner.Host())->halted.load(), 4);
  runner.Stop();
  t.join();
  EXPECT_TRUE(static_cast<FakeHost*>(runner.Host())->prompt);
  ASSERT_EQ(reporter.reports.size(), GetParam().reports);
  if (GetParam().reports > 0) {
    EXPECT_EQ(reporter.reports[0].Summary, "Program crash: /local/games/ZAP");
    EXPECT_EQ(reporter.reports[0].Body.rfind("\nSystem crash  occurred in Slot#3\nindex out of range\n", 0), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Editions, RunnerConcurrency,
                         ::testing::Values(RunnerCase{true, 1}, RunnerCase{false, 0}));

TEST(RunnerConcurrency, AHostThatCannotBeMadeIsGivenUpWithItsReason) {
  memory::MemoryMap mm;
  std::atomic<int> tries{0};
  Runner runner(mm, [&](memory::MemoryMap&) -> std::unique_ptr<SlotHost> {
    tries.fetch_add(1);
    throw Failure(Error("ROM data/nosuch.rom not found"));
  }, nullptr);
  testing::internal::CaptureStderr();
  // Runs on the test's own thread. The first two failures are each followed by a 100 ms pause; the
  // third reaches the limit and returns without one.
  runner.Run();  // returns by itself
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(tries.load(), Runner::kMakeAttempts);
  EXPECT_EQ(runner.GaveUp(), "ROM data/nosuch.rom not found");
  EXPECT_NE(said.find("ROM data/nosuch.rom not found"), std::string::npos) << said;
  // The factory threw before RunCore could publish anything.
  EXPECT_EQ(runner.Host(), nullptr);
}

TEST(RunnerConcurrencyPP, HaltBeforeTheFirstHostWaitsForIt) {
  memory::MemoryMap mm;
  Program root;
  std::mutex gate;
  // Holding the gate stops the factory inside its call, so the time without a host lasts until the
  // test ends it.
  gate.lock();
  Runner runner(mm, [&](memory::MemoryMap&) {
    std::lock_guard<std::mutex> l(gate);
    return std::make_unique<FakeHost>(false, &root);
  }, nullptr);
  PP pp(runner);
  // Freeze does not wait as Halt does; if it did, this would hang, since Run has not been started
  // yet.
  EXPECT_TRUE(pp.Freeze(0).empty());
  std::thread t([&] { runner.Run(); });
  std::atomic<bool> done{false};
  std::thread halter([&] {
    pp.Halt(2);
    done = true;
  });
  // Long enough for the waiting Halt to look for a host at about 0, 50 and 100 ms and find none.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_FALSE(done.load());
  gate.unlock();
  halter.join();
  EXPECT_EQ(static_cast<FakeHost*>(runner.Host())->halted.load(), 2);
  runner.Stop();
  t.join();
}

}  // namespace
}  // namespace ambrel::backend
