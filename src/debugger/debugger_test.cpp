// The debugger's syntax (numbers, breakpoints) and its control of a running
// processor: attach, steps, waits, breakpoints and what a run pushes.
#include "debugger/debugger.h"

#include "debugger/debugger_test.h"

#include <gtest/gtest.h>

namespace ambrel::debugger {
namespace {

TEST(Numbers, TheDebuggersSyntax) {
  const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
      {"$C000", 0xC000}, {"0xc000", 0xC000}, {"49152", 49152}, {"%101", 5},   {"0b101", 5},
      {"0300", 192},     {"0o17", 15},       {"-$10", std::nullopt}, {"-16", -16}, {"1_000", 1000},
      {"$1$2", std::nullopt}, {"", std::nullopt}, {"12x", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"0", 0},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseNumber(text), want) << text;
}

TEST(Breakpoints, ArgumentsAndTheirText) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string text;
  } cases[] = {
      {{"pc=$300"}, true, "PC=$0300"},
      {{"A=010"}, true, "A=$08"},
      {{"PC=$0300", "EPH=1"}, true, "EPH=1 PC=$0300"},
      {{"WA=$400", "MAIN=1", "MAXCNT=3"}, true, "WA=$0400 MAIN=1 MAXCNT=3"},
      {{"ACTJMP=$1000"}, false, ""},
      {{"PC="}, false, ""},
      {{"PC=xyz"}, false, ""},
      {{"FOO=1"}, false, ""},
  };
  for (const auto& c : cases) {
    CPUBreakpoint b;
    bool ok = true;
    for (const auto& a : c.args) ok = b.ParseArg(a) && ok;
    EXPECT_EQ(ok, c.ok) << c.args[0];
    if (c.ok) {
      EXPECT_EQ(b.String(), c.text) << c.args[0];
    }
  }
  CPUBreakpoint msg;
  ASSERT_TRUE(msg.ParseArg("ACTID=1"));
  ASSERT_TRUE(msg.ParseArg("ACTTXT=hello_world"));
  EXPECT_EQ(std::get<std::string>(msg.Action->Arg0), "HELLO WORLD");
  for (const auto& [speed, want] : std::vector<std::pair<std::string, double>>{{"10", 4}, {"0.1", 0.25}, {"fast", 0.25}, {"2", 2},
                                  {"nan", 0.25}, {"inf", 4}, {"-inf", 0.25}, {"1e30", 4}, {"-1e30", 0.25}}) {
    CPUBreakpoint b;
    ASSERT_TRUE(b.ParseArg("ACTID=7"));
    ASSERT_TRUE(b.ParseArg("ACTSPD=" + speed));
    EXPECT_EQ(std::get<double>(b.Action->Arg0), want) << speed;
  }
}

TEST(Breakpoints, ConditionsCountsAndMasks) {
  const auto hits = [](CPUBreakpoint& b, std::int64_t pc, std::int64_t p = 0) {
    return b.ShouldBreak(pc, 0, 0, 0, 0x1FF, p, -1, -1, -1, -1, -1, -1);
  };
  CPUBreakpoint only;
  ASSERT_TRUE(only.ParseArg("MAXCNT=3"));
  EXPECT_FALSE(hits(only, 0x300)) << "no condition never hits";

  CPUBreakpoint third;
  ASSERT_TRUE(third.ParseArg("PC=$0300"));
  ASSERT_TRUE(third.ParseArg("MAXCNT=3"));
  std::vector<bool> got;
  for (int i = 0; i < 5; ++i) got.push_back(hits(third, 0x300));
  EXPECT_EQ(got, (std::vector<bool>{false, false, true, false, false}));

  CPUBreakpoint n;
  ASSERT_TRUE(n.ParseArg("P=$80"));
  EXPECT_TRUE(hits(n, 0, 0xB1));
  EXPECT_FALSE(hits(n, 0, 0x7F));

  CPUBreakpoint write;
  ASSERT_TRUE(write.ParseArg("WA=$0400"));
  EXPECT_FALSE(hits(write, 0x400)) << "no access after an instruction";
  EXPECT_TRUE(write.ShouldBreak(0, 0, 0, 0, 0, 0, 0x400, 1, -1, -1, 1, 0));
}


TEST(Debugger, AttachRefusesASlotWithoutA6502) {
  Held h({0xEA});
  Debugger& dbg = *h.dbg;
  EXPECT_EQ(dbg.AttachSlot(5).message(), "Failed to attach: no 6502 in slot 6");
  EXPECT_FALSE(dbg.IsAttached());
}

