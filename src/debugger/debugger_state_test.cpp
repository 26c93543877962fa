// The debugger's state as a page sees it: settings, registers and history,
// the screen, soft switches, saved states, the heat map, resets and warp.
#include "debugger/debugger.h"

#include "debugger/commands.h"
#include "debugger/debugger_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace ambrel::debugger {
namespace {

TEST(Debugger, SettingsRegistersAndHistory) {
  const auto rigHeld = std::make_unique<Rig>(std::vector<std::uint8_t>({0xEA}));
  Rig& rig = *rigHeld;
  // No loop runs the core: its registers are set on the caller's task.
  rig.core->SetHalted(true);
  // The debugger keeps a reference to the rig as its Machines, so the rig is created first and
  // destroyed last.
  const auto dbgHeld = std::make_unique<Debugger>(rig);
  Debugger& dbg = *dbgHeld;
  (void)dbg.SetVal("cpu-record-timing", 0);
  // The zero was refused: the setting still has its default of 10.
  EXPECT_EQ(dbg.Config().CPURecordTiming, 10);
  // An Error tests true when it holds a failure, so EXPECT_FALSE here means the unknown name was
  // passed over without an error.
  EXPECT_FALSE(dbg.SetVal("6502.A", 1));  // names are exact: nothing happens
  EXPECT_EQ(dbg.SetVal("6502.pc", 0x12345).message(), "No CPU") << "detached: slot 0, which has none";
  ASSERT_FALSE(dbg.AttachSlot(Rig::kSlot));
  EXPECT_FALSE(dbg.SetVal("6502.a", 0x1FF));
  EXPECT_FALSE(dbg.SetVal("6502.pc", 0x12345));
  // A keeps the low 8 bits, so 0x1FF becomes 0xFF, and PC keeps the low 16, so 0x12345 becomes
  // 0x2345.
  EXPECT_EQ(rig.core->A, 0xFF) << "registers are masked";
  EXPECT_EQ(rig.core->PC, 0x2345);
  dbg.SetVal("cpu-backlog-lines", 5);
  // The backlog setting resizes the history ring at once: it has 5 entries although no instruction
  // has run.
  EXPECT_EQ(dbg.History().size(), 5u);
  // 5 history lines, the instruction at PC and 10 lookahead lines make 16.
  EXPECT_EQ(dbg.GetInstructionTrace(5, 10)->size(), 16u);
  dbg.Detach();
}

TEST(Debugger, TheScreenIsTakenAtAttachThenPerRefreshWhileRunningOnly) {
  // $0300 JMP $0300.
  Attached a({0x4C, 0x00, 0x03});
  ASSERT_TRUE(a.page->WaitFor("screen-update-response"));
  EXPECT_EQ(a.page->Of("screen-update-response")[0]["Payload"], "/api/debug/screen/");
  ASSERT_NE(a.dbg.LastScreen(), nullptr);
  EXPECT_EQ(*a.dbg.LastScreen(), "shot 1");
  // Paused: nothing more.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(a.rig.screenshots.load(), 1);
  // Config() returns a copy, so the change counts only once SetConfig puts it back. At the default
  // refresh of 1000 ms the wait for further screenshots would take seconds; 20 ms keeps it short.
  auto c = a.dbg.Config();
  c.ScreenRefreshMS = 20;
  a.dbg.SetConfig(c);
  a.dbg.ContinueCPU();
  ASSERT_TRUE(a.page->WaitFor("screen-update-response", 3));
  ASSERT_TRUE(a.dbg.Pause().ok());
  // Detached, the task has ended: no screenshot follows.
  a.dbg.Detach();
  // The count is read after Detach, since the task may still take a screenshot up to that point.
  // The 60 ms that follow span three refresh periods, enough for a surviving task to show itself.
  const int taken = a.rig.screenshots.load();
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(a.rig.screenshots.load(), taken);
  EXPECT_EQ(*a.dbg.LastScreen(), "shot " + std::to_string(taken)) << "the last screenshot stays served";
}

TEST(Debugger, SoftSwitchListsArePushedAtAttachAndWhenTheChipReportsThem) {
  Attached a({0xEA});
  // There is no wait here: the list has to be on the page by the time the attached fixture is
  // built.
  auto pushed = a.page->Of("switch-video-response");
  ASSERT_EQ(pushed.size(), 1u);
  const auto& list = pushed[0]["Payload"]["Switches"];
  ASSERT_EQ(list.size(), 2u) << "memory switches, then video switches";
  EXPECT_EQ(list[0]["Name"], "80STORE");
  EXPECT_EQ(list[0]["StatusAddress"], 0xC018);
  EXPECT_EQ(list[1]["Name"], "TEXT");
  EXPECT_EQ(list[1]["Enabled"], true);
  // The chip reports a new memory list: it replaces the old one only.
  servicebus::SendServiceBusMessage(Rig::kSlot, servicebus::MemorySwitchesEvent,
                                    std::vector<debugtypes::SoftSwitchInfo>{{"ALTZP", true, "", "", -1, -1, -1}, {"PAGE2", false, "", "", -1, -1, -1}});
  pushed = a.page->Of("switch-video-response");
  ASSERT_EQ(pushed.size(), 2u);
  const auto& after = pushed[1]["Payload"]["Switches"];
  // Two memory switches from the report plus the one video switch kept from the attach make 3,
  // which moves TEXT to index 2.
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0]["Name"], "ALTZP");
  EXPECT_EQ(after[2]["Name"], "TEXT");
  a.dbg.ToggleSoftSwitch("PAGE2");
  // The rig's list of toggled names has its own lock, which is held while the list is compared.
  std::lock_guard<std::mutex> l(a.rig.toggledMu);
  EXPECT_EQ(a.rig.toggled, std::vector<std::string>{"PAGE2"});
}

