#include "core/hardware/apple2helpers/monitor.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "debugger/client/fake_server_test.h"
#include "host/clipboard.h"
#include "testsupport/eventually.h"

namespace ambrel::apple2helpers {
namespace {

using debugclient::FakeDebugServer;

bool HasFrame(FakeDebugServer& server, const std::string& type) {
  for (const auto& f : server.Frames())
    if (nlohmann::json::parse(f)["Type"] == type) return true;
  return false;
}

// Typed ahead as a paste, which the monitor takes a byte per key.
void Keys(testing::TestSlot& s, const std::string& text) { s.Paste(text); }

MonitorOptions Quick(std::string* transcript, int port);

// Types the keys ahead and runs one manual session, its transcript kept in
// `out` (which a break watch may go on writing).
void Session(testing::TestSlot& s, const std::string& keys, int port, std::string& out) {
  Keys(s, keys);
  Monitor(s, Quick(&out, port)).Manual("");
}

MonitorOptions Quick(std::string* transcript, int port) {
  MonitorOptions o;
  o.Port = port;
  o.StartPause = std::chrono::milliseconds(0);
  o.Transcript = transcript;
  o.TraceFolder = std::filesystem::temp_directory_path().string();
  o.TraceLimit = 500;
  return o;
}

TEST(Monitor, SessionAgainstTheDebugServer) {
  FakeDebugServer server;
  testing::TestSlot s(0);
  TrashCPU(s);
  std::string out;
  Session(s, "300:A9 00 8D\r300.307\r1000<2000.20FFM\r1000<2000.20FFV\r300Z\r400I\rQ\r", server.Port(), out);
  const auto frames = server.Frames();
  ASSERT_GE(frames.size(), 3u) << out;
  EXPECT_EQ(nlohmann::json::parse(frames[0]), nlohmann::json::parse(R"({"Type":"attach","Args":["0"]})"));
  EXPECT_EQ(nlohmann::json::parse(frames[1]), nlohmann::json::parse(R"({"Type":"setbp","Args":["PC=$0400"]})"));
  EXPECT_EQ(nlohmann::json::parse(frames[2])["Type"], "detach");
  EXPECT_NE(out.find("Attached."), std::string::npos);
  EXPECT_NE(out.find("0300- A9 00 8D 00 00 00 00 00"), std::string::npos) << out;
  EXPECT_NE(out.find("Moved 256 bytes from $2000 to $1000."), std::string::npos);
  EXPECT_NE(out.find("OK."), std::string::npos);
  EXPECT_NE(out.find("WRITE LOCK set at $0300."), std::string::npos);
  EXPECT_NE(out.find("  A=$"), std::string::npos);

  // The lock holds against 6502 code: LDA #$55, STA $0300, RTS.
  const int code[] = {0xA9, 0x55, 0x8D, 0x00, 0x03, 0x60};
  for (int i = 0; i < 6; ++i) s.SetMemory(0x500 + i, code[i]);
  Exec6502Code(s, 0, 0, 0, 0x500, 0x80, 0x1FF, false);
  EXPECT_EQ(s.GetMemory(0x300) & 0xFF, 0xA9u);
}

TEST(Monitor, EachRequestTakesItsOwnAnswerPastFramesTheServerSendsUnasked) {
  // The real server may announce a new screen before it answers the
  // attach; taken as the answer, every later request would read the one
  // before's (a G would run before its continue is applied).
  FakeDebugServer server;
  server.PushBeforeEachAnswer("screen-update-response");
  testing::TestSlot s(0);
  TrashCPU(s);
  std::string out;
  Session(s, "300.301\r400I\rQ\r", server.Port(), out);
  const auto attached = out.find("Attached."), dump = out.find("0300- ");
  ASSERT_NE(attached, std::string::npos) << out;
  ASSERT_NE(dump, std::string::npos) << out;
  EXPECT_LT(attached, dump) << "the attach answered before the first command: " << out;
  EXPECT_EQ(out.find("Attached.", attached + 1), std::string::npos) << "no stale answer later: " << out;
  EXPECT_EQ(out.find(kNoDebugger), std::string::npos) << out;
}

// The server's breakpoint list is outside input: an address no int holds
// leaves its breakpoint out of the listing, the others keep their places.
TEST(Monitor, BreakpointsListedWithoutAddressesPastTheIntRange) {
  FakeDebugServer server;
  server.AnswerWith("listbp", nlohmann::json::parse(R"({"Breakpoints":[
      {"ValuePC":1e30}, {"ValuePC":768}, {"WriteAddress":-1e30}, {"ReadAddress":9223372036854775808},
      {"ReadAddress":2147483648}, {"WriteAddress":1.5e3}, "not a breakpoint", {"ReadAddress":1024}]})"));
  testing::TestSlot s(0);
  TrashCPU(s);
  std::string out;
  Session(s, "LISTBP\rQ\r", server.Port(), out);
  EXPECT_NE(out.find("Breakpoints updated.\r\n  1 PC=$0300\r\n  2 WA=$05dc\r\n  3 RA=$0400\r\n"), std::string::npos)
      << out;
}

TEST(Monitor, WorksOfflineAndKeepsRangesInsideTheAddressSpace) {
  // A port that nobody listens on (any more).
  int port = 0;
  {
    FakeDebugServer probe;
    port = probe.Port();
  }
  testing::TestSlot s(2);
  TrashCPU(s);
  std::string out;
  // $FFFE.$FFFFFFFF would otherwise walk into the soft registers; the
  // move's billions of entries are cut to the 16-bit space.
  Keys(s, "FFFE.FFFFFFFF\r0<0.FFFFFFFFM\r300:E8 60\r300G\r300I\r300T\rQ\r");
  Monitor m(s, Quick(&out, port));
  m.Manual("");
  EXPECT_FALSE(m.DebuggerConnected());
  EXPECT_NE(out.find(kNoDebugger), std::string::npos);
  EXPECT_NE(out.find("FFFE- "), std::string::npos);
  EXPECT_EQ(out.find("10000-"), std::string::npos);
  EXPECT_NE(out.find("Moved 65536 bytes from $0000 to $0000."), std::string::npos) << out;
  // Offline G runs the routine (INX, RTS) here.
  EXPECT_EQ(GetCPU(s)->X & 0xFF, 1);
  EXPECT_NE(out.find("Trace started to file trace_6502_1_"), std::string::npos);
}

TEST(Monitor, TraceOfALoopEnds) {
  testing::TestSlot s(2);
  TrashCPU(s);
  s.SetMemory(0x600, 0x4C);  // JMP $0600
  s.SetMemory(0x601, 0x00);
  s.SetMemory(0x602, 0x06);
  GetCPU(s)->PC = 0x600;
  std::string out;
  Session(s, "T\rQ\r", 1, out);
  EXPECT_NE(out.find("Trace stopped after 500 instructions."), std::string::npos) << out;
  std::filesystem::path f = std::filesystem::temp_directory_path() / "trace_6502_1_0600.txt";
  ASSERT_TRUE(std::filesystem::exists(f));
  EXPECT_LT(std::filesystem::file_size(f), 500u * 200u);
  std::filesystem::remove(f);
}

TEST(Monitor, NativeEntriesStayInTheMonitor) {
  testing::TestSlot s(2);
  TrashCPU(s);
  TEXT40(s);
  std::string out;
  Session(s, "FC58G\r300.301\r\x03", 1, out);  // Ctrl-C quits
  EXPECT_NE(out.find("0300- "), std::string::npos) << out;
}

TEST(Monitor, ListGoesOnWhereItEndedAndTheDOSEntryLeaves) {
  testing::TestSlot s(2);
  TrashCPU(s);
  TEXT40(s);
  for (int a = 0x300; a < 0x340; ++a) s.SetMemory(a, 0xEA);  // NOP
  std::string out;
  Session(s, "300L\rL\r3D0G\r", 1, out);
  // Twenty one-byte instructions each time, then $03D0 leaves as Q does.
  EXPECT_NE(out.find("0313- EA"), std::string::npos) << out;
  EXPECT_NE(out.find("0314- EA"), std::string::npos) << out;
  EXPECT_NE(out.find("0327- EA"), std::string::npos) << out;
  EXPECT_EQ(out.find("0328- "), std::string::npos) << out;
}

TEST(Monitor, BreakResponseAfterGoOpensTheMonitorAgain) {
  FakeDebugServer server("Breakpoint reached at $0301.");
  testing::TestSlot s(5);
  TrashCPU(s);
  std::string out;
  Keys(s, "300:EA EA\r300G\r");
  // Opened by a VM loop's stop: G hands the CPU to the debug server and the
  // monitor returns to that loop.
  Monitor(s, Quick(&out, server.Port())).Invoke(2);
  ASSERT_TRUE(HasFrame(server, "continue")) << out;
  EXPECT_FALSE(HasFrame(server, "detach"));

  Keys(s, "300.301\rQ\r");  // what the user types in the session the break opens
  server.OpenGate();
  ASSERT_TRUE(testsupport::Eventually([&] { return HasFrame(server, "detach"); }));
  StopBreakWatch(5);
  EXPECT_NE(out.find("Breakpoint reached at $0301."), std::string::npos) << out;
  EXPECT_NE(out.find("0300- EA EA"), std::string::npos) << out;
}

TEST(Monitor, ANewEntryEndsTheWaitingBreakWatch) {
  FakeDebugServer server;
  testing::TestSlot s(6);
  TrashCPU(s);
  std::string out;
  Keys(s, "G\r");
  Monitor(s, Quick(&out, server.Port())).Invoke(2);
  ASSERT_TRUE(HasFrame(server, "continue"));
  EXPECT_FALSE(server.Closed());  // the watch holds the connection
  // The next entry closes it before it connects on its own (here to a port
  // nobody serves, so it works offline).
  Session(s, "Q\r", 1, out);
  EXPECT_TRUE(testsupport::Eventually([&] { return server.Closed(); }));
  StopBreakWatch(6);
}

TEST(Monitor, GoRunsTheRoutineHereWhenNoLoopRunsTheCPU) {
  // An interpreter's slot has no VM loop running its CPU, so G runs the
  // routine itself even with a debugger attached, and the monitor stays.
  FakeDebugServer server;
  testing::TestSlot s(7);
  TrashCPU(s);
  std::string out;
  Session(s, "300:A9 07 8D 10 03 60\r300G\r310\rQ\r", server.Port(), out);
  EXPECT_TRUE(HasFrame(server, "continue")) << out;
  EXPECT_NE(out.find("0310- 07"), std::string::npos) << out;
}

TEST(Monitor, PasteKeysTypeTheClipboard) {
  auto clip = std::make_shared<host::FakeClipboard>("300:A9 07\r300.301\rQ\r");
  host::SetClipboard(clip);
  for (std::uint64_t key : {0xE00Au, 0xE086u}) {
    testing::TestSlot s(2);
    TrashCPU(s);
    std::string out;
    memory::InputView(*s.GetMemoryMap()).KeyBufferAdd(2, key);
    Session(s, "", 1, out);
    EXPECT_NE(out.find("0300- A9 07"), std::string::npos) << std::hex << key << out;
    EXPECT_EQ(s.GetMemory(0x301) & 0xFF, 0x07u);
  }
  host::SetClipboard(nullptr);
}

}  // namespace
}  // namespace ambrel::apple2helpers