TEST(Debugger, StepsStepOverAndStepOutAnswerOncePaused) {
  // $0300 LDA #$01; JSR $0310; NOP … with $0310 INX; INX; RTS.
  Attached a({0xA9, 0x01, 0x20, 0x10, 0x03, 0xEA, 0xEA});
  a.rig.machine.Load(0x310, {0xE8, 0xE8, 0x60});
  // Attaching tells the page where the CPU paused, with its decode list.
  ASSERT_TRUE(a.page->WaitFor("pause-response")) << "attaching pushes the paused CPU";
  EXPECT_EQ(a.page->Of("pause-response")[0]["Payload"]["PC"], 0x300);
  ASSERT_TRUE(a.page->WaitFor("decode-response"));
  auto s = a.dbg.Step();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PC, 0x302) << "moved by the instruction's length";
  s = a.dbg.StepOver();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PC, 0x305) << "the whole subroutine ran";
  EXPECT_EQ(s->X, 2);
  // Into the subroutine, then out of it.
  ASSERT_FALSE(a.dbg.SetVal("6502.pc", 0x302));
  s = a.dbg.Step();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PC, 0x310);
  s = a.dbg.StepOut();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PC, 0x305);
  // Each paused step was pushed with its decode list, current line at 10.
  const auto decodes = a.page->Of("decode-response");
  ASSERT_FALSE(decodes.empty());
  const auto& list = decodes.back()["Payload"]["Instructions"];
  ASSERT_EQ(list.size(), 21u);
  EXPECT_EQ(list[10]["Historic"], false);
  EXPECT_EQ(list[9]["Historic"], true);
}

TEST(Debugger, ASlotRebuiltUnderTheDebuggerKeepsItsCPUHeldAndControlled) {
  // $0300 LDA #$01; JMP $0300, and at $0400 (the new core's entry) JMP $0400.
  Attached a({0xA9, 0x01, 0x4C, 0x00, 0x03});
  a.rig.machine.Load(0x400, {0x4C, 0x00, 0x04});
  ASSERT_TRUE(a.dbg.Pause().ok());
  const std::size_t pauses = a.page->Of("pause-response").size();
  a.rig.Rebuild(0x400);
  // The new core is held at once: the page sees it paused at its entry.
  ASSERT_TRUE(a.page->WaitFor("pause-response", pauses + 1));
  EXPECT_EQ(a.page->Of("pause-response").back()["Payload"]["PC"], 0x400);
  // Step and continue reach the new core; a PC set now is kept.
  auto s = a.dbg.Step();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PC, 0x400);
  ASSERT_FALSE(a.dbg.SetVal("6502.pc", 0x300));
  a.dbg.UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    CPUBreakpoint b;
    EXPECT_TRUE(b.ParseArg("PC=$0302"));
    list.push_back(b);
  });
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("break-response"));
  EXPECT_EQ(a.page->Of("break-response")[0]["Payload"], "CPU Paused by breakpoint at $0302 (PC=$0302)");
}

