/*
 * Exercises the debugger's memory commands, bank-aware write breakpoints, live-rewind verbs and
 * settings file through the same entry points a page uses. Commands go in as text arguments and
 * their JSON replies are compared. The memory tests mostly leave the machine's thread stopped, so
 * memory changes just where a test changes it. The rewind tests put a fake recorder and player
 * behind the rig and check both the calls they receive and the status built from them. Every
 * debugger attached directly is detached before its rig goes away.
 */
#include "debugger/memory.h"

#include "core/interfaces/playable.h"
#include "debugger/commands.h"
#include "debugger/debugger_test.h"
#include "files/tempdir_test.h"
#include "core/interfaces/recording_control.h"

#include <gtest/gtest.h>

#include <memory>

namespace ambrel::debugger {
namespace {

json Payload(Debugger& d, const std::string& type, const std::vector<std::string>& args, std::string* replyType = nullptr,
             bool* ok = nullptr) {
  // The reply type and the ok flag are handed out before the payload is parsed, and a refusal
  // carries its message as a JSON string, so both kinds of reply are compared the same way.
  const Reply r = HandleCommand(d, type, args);
  if (replyType) *replyType = r.type;
  if (ok) *ok = r.ok;
  return json::parse(r.payloadJSON);
}

// A RAM machine whose page 2 can be served by an auxiliary twin.
struct MemoryRig {
  // The debugger holds a reference to the rig, so the rig is declared first: it is built before
  // the debugger and destroyed after it.
  MemoryRig() : rig({0xEA}), dbg(rig) {
    memory::MemoryMap& map = rig.machine.Map();
    aux = memory::NewMemoryBlockRAM(map, Rig::kSlot, 0x10000, 0, 0x10000, true, "aux.ram", 0, false, 0);
    // The twin is looked up by label in the slot's unit, so the block has to be registered there
    // before a command can reach it.
    map.BlockMapper(Rig::kSlot).Register(aux);
    // Global address $10200 is $0200 in the auxiliary block, which begins at $10000. The values
    // $50 to $53 differ from what the tests load into main memory, so a read shows which bank
    // answered.
    for (int i = 0; i < 4; ++i) map.WriteGlobalSilent(Rig::kSlot, 0x10200 + i, 0x50 + i);
    EXPECT_FALSE(dbg.AttachSlot(Rig::kSlot));
  }
  ~MemoryRig() { dbg.Detach(); }
  Rig rig;
  Debugger dbg;
  memory::MemoryBlockPtr aux;
};

TEST(MemoryCommands, ReadsByBankAndSkipsTheIOPageAndTheEnd) {
  const auto held = std::make_unique<MemoryRig>();
  MemoryRig& m = *held;
  m.rig.machine.Load(0x200, {1, 2, 3, 4});
  m.rig.machine.Load(0xBFF0, std::vector<std::uint8_t>(16, 7));
  // These nines must not show up in the reply: the read from $BFF0 gives sixteen sevens and then
  // zeros for $C000 to $C00F.
  m.rig.machine.Load(0xC000, std::vector<std::uint8_t>(16, 9));
  m.rig.machine.Load(0xFFF8, std::vector<std::uint8_t>(8, 5));
  EXPECT_EQ(Payload(m.dbg, "memory", {"$BFF0", "32"})["Memory"],
            json(std::vector<int>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Eight bytes remain up to $FFFF; the rest of the reply is zeros and does not wrap round to
  // $0000.
  EXPECT_EQ(Payload(m.dbg, "memory", {"$FFF8", "16"})["Memory"],
            json(std::vector<int>{5, 5, 5, 5, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Payload(m.dbg, "memory", {"$0200", "4"})["Memory"], json(std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Payload(m.dbg, "memory", {"$0200", "4", "1"})["Memory"], json(std::vector<int>{0x50, 0x51, 0x52, 0x53}))
      << "the auxiliary twin, though main memory is mapped";
  EXPECT_EQ(Payload(m.dbg, "memory", {"$0200", "-5"})["Memory"], json::array()) << "a negative count reads nothing";
  std::string type;
  EXPECT_EQ(Payload(m.dbg, "memory", {"$0200", "4", "x"}, &type), "ForceAux param invalid");
  EXPECT_EQ(Payload(m.dbg, "memory", {}, &type), "No params");
  EXPECT_EQ(type, "decode-response");
}

TEST(MemoryCommands, MemsetWritesTheByteKeepsAttributesAndLocks) {
  const auto held = std::make_unique<MemoryRig>();
  MemoryRig& m = *held;
  memory::MemoryMap& map = m.rig.machine.Map();
  // A memory word is wider than a byte. The low byte is the value and the bits above it, here $AB,
  // are attributes that a memset has to keep.
  map.WriteGlobalSilent(Rig::kSlot, 0x400, 0xAB00);
  std::string type;
  bool ok = true;
  // 256 is one more than a byte holds, so the command is refused as a whole.
  EXPECT_EQ(Payload(m.dbg, "memset", {"$0400", "256"}, &type, &ok), "Value param invalid");
  EXPECT_FALSE(ok);
  EXPECT_EQ(Payload(m.dbg, "memset", {"$0400", "$C1"}), "Wrote $c1 1 times from $0400");
  EXPECT_EQ(map.ReadGlobal(Rig::kSlot, 0x400), 0xABC1u) << "the attribute bits stay";
  EXPECT_EQ(Payload(m.dbg, "get-memlock", {"$0400"}), false) << "no lock without the lock argument";
  // The third argument chooses the bank and the fourth the lock, so a lock can't be asked for
  // without naming the bank.
  EXPECT_EQ(Payload(m.dbg, "memset", {"$0400", "$C1", "0", "1"}), "Wrote $c1 1 times from $0400");
  // The debugger answers from the request itself: the machine's thread has not run yet, so the
  // core can't have taken the lock.
  EXPECT_EQ(Payload(m.dbg, "get-memlock", {"$0400"}), true);
  // The core takes the lock on its own task before its next instruction.
  m.rig.Run();
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!m.rig.core->LockHeld(0x400) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  // The thread is joined here, so the checks below run against a core that stands still.
  m.rig.StopRunning();
  EXPECT_TRUE(m.rig.core->LockHeld(0x400));
  // A fourth argument of 0 releases the lock, and the debugger reports that at once although the
  // machine is stopped again.
  EXPECT_EQ(Payload(m.dbg, "memset", {"$0400", "$C1", "0", "0"}), "Wrote $c1 1 times from $0400");
  EXPECT_EQ(Payload(m.dbg, "get-memlock", {"$0400"}), false);
  EXPECT_EQ(HandleCommand(m.dbg, "get-memlock", {}).type, "error");
}

TEST(MemoryCommands, SearchFindsFromAfterTheStartWithWildcardsAndNoStepBack) {
  const auto held = std::make_unique<MemoryRig>();
  MemoryRig& m = *held;
  m.rig.machine.Load(0x1000, {0xA9, 0x07, 0x8D});
  m.rig.machine.Load(0x2000, {0xA9, 0xA9, 0xA9, 0x00});
  // After the start and the bank come the pattern's bytes, with "?" for any byte. $A9 matches at
  // $1000, the wildcard takes $07 at $1001 and $8D matches at $1002, so the address reported is
  // that of the first byte.
  const auto found = Payload(m.dbg, "memsearch", {"$0000", "0", "$A9", "?", "$8D"});
  EXPECT_EQ(found["FoundAddr"], 0x1000);
  EXPECT_EQ(found["Search"], json(std::vector<int>{0xA9, -1, 0x8D}));
  EXPECT_EQ(found["Aux"], false);
  EXPECT_EQ(HandleCommand(m.dbg, "memsearch", {"$1000", "0", "$A9", "?", "$8D"}).type, "error")
      << "the start is never tested, and the pattern occurs only there";
  // $2000 and $2001 match the two $A9, then $2002 holds $A9 where $00 is wanted. That byte resets
  // the pattern and is not tried again as a first byte, so $2003 is compared with $A9 and fails.
  EXPECT_EQ(HandleCommand(m.dbg, "memsearch", {"$0000", "0", "$A9", "$A9", "$00"}).type, "error")
      << "A9 A9 A9 00 holds no A9 A9 00 without a step back";
  // From $FFFF the first address tested is $0000.
  m.rig.machine.SetByte(0x0000, 0x42);
  EXPECT_EQ(Payload(m.dbg, "memsearch", {"$FFFF", "0", "$42"})["FoundAddr"], 0);
  std::string type;
  EXPECT_EQ(Payload(m.dbg, "memsearch", {"$0", "0"}, &type), "memsearch needs 3 args minimum");
  EXPECT_EQ(Payload(m.dbg, "memsearch", {"$0", "0", "zz"}, &type), "Invalid value zz");
}

TEST(MemoryCommands, WriteBreakpointsTellTheBankOfTheWrittenPage) {
  Attached a({0xA9, 0x01, 0x8D, 0x00, 0x04, 0x4C, 0x05, 0x03});  // LDA #1; STA $0400; JMP *
  a.dbg.UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    // ASSERT_TRUE returns from the lambda alone. The list is assigned last, so a failed parse
    // leaves the debugger's breakpoints as they were.
    CPUBreakpoint aux, main;
    ASSERT_TRUE(aux.ParseArg("WA=$0400"));
    ASSERT_TRUE(aux.ParseArg("AUX=1"));
    ASSERT_TRUE(main.ParseArg("WA=$0400"));
    ASSERT_TRUE(main.ParseArg("MAIN=1"));
    list = {aux, main};
  });
  // The store at $0302 runs once and the jump at $0305 then loops on itself, so $0400 is written a
  // single time.
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("break-response"));
  const auto breaks = a.page->Of("break-response");
  ASSERT_EQ(breaks.size(), 1u) << "only the main-bank breakpoint: the page is written to main memory";
  // The address is that of the next instruction: the store is three bytes long at $0302, and the
  // stop comes after it has run.
  EXPECT_EQ(breaks[0]["Payload"], "Stopped at $0305 (WA=$0400 MAIN=1)");
}

// A slot's recorder and player as the live-rewind verbs see them.
struct FakePlayer : interfaces::Playable {
  void Faster() override {}
  void Slower() override {}
  std::vector<int> GetLastNSyncs(int, int) override { return {}; }
  std::vector<int> GetNextNSyncs(int, int) override { return {}; }
  double GetTimeShift() override { return shift; }
  void SetTimeShift(double v) override { shift = v; }
  bool IsBackwards() override { return backwards; }
  void SetBackwards(bool b) override { backwards = b; }
  bool IsPaused() override { return false; }
  void Jump(int sync) override { jumps.push_back(sync); }
  interfaces::PlayerExitMode Playback() override { return {}; }
  void SetNoResume(bool b) override { noResume = b; }
  // The player starts out backwards at -2, values that differ from an idle status, so a reply
  // shows whether it was taken from the player.
  double shift = -2;
  bool backwards = true, noResume = false;
  std::vector<int> jumps;
};

struct FakeSlot : interfaces::RecordingControl {
  bool IsPlayingVideo() override { return playing; }
  bool IsRecordingVideo() override { return recording; }
  bool IsRecordingDiscVideo() override { return false; }
  interfaces::Playable* GetPlayer() override { return &player; }
  // Whether playback really begins is up to startsPlaying; with it false, the debugger waits for a
  // state that never comes.
  void BackVideo() override { playing = startsPlaying; }
  void ForwardVideo1x() override { playing = startsPlaying; }
  void BreakIntoVideo() override { playing = false; }
  void StopRecording() override {
    // Each call is noted in order, so a test can tell a stop before a recording from one after it.
    recording = false;
    calls.push_back("stop");
  }
  void RecordToggle(bool all) override {
    recording = true;
    calls.push_back(all ? "record all" : "record");
  }
  std::atomic<bool> playing{false}, recording{false};
  bool startsPlaying = true;
  FakePlayer player;
  std::vector<std::string> calls;
};

struct RewindRig : Rig {
  RewindRig() : Rig({0xEA}) {}
  interfaces::SlotRoles Recorder(int slot) override {
    // Slots other than the rig's get an empty set of roles.
    return slot == kSlot ? interfaces::SlotRoles(&slot_) : interfaces::SlotRoles{};
  }
  FakeSlot slot_;
};

TEST(LiveRewind, VerbsDriveTheRecorderAndAnswerTheStatus) {
  const auto rigHeld = std::make_unique<RewindRig>();
  RewindRig& rig = *rigHeld;
  const auto dbgHeld = std::make_unique<Debugger>(rig);
  Debugger& dbg = *dbgHeld;
  ASSERT_FALSE(dbg.AttachSlot(Rig::kSlot));
  // The time factor is 0 and the direction forwards although the fake player says -2 and
  // backwards: a slot that isn't playing does not report its player's values.
  const json off = {{"Enabled", false}, {"CanResume", false}, {"CanBack", false}, {"CanForward", false},
                    {"TimeFactor", 0.0}, {"Backwards", false}, {"Block", 0}, {"TotalBlocks", 0}};
  EXPECT_EQ(Payload(dbg, "live-rewind", {"what"}), off) << "an unknown verb answers the status";
  EXPECT_EQ(HandleCommand(dbg, "live-rewind", {}).type, "error");

  auto c = dbg.Config();
  // This setting makes the "set true" below ask for a full recording, seen as "record all" instead
  // of "record".
  c.FullCPURecord = true;
  dbg.SetConfig(c);
  auto s = Payload(dbg, "live-rewind", {"set", "true"});
  // A recording is stopped before the new one starts, even when none was running.
  EXPECT_EQ(rig.slot_.calls, (std::vector<std::string>{"stop", "record all"}));
  EXPECT_EQ(s["Enabled"], true);
  EXPECT_EQ(s["CanForward"], false);

  // Back: playback starts, and the status is that of a playing slot.
  s = Payload(dbg, "live-rewind", {"back"});
  EXPECT_EQ(s["CanForward"], true);
  EXPECT_EQ(s["Backwards"], true);
  EXPECT_EQ(s["TimeFactor"], -2.0);
  Payload(dbg, "live-rewind", {"jump", "10"});
  EXPECT_EQ(rig.slot_.player.jumps, std::vector<int>{10});
  // The fake's ForwardVideo1x touches neither speed nor direction, so the 1.0 and the forward
  // direction in the status were set on the player by the debugger.
  s = Payload(dbg, "live-rewind", {"forwards1x"});
  EXPECT_EQ(s["Backwards"], false);
  EXPECT_EQ(s["TimeFactor"], 1.0);

  // Switching off has to end both playback and recording; the fake clears its playing flag just in
  // BreakIntoVideo.
  EXPECT_EQ(Payload(dbg, "live-rewind", {"set", "false"}), off);
  EXPECT_TRUE(rig.slot_.player.noResume);
  EXPECT_FALSE(rig.slot_.playing.load());

  // Playback that never starts: the wait gives up after 2 s.
  rig.slot_.startsPlaying = false;
  const auto start = std::chrono::steady_clock::now();
  s = Payload(dbg, "live-rewind", {"back"});
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(s["CanForward"], false);
  dbg.Detach();
}

TEST(LiveRewind, TheRecordersReportsArePushedAndABreakpointHoldsPlayback) {
  const auto rigHeld = std::make_unique<RewindRig>();
  RewindRig& rig = *rigHeld;
  // Playback has to be under way before the attachment, since attaching is what looks at it. The
  // shift of 1 lets the test see it change to 0.
  rig.slot_.playing = true;
  rig.slot_.player.shift = 1;
  const auto dbgHeld = std::make_unique<Debugger>(rig);
  Debugger& dbg = *dbgHeld;
  auto page = std::make_shared<Page>();
  // The socket is set before attaching, so no report pushed from then on is missed.
  dbg.SetSocket(page);
  ASSERT_FALSE(dbg.AttachSlot(Rig::kSlot));
  EXPECT_EQ(rig.slot_.player.shift, 0) << "attaching to a playing slot holds the playback";
  EXPECT_EQ(rig.core->RunState.load(), mos6502::kRun) << "and leaves its CPU to the player";
  debugtypes::LiveRewindState st;
  st.Enabled = st.CanBack = true;
  servicebus::SendServiceBusMessage(Rig::kSlot, servicebus::LiveRewindEvent, st);
  ASSERT_TRUE(page->WaitFor("live-rewind-response"));
  EXPECT_EQ(page->Of("live-rewind-response")[0]["Payload"]["CanBack"], true);
  // And 2 s after the attachment the debugger tells the status itself.
  ASSERT_TRUE(page->WaitFor("live-rewind-response", 2));
  dbg.Detach();
}

}  // namespace
}  // namespace ambrel::debugger

namespace ambrel::debugger {
namespace {

// The one test here that touches the process's file system.
TEST(DebuggerSettings, TheFileIsReadAtStartAndWrittenOnSubmitButNotForTheLookahead) {
  // The temporary home is declared before the debugger and so outlives it; a write made while the
  // debugger is torn down would still land there.
  files::testing::TempDir home;
  files::testing::ScopedHome scoped(home.path());
  // The first key is all lower case and "Other" is no known setting; neither keeps the file from
  // being read.
  home.Write("Documents/Ambrel/settings/debugger.json", R"({"cpuinstructionbacklog":20,"BreakOnBRK":true,"Other":1})");
  const auto rigHeld = std::make_unique<Rig>(std::vector<std::uint8_t>({0xEA}));
  Rig& rig = *rigHeld;
  const auto dbgHeld = std::make_unique<Debugger>(rig);
  Debugger& dbg = *dbgHeld;
  dbg.UseSettingsFile("/local/settings", "debugger.json");
  EXPECT_EQ(dbg.Config().CPUInstructionBacklog, 20) << "keys in any letter case";
  EXPECT_TRUE(dbg.Config().BreakOnBRK);
  // No instruction has run yet, so the size comes from the setting and not from what was executed.
  EXPECT_EQ(dbg.History().size(), 20u) << "the history takes the backlog's size";
  dbg.SetVal("save-on-submit", 1);
  auto saved = json::parse(home.Read("Documents/Ambrel/settings/debugger.json"));
  EXPECT_EQ(saved["SaveSettingsOnSubmit"], true);
  EXPECT_EQ(saved["CPUInstructionBacklog"], 20);
  // The debugger now holds 5, while the file keeps the 10 written by the save before.
  dbg.SetVal("cpu-lookahead-lines", 5);
  EXPECT_EQ(json::parse(home.Read("Documents/Ambrel/settings/debugger.json"))["CPUInstructionLookahead"], 10)
      << "the look-ahead is not written";
  // Another setting's change writes the whole configuration, and the look-ahead of 5 reaches the
  // file with it.
  dbg.SetVal("cpu-update-ms", 250);
  EXPECT_EQ(json::parse(home.Read("Documents/Ambrel/settings/debugger.json"))["CPUInstructionLookahead"], 5);
}

}  // namespace
}  // namespace ambrel::debugger
