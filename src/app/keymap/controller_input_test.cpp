/*
 * Runs controller input from fake pads through to its effects. Tests edit the pads, poll, and then
 * read paddle words and key buffers through InputView, messages from a bus recorder, or the calls
 * noted by the fake host. A controller's first poll only records its state, so a test polls once
 * before changing a pad. The line, axis and camera calculations are checked with tables placed
 * around their thresholds.
 */
#include "app/keymap/controller_input.h"

#include <cmath>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/keymap/input_test.h"
#include "clientperipherals/padmapper.h"
#include "core/memory/input_view.h"
#include "pannory/controls.h"
#include "pannory/joystick.h"

namespace ambrel::keymap {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Word = memory::Word;

// Controllers whose buttons and axes the test sets by hand.
class FakeJoysticks : public pannory::JoystickSource {
 public:
  struct Pad {
    std::string name;
    // Fourteen buttons and eight axes cover the highest indexes used below, button 13 and axis 7.
    // The sizes matter, since changing one counts as a new layout.
    std::vector<std::uint8_t> buttons = std::vector<std::uint8_t>(14);
    std::vector<float> axes = std::vector<float>(8);
  };
  std::map<int, Pad> pads;

  bool Present(int id) override { return pads.count(id) != 0; }
  // at() throws for an unknown number, so Present has to be asked first.
  std::string Name(int id) override { return pads.at(id).name; }
  std::vector<std::uint8_t> Buttons(int id) override { return pads.at(id).buttons; }
  std::vector<float> Axes(int id) override { return pads.at(id).axes; }
};

class ControllerTest : public ::testing::Test, public InputBench {
 protected:
  FakeJoysticks joy;
  // Bases are built before members, so the bench's memory map exists by now. The state is shared
  // by reference, so a flag set in a test takes effect at the next call.
  PaddleInput paddles{*mm, state};
};

TEST_F(ControllerTest, PollingReportsChangesAxesFirst) {
  joy.pads[2] = {"pad two"};
  joy.pads[15] = {"beyond the window library's last number"};
  auto list = pannory::EnumerateControllers(joy);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].ID, 2);
  EXPECT_EQ(list[0].Name, "pad two");

  pannory::Controller& c = list[0];
  EXPECT_THAT(c.GetEvents(joy), IsEmpty()) << "the first poll only primes";
  EXPECT_THAT(c.GetEvents(joy), IsEmpty()) << "resting axes are quiet";
  joy.pads[2].buttons[3] = 1;
  joy.pads[2].axes[1] = 0.5f;
  using E = pannory::ControllerEvent;
  // The fields are type (2 axis, 1 button), controller ID, index, value and pressed. The button
  // was set first, yet the axis must be reported first.
  EXPECT_THAT(c.GetEvents(joy), ElementsAre(E{2, 2, 1, 0.5f, false}, E{1, 2, 3, 0, true}));

  // A NaN axis reports on every poll; a changed layout re-primes silently.
  joy.pads[2].axes[0] = std::nanf("");
  // NaN is unequal even to itself, so it looks changed at each poll. The count of one also shows
  // that the held button and the resting 0.5 axis are not repeated.
  EXPECT_EQ(c.GetEvents(joy).size(), 1u);
  EXPECT_EQ(c.GetEvents(joy).size(), 1u);
  // The added button is already down, yet neither it nor the NaN axis is reported by the poll that
  // meets the new layout.
  joy.pads[2].buttons.push_back(1);
  EXPECT_THAT(c.GetEvents(joy), IsEmpty());
}

TEST_F(ControllerTest, TheFixedMapping) {
  namespace cp = clientperipherals;
  // Some inputs act on one edge only: button 12 gives 14 on release but 1 on press, and button 5
  // gives 29 on press but 1 on release. ProcessControllerEvents has no branch for 1.
  const struct {
    int type, index;
    bool pressed;
    int action;
  } rows[] = {
      {1, 0, true, 2},   {1, 0, false, 6},  {1, 1, true, 3},   {1, 1, false, 7},
      {1, 11, false, 15}, {1, 10, false, 10}, {1, 13, false, 11}, {1, 12, false, 14},
      {2, 0, false, 22}, {2, 1, true, 23},  {2, 2, false, 24}, {2, 3, false, 25},
      {2, 7, false, 23}, {2, 6, false, 22}, {1, 5, true, 29},  {1, 6, true, 28},
      {1, 7, true, 26},  {1, 8, true, 27},  {1, 9, true, 26},  {1, 8, false, 27},
      {1, 9, false, 26}, {1, 12, true, 1},  {1, 5, false, 1},  {2, 4, false, 1},
  };
  for (const auto& r : rows)
    EXPECT_EQ(cp::ActionFor(r.type, r.index, r.pressed), r.action) << r.type << "/" << r.index;
  EXPECT_EQ(cp::DefaultControlMapping().size(), 21u);
}

