/*
 * Turns window mouse events into slot selection, paddle values, camera movement, text selection
 * and the mouse cells in interpreter memory. OnMouseMoveEvent does most of the work: it finds the
 * tile under the pointer, may switch slots, and remembers the pointer's slot, cell and paddle
 * values. OnMouseButtonEvent relies on that remembered state, so a click acts where the last
 * handled move left the pointer. The two stick modes driven by motion are served by SampleMouse
 * instead, which compares the position with the one at its previous call.
 */
#include "app/keymap/pointer_input.h"

#include <algorithm>
#include <cmath>

#include "app/keymap/controller_input.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "fmt/console.h"

namespace ambrel::keymap {
namespace {

namespace sb = servicebus;
constexpr int kSlots = 10;
constexpr int OSlotActive = 761667, OMouseButtonWord = 1024206, OMouseCol = 1024207,
              OMouseRow = 1024208;
// Border inside a tile, in window units, that the inner fractions leave out so that their extremes
// are reached before the tile's edge.
constexpr int kMargin = 16;
constexpr int kLeftButton = 0, kRightButton = 1, kMiddle = 2;

double Clamp01(double f) { return std::clamp(f, 0.0, 1.0); }
// The text grid is 80 by 48. A fraction of 0.5 gives column 40, and exactly 1 gives 80, so results
// run from 0 to 80.
int Col(double f) { return static_cast<int>(std::floor(80 * f)); }
int Row(double f) { return static_cast<int>(std::floor(48 * f)); }

// The two code ranges touch: with n from 0 to 15, Fg ends at 0xE10F and Bg starts at 0xE110, so a
// larger n would run from one into the other.
char32_t Fg(int n) { return 0xE100 + n; }
char32_t Bg(int n) { return 0xE110 + n; }

}  // namespace

// The rectangle is left, top, right, bottom and must have width and height, as both are divisors.
// Points outside are clamped: in {100, 50, 300, 250} the point (150, 300) gives 0.25 and 1.
std::array<double, 2> RectFraction(const std::array<double, 4>& r, double x, double y) {
  return {Clamp01((x - r[0]) / (r[2] - r[0])), Clamp01((y - r[1]) / (r[3] - r[1]))};
}

int DPadPosition(double f) {
  const double g = f < 0.35 ? 0 : f > 0.65 ? 1 : (f - 0.35) / 0.3;
  return static_cast<int>(255 * g);
}

// Only the direction of the motion counts, not its length. The larger axis gets full deflection
// and the other their ratio: dx = 3, dy = -6 gives fx = 0.5 and fy = -1. No motion leaves both at
// 0, which is the calibrated centre.
std::array<int, 2> StickFromMotion(double dx, double dy) {
  const double ax = std::fabs(dx), ay = std::fabs(dy);
  double fx = 0, fy = 0;
  if (ay > ax) {
    fy = dy > 0 ? 1 : -1;
    fx = dx > 0 ? ax / ay : -ax / ay;
  } else if (ay < ax) {
    fx = dx > 0 ? 1 : -1;
    fy = dy > 0 ? ay / ax : -ay / ax;
  } else if (ax > 0) {
    fx = dx > 0 ? 1 : -1;
    fy = dy > 0 ? 1 : -1;
  }
  // Each direction has its own reach, added to the centre. With a centre of 127 and a right reach
  // of 100, fx = 0.5 gives 177.
  const double mx = dx > 0 ? settings::MouseStickRight.load() : settings::MouseStickLeft.load();
  const double my = dy > 0 ? settings::MouseStickDown.load() : settings::MouseStickUp.load();
  // A paddle reads 0 to 255: a calibration of 1e30 (-jmaxleft=1e30) or
  // not-a-number reaches an edge, never an int past its range.
  const auto paddle = [](double v) { return static_cast<int>(!(v >= 0) ? 0 : std::min(v, 255.0)); };
  return {paddle(settings::MouseStickCenterX.load() + fx * mx),
          paddle(settings::MouseStickCenterY.load() + fy * my)};
}

// Both versions are six rows of six visible characters, not counting the Fg and Bg codes. A row
// that changes colours ends by going back to 15 on 0, so nothing carries over into the next row.
// The high contrast version uses no colours but 0 and 15.
std::vector<std::u32string> MenuIconArt(bool highContrast) {
  const std::u32string bar(4, U'\u0469');
  if (highContrast) {
    return {
        U"\u0464" + bar + U"\u0466",
        U"\u046C\u0421\u0422V5\u046A",
        std::u32string{U'\u046C', Fg(0), Bg(15), U' ', U'\u0455', U'\u0449', U' ', Fg(15), Bg(0),
                       U'\u046A'},
        std::u32string{U'\u046C', Fg(0), Bg(15), U' ', U'\u044A', U'\u044B', U'\u0476', Fg(15),
                       Bg(0), U'\u046A'},
        std::u32string{U'\u046C', Fg(0), Bg(15), U' ', U'\u046C', U'\u0468', U' ', Fg(15), Bg(0),
                       U'\u046A'},
        std::u32string{U'\u0463', Fg(0), Bg(15)} + bar + std::u32string{Fg(15), Bg(0), U'\u0476'},
    };
  }
  auto framed = [](char32_t a, char32_t b, char32_t c) {
    return std::u32string{Fg(4), U'\u046C', Fg(0), Bg(4), U' ', a, b, c, Fg(4), Bg(0),
                          U'\u046A', Fg(15)};
  };
  return {
      std::u32string{Fg(4), U'\u0464'} + bar + std::u32string{U'\u0466', Fg(15)},
      std::u32string{Fg(4), U'\u046C', Fg(10), Bg(5), U'\u0469', Bg(15), U'\u046B', Fg(0), U'V',
                     U'5', Fg(4), Bg(0), U'\u046A', Fg(15)},
      framed(U'\u0455', U'\u0449', U' '),
      framed(U'\u044A', U'\u044B', U'\u0476'),
      framed(U'\u046E', U'\u0468', U' '),
      std::u32string{Fg(4), U'\u0463', Fg(0), Bg(4)} + bar +
          std::u32string{Fg(4), Bg(0), U'\u0476', Fg(15)},
  };
}

// Tiles include their edges, so on an edge shared by two tiles the lower slot wins. When no tile
// matches, a default TileHit is returned, and callers test its Slot for -1.
TileHit PointerInput::WindowXYToIndex(double x, double y) {
  for (int i = 0; i < kSlots; ++i) {
    if (mm_.ReadInterpreterMemory(i, OSlotActive) == 0) continue;
    const auto t = host_.SlotTile(i);
    if (x < t[0] || x > t[2] || y < t[1] || y > t[3]) continue;
    TileHit h;
    h.Slot = i;
    // Measured inside the margin: in a tile from 0 to 432, x = 116 gives 100 / 400 = 0.25. A
    // pointer within the margin clamps to 0 or 1. The tile must be more than 32 wide and high.
    h.InnerX = Clamp01((x - (t[0] + kMargin)) / ((t[2] - kMargin) - (t[0] + kMargin)));
    h.InnerY = Clamp01((y - (t[1] + kMargin)) / ((t[3] - kMargin) - (t[1] + kMargin)));
    const auto full = RectFraction(t, x, y);
    h.FullX = full[0];
    h.FullY = full[1];
    return h;
  }
  return {};
}

std::array<double, 2> PointerInput::WindowXYToIndexOSD(double x, double y) {
  return RectFraction(host_.OSDRect(), x, y);
}

void PointerInput::MoveCamera(const TileHit& hit) {
  const int slot = st_.SelectedSlot;
  fmt::Printf("Zoom: %f\n", host_.CameraZoom(slot));
  // The current rotation is read first, so the axes not set below keep their angles.
  auto rot = host_.CameraRotation(slot);
  if (st_.MouseMoveCameraAlternate) {
    // The position sets the angle directly: the middle of the tile is 0 degrees and the sides are
    // -180 and 180.
    rot[2] = 360 * hit.InnerX - 180;
    host_.SetCameraRotation(slot, rot);
    const double zoom = 32 * hit.InnerY;
    host_.SetCameraZoom(slot, zoom <= 0.1 ? 0.1 : zoom);
  } else {
    rot[0] = 360 * hit.InnerY - 180;
    rot[1] = 360 * hit.InnerX - 180;
    host_.SetCameraRotation(slot, rot);
  }
}

// The result is what the caller keeps as the last paddle values; modes that drive no paddles here
// give {0, 0}. The old position is passed in because mouseX_ and mouseY_ already hold the new one.
std::array<int, 2> PointerInput::PaddlesFromPointer(const TileHit& hit, double oldX,
                                                    double oldY) {
  const int mode = settings::ActiveMouseMode;
  const int slot = st_.SelectedSlot;
  if (mode == settings::MM_MOUSE_CAMERA) {
    const double dx = mouseX_ - oldX, dy = mouseY_ - oldY;
    if (dx == 0 && dy == 0) return {0, 0};
    const auto& b = buttonDown_;
    // The first two branches need one button alone. The middle button in any combination, or left
    // and right together, falls to the third.
    if (b[kLeftButton] && !b[kRightButton] && !b[kMiddle]) {
      host_.CameraOrbit(slot, dx, 0, 0);
      host_.CameraOrbit(slot, 0, dy, 0);
    } else if (b[kRightButton] && !b[kLeftButton] && !b[kMiddle]) {
      const double zoom = host_.CameraZoom(slot) + 0.1 * dy;
      // Keeps the zoom above zero: a zoom of 1 with dy = -20 would come to -1 and is set to 0.1.
      host_.SetCameraZoom(slot, zoom <= 0 ? 0.1 : zoom);
      host_.CameraRotate(slot, 0, 0, dx);
    } else if (b[kMiddle] || (b[kLeftButton] && b[kRightButton])) {
      host_.CameraAscend(slot, dy);
      host_.CameraStrafe(slot, -dx);
    }
    return {0, 0};
  }
  if (mode == settings::MM_MOUSE_JOYSTICK) {
    const int px = static_cast<int>(255 * hit.InnerX), py = static_cast<int>(255 * hit.InnerY);
    for (int i = 0; i < kSlots; ++i) {
      // An axis is written on a change only, so a paddle value from another source stands until
      // the pointer moves along that axis. Both axes go to all ten slots.
      if (px != lastPaddleX_) {
        if (st_.CameraControl[i]) st_.CameraStickX = px;
        memory::InputView(mm_).IntSetPaddleValue(i, 0, static_cast<memory::Word>(px));
      }
      if (py != lastPaddleY_) {
        if (st_.CameraControl[i]) st_.CameraStickY = py;
        memory::InputView(mm_).IntSetPaddleValue(i, 1, static_cast<memory::Word>(py));
      }
    }
    return {px, py};
  }
  if (mode == settings::MM_MOUSE_DPAD) {
    const int px = DPadPosition(hit.InnerX), py = DPadPosition(hit.InnerY);
    for (int i = 0; i < kSlots; ++i) {
      if (st_.CameraControl[i]) {
        st_.CameraStickX = px;
        st_.CameraStickY = py;
      }
      memory::InputView(mm_).IntSetPaddleValue(i, 0, static_cast<memory::Word>(px));
      memory::InputView(mm_).IntSetPaddleValue(i, 1, static_cast<memory::Word>(py));
    }
    return {px, py};
  }
  return {0, 0};
}

void PointerInput::OnMouseMoveEvent(double x, double y) {
  // Returns before the position is stored, so the next handled move measures its motion from the
  // last position that was accepted.
  if (host_.SplashActive() || !host_.HostReady()) return;
  const double oldX = mouseX_, oldY = mouseY_;
  mouseX_ = x;
  mouseY_ = y;
  const auto [ofx, ofy] = WindowXYToIndexOSD(x, y);
  // The menu icon covers cells 1 to 7 both ways. A pointer beyond the left or top edge is clamped
  // to cell 0 and so does not count as over it.
  const int cx = static_cast<int>(80 * ofx), cy = static_cast<int>(48 * ofy);
  const bool inside = cx >= 1 && cx <= 7 && cy >= 1 && cy <= 7;
  const int sel = st_.SelectedSlot;
  // With MenuHover on, the panel is touched just when the pointer enters or leaves the icon; with
  // it off, the icon is drawn again on every move that passes the other tests. While the slot's
  // menu is open, overMenuIcon_ keeps its old value.
  if ((inside != overMenuIcon_ || !settings::MenuHover.load()) &&
      !memory::ControlView(mm_).IntGetSlotMenu(sel) &&
      settings::MenuIconEnabled.load() && (!cfg_.Windowed || !cfg_.SuppressMenu)) {
    overMenuIcon_ = inside;
    if (overMenuIcon_ || !settings::MenuHover.load())
      DrawHamburger(sel);
    else
      host_.OSDPanel(sel, false);
  }

  const TileHit hit = WindowXYToIndex(x, y);
  // Compares with the pointer's last slot, not the selected one, so a slot selected by other means
  // stays selected while the pointer remains in the same tile.
  if (hit.Slot != -1 && hit.Slot != pointerSlot_) {
    pointerSlot_ = hit.Slot;
    fmt::Printf("Switched context to slot %d\n", hit.Slot);
    host_.SetInputContext(hit.Slot);
    st_.SelectedSlot = hit.Slot;
    // The selected slot is held in two places, which must change together.
    settings::SelectedSlot = hit.Slot;
    // Sound follows the pointer unless the new slot is marked to be ignored for audio.
    if (!host_.IgnoresAudio(hit.Slot)) {
      fmt::Printf("Setting selection to %d\n", hit.Slot);
      st_.AudioSlot = hit.Slot;
      host_.SetMixerSlot(hit.Slot);
    }
  }
  if (hit.Slot != -1) {
    sb::InjectServiceBusMessage(hit.Slot, sb::MousePosition,
                                sb::MousePositionState{hit.FullX, hit.FullY, 0, 0, 100, 100});
  } else {
    const int s = st_.SelectedSlot;
    // Between tiles an open menu still needs the pointer, so its cell is kept up to date from the
    // OSD rectangle. Paddles and the remembered cell stay as they were.
    if (memory::ControlView(mm_).IntGetSlotMenu(s)) {
      mm_.WriteInterpreterMemory(s, OMouseCol, static_cast<memory::Word>(Col(ofx)));
      mm_.WriteInterpreterMemory(s, OMouseRow, static_cast<memory::Word>(Row(ofy)));
    }
    return;
  }
  // Camera movement takes the whole event: paddles, mouse cells and text selection are not
  // updated.
  if (st_.MouseMoveCamera) {
    MoveCamera(hit);
    return;
  }
  const auto [px, py] = PaddlesFromPointer(hit, oldX, oldY);
  for (int i = 0; i < kSlots; ++i) {
    const bool menu = memory::ControlView(mm_).IntGetSlotMenu(i);
    // A slot with its menu open gets the cell measured across the OSD rectangle, the others the
    // cell within the tile under the pointer.
    mm_.WriteInterpreterMemory(i, OMouseCol,
                               static_cast<memory::Word>(menu ? Col(ofx) : Col(hit.FullX)));
    mm_.WriteInterpreterMemory(i, OMouseRow,
                               static_cast<memory::Word>(menu ? Row(ofy) : Row(hit.FullY)));
  }
  if (!SelectionOff[st_.SelectedSlot]) {
    auto layer = host_.PointerTextLayer(pointerSlot_);
    if (layer && layer->Selecting) host_.DragSelect(pointerSlot_, Col(hit.FullX), Row(hit.FullY));
  }
  // Stored for OnMouseButtonEvent, which has no position of its own.
  pointerCellX_ = Col(hit.FullX);
  pointerCellY_ = Row(hit.FullY);
  // Must follow PaddlesFromPointer, which compares against the previous values to detect a change.
  lastPaddleX_ = px;
  lastPaddleY_ = py;
  PaddleInput(mm_, st_).UpdateJoystickState();
}

// The button word keeps the left button in bit 0 and the right in bit 1,
// so a press of one leaves the other's state alone.
void PointerInput::SetButtonBit(int slot, std::uint64_t bit, bool down) {
  // Reads the whole word and changes one bit: with both buttons down it is 3, and releasing the
  // left leaves 2.
  const memory::Word w = mm_.ReadInterpreterMemory(slot, OMouseButtonWord);
  mm_.WriteInterpreterMemory(slot, OMouseButtonWord, down ? (w | bit) : (w & ~bit));
}

void PointerInput::OnMouseButtonEvent(int button, int action, int /*modifiers*/) {
  const int sel = st_.SelectedSlot;
  sb::InjectServiceBusMessage(sel, sb::MouseButton, sb::MouseButtonState{button, action == 1});
  // Recorded before the early returns, so a release during the splash screen or with the menu open
  // does not leave a button marked as held for the camera mode.
  if (button >= 0 && button <= 2) buttonDown_[button] = action == 1;
  if (host_.SplashActive() || !host_.HostReady()) return;
  const bool menuOpen = memory::ControlView(mm_).IntGetSlotMenu(sel);
  // A click on the icon ends here, so neither the paddle buttons nor the button word change for
  // it.
  if (button == kLeftButton && overMenuIcon_ && !menuOpen && settings::MenuIconEnabled.load()) {
    memory::ControlView(mm_).IntSetSlotMenu(sel, 1);
    return;
  }
  const int mode = settings::ActiveMouseMode;
  // In camera mode the middle button moves the camera, so there it does not open the menu.
  if (button == kMiddle && !menuOpen && mode != settings::MM_MOUSE_CAMERA) {
    memory::ControlView(mm_).IntSetSlotMenu(sel, 1);
    return;
  }
  const bool off = mode == settings::MM_MOUSE_OFF;
  // With the mouse off, clicks still pass while the menu is open, which keeps the button word
  // current.
  if (off && !menuOpen) return;

  const auto layer = host_.PointerTextLayer(pointerSlot_);
  const bool hold = st_.PaddleHold[sel], camera = st_.CameraControl[sel];
  const bool down = action != 0;
  if (button == kLeftButton) {
    for (int i = 0; i < kSlots; ++i) {
      if (!off) {
        // A paddle hold on the selected slot blocks the paddle buttons of all slots, while the
        // button word is still written.
        if (!hold) memory::InputView(mm_).IntSetPaddleButton(i, 0, down ? 1 : 0);
        if (camera) st_.CameraButton0 = down;
      }
      SetButtonBit(i, 1, down);
    }
    if (layer) {
      // A release ends a selection in progress. A press starts one only if the last known cell
      // lies within the layer, edges included.
      if (action == 0 && layer->Selecting) host_.DoneSelect(pointerSlot_);
      if (action == 1 && pointerCellX_ >= layer->X0 && pointerCellX_ <= layer->X1 &&
          pointerCellY_ >= layer->Y0 && pointerCellY_ <= layer->Y1)
        host_.StartSelect(pointerSlot_, pointerCellX_, pointerCellY_);
    }
    PaddleInput(mm_, st_).UpdateJoystickState();
  } else if (button == kRightButton) {
    for (int i = 0; i < kSlots; ++i) {
      if (!hold) memory::InputView(mm_).IntSetPaddleButton(i, 1, down ? 1 : 0);
      if (camera) st_.CameraButton1 = down;
      SetButtonBit(i, 2, down);
    }
  }
}

void PointerInput::OnMouseScroll(double dx, double dy) {
  if (host_.SplashActive()) return;
  const int sel = st_.SelectedSlot;
  if (!st_.CameraControl[sel]) {
    fmt::Printf("Mouse scroll dx=%f, dy=%f\n", dx, dy);
    // Each scroll event sends one arrow key whatever its distance: the codes are those of Down and
    // Up in the key table.
    if (dy < 0) memory::InputView(mm_).KeyBufferAdd(sel, 0xE003);
    if (dy > 0) memory::InputView(mm_).KeyBufferAdd(sel, 0xE002);
    return;
  }
  // The two factors are inverses, so one step up and one step down return to the same zoom.
  host_.CameraZoomBy(sel, dy > 0 ? 1.1 : 1 / 1.1);
}

void PointerInput::OnResizeEvent(int /*width*/, int /*height*/) {
  host_.ResetFrameSkip();
  host_.WindowResized();
}

// Motion is measured since the previous call, so the stick returns to its centre once the mouse
// rests. Unlike the modes handled on a move, this writes the paddles of the selected slot alone.
void PointerInput::SampleMouse() {
  const int mode = settings::ActiveMouseMode;
  if (mode == settings::MM_MOUSE_GEOS || mode == settings::MM_MOUSE_DDRAW) {
    const auto p = StickFromMotion(mouseX_ - sampledX_, mouseY_ - sampledY_);
    const int sel = st_.SelectedSlot;
    memory::InputView(mm_).IntSetPaddleValue(sel, 0, static_cast<memory::Word>(p[0]));
    memory::InputView(mm_).IntSetPaddleValue(sel, 1, static_cast<memory::Word>(p[1]));
    if (st_.CameraControl[sel]) {
      st_.CameraStickX = p[0];
      st_.CameraStickY = p[1];
    }
  }
  // Updated in every mode, so switching to a stick mode does not begin with one large jump.
  sampledX_ = mouseX_;
  sampledY_ = mouseY_;
}

// The panel is shown before the icon is drawn onto it, and the contrast setting is read afresh on
// each drawing.
void PointerInput::DrawHamburger(int slot) {
  host_.OSDPanel(slot, true);
  host_.DrawMenuIcon(slot, MenuIconArt(settings::HighContrast.load()));
}

}  // namespace ambrel::keymap
