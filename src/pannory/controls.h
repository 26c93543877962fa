// Host game controllers as the window library sees them: each present
// joystick number with its name, polled once per frame for what changed
// since the previous poll (axes first, then buttons). The first poll, and
// any poll where the number of buttons or axes changed, only primes the
// last states.
//
// Threads: main thread only (the window library's joystick calls require it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ambrel::pannory {

class JoystickSource;

inline constexpr int kControllerButton = 1, kControllerAxis = 2;

struct ControllerEvent {
  int Type = 0;  // kControllerButton or kControllerAxis
  int ID = 0;
  int Index = 0;
  float Value = 0;  // axis events, -1..1
  bool Pressed = false;  // button events

  bool operator==(const ControllerEvent&) const = default;
};

class Controller {
 public:
  Controller(int id, std::string name) : ID(id), Name(std::move(name)) {}

  int ID = 0;
  std::string Name;

  // What changed since the previous poll.
  std::vector<ControllerEvent> GetEvents(JoystickSource& source);

 private:
  std::vector<std::uint8_t> lastButton_;
  std::vector<float> lastAxisValues_;
};

// One controller for each present joystick number 0..14, in order.
std::vector<Controller> EnumerateControllers(JoystickSource& source);

}  // namespace ambrel::pannory