// A slot rebuilt just after the debugger looked its core up drops that core
// (as the slot's registry does): the debugger's use of it, on whichever of
// its threads, must find it whole, and it must let it go once it follows
// the new core.
TEST(Debugger, ACoreARebuildDropsStaysWholeWhileTheDebuggerUsesIt) {
  // $0300 LDA #$01; JMP $0300, and at $0400 (the new core's entry) JMP $0400.
  Attached a({0xA9, 0x01, 0x4C, 0x00, 0x03});
  a.rig.machine.Load(0x400, {0x4C, 0x00, 0x04});
  ASSERT_TRUE(a.dbg.Pause().ok());
  std::weak_ptr<Core6502> first = a.rig.core;
  a.rig.rebuildEntry = 0x400;
  a.rig.rebuildAfterLookup = true;
  // Every command looks the core up; the screen task does so all along.
  for (int i = 0; i < 20000 && a.rig.rebuildAfterLookup.load(); ++i) {
    a.dbg.SetWarp(1.0);
    (void)a.dbg.ReadBlob(0x300, 5);
    (void)a.dbg.DecodeFrom(0x300, 3, true);
    (void)a.dbg.CPUStateNow();
  }
  ASSERT_FALSE(a.rig.rebuildAfterLookup.load()) << "the slot was rebuilt";
  auto s = a.dbg.Step();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->PC, 0x400) << "the debugger follows the new core";
  // A look-up in flight on the screen task may hold it a moment longer.
  for (int i = 0; i < 5000 && !first.expired(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(first.expired()) << "and holds no core the slot dropped";
}

// Registers are read and written while the machine's task runs the loop:
// a PC set makes the loop jump there, a register set is not undone by the
// instruction under way, and every state read is one instruction's whole.
TEST(Debugger, RegistersOfARunningCPUAreSetAndReadBetweenInstructions) {
  // $0300 INX; JMP $0300, and at $0400 INY; JMP $0400.
  Attached a({0xE8, 0x4C, 0x00, 0x03});
  a.rig.machine.Load(0x400, {0xC8, 0x4C, 0x00, 0x04});
  a.dbg.ContinueCPU();
  for (int i = 0; i < 200; ++i) {
    const auto s = a.dbg.CPUStateNow();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->PC == 0x300 || s->PC == 0x301) << "between the loop's instructions: " << s->PC;
  }
  ASSERT_FALSE(a.dbg.SetVal("6502.y", 0x80));
  ASSERT_FALSE(a.dbg.SetVal("6502.pc", 0x400));
  // The new loop counts Y up from $80.
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::optional<debugtypes::CPUState> s;
  do {
    s = a.dbg.CPUStateNow();
    ASSERT_TRUE(s);
  } while (s->Y == 0x80 && std::chrono::steady_clock::now() < until);
  EXPECT_TRUE(s->PC == 0x400 || s->PC == 0x401) << s->PC;
  EXPECT_NE(s->Y, 0) << "the running loop kept the Y that was set";
  const auto paused = a.dbg.Pause();
  ASSERT_TRUE(paused.ok()) << paused.error().message();
  EXPECT_TRUE(paused->PC == 0x400 || paused->PC == 0x401) << paused->PC;
  // Paused, a flag flips and the page hears of it.
  const int p = paused->P;
  a.dbg.ToggleCPUFlag("C");
  EXPECT_EQ(a.dbg.CPUStateNow()->P, p ^ 0x01);
  ASSERT_TRUE(a.page->WaitFor("cpu-flag-response"));
  EXPECT_EQ(a.page->Of("cpu-flag-response").back()["Payload"]["P"], p ^ 0x01);
}

TEST(Debugger, WaitsGiveUpAfterTwoSeconds) {
  Held h({0xEA});
  Debugger& dbg = *h.dbg;
  ASSERT_FALSE(dbg.AttachSlot(Rig::kSlot));
  // The machine's task does not run: the step never happens.
  const auto start = std::chrono::steady_clock::now();
  const auto s = dbg.Step();
  EXPECT_FALSE(s.ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
  dbg.Detach();
  EXPECT_FALSE(dbg.Step().ok()) << "detached: nothing to wait for";
}

TEST(Debugger, BreakpointsPauseRunActionsAndCallSubroutines) {
  // $0300 JMP $0303 (three bytes) … $0303 JMP $0300 loops; $1000 INY; RTS.
  Attached a({0x4C, 0x03, 0x03, 0x4C, 0x00, 0x03});
  a.rig.machine.Load(0x1000, {0xC8, 0x60});
  a.dbg.UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    CPUBreakpoint b;
    EXPECT_TRUE(b.ParseArg("PC=$0300"));
    EXPECT_TRUE(b.ParseArg("EPH=1"));
    list.push_back(b);
  });
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("break-response"));
  EXPECT_EQ(a.page->Of("break-response")[0]["Payload"], "CPU Paused by breakpoint at $0300 (OFF=1 PC=$0300)");
  EXPECT_EQ(a.dbg.Breakpoints()[0].String(), "OFF=1 PC=$0300") << "an ephemeral breakpoint acts once";

  // Call subroutine: at $0300 the routine at $1000 runs and returns to $0303.
  a.dbg.UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    CPUBreakpoint b;
    for (const char* arg : {"PC=$0300", "ACTID=5", "ACTJMP=$1000", "MAXCNT=1"}) EXPECT_TRUE(b.ParseArg(arg));
    CPUBreakpoint stop;
    EXPECT_TRUE(stop.ParseArg("PC=$0303"));
    list = {b, stop};
  });
  ASSERT_FALSE(a.dbg.SetVal("6502.pc", 0x303));
  ASSERT_FALSE(a.dbg.SetVal("6502.y", 0));
  const std::size_t before = a.page->Of("break-response").size();
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("break-response", before + 1));
  const auto now = a.dbg.CPUStateNow();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Y, 1) << "the subroutine ran";
  EXPECT_EQ(now->PC, 0x303);

  // A message breakpoint leaves its text for the page.
  a.dbg.UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    CPUBreakpoint b;
    for (const char* arg : {"PC=$0303", "ACTID=1", "ACTTXT=hello_world", "EPH=1"}) EXPECT_TRUE(b.ParseArg(arg));
    list = {b};
  });
  ASSERT_FALSE(a.dbg.SetVal("6502.pc", 0x300));
  a.dbg.ContinueCPU();
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::string message;
  while (message.empty() && std::chrono::steady_clock::now() < until) {
    message = a.dbg.TakeLastBPMessage();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(message, "HELLO WORLD");
  EXPECT_EQ(a.dbg.TakeLastBPMessage(), "") << "taken once";
}

