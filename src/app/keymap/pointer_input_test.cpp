/*
 * Drives one pointer object with window events and checks what comes out on each side: emulated
 * memory words, paddle and button cells, service bus messages, typed keys, and the strings a fake
 * host records. The fake supplies fixed tile rectangles, so each window position has a slot and
 * fractions that can be worked out by hand. Mouse mode, stick calibration and the icon switch are
 * process-wide settings, so the tests that change them have to put them back for the next one.
 */
#include "app/keymap/pointer_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "app/keymap/input_test.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/settings/render_switches.h"

namespace ambrel::keymap {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Word = memory::Word;

// Two tiles side by side (slots 0 and 1) and an overlapping one (slot 2)
// over slot 1's right part; the display covers the whole window.
class TiledHost : public RecordingHost {
 public:
  // Slot numbers from 2 upward all get the third rectangle, so activity, not geometry, keeps them
  // out of a lookup.
  std::array<double, 4> SlotTile(int slot) override {
    if (slot == 0) return {0, 0, 512, 576};
    if (slot == 1) return {512, 0, 1024, 576};
    return {700, 0, 1024, 576};
  }
  std::array<double, 4> OSDRect() override { return {0, 0, 1024, 576}; }
  std::optional<TextLayerInfo> PointerTextLayer(int) override { return layer; }
  // The selection calls are recorded without changing the layer, so a test has to set its
  // Selecting flag by hand to stand for a drag in progress.
  void StartSelect(int s, int c, int r) override {
    calls.push_back(fmt::Sprintf("start %d %d %d", s, c, r));
  }
  void DragSelect(int s, int c, int r) override {
    calls.push_back(fmt::Sprintf("drag %d %d %d", s, c, r));
  }
  void DoneSelect(int s) override { calls.push_back(fmt::Sprintf("done %d", s)); }
  void SetInputContext(int s) override { calls.push_back(fmt::Sprintf("context %d", s)); }
  void DrawMenuIcon(int s, const std::vector<std::u32string>&) override {
    calls.push_back(fmt::Sprintf("icon %d", s));
  }
  // Empty unless a test fills it, so a left press elsewhere finds no text to select.
  std::optional<TextLayerInfo> layer;
};

// The pointer keeps references to tiles and cfg, so both are declared before it, and a later
// change to either takes effect without rebuilding it.
class PointerTest : public ::testing::Test, public InputBench {
 protected:
  void SetUp() override {
    settings::SetMouseMode(settings::MM_MOUSE_JOYSTICK);
    // A nonzero word here makes a slot count as active in the tile lookup; slot 2 stays inactive
    // until a test sets its word.
    for (int s : {0, 1}) mm->WriteInterpreterMemory(s, 761667, 1);
  }
  void TearDown() override { settings::SetMouseMode(settings::MM_MOUSE_JOYSTICK); }
  TiledHost tiles;
  PointerSettings cfg;
  PointerInput pointer{*mm, state, tiles, cfg};
};

TEST_F(PointerTest, TileLookupAndItsFractions) {
  const struct {
    double x, y;
    int slot;
    double innerX, fullX;
  } cases[] = {
      {0, 0, 0, 0, 0},            // on the edge: inside
      {16, 288, 0, 0, 16 / 512.0},  // the margin's end: inner 0
      {8, 288, 0, 0, 8 / 512.0},    // inside the margin: clamped
      {496, 288, 0, 1, 496 / 512.0},
      {512, 288, 0, 1, 1},        // shared edge: the lower slot wins
      {800, 288, 1, (800 - 528) / 480.0, 288 / 512.0},  // slot 2 is not active
      {1100, 288, -1, 0.5, 0.5},
  };
  // The inner fraction drops a 16 pixel margin on both sides: at x = 800 in slot 1 it is (800 -
  // 528) / 480, about 0.567, while the full fraction is 288 / 512 = 0.5625.
  for (const auto& c : cases) {
    const TileHit h = pointer.WindowXYToIndex(c.x, c.y);
    EXPECT_EQ(h.Slot, c.slot) << c.x;
    EXPECT_DOUBLE_EQ(h.InnerX, c.innerX) << c.x;
    EXPECT_DOUBLE_EQ(h.FullX, c.fullX) << c.x;
  }
  mm->WriteInterpreterMemory(2, 761667, 1);
  EXPECT_EQ(pointer.WindowXYToIndex(800, 288).Slot, 1) << "overlap: the lowest slot";
}

TEST_F(PointerTest, PaddleAndStickMaths) {
  for (auto [f, want] : std::vector<std::pair<double, int>>{
           {0.2, 0}, {0.35, 0}, {0.5, 127}, {0.65, 255}, {0.9, 255}})
    EXPECT_EQ(DPadPosition(f), want) << f;

  settings::SetMouseMode(settings::MM_MOUSE_GEOS);
  // Downward moves of 5 and 4 both give 175, so the expected deflection follows the direction, not
  // the distance. Each direction has its own amount: 96 right, 40 left.
  EXPECT_THAT(StickFromMotion(5, 5), ElementsAre(223, 175));
  EXPECT_THAT(StickFromMotion(0, 0), ElementsAre(127, 127));
  EXPECT_THAT(StickFromMotion(-2, 4), ElementsAre(127 - 40, 127 + 48));
  settings::SetMouseMode(settings::MM_MOUSE_DDRAW);
  // The still axis rests at 150 here, against 127 in the mode before, so the centre belongs to the
  // mode too.
  EXPECT_THAT(StickFromMotion(-3, 0), ElementsAre(65, 150));
  // A calibration past every range (the -jmax flags take any number)
  // holds the paddle at its edge.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // 9223372036854775808.0 is 2^63, one past the largest signed 64-bit integer. Converting it, an
  // infinity or NaN straight to an integer is undefined in C++, so the limit has to be applied
  // while the value is still a double.
  for (double cal : {1e30, -1e30, 9223372036854775808.0, inf, -inf, nan}) {
    settings::MouseStickLeft = cal;
    settings::MouseStickRight = cal;
    const auto p = StickFromMotion(-3, 0);
    const auto q = StickFromMotion(3, 0);
    for (int v : {p[0], q[0]}) EXPECT_TRUE(v == 0 || v == 255) << cal << " " << v;
  }
  settings::SetMouseMode(settings::MM_MOUSE_DDRAW);
}

TEST_F(PointerTest, MovesFocusTheSlotAndFeedItsRegisters) {
  // x = 768 is halfway across slot 1's tile and y = 288 halfway down, which gives cell 0.5 * 80 =
  // 40 and row 0.5 * 48 = 24.
  pointer.OnMouseMoveEvent(768, 288);
  EXPECT_EQ(pointer.PointerSlot(), 1);
  EXPECT_EQ(state.SelectedSlot, 1);
  EXPECT_EQ(state.AudioSlot, 1);
  EXPECT_THAT(tiles.calls, ::testing::Contains("context 1"));
  // Every slot's mouse registers take the cell of the full fraction.
  for (int s : {0, 5}) {
    EXPECT_EQ(mm->ReadInterpreterMemory(s, 1024207), 40u) << s;
    EXPECT_EQ(mm->ReadInterpreterMemory(s, 1024208), 24u) << s;
  }
  // Joystick mode: paddles from the inner fractions.
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(3, 0), Word(255 * (768 - 528) / 480.0));
  // Outside all tiles nothing moves.
  pointer.OnMouseMoveEvent(2000, 288);
  EXPECT_EQ(state.SelectedSlot, 1);
}

