// For tests and benchmarks that draw real frames: a hidden GLFW window of
// the given size with an OpenGL 2.1 context made current, or no window
// (`ok` false, the reason on stderr) when no display can be had. Such a
// test links glfw itself.
//
// GLFW, and with it the connection to the X server, stays up from the
// first window to the end of the process (nothing shuts it down; the
// process's end closes the connection): a virtual X server resets when
// its last client leaves and then refuses the next connection for a
// moment, so closing it between windows made every fifth or so of them
// fail. A failed try is made once more (pannory/window_retry.h).
#pragma once

#include <GLFW/glfw3.h>

#include <cstdio>
#include <optional>
#include <string>

#include "pannory/window_retry.h"

namespace ambrel::testsupport {

class HiddenGLWindow {
 public:
  HiddenGLWindow(int w, int h, const char* title) {
    auto why = pannory::TryTwice([&]() -> std::optional<std::string> { return Try(w, h, title); },
                                 nullptr);
    if (why) std::fprintf(stderr, "no hidden OpenGL window after two tries: %s\n", why->c_str());
  }
  ~HiddenGLWindow() {
    if (win_ != nullptr) glfwDestroyWindow(win_);
  }
  HiddenGLWindow(const HiddenGLWindow&) = delete;
  HiddenGLWindow& operator=(const HiddenGLWindow&) = delete;
  bool ok() const { return win_ != nullptr; }

 private:
  std::optional<std::string> Try(int w, int h, const char* title) {
    // Once initialised this does nothing, unless a window of the program's
    // own shut GLFW down in between.
    if (!glfwInit()) return pannory::GLFWFailure();
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    win_ = glfwCreateWindow(w, h, title, nullptr, nullptr);
    if (win_ == nullptr) return pannory::GLFWFailure();
    glfwMakeContextCurrent(win_);
    return std::nullopt;
  }

  GLFWwindow* win_ = nullptr;
};

}  // namespace ambrel::testsupport
