// A stop from another thread while a line input below the interpreter waits
// on the slot's task for a key: the task parks, the input stays still while
// stopped, and takes the keys after the resume.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/hardware/apple2helpers/monitor.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interpreter/tool_on_task_test.h"
#include "core/memory/softregisters.h"

namespace ambrel::interpreter {
namespace {

using testing::ToolOnTask;

TEST(StopDuringAKeyWait, TheLineInputsParkAndGoOnAfterTheResume) {
  struct Case {
    const char* name;
    // Runs the input on the slot's task; its line goes to `line`, what it
    // printed so far to `shown`.
    std::function<void(const interfaces::SlotRoles&, std::string& line, std::string& shown)> input;
    // What the input shows, read from the test's thread while it is parked.
    std::function<std::string(ToolOnTask&, const std::string& shown)> view;
    std::string want;  // the line "AB" gives
  } cases[] = {
      {"the monitor's command line",
       [](const interfaces::SlotRoles& on, std::string& line, std::string& shown) {
         apple2helpers::MonitorOptions o;
         o.StartPause = std::chrono::milliseconds(0);
         o.Transcript = &shown;
         line = apple2helpers::Monitor(on, o).GetCRTLine("*");
       },
       [](ToolOnTask&, const std::string& shown) { return shown; }, "AB"},
      {"the text screen's line input",
       [](const interfaces::SlotRoles& on, std::string& line, std::string&) {
         line = apple2helpers::GetCRTLine(on).String();
       },
       [](ToolOnTask& s, const std::string&) { return s.Screen("TEXT"); },
       "\u00E1\u00E2"},  // the case swapped and bit 7 set, as this input keeps its runes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line, shown;  // outlive the tool, which the slot's end waits for
    ToolOnTask s;
    ASSERT_TRUE(s.Open([&](const interfaces::SlotRoles& on) { c.input(on, line, shown); }));
    s.StopTypeAndResume("AB\r", [&] { return c.view(s, shown); });
    EXPECT_EQ(line, c.want);
  }
}

// Parked for a stop, a key wait still leaves on the machine's teardown and
// on a restart request, each of which it checks itself, with the world
// still stopped.
TEST(StopDuringAKeyWait, TheParkLeavesOnTeardownAndRestart) {
  struct Case {
    const char* name;
    std::function<void(ToolOnTask&)> end;
  } cases[] = {
      {"teardown", [](ToolOnTask& s) { s.vm->Kill(); }},
      {"restart", [](ToolOnTask& s) { s.mm.WriteGlobal(s.vm->Index(), memory::OSlotRestart, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = "not read";  // outlives the tool, which the slot's end waits for
    ToolOnTask s;
    ASSERT_TRUE(s.Open([&](const interfaces::SlotRoles& on) {
      apple2helpers::MonitorOptions o;
      o.StartPause = std::chrono::milliseconds(0);
      line = apple2helpers::Monitor(on, o).GetCRTLine("*");
    }));
    ASSERT_TRUE(s.StopFromAnotherThread());
    c.end(s);
    EXPECT_TRUE(s.Closed()) << "the key wait stayed parked";
    EXPECT_EQ(line, "");
    EXPECT_TRUE(s.E().IsWaitingForWorld()) << "the world was let go";
  }
}

// The text screen's line input (the ROM's line input, under INPUT) ends on
// the machine's teardown, waiting or parked for a stop, with the line as
// typed so far: closing the window need not leave the task behind.
TEST(StopDuringAKeyWait, TheTextScreensLineInputLeavesOnTeardown) {
  for (const bool parked : {false, true}) {
    SCOPED_TRACE(parked ? "parked" : "waiting");
    std::string line = "not read";  // outlives the tool, which the slot's end waits for
    ToolOnTask s;
    ASSERT_TRUE(s.Open([&](const interfaces::SlotRoles& on) { line = apple2helpers::GetCRTLine(on).String(); }));
    if (parked) {
      ASSERT_TRUE(s.StopFromAnotherThread());
    }
    s.vm->Kill();
    EXPECT_TRUE(s.Closed()) << "the line input went on waiting";
    EXPECT_EQ(line, "");
  }
}

}  // namespace
}  // namespace ambrel::interpreter