TEST(Debugger, MemoryAndRegisterBreakpointsHitARunningCPU) {
  // $0300 LDA $2000; STA $2100; INX; JMP $0300, with $42 at $2000.
  const std::vector<std::uint8_t> loop = {0xAD, 0x00, 0x20, 0x8D, 0x00, 0x21, 0xE8, 0x4C, 0x00, 0x03};
  struct Case {
    const char* arg;
    const char* text;
  };
  for (const Case c : {Case{"WA=$2100", "Stopped at $"}, Case{"RA=$2000", "Stopped at $"},
                       Case{"WV=$42", "Stopped at $"}, Case{"X=$05", "CPU Paused by breakpoint at $0307"}}) {
    Attached a(loop);
    a.rig.machine.SetByte(0x2000, 0x42);
    a.dbg.UpdateBreakpoints([&](std::vector<CPUBreakpoint>& list) {
      CPUBreakpoint b;
      EXPECT_TRUE(b.ParseArg(c.arg));
      list = {b};
    });
    a.dbg.ContinueCPU();
    ASSERT_TRUE(a.page->WaitFor("break-response")) << c.arg;
    const std::string text = a.page->Of("break-response")[0]["Payload"];
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.arg << ": " << text;
    EXPECT_NE(text.find(a.dbg.Breakpoints()[0].String()), std::string::npos) << text;
    ASSERT_TRUE(a.dbg.Pause().ok());
  }
}

TEST(Debugger, ARunningCPUIsPushedPerIntervalAndItsHistoryFollowsIt) {
  // $0300 INX; JMP $0300.
  Attached a({0xE8, 0x4C, 0x00, 0x03});
  a.dbg.SetVal("cpu-update-ms", 20);
  a.dbg.SetVal("cpu-backlog-lines", 4);
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("state-response", 3));
  // A starved machine thread may have run only a few instructions so far.
  for (int i = 0; i < 20000 && a.rig.core->HistoryCount() < 100; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(a.dbg.Pause().ok());
  // Some million instructions ran: one push per interval, not per instruction.
  EXPECT_LT(a.page->Of("state-response").size(), 200u);
  const auto decodes = a.page->Of("decode-response");
  ASSERT_FALSE(decodes.empty()) << "each state push comes with its decode list";
  const std::vector<int> history = a.dbg.History();
  ASSERT_EQ(history.size(), 4u);
  for (const int pc : history) EXPECT_TRUE(pc == 0x300 || pc == 0x301) << pc;
  EXPECT_NE(history[2], history[3]) << "the loop's two instructions, in turn";
}

TEST(Debugger, BreaksOnBRKWhenAskedAndNeverTouchesTheMachineToLook) {
  Attached a({0xEA, 0x00, 0xEA});
  a.dbg.SetVal("cpu-break-brk", 1);
  const std::int64_t cycles = a.dbg.CPUStateNow()->CC;
  const auto s = a.dbg.Step();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->CC, cycles + 2) << "one NOP's cycles, none for looking at the next opcode";
  ASSERT_TRUE(a.page->WaitFor("break-response"));
  EXPECT_EQ(a.page->Of("break-response")[0]["Payload"], "CPU Paused at $0301 (Settings/Break on BRK)");
}

TEST(Debugger, ARunningCPUStopsBeforeBRKAndRunsItWhenContinued) {
  // $0300 NOP; NOP; BRK, and the BRK's vector leads to $0000, another BRK.
  Attached a({0xEA, 0xEA, 0x00});
  ASSERT_FALSE(a.dbg.SetVal("cpu-break-brk", 1));
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("break-response"));
  EXPECT_EQ(a.page->Of("break-response")[0]["Payload"], "CPU Paused at $0302 (Settings/Break on BRK)");
  EXPECT_EQ(a.dbg.CPUStateNow()->PC, 0x302) << "stopped before the BRK ran";
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("break-response", 2));
  EXPECT_EQ(a.page->Of("break-response")[1]["Payload"], "CPU Paused at $0000 (Settings/Break on BRK)")
      << "the BRK it stopped at runs once continued";
}

}  // namespace
}  // namespace ambrel::debugger
