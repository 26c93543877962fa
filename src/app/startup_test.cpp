/*
 * Runs the start-up sequence against a fake that logs its calls as text, then compares the log and
 * the console output with the expected order. The shutdown notices go through the real service bus
 * to recording subscribers, and the crash log is checked as plain strings. NetworkAvailable,
 * Launched and ExitAfterRun are process-wide, so tests that change them put them back for the next
 * one.
 */
#include "app/startup.h"
#include "core/interpreter/runtime_cells.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/hardware/servicebus/servicebus.h"
#include "fmt/console.h"

namespace ambrel::app {
namespace {

// Logs the actions and the frame questions. The readiness polls answer true at once and leave no
// entry, so they neither delay a test nor show in its expected list.
struct FakeSteps : StartupSteps {
  std::vector<std::string> calls;
  // Four failures use up the four attempts, so by default a run with networking falls back to
  // offline mode.
  int networkFailures = 4;
  Error mcpError;
  // The frame counts the window shows, one per question; the last stays.
  std::vector<int> frames{20};
  std::size_t asked = 0;
  bool WindowExists() override { return true; }
  int FrameCount() override {
    // With {3, 11, 19, 20} the fourth question reads index 3, and a fifth would read it again. The
    // list must not be empty, since size() - 1 would wrap round.
    const int n = frames[std::min(asked, frames.size() - 1)];
    ++asked;
    calls.push_back("frames " + std::to_string(n));
    return n;
  }
  void Prepare() override { calls.push_back("prepare"); }
  void EndFullRate() override { calls.push_back("frame rate"); }
  void StartControlServer(const std::string& a) override { calls.push_back("control " + a); }
  Error StartMCPServer() override {
    calls.push_back("mcp");
    return mcpError;
  }
  Error NetworkInit(const std::string& host) override {
    calls.push_back("network " + host);
    // The test sees the value before the decrement: starting from 2, the first two calls fail and
    // the third sees 0 and succeeds.
    if (networkFailures-- > 0) return Error("connection refused");
    return {};
  }
  void EnterOfflineMode() override { calls.push_back("offline"); }
  void StartAudio() override { calls.push_back("audio"); }
  void InstallVoiceHook() override { calls.push_back("voices"); }
  void MemoryInit() override { calls.push_back("memory"); }
  void AudioInit() override { calls.push_back("audio hooks"); }
  bool SlotZeroReady() override { return true; }
  void ApplyLateSettings() override { calls.push_back("late settings"); }
  void Launch(const std::string& p) override { calls.push_back("launch " + p); }
  void Control(const std::string& p) override { calls.push_back("control program " + p); }
  bool FirstMachineRunning() override { return true; }
  void StartDebugger() override { calls.push_back("debugger"); }
  void Exit(int status) override { calls.push_back("exit " + std::to_string(status)); }
};

std::string Started(FakeSteps& s, const StartupOptions& o) {
  // The console is verbose only for the run, as the callers compare its progress lines.
  fmt::SetConsoleVerbose(true);
  testing::internal::CaptureStdout();
  RunStartup(s, o);
  std::string out = testing::internal::GetCapturedStdout();
  fmt::SetConsoleVerbose(false);
  return out;
}

TEST(Startup, OfflineAfterFourAttemptsThenEveryStepInOrder) {
  FakeSteps s;
  // Set by hand, as an earlier test in the same process may have left other values.
  NetworkAvailable = true;
  Launched = false;
  StartupOptions o;
  o.controlPort = true;
  o.server = "127.0.0.1";
  o.launch = "game.dsk";
  o.control = "ctl.apl";
  std::string out = Started(s, o);
  EXPECT_EQ(out,
            "waiting for window\ngot window\nGoing to fallback mode as we don't have network...\n"
            "meminit\naudioinit\nLetting gfx core take over...\n");
  // The repeated network entries are the four failed attempts. "offline" comes before "audio"
  // because the fallback is settled before sound starts.
  EXPECT_EQ(s.calls, (std::vector<std::string>{
                         "control :38911", "prepare", "frames 20", "frame rate", "network 127.0.0.1",
                         "network 127.0.0.1", "network 127.0.0.1", "network 127.0.0.1", "offline",
                         "audio", "voices", "memory", "audio hooks", "late settings",
                         "launch game.dsk", "control program ctl.apl", "debugger"}));
  EXPECT_FALSE(NetworkAvailable.load());
  EXPECT_TRUE(Launched.load());
  EXPECT_TRUE(interpreter::ExitAfterRun.load());
  NetworkAvailable = true;
  Launched = false;
  interpreter::ExitAfterRun = false;
}

TEST(Startup, NetworkAttemptsStopAtTheFirstSuccessAndTheSpecialEditionSkipsThem) {
  struct Case {
    int failures;
    bool special;
    int attempts;
    bool fallback;
  };
  // Three failures are the edge: the fourth attempt still succeeds, so there is no fallback. The
  // special edition makes no attempt even with nine failures set.
  for (Case c : {Case{2, false, 3, false}, Case{0, false, 1, false}, Case{3, false, 4, false},
                 Case{9, true, 0, false}, Case{9, false, 4, true}}) {
    FakeSteps s;
    s.networkFailures = c.failures;
    StartupOptions o;
    o.specialEdition = c.special;
    o.controlPort = true;
    std::string out = Started(s, o);
    int attempts = 0;
    // rfind with position 0 matches only at the start, so this is a prefix test whose result adds
    // 0 or 1.
    for (auto& call : s.calls) attempts += call.rfind("network", 0) == 0;
    // The prefix "frame" drops both the frame questions and the "frame rate" entry.
    std::erase_if(s.calls, [](const std::string& call) {
      return call == "prepare" || call.starts_with("frame");
    });
    EXPECT_EQ(attempts, c.attempts) << c.failures;
    EXPECT_EQ(out.find("fallback") != std::string::npos, c.fallback) << c.failures;
    // The special edition ignores controlPort, so its first remaining entry is a later step.
    EXPECT_EQ(s.calls.front() == "control :38911", !c.special);
  }
  // The last case ended in fallback and left this false.
  NetworkAvailable = true;
}

TEST(Startup, AFailingMCPServerEndsTheProcessWithOne) {
  FakeSteps s;
  s.mcpError = Error("port 1983 in use");
  StartupOptions o;
  o.mcp = true;
  Started(s, o);
  // Neither "prepare" nor a step of the second half such as "debugger" may follow the exit.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"mcp", "exit 1"}));
}

// The preparation runs while the first frames are drawn: before the wait
// for the twentieth, which still holds the network, audio and machines back.
// The window keeps its full rate until the twentieth is seen.
TEST(Startup, PreparesBeforeTheTwentiethFrameAndWaitsForItAfterwards) {
  FakeSteps s;
  s.frames = {3, 11, 19, 20};
  StartupOptions o;
  // Skipping the network puts "audio" straight after "frame rate", which makes the seven entries
  // below complete.
  o.specialEdition = true;
  Started(s, o);
  // Stops the test here on a short log, as begin() + 7 would otherwise run past its end.
  ASSERT_GE(s.calls.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(s.calls.begin(), s.calls.begin() + 7),
            (std::vector<std::string>{"prepare", "frames 3", "frames 11", "frames 19", "frames 20",
                                      "frame rate", "audio"}));
}

// Writes each request as slot:kind/payload, for example "3:7/1". The log and slot have no defaults
// and must be set before the object is subscribed.
struct Recording : servicebus::ServiceBusSubscriber {
  std::vector<std::string>* log;
  int slot;
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    log->push_back(std::to_string(slot) + ":" + std::to_string(static_cast<int>(r.Type)) + "/" +
                   std::to_string(std::any_cast<int>(r.Payload)));
    return {{}, false};
  }
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
};

TEST(Shutdown, EverySlotHearsTheThreeNoticesInOrder) {
  std::vector<std::string> log;
  // Sized once and not resized afterwards, because the bus is given the addresses of the elements.
  std::vector<Recording> subs(10);
  for (int slot = 0; slot < 10; ++slot) {
    subs[slot].log = &log;
    subs[slot].slot = slot;
    servicebus::Subscribe(slot, 7, &subs[slot]);
    servicebus::Subscribe(slot, 17, &subs[slot]);
  }
  SendShutdownNotices();
  std::vector<std::string> want;
  // One shared log for the ten subscribers makes the order between slots part of the check, not
  // just the order within a slot.
  for (int slot = 0; slot < 10; ++slot)
    for (const char* n : {":7/0", ":7/1", ":17/0"}) want.push_back(std::to_string(slot) + n);
  EXPECT_EQ(log, want);
  // The bus outlives this test, so the subscribers must be taken off before the vector is
  // destroyed.
  for (int slot = 0; slot < 10; ++slot) servicebus::Unsubscribe(slot, &subs[slot]);
}

TEST(CrashLog, NameAndText) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  // Single-digit day, minute and second show the zero padding.
  t.tm_mday = 5;
  t.tm_hour = 21;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(CrashLogName(t), "2026-01-05-21-03-09-app-crash.log");
  std::string text = CrashLogText("vector index", "frame 1\n");
  EXPECT_EQ(text.rfind("\nvector index\n\nBuild: ", 0), 0u);
  // The stack must follow the header's blank line directly.
  EXPECT_NE(text.find("\nLevel: application\n\nframe 1\n"), std::string::npos);
}

}  // namespace
}  // namespace ambrel::app
