// Where game controllers, the pointer and the arrow-key paddles end: the
// four paddle words of every slot (through the memory map's setters, which
// follow each slot's redirection, remapping and axis reversal), the
// joystick lines on the selected slot's bus for machines with a digital
// joystick, and the stick that steers the current camera when a program
// switched camera control on. Also the per-frame dispatch of controller
// events through the fixed controller map.
//
// Threads: main thread only.
#pragma once

#include <vector>

#include "app/keymap/input_host.h"
#include "app/keymap/input_state.h"

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::pannory {
class Controller;
class JoystickSource;
}

namespace ambrel::keymap {

// Joystick line bits.
inline constexpr int kLineRight = 1, kLineLeft = 2, kLineDown = 4, kLineUp = 8, kLineFire = 16;

// The lines for two paddle positions and button 0; 96..159 is the centre.
int JoystickLines(int paddle0, int paddle1, int button0);
// An axis value -1..1 as a paddle position 0..255.
int AxisPosition(float v);

class PaddleInput {
 public:
  PaddleInput(memory::MemoryMap& mm, InputState& state) : mm_(mm), st_(state) {}

  // Paddle `p` of every slot from an axis value; the camera stick follows
  // for slots with camera control.
  void SendPaddleValue(int p, float v);
  // Moves paddle `p` of every slot by `d`, kept within 0..255.
  void SendPaddleModify(int p, int d);
  // Button `b` of every slot whose paddles are not held.
  void SetButton(int b, bool pressed);
  // Sends the selected slot's joystick lines (bus 36, synchronously).
  void UpdateJoystickState();
  // One frame of camera steering from the stick and the camera buttons.
  void UpdateCameraControlState(InputHost& host);
  // Polls every controller and carries out the mapped actions.
  void ProcessControllerEvents(std::vector<pannory::Controller>& controllers,
                               pannory::JoystickSource& source);

 private:
  memory::MemoryMap& mm_;
  InputState& st_;
};

}  // namespace ambrel::keymap
