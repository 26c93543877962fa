/*
 * Reads joystick state from GLFW and copies it into strings and vectors, since GLFW owns the
 * arrays and names it returns.
 */
#include "pannory/joystick.h"

#include <GLFW/glfw3.h>

namespace ambrel::pannory {

bool GLFWJoysticks::Present(int id) { return glfwJoystickPresent(id) == GLFW_TRUE; }

std::string GLFWJoysticks::Name(int id) {
  const char* n = glfwGetJoystickName(id);
  return n ? n : "";
}

std::vector<std::uint8_t> GLFWJoysticks::Buttons(int id) {
  int count = 0;
  const unsigned char* b = glfwGetJoystickButtons(id, &count);
  // GLFW gives null for an absent joystick, which becomes an empty list here.
  if (!b || count <= 0) return {};
  return {b, b + count};
}

std::vector<float> GLFWJoysticks::Axes(int id) {
  int count = 0;
  const float* a = glfwGetJoystickAxes(id, &count);
  if (!a || count <= 0) return {};
  return {a, a + count};
}

}  // namespace ambrel::pannory