TEST(Debugger, ASavedStateComesBackWholeAndABadOneChangesNothing) {
  const auto rigHeld = std::make_unique<Rig>(std::vector<std::uint8_t>({0xEA}));
  Rig& rig = *rigHeld;
  const auto dbgHeld = std::make_unique<Debugger>(rig);
  Debugger& dbg = *dbgHeld;
  EXPECT_EQ(json::parse(dbg.EncodeState())["CPU"], nullptr) << "no state before the first report";
  dbg.UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    // The three actions cover the three types Arg0 can hold: a whole number (the call's address),
    // a real number (the speed) and a string (the message). Each has to survive the trip through
    // JSON.
    CPUBreakpoint call, speed, message;
    ASSERT_TRUE(call.ParseArg("PC=$300"));
    ASSERT_TRUE(call.ParseArg("ACTID=5"));
    ASSERT_TRUE(call.ParseArg("ACTJMP=$1000"));
    ASSERT_TRUE(speed.ParseArg("PC=$310"));
    ASSERT_TRUE(speed.ParseArg("ACTID=7"));
    ASSERT_TRUE(speed.ParseArg("ACTSPD=2.5"));
    ASSERT_TRUE(message.ParseArg("A=7"));
    ASSERT_TRUE(message.ParseArg("ACTID=1"));
    ASSERT_TRUE(message.ParseArg("ACTTXT=HELLO"));
    // A nonzero counter shows that hit counts are saved along with the conditions.
    message.Counter = 2;
    list = {call, speed, message};
  });
  auto c = dbg.Config();
  c.BreakOnBRK = true;
  c.CPUInstructionBacklog = 4;
  dbg.SetConfig(c);
  const std::string saved = dbg.EncodeState();
  // ordered_json keeps the keys as they were written; plain json would sort them and the order
  // check below would fail.
  const auto j = nlohmann::ordered_json::parse(saved);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Config", "CPU", "SWMEM", "SWVID", "Breakpoints", "LastPC", "LastBPMessage"}));
  // One entry for each field of DebuggerConfig, so a new setting that is saved has to raise this
  // number.
  EXPECT_EQ(j["Config"].size(), 9u);
  EXPECT_EQ(j["Breakpoints"][0]["Action"]["Arg0"], 0x1000);

  Debugger other(rig);
  const std::string deep = R"({"Config":{},"CPU":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  // The message is checked as well as the failure, because this text could also be refused for
  // holding an array where the CPU's record belongs.
  EXPECT_NE(other.DecodeState(deep).message().find("nested deeper than 256"), std::string::npos);
  // Numbers their fields cannot hold refuse the state (a huge float was
  // cast past the field's range before).
  for (const char* bad : {"not json", "[]", R"({"CPU":null})",
                          R"({"Config":{"CPUStateInterval":22222222222222222248}})",
                          R"({"Config":{"ScreenRefreshMS":-1e300}})",
                          R"({"Config":{},"CPU":{"PC":1e30}})",
                          R"({"Config":{},"CPU":{"CC":18446744073709551615}})",
                          R"({"Config":{},"LastPC":[1,2,3e40]})",
                          R"({"Config":{},"SWMEM":[{"EnableAddress":1e20}]})",
                          R"({"Config":{},"Breakpoints":[{"ValuePC":1e19}]})",
                          R"({"Config":{},"Breakpoints":[{"Action":{"Type":1e12}}]})"}) {
    // One debugger takes all the bad states in turn, so whatever a refused one left behind would
    // show in the checks below. The third is refused for its missing Config, not for its null CPU,
    // which the good state has too.
    EXPECT_TRUE(other.DecodeState(bad)) << bad;
    EXPECT_TRUE(other.Breakpoints().empty()) << bad;
    EXPECT_FALSE(other.Config().BreakOnBRK) << bad;
  }
  ASSERT_FALSE(other.DecodeState(saved));
  EXPECT_TRUE(other.Config().BreakOnBRK);
  // The ring takes its size from the loaded backlog of 4, not from the default of 10.
  EXPECT_EQ(other.History().size(), 4u);
  const auto list = other.Breakpoints();
  ASSERT_EQ(list.size(), 3u);
  // std::get throws when the variant holds another type, so these two lines check the type chosen
  // on decoding as well as the value.
  EXPECT_EQ(std::get<std::int64_t>(list[0].Action->Arg0), 0x1000) << "the call's address is a whole number again";
  EXPECT_EQ(std::get<double>(list[1].Action->Arg0), 2.5) << "the speed is a real number again";
  // A saved speed past the range an action sets is held at its edge, as
  // the breakpoint's text form holds it.
  for (const auto& [arg, want] : std::vector<std::pair<const char*, double>>{
           {"1e300", 4}, {"-1e300", 0.25}, {"9223372036854775808", 4}, {"-0.0", 0.25}}) {
    // A new debugger for each value, so no result can come from the round before. The breakpoint
    // is the speed one from above: 784 is $310 and type 7 is ACTID=7.
    Debugger held(rig);
    const std::string state = std::string(R"({"Config":{},"Breakpoints":[{"ValuePC":784,"Action":{"Type":7,"Arg0":)") +
                              arg + "}}]}";
    ASSERT_FALSE(held.DecodeState(state)) << arg;
    ASSERT_EQ(held.Breakpoints().size(), 1u) << arg;
    EXPECT_EQ(std::get<double>(held.Breakpoints()[0].Action->Arg0), want) << arg;
  }
  EXPECT_EQ(std::get<std::string>(list[2].Action->Arg0), "HELLO");
  EXPECT_EQ(list[2].Counter, 2);
  // Encoding again and comparing the whole text also covers the fields not checked one by one.
  EXPECT_EQ(other.EncodeState(), saved);
}

