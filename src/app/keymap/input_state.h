// The input state of the program's entry: which slot takes keys, pointer
// and sound, the per-slot switches that tools and programs set, and the
// toggles the hot keys flip. One record, owned by the main thread; the
// per-slot switches that other threads set (a tool taking the keyboard, a
// Logo program taking the camera or the paddles) are relaxed cells.
#pragma once

#include <array>

#include "core/interpreter/runtime_cells.h"
#include "core/settings/settings.h"

namespace ambrel::keymap {

using settings::PerSlot;

struct InputState {
  // The program's one record starts with the slots' switches clear.
  InputState() {
    for (auto& c : PaddleHold) c = false;
    for (auto& c : CameraControl) c = false;
  }

  int SelectedSlot = 0, AudioSlot = 0, ToneSlot = 0, CameraSlot = 0;

  // A full-screen tool owns the slot's keyboard: hot keys that would
  // disturb it and meta starters reach the key buffers. The slot runtime's
  // cell, which the tools' task sets.
  PerSlot<bool>& DisableMetaMode = interpreter::DisableMetaMode;
  PerSlot<bool>& TextViewOpen = interpreter::TextViewOpen;
  // The Alt keys also travel on as keys after pressing the paddle buttons.
  PerSlot<bool> AltPassThrough;
  // Host input leaves the slot's paddles alone; the camera follows the stick.
  // The slot runtime's cells, which Logo programs set.
  PerSlot<bool>& PaddleHold = interpreter::PaddleHold;
  PerSlot<bool>& CameraControl = interpreter::CameraControl;

  // The settings' cell, which the menu flips too.
  settings::Relaxed<bool>& ArrowsAsPaddles = settings::ArrowKeyPaddles;
  std::array<bool, 4> ArrowHeld{};  // left, right, up, down
  bool CaseToggle = false;
  int KeypadNumber = 0;
  double PaddleTiming = 2886.0;
  // The pointer turns the camera (alternate: zooms and rotates); the
  // control API's settings may set them from another thread.
  settings::Relaxed<bool> MouseMoveCamera{false}, MouseMoveCameraAlternate{false};

  // The ratio each slot chose last with the aspect-ratio command (which
  // the process-wide AllowPerspChange may lock).
  std::array<int, 10> AspectIndex{};

  // Camera control from the stick, pointer and controllers.
  int CameraStickX = 127, CameraStickY = 127;
  bool CameraButton0 = false, CameraButton1 = false;

  // Sets every focus together, as every slot-selection path does.
  void Focus(int slot) {
    SelectedSlot = AudioSlot = ToneSlot = CameraSlot = slot;
    settings::SelectedSlot = slot;
  }
};

}  // namespace ambrel::keymap
