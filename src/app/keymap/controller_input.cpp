/*
 * Carries controller input to the slots' paddle words, slot 0's key buffer, the joystick bus and
 * the camera. ProcessControllerEvents turns each event into an action number and passes it to a
 * setter, which writes to the slots that are not held. The joystick lines are then computed from
 * the stored paddle words, so the setters must run first. Camera steering is a separate call that
 * reads the stick position SendPaddleValue left in the shared InputState.
 */
#include "app/keymap/controller_input.h"

#include <algorithm>

#include "clientperipherals/padmapper.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "pannory/controls.h"

namespace ambrel::keymap {
namespace {

namespace cp = clientperipherals;
constexpr int kControllerSlots = 10;

// Camera steps per frame: a dead zone of 64..192 and at most 5 outside it.
double StickStep(int j) {
  // The step grows linearly from the edge of the dead zone: 0 gives 5, 255 gives 63 / 64 * 5 =
  // 4.92, and 64 and 192 give 0. The result has no sign; the caller picks the direction.
  if (j < 64) return (64 - j) / 64.0 * 5;
  if (j > 192) return (j - 192) / 64.0 * 5;
  return 0;
}

}  // namespace

int JoystickLines(int paddle0, int paddle1, int button0) {
  // Opposite directions exclude each other, while the two axes and fire combine: paddles at 200
  // and 0 with the button down give 1 + 8 + 16 = 25.
  int line = 0;
  if (paddle0 >= 160) line |= kLineRight;
  if (paddle0 < 96) line |= kLineLeft;
  if (paddle1 >= 160) line |= kLineDown;
  if (paddle1 < 96) line |= kLineUp;
  if (button0 != 0) line |= kLineFire;
  return line;
}

// The cast drops the fraction, so a centred axis (127.5) becomes 127, while -1 and 1 give exactly
// 0 and 255.
int AxisPosition(float v) { return static_cast<int>(127.5f * v + 127.5f); }

void PaddleInput::SendPaddleValue(int p, float v) {
  const int pos = AxisPosition(v);
  for (int s = 0; s < kControllerSlots; ++s) {
    // There is one camera stick for all slots. It is updated before the hold test, so it still
    // moves for a slot whose paddles are held.
    if (st_.CameraControl[s]) {
      if (p == 0) st_.CameraStickX = pos;
      if (p == 1) st_.CameraStickY = pos;
    }
    if (!st_.PaddleHold[s])
      memory::InputView(mm_).IntSetPaddleValue(s, p, static_cast<memory::Word>(pos));
  }
}

void PaddleInput::SendPaddleModify(int p, int d) {
  for (int s = 0; s < kControllerSlots; ++s) {
    if (st_.PaddleHold[s]) continue;
    // The sum is formed in int so that it can leave the range before clamping: 3 - 8 gives -5,
    // then 0; 250 + 8 gives 258, then 255.
    const int pos =
        std::clamp(static_cast<int>(memory::InputView(mm_).IntGetPaddleValue(s, p)) + d, 0, 255);
    memory::InputView(mm_).IntSetPaddleValue(s, p, static_cast<memory::Word>(pos));
  }
}

void PaddleInput::SetButton(int b, bool pressed) {
  for (int s = 0; s < kControllerSlots; ++s)
    if (!st_.PaddleHold[s]) memory::InputView(mm_).IntSetPaddleButton(s, b, pressed ? 1 : 0);
}

void PaddleInput::UpdateJoystickState() {
  const int slot = st_.SelectedSlot;
  if (st_.PaddleHold[slot]) return;
  servicebus::JoystickEventData d;
  d.Line = JoystickLines(static_cast<int>(memory::InputView(mm_).IntGetPaddleValue(slot, 0)),
                         static_cast<int>(memory::InputView(mm_).IntGetPaddleValue(slot, 1)),
                         static_cast<int>(memory::InputView(mm_).IntGetPaddleButton(slot, 0)));
  servicebus::SendServiceBusMessage(slot, servicebus::SpectrumJoystick, d);
}

void PaddleInput::UpdateCameraControlState(InputHost& host) {
  const int slot = st_.SelectedSlot;
  if (!st_.CameraControl[slot]) return;
  const int x = st_.CameraStickX, y = st_.CameraStickY;
  const double sx = StickStep(x), sy = StickStep(y);
  // Button 0 wins when both are down.
  if (st_.CameraButton0) {
    if (x < 64) host.CameraStrafe(slot, -sx);
    if (x > 192) host.CameraStrafe(slot, sx);
    if (y < 64) host.CameraAscend(slot, sy);
    if (y > 192) host.CameraAscend(slot, -sy);
  } else if (st_.CameraButton1) {
    if (x < 64) host.CameraRoll(slot, sx);
    if (x > 192) host.CameraRoll(slot, -sx);
    // Zoom ignores how far the stick is pushed. The two factors are reciprocal, so one step each
    // way cancels out.
    if (y < 64) host.CameraZoomBy(slot, 1.1);
    if (y > 192) host.CameraZoomBy(slot, 1 / 1.1);
  } else {
    if (x < 64) host.CameraOrbit(slot, -sx, 0, 0);
    if (x > 192) host.CameraOrbit(slot, sx, 0, 0);
    if (y < 64) host.CameraOrbit(slot, 0, -sy, 0);
    if (y > 192) host.CameraOrbit(slot, 0, sy, 0);
  }
}

void PaddleInput::ProcessControllerEvents(std::vector<pannory::Controller>& controllers,
                                          pannory::JoystickSource& source) {
  for (pannory::Controller& c : controllers) {
    const auto events = c.GetEvents(source);
    for (const pannory::ControllerEvent& e : events) {
      const int a = cp::ActionFor(e.Type, e.Index, e.Pressed);
      // Actions come in runs of four, and the offset from a run's first number is the button or
      // paddle. An action outside the ranges tested here does nothing.
      if (a >= cp::kPressButton0 && a < cp::kPressButton0 + 4) {
        SetButton(a - cp::kPressButton0, true);
      } else if (a >= cp::kReleaseButton0 && a < cp::kReleaseButton0 + 4) {
        SetButton(a - cp::kReleaseButton0, false);
      } else if (a >= cp::kPaddleDown0 && a < cp::kPaddleDown0 + 4) {
        SendPaddleModify(a - cp::kPaddleDown0, -8);
      } else if (a >= cp::kPaddleUp0 && a < cp::kPaddleUp0 + 4) {
        SendPaddleModify(a - cp::kPaddleUp0, 8);
      } else if (a >= cp::kPaddleAxis0 && a < cp::kPaddleAxis0 + 4) {
        SendPaddleValue(a - cp::kPaddleAxis0, e.Value);
      } else if (a == cp::kTypeEscape || a == cp::kTypeReturn) {
        // Slot 0's machine reads its keyboard from the key buffer; a store
        // to $C000 would reach the I/O chip's soft switches instead.
        memory::InputView(mm_).KeyBufferAdd(0, a == cp::kTypeEscape ? 27 : 13);
      }
    }
    // Sent once per controller after all its events, so a diagonal move reaches the bus as one
    // message.
    if (!events.empty()) UpdateJoystickState();
  }
}

}  // namespace ambrel::keymap