// A page's command nested past the bound is refused before it is walked.
TEST(Debugger, DeeplyNestedCommandsAreRefused) {
  std::string type;
  std::vector<std::string> args;
  EXPECT_TRUE(DecodeCommand(R"({"Type":"listbp","Args":["1"]})", type, args));
  EXPECT_EQ(type, "listbp");
  const std::string deep = R"({"Type":"listbp","Extra":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  // The nesting sits under a key the command does not need, and still the whole command is
  // refused.
  EXPECT_FALSE(DecodeCommand(deep, type, args));
}

TEST(Debugger, TheHeatMapCountsFromSetAndCoolsAsItIsTaken) {
  // $0300 LDA $2000; JMP $0300.
  Attached a({0xAD, 0x00, 0x20, 0x4C, 0x00, 0x03});
  // Modes run from 0 to 5, so 6 is the first one past the range.
  Reply r = HandleCommand(a.dbg, "set-heatmap", {"6"});
  EXPECT_EQ(r.payloadJSON, "\"Mode invalid\"");
  r = HandleCommand(a.dbg, "set-heatmap", {"1"});
  ASSERT_TRUE(r.ok) << r.payloadJSON;
  EXPECT_EQ(r.type, "heatmap-response");
  EXPECT_EQ(json::parse(r.payloadJSON), json(std::vector<int>(256, 0)));
  // Six steps are three rounds of LDA and JMP, so $2000 is read three times.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(a.dbg.Step().ok());
  const auto hot = json::parse(HandleCommand(a.dbg, "get-heatmap", {}).payloadJSON).get<std::vector<int>>();
  ASSERT_EQ(hot.size(), 256u);
  // Counters are indexed by the address's high byte, so $2000 falls in entry 0x20, and the count
  // is in the low four bits. More than 1 leaves something to see after the cooling below.
  EXPECT_GT(hot[0x20] & 0xF, 1) << "the reads of $2000 counted";
  const auto cooled = json::parse(HandleCommand(a.dbg, "get-heatmap", {}).payloadJSON).get<std::vector<int>>();
  EXPECT_EQ(cooled[0x20] & 0xF, (hot[0x20] & 0xF) - 1) << "taking it cools it";
  EXPECT_EQ(cooled[0x40], 0) << "an untouched page stays 0";
  HandleCommand(a.dbg, "set-heatmap", {"0"});
}

