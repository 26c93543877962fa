// The program's window: one desktop window with an OpenGL 2.0 context made
// through GLFW, the fixed-tick frame loop (see window_pacer.h), GLFW's
// callbacks turned into the window's own handlers, fullscreen on the
// monitor under the window, the composed title and the captured cursor.
//
// Keys: letters A to Z with no modifier or Shift arrive once, with their
// case, through the character callback; every other key event goes through
// the key mapper (the host key table), and an unmapped key below 256 is
// delivered as itself. `OnRawKey` sees every key event as GLFW reports it.
//
// Threads: everything here runs on the main thread, which owns the GL
// context; GLFW's callbacks run inside the loop's event poll. `AddSync` is
// the one call made from other threads (the video-sync handler).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/relaxed.h"

struct GLFWwindow;

namespace ambrel::pannory {

// The host key table as the window uses it: the program key code for a key
// event, or none when the table has no row for it.
using KeyMapper = std::function<std::optional<std::int32_t>(int key, int modifiers, int action)>;

// Where a key event goes: none (dropped, or a letter that the character
// callback delivers), else the code for OnKey.
std::optional<std::int32_t> RouteKey(const KeyMapper& mapper, int key, int modifiers, int action);
// The character callback's delivery: letters only.
std::optional<std::int32_t> RouteChar(std::uint32_t codepoint);

// "%s - %s", the title alone, the subtitle alone, or "Untitled".
std::string ComposeTitle(const std::string& title, const std::string& subtitle);

struct MonitorRect {
  int X = 0, Y = 0, W = 0, H = 0;
};
// The first monitor whose rectangle holds the point (bounds inclusive).
std::optional<int> MonitorUnder(const std::vector<MonitorRect>& monitors, int x, int y);

struct WindowProperties {
  bool Resizable = false;
  bool Fullscreen = false;
  bool CursorHidden = false;
  int VersionMinor = 0;
  int VersionMajor = 2;
  int Width = 800, Height = 600;
  std::string Title = "Pannory Window";
  std::string Subtitle;
  int FPS = 30;
  KeyMapper Keys;
  bool NoBorder = false;
  // While it is set, frames are not drawn, counted or swapped.
  const settings::Relaxed<bool>* RenderSuspended = nullptr;
  // Set when the loop starts: a frame at every sync until it is cleared,
  // then the frames FPS asks for.
  const settings::Relaxed<bool>* FullRate = nullptr;
};

class Window {
 public:
  // Creates the window and its context, current on this thread. A failed
  // try is said on stderr and made once more a moment later; when that
  // fails too, throws "Pannory init failed after two tries: ..." with
  // GLFW's error.
  explicit Window(WindowProperties properties);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::function<void(Window&)> OnCreate, OnRender, OnDestroy;
  std::function<void(Window&, std::int32_t key, int modifiers, int action)> OnKey;
  std::function<void(Window&, int key, int scancode, int modifiers, int action)> OnRawKey;
  std::function<void(Window&, const std::vector<std::string>& paths, bool forced)> OnDrop;
  std::function<void(Window&, double x, double y)> OnMouseMove;
  std::function<void(Window&, int button, int action, int modifiers)> OnMouseButton;
  std::function<void(Window&, double x, double y)> OnScroll;
  std::function<void(Window&, int width, int height)> OnResize;
  std::function<void(Window&, bool focused)> OnFocusChanged;
  // The window system lost some of the shown picture (the window was
  // uncovered or mapped again): the next frame must be drawn.
  std::function<void(Window&)> OnDamage;
  // Every tick, after the events, outside the bus sync lock (the clipboard
  // broker's drain).
  std::function<void(Window&)> OnTick;

  // The window system's clipboard (main thread only).
  std::string ClipboardText() const;
  void SetClipboardText(const std::string& text);

  // The frame loop; returns once the window was asked to close and Close ran.
  void Run();
  void Create();
  void Render();
  void Close();
  void Save();
  void SetFullscreen(bool on);
  void SetCursorDisabled(bool on);
  // Asks the loop to end (as the window system's close button does).
  void RequestClose();
  // Called from OnRender when the frame repeats the one on screen: the
  // window keeps showing it and does not swap.
  void KeepShownFrame() { keepShown_ = true; }

  // One more video sync since the last drawn frame (any thread).
  void AddSync() { syncCount_.fetch_add(1, std::memory_order_relaxed); }
  int FrameCount() const { return frameCount_.load(std::memory_order_relaxed); }
  bool HasFocus() const { return hasFocus_; }
  bool IsFullScreen() const { return isFullScreen_; }
  GLFWwindow* Handle() const { return window_; }
  const WindowProperties& Properties() const { return properties_; }
  // The lag counter (the diagnostics page reads it).
  int Lag() const { return lag_.load(std::memory_order_relaxed); }
  // Drawn frames by drawing time (the buckets of host/diagnostics.h).
  std::array<int, 8> FrameHistogram() const;
  // The last frame's drawing time.
  std::chrono::nanoseconds LastFrameTime() const {
    return std::chrono::nanoseconds(lastFrameNs_.load(std::memory_order_relaxed));
  }

 private:
  void InstallCallbacks();
  void UpdateTitle();

  WindowProperties properties_;
  GLFWwindow* window_ = nullptr;
  int oX_ = 0, oY_ = 0, oW_ = 0, oH_ = 0;
  bool isFullScreen_ = false;
  bool hasFocus_ = true;
  bool closed_ = false;
  bool keepShown_ = false;
  std::atomic<int> syncCount_{0};
  std::atomic<int> frameCount_{0};
  std::atomic<int> lag_{0};
  std::atomic<std::int64_t> lastFrameNs_{0};
  std::array<std::atomic<int>, 8> histogram_{};
};

}  // namespace ambrel::pannory
