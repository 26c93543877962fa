// The line reader and the input box on a test slot whose keyboard latch is
// fed from a queue.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/hardware/apple2helpers/slot_test.h"
#include "core/interpreter/tool_on_task_test.h"
#include "core/types/textbuffer.h"
#include "ui/popups.h"

namespace ambrel::ui {
namespace {

std::string Row(types::TextBuffer& t, int y, int from, int to) {
  std::string out;
  for (int x = from; x <= to; ++x) out += static_cast<char>(types::decodePackedCharLegacy(t.GetValueXY(x, y)).Char);
  return out;
}

TEST(LineInput, DeleteTakesBackOnlyWhatWasTyped) {
  struct Case {
    std::string initial, keys, line, shown;
  };
  const std::vector<Case> cases{
      {"abc", "\x7f\x7fx\r", "ax", "> ax "},
      // Delete on an empty line leaves the prompt alone; Escape is a character.
      {"", "\x7f\x7f\x1bq\n", "\x1bq", "> "},
  };
  for (const Case& c : cases) {
    apple2helpers::testing::TestSlot slot{2};
    types::TextBuffer& t = slot.Text("OOSD");
    t.Font = 0;
    t.GotoXY(0, 3);
    slot.Type(c.keys);
    EXPECT_EQ(GetCRTLine(slot, "> ", c.initial), c.line);
    EXPECT_EQ(Row(t, 3, 0, static_cast<int>(c.shown.size()) - 1), c.shown);
    // The terminator moved the cursor to the next row.
    EXPECT_EQ(t.CY, 4);
  }
}

// Open on a running slot's own task, the line reader parks for a stop from
// another thread, leaves its line alone while stopped, and reads the keys
// typed meanwhile after the resume.
TEST(LineInput, AStopWhileWaitingParksAndTheKeysWaitForTheResume) {
  std::string line;  // outlives the reader, which the slot's end waits for
  interpreter::testing::ToolOnTask s;
  ASSERT_TRUE(s.Open([&](const interfaces::SlotRoles& on) { line = GetCRTLine(on, "> ", "x"); }));
  s.StopTypeAndResume("ab\r", [&] { return s.Screen("OOSD"); });
  EXPECT_EQ(line, "xab");
}

TEST(LineInput, PopupLeavesTheWholeScreenAsWindow) {
  apple2helpers::testing::TestSlot slot{2};
  types::TextBuffer& t = slot.Text("OOSD");
  t.Font = 0;
  t.SetWindow(10, 10, 20, 20);
  slot.Type("Night.2\r");
  EXPECT_EQ(InputPopup(slot, "Enter name", "\r\nName", ""), "Night.2");
  EXPECT_EQ(Row(t, 20, 5, 14), "Enter name");
  EXPECT_EQ(Row(t, 22, 5, 16), "Name: Night.");
  EXPECT_EQ((std::array<std::int64_t, 4>{t.SX, t.SY, t.EX, t.EY}), (std::array<std::int64_t, 4>{0, 0, 79, 47}));
}

}  // namespace
}  // namespace ambrel::ui