TEST_F(PointerTest, JoystickModeWritesOnlyTheAxisThatChanged) {
  pointer.OnMouseMoveEvent(256, 100);
  // 7 is a marker: had the second move rewritten the x paddle, it would read 255 * (256 - 16) /
  // 480 = 127.5, cut to 127.
  memory::InputView(*mm).IntSetPaddleValue(0, 0, 7);
  pointer.OnMouseMoveEvent(256, 300);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(0, 0), 7u) << "x did not change";
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(0, 1), Word(255 * (300 - 16) / 544.0));
}

TEST_F(PointerTest, ButtonsWriteTheMouseWordAndPaddleButtons) {
  pointer.OnMouseMoveEvent(256, 288);
  pointer.OnMouseButtonEvent(0, 1, 0);
  // Slot 4 is read although the pointer is over slot 0, which shows that the button word is not
  // limited to the focused slot.
  EXPECT_EQ(mm->ReadInterpreterMemory(4, 1024206), 1u);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleButton(4, 0), 1u);
  // Bit 0 the left button, bit 1 the right: a right press during a left
  // hold keeps the left one down.
  pointer.OnMouseButtonEvent(1, 1, 0);
  EXPECT_EQ(mm->ReadInterpreterMemory(4, 1024206), 3u);
  pointer.OnMouseButtonEvent(0, 0, 0);
  // Releasing the left button clears its own bit: 3 becomes 2, and the right button stays held.
  EXPECT_EQ(mm->ReadInterpreterMemory(4, 1024206), 2u);
  pointer.OnMouseButtonEvent(1, 0, 0);
  EXPECT_EQ(mm->ReadInterpreterMemory(4, 1024206), 0u);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleButton(4, 0), 0u);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleButton(4, 1), 0u);

  // A middle click opens the menu in every mode but the camera.
  pointer.OnMouseButtonEvent(2, 1, 0);
  EXPECT_TRUE(memory::ControlView(*mm).IntGetSlotMenu(0));
}

