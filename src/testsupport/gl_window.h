// For tests and benchmarks that draw real frames: a hidden GLFW window of
// the given size with an OpenGL 2.1 context made current, or no window
// (`ok` false) when no display can be had. Such a test links glfw itself.
#pragma once

#include <GLFW/glfw3.h>

namespace ambrel::testsupport {

class HiddenGLWindow {
 public:
  HiddenGLWindow(int w, int h, const char* title) {
    if (!glfwInit()) return;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    win_ = glfwCreateWindow(w, h, title, nullptr, nullptr);
    if (win_ != nullptr) glfwMakeContextCurrent(win_);
  }
  ~HiddenGLWindow() {
    if (win_ != nullptr) glfwDestroyWindow(win_);
    glfwTerminate();
  }
  HiddenGLWindow(const HiddenGLWindow&) = delete;
  HiddenGLWindow& operator=(const HiddenGLWindow&) = delete;
  bool ok() const { return win_ != nullptr; }

 private:
  GLFWwindow* win_ = nullptr;
};

}  // namespace ambrel::testsupport
