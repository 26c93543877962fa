// Where controller states come from: the window library's joysticks, or a
// scripted source in tests (no controller is needed to test the mapping).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrel::pannory {

class JoystickSource {
 public:
  virtual ~JoystickSource() = default;
  virtual bool Present(int id) = 0;
  virtual std::string Name(int id) = 0;
  virtual std::vector<std::uint8_t> Buttons(int id) = 0;
  virtual std::vector<float> Axes(int id) = 0;
};

// GLFW's joysticks; GLFW must be initialised and calls made on the main thread.
class GLFWJoysticks final : public JoystickSource {
 public:
  bool Present(int id) override;
  std::string Name(int id) override;
  std::vector<std::uint8_t> Buttons(int id) override;
  std::vector<float> Axes(int id) override;
};

}  // namespace ambrel::pannory