TEST_F(PointerTest, OffModeAndTheMenuIcon) {
  settings::SetMouseMode(settings::MM_MOUSE_OFF);
  BusRecorder bus(0, {servicebus::MouseButton});
  pointer.OnMouseMoveEvent(256, 288);
  pointer.OnMouseButtonEvent(0, 1, 0);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 1024206), 0u);
  EXPECT_EQ(bus.got.size(), 1u) << "the mouse card still hears the button";

  // Over the icon (cells 1..7) a left click opens the menu.
  pointer.OnMouseMoveEvent(3 * 1024 / 80.0, 3 * 576 / 48.0);
  // The position is the start of column 3, row 3 of the 80 x 48 grid: x = 38.4, y = 36. The icon
  // works even with the mouse mode off.
  EXPECT_TRUE(pointer.OverMenuIcon());
  pointer.OnMouseButtonEvent(0, 1, 0);
  EXPECT_TRUE(memory::ControlView(*mm).IntGetSlotMenu(0));
}

TEST_F(PointerTest, SuppressedOrDisabledIconNeverDraws) {
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and the list could not be deduced.
  for (auto set : {+[](PointerSettings& c) { c.SuppressMenu = true; },
                   +[](PointerSettings&) { settings::MenuIconEnabled = false; }}) {
    cfg = {};
    settings::MenuIconEnabled = true;
    set(cfg);
    tiles.calls.clear();
    pointer.OnMouseMoveEvent(3 * 1024 / 80.0, 3 * 576 / 48.0);
    EXPECT_FALSE(pointer.OverMenuIcon());
    EXPECT_THAT(tiles.calls, ::testing::Not(::testing::Contains("icon 0")));
  }
  // The second pass leaves the global switch off, which would hide the icon from later tests.
  settings::MenuIconEnabled = true;
}

TEST_F(PointerTest, LeftDragSelectsTextOnThePointerSlot) {
  tiles.layer = TextLayerInfo{0, 0, 79, 47, false};
  pointer.OnMouseMoveEvent(128, 144);
  pointer.OnMouseButtonEvent(0, 1, 0);
  tiles.layer->Selecting = true;
  pointer.OnMouseMoveEvent(256, 288);
  pointer.OnMouseButtonEvent(0, 0, 0);
  // Cells come from the tile fractions: 128 / 512 * 80 = 20 and 144 / 576 * 48 = 12, then 40 and
  // 24. The matcher ignores order and extra calls, such as the focus change.
  EXPECT_THAT(tiles.calls, ::testing::IsSupersetOf({"start 0 20 12", "drag 0 40 24", "done 0"}));
}

TEST_F(PointerTest, ScrollTypesArrowsOrZooms) {
  pointer.OnMouseScroll(0, -1);
  pointer.OnMouseScroll(0, 2);
  pointer.OnMouseScroll(3, 0);
  // Three scrolls give two keys: a distance of 2 still types one arrow, and a purely horizontal
  // scroll types none.
  EXPECT_THAT(Keys(0), ElementsAre(Word(0xE003), Word(0xE002)));
  state.CameraControl[0] = true;
  pointer.OnMouseScroll(3, 0);
  pointer.OnMouseScroll(0, 1);
  // 0.909 is 1 / 1.1, so one step each way cancels out. The exact match also shows that the arrow
  // scrolls made no host calls.
  EXPECT_THAT(tiles.calls, ElementsAre("zoom 0.909", "zoom 1.100"));
  state.CameraControl[0] = false;
}

TEST_F(PointerTest, MouseMoveCameraTurnsTheCameraAndLeavesRegisters) {
  state.MouseMoveCamera = true;
  BusRecorder bus(1, {servicebus::MousePosition});
  pointer.OnMouseMoveEvent(768, 288);
  // Camera motion still moves the focus and reports the position on the bus; the mouse registers
  // and paddles below keep their initial 0.
  EXPECT_EQ(state.SelectedSlot, 1);
  EXPECT_EQ(bus.got.size(), 1u);
  EXPECT_EQ(mm->ReadInterpreterMemory(1, 1024207), 0u);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(1, 0), 0u);
}

TEST_F(PointerTest, TheIconArtHasSixLinesOfSixCells) {
  for (bool plain : {true, false}) {
    const auto art = MenuIconArt(plain);
    ASSERT_EQ(art.size(), 6u);
    for (const auto& line : art) {
      int cells = 0;
      // Codes 0xE100 to 0xE11F count as zero cells, so a line may hold more than six characters
      // and still be six wide.
      for (char32_t c : line) cells += (c >= 0xE100 && c <= 0xE11F) ? 0 : 1;
      EXPECT_EQ(cells, 6);
    }
  }
}

}  // namespace
}  // namespace ambrel::keymap