TEST_F(ControllerTest, EventsMoveEverySlotsPaddles) {
  joy.pads[0] = {"pad"};
  auto list = pannory::EnumerateControllers(joy);
  paddles.ProcessControllerEvents(list, joy);  // primes
  // The setter ignores the hold, so slot 6 can be given 9, a value that neither end of the axis
  // produces.
  state.PaddleHold[6] = true;
  memory::InputView(*mm).IntSetPaddleValue(6, 1, 9);

  // Axis 7 drives paddle 1, just as axis 1 does, and -1 becomes position 0.
  joy.pads[0].axes[7] = -1;
  joy.pads[0].buttons[0] = 1;
  paddles.ProcessControllerEvents(list, joy);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(0, 1), 0u);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleButton(3, 0), 1u);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(6, 1), 9u) << "held paddles stay";
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleButton(6, 0), 0u);

  joy.pads[0].axes[7] = 1;
  paddles.ProcessControllerEvents(list, joy);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(2, 1), 255u);

  // Button 12 steps paddle 0 up by 8 on release and stops at 255.
  memory::InputView(*mm).IntSetPaddleValue(1, 0, 250);
  // From 250 a step of 8 would reach 258, so the result shows the clamp. The press itself must
  // leave 250 alone.
  joy.pads[0].buttons[12] = 1;
  paddles.ProcessControllerEvents(list, joy);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(1, 0), 250u);
  joy.pads[0].buttons[12] = 0;
  paddles.ProcessControllerEvents(list, joy);
  EXPECT_EQ(memory::InputView(*mm).IntGetPaddleValue(1, 0), 255u);

  // Buttons 5 and 6 type Return and Escape into slot 0 alone.
  joy.pads[0].buttons[5] = 1;
  joy.pads[0].buttons[6] = 1;
  paddles.ProcessControllerEvents(list, joy);
  // Both buttons go down in one poll, and the keys arrive in button order: Return (13), then
  // Escape (27).
  EXPECT_THAT(Keys(0), ElementsAre(Word(13), Word(27)));
  EXPECT_EQ(memory::InputView(*mm).KeyBufferSize(1), 0);
}

TEST_F(ControllerTest, JoystickLinesAndTheirMessage) {
  // The pairs 159/160 and 95/96 sit on either side of the thresholds.
  const struct {
    int p0, p1, b0, lines;
  } cases[] = {
      {159, 127, 0, 0}, {160, 127, 0, kLineRight}, {95, 127, 0, kLineLeft}, {96, 127, 0, 0},
      {127, 160, 0, kLineDown}, {127, 10, 1, kLineUp | kLineFire},
  };
  for (const auto& c : cases) EXPECT_EQ(JoystickLines(c.p0, c.p1, c.b0), c.lines) << c.p0;
  EXPECT_EQ(AxisPosition(-1), 0);
  EXPECT_EQ(AxisPosition(0), 127);
  EXPECT_EQ(AxisPosition(1), 255);

  BusRecorder bus(0, {servicebus::SpectrumJoystick});
  // Only paddle 0 is set. Paddle 1 keeps its starting value, which lies below 96, hence the up
  // line in the expected message.
  memory::InputView(*mm).IntSetPaddleValue(0, 0, 200);
  paddles.UpdateJoystickState();
  ASSERT_EQ(bus.got.size(), 1u);
  EXPECT_EQ(std::any_cast<servicebus::JoystickEventData>(bus.got[0].Payload).Line,
            kLineRight | kLineUp);
  state.PaddleHold[0] = true;
  memory::InputView(*mm).IntSetPaddleButton(0, 0, 1);
  paddles.UpdateJoystickState();
  EXPECT_EQ(bus.got.size(), 1u) << "a held slot hears nothing, not even fire";
}

TEST_F(ControllerTest, CameraSteeringFromTheStick) {
  paddles.UpdateCameraControlState(host);
  EXPECT_THAT(host.calls, IsEmpty()) << "camera control is off";
  state.CameraControl[0] = true;
  // The first row sits on both edges of the dead zone and must do nothing. At x 255 the step is 63
  // / 64 * 5 = 4.92. With both buttons down, button 0's strafe and ascend win over roll and zoom.
  // The last row expects 1 / 1.1, printed as 0.909.
  const struct {
    int x, y;
    bool b0, b1;
    std::vector<std::string> calls;
  } cases[] = {
      {64, 192, false, false, {}},
      {0, 127, false, false, {"orbit -5.00 0.00 0"}},
      {255, 127, false, false, {"orbit 4.92 0.00 0"}},
      {0, 0, true, true, {"strafe -5", "ascend 5"}},
      {127, 255, false, true, {"zoom 0.909"}},
  };
  for (const auto& c : cases) {
    // The fake host keeps adding to its list, so each row starts with an empty one.
    host.calls.clear();
    state.CameraStickX = c.x;
    state.CameraStickY = c.y;
    state.CameraButton0 = c.b0;
    state.CameraButton1 = c.b1;
    paddles.UpdateCameraControlState(host);
    EXPECT_EQ(host.calls, c.calls) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace ambrel::keymap
