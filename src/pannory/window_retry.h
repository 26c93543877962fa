// One more try at a window and its OpenGL context when the first fails.
// A virtual X server resets itself when its last client disconnects, and
// for a moment refuses new connections ("X11: Failed to open display"):
// whoever connects just then, right after another client left, fails once
// and gets through a moment later. Header-only, so that the test fixtures
// that make hidden windows share it without linking the window.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <GLFW/glfw3.h>

namespace ambrel::pannory {

// GLFW's last error as "GLFW error 0x10008: X11: Failed to open display :99".
inline std::string GLFWFailure() {
  const char* text = nullptr;
  const int code = glfwGetError(&text);
  if (code == GLFW_NO_ERROR) return "GLFW reported no error";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
  return std::string("GLFW error ") + hex + ": " + (text != nullptr ? text : "no description");
}

// How long the second try waits: far longer than a server's reset.
inline constexpr std::chrono::milliseconds kWindowRetryPause{250};

// `attempt` gives the reason it failed, or nothing once it succeeded. After
// a first failure `retrying` hears its reason, the pause passes, and
// `attempt` runs once more. Nothing when a try succeeded; else the reasons
// of both tries ("first; then second", or one reason when they are the
// same).
inline std::optional<std::string> TryTwice(const std::function<std::optional<std::string>()>& attempt,
                                           const std::function<void(const std::string&)>& retrying,
                                           std::chrono::milliseconds pause = kWindowRetryPause) {
  const std::optional<std::string> first = attempt();
  if (!first) return std::nullopt;
  if (retrying) retrying(*first);
  std::this_thread::sleep_for(pause);
  const std::optional<std::string> second = attempt();
  if (!second) return std::nullopt;
  if (*second == *first) return first;
  return *first + "; then " + *second;
}

}  // namespace ambrel::pannory
