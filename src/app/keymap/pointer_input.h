// The host pointer as input for the slots: focus follows the pointer into
// a slot's tile; the position and buttons reach the emulated mouse card
// (bus 21 and 22) and every slot's mouse registers (cells of an 80 x 48
// grid); the mouse mode turns the position into paddles (absolute, D-pad,
// or a stick deflected by each frame's motion) or into camera drags; a
// left drag selects text on the pointer slot's active text layer; the
// scroll wheel types arrows or zooms; the menu icon in the display's
// corner opens the slot's menu.
//
// Threads: main thread only (window callbacks and the frame driver).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/keymap/input_host.h"
#include "app/keymap/input_state.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::keymap {

// The window's settings the pointer reads; the menu icon's switches and
// the colour scheme it reads from the live settings cells.
struct PointerSettings {
  bool Windowed = true;
  settings::Relaxed<bool> SuppressMenu{false};  // the control API may set it from another thread
};

// Which tile a window position falls in, and where inside it.
struct TileHit {
  int Slot = -1;
  double InnerX = 0.5, InnerY = 0.5, FullX = 0.5, FullY = 0.5;
};

// Fractions of a point within a rectangle X0, Y0, X1, Y1, clamped to 0..1.
std::array<double, 2> RectFraction(const std::array<double, 4>& r, double x, double y);
// Paddle positions of the D-pad mode: saturated outside the middle 30 %.
int DPadPosition(double f);
// One frame of the GEOS or Dazzle stick: paddles from the motion since the
// last sample and the mode's calibration (the settings' stick cells).
std::array<int, 2> StickFromMotion(double dx, double dy);
// The menu icon's six lines, plain or coloured.
std::vector<std::u32string> MenuIconArt(bool highContrast);

class PointerInput {
 public:
  PointerInput(memory::MemoryMap& mm, InputState& state, InputHost& host,
               const PointerSettings& settings)
      : mm_(mm), st_(state), host_(host), cfg_(settings) {}

  TileHit WindowXYToIndex(double x, double y);
  std::array<double, 2> WindowXYToIndexOSD(double x, double y);

  void OnMouseMoveEvent(double x, double y);
  void OnMouseButtonEvent(int button, int action, int modifiers);
  void OnMouseScroll(double dx, double dy);
  void OnResizeEvent(int width, int height);
  // Once per drawn frame, after the camera steering.
  void SampleMouse();
  void DrawHamburger(int slot);

  int PointerSlot() const { return pointerSlot_; }
  bool OverMenuIcon() const { return overMenuIcon_; }
  double MouseX() const { return mouseX_; }
  double MouseY() const { return mouseY_; }
  // Per slot: text selection switched off by a program.
  std::array<bool, 10> SelectionOff{};

 private:
  void MoveCamera(const TileHit& hit);
  void SetButtonBit(int slot, std::uint64_t bit, bool down);
  std::array<int, 2> PaddlesFromPointer(const TileHit& hit, double oldX, double oldY);

  memory::MemoryMap& mm_;
  InputState& st_;
  InputHost& host_;
  const PointerSettings& cfg_;
  int pointerSlot_ = 0;
  double mouseX_ = 0, mouseY_ = 0, sampledX_ = 0, sampledY_ = 0;
  int pointerCellX_ = 0, pointerCellY_ = 0, lastPaddleX_ = 0, lastPaddleY_ = 0;
  std::array<bool, 3> buttonDown_{};
  bool overMenuIcon_ = false;
};

}  // namespace ambrel::keymap