TEST(Debugger, ResetsAndWarpReachTheCoreOnItsOwnTask) {
  // $0300 INX; JMP $0300, and a NOP where the machine's reset vector leads.
  Attached a({0xE8, 0x4C, 0x00, 0x03});
  a.rig.machine.Load(0xFAA6, {0xEA});
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(a.dbg.Step().ok());
  // Two rounds of INX (2 cycles) and JMP (3 cycles) come to 10. The count must be well above 3
  // here, or the check after the reset would prove nothing.
  ASSERT_GT(a.dbg.CPUStateNow()->CC, 6);

  // The processor's reset keeps PC and starts the cycle count again; the
  // reply is the state from before it.
  const std::int64_t pc = a.dbg.CPUStateNow()->PC;
  Reply r = HandleCommand(a.dbg, "reset-6502", {});
  ASSERT_TRUE(r.ok) << r.payloadJSON;
  EXPECT_EQ(r.type, "state-response");
  EXPECT_EQ(json::parse(r.payloadJSON)["PC"], pc);
  auto s = a.dbg.Step();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_LE(s->CC, 3) << "counted from the reset: one instruction's cycles";

  // The machine's reset runs from its entry and starts every breakpoint's
  // count again.
  a.dbg.UpdateBreakpoints([](std::vector<CPUBreakpoint>& list) {
    CPUBreakpoint b;
    EXPECT_TRUE(b.ParseArg("PC=$1234"));
    b.Counter = 7;
    list.push_back(b);
  });
  r = HandleCommand(a.dbg, "apple-reset-6502", {});
  ASSERT_TRUE(r.ok) << r.payloadJSON;
  s = a.dbg.Step();
  ASSERT_TRUE(s.ok()) << s.error().message();
  // A NOP is one byte long, so stepping it from $FAA6 leaves PC at $FAA7.
  EXPECT_EQ(s->PC, 0xFAA7) << "the NOP at the reset entry ran";
  EXPECT_EQ(a.dbg.Breakpoints().at(0).Counter, 0);

  // A speed is a positive finite number, written whole.
  for (std::vector<std::string> bad : {std::vector<std::string>{}, {"0"}, {"-1"}, {"inf"}, {"nan"}, {"2x"}, {"fast"},
                                       {"1e30"}, {"-1e30"}, {"9223372036854775808"}, {"1001"}, {"-inf"}}) {
    // The whole text must be a number, so 2x fails despite its leading 2, and 1001 shows that a
    // finite positive speed can still be too large.
    r = HandleCommand(a.dbg, "setwarp", bad);
    EXPECT_FALSE(r.ok) << (bad.empty() ? "(none)" : bad[0]);
    EXPECT_EQ(r.payloadJSON, "\"Warp param invalid\"");
  }
  EXPECT_EQ(a.rig.core->GetWarp(), 1.0) << "a refused speed changes nothing";
  r = HandleCommand(a.dbg, "setwarp", {"2.5"});
  ASSERT_TRUE(r.ok) << r.payloadJSON;
  EXPECT_EQ(r.type, "set-warp-response");
  EXPECT_EQ(a.rig.core->GetWarp(), 2.5);
  HandleCommand(a.dbg, "setwarp", {"1"});
}

TEST(Debugger, NothingIsPushedWhileDetached) {
  const auto rigHeld = std::make_unique<Rig>(std::vector<std::uint8_t>({0xEA, 0xEA}));
  Rig& rig = *rigHeld;
  const auto dbgHeld = std::make_unique<Debugger>(rig);
  Debugger& dbg = *dbgHeld;
  auto page = std::make_shared<Page>();
  // With a page connected, being detached is the only reason left for nothing to arrive.
  dbg.SetSocket(page);
  dbg.SendMessage("state-response", "{}", true);
  dbg.ToggleCPUFlag("C");
  EXPECT_TRUE(page->frames.empty());
}

}  // namespace
}  // namespace ambrel::debugger
