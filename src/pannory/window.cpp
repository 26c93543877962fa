/*
 * Opens the GLFW window and drives it from one loop. The constructor stores the object in GLFW's
 * user pointer, and the callbacks get back to it through that pointer to call whichever handlers
 * are set. Run sleeps to each tick, asks the pacer whether enough video syncs have gathered, draws
 * under the bus sync lock, then polls events. Other threads raise the sync count and the loop
 * clears it. Closing takes effect once, at the end of Run or else in the destructor.
 */
#include "pannory/window.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <thread>

#include "bus/bus.h"
#include "fmt/console.h"
#include "host/diagnostics.h"
#include "pannory/window_pacer.h"
#include "pannory/window_retry.h"
#include "utils/error.h"

namespace ambrel::pannory {

// The action is not looked at for plain letters, so their releases are dropped too and OnKey hears
// them only as presses.
std::optional<std::int32_t> RouteKey(const KeyMapper& mapper, int key, int modifiers, int action) {
  // Plain and shifted letters come through the character callback.
  if (key >= 'A' && key <= 'Z' && (modifiers == 0 || modifiers == GLFW_MOD_SHIFT)) return {};
  // The mapper comes before the fallback, so a row can override a key's own code. Ctrl+C (67)
  // without a row is delivered as 67; F1 (290) without one is dropped.
  if (mapper) {
    if (auto code = mapper(key, modifiers, action)) return code;
  }
  if (key >= 0 && key < 256) return key;
  return {};
}

// Digits and punctuation are left out because their key events already go through RouteKey;
// passing them on here would deliver them twice.
std::optional<std::int32_t> RouteChar(std::uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return static_cast<std::int32_t>(c);
  return {};
}

std::string ComposeTitle(const std::string& title, const std::string& subtitle) {
  if (!title.empty() && !subtitle.empty()) return title + " - " + subtitle;
  if (!title.empty()) return title;
  if (!subtitle.empty()) return subtitle;
  return "Untitled";
}

std::optional<int> MonitorUnder(const std::vector<MonitorRect>& monitors, int x, int y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorRect& m = monitors[i];
    // A monitor at 0 with width 1920 holds x up to 1919; 1920 belongs to a neighbour starting
    // there. A width or height of 0 holds no point.
    if (m.X <= x && x <= m.X + m.W - 1 && m.Y <= y && y <= m.Y + m.H - 1) return static_cast<int>(i);
  }
  return {};
}

namespace {

// Works only once the constructor has set the user pointer, so the callbacks are installed after
// that.
Window& Of(GLFWwindow* w) { return *static_cast<Window*>(glfwGetWindowUserPointer(w)); }

}  // namespace

namespace {

// One try at the window and its context; the reason when there is none.
std::optional<std::string> TryWindow(const WindowProperties& p, GLFWwindow*& window) {
  window = nullptr;
  // A failed init leaves nothing to terminate. The later failures end GLFW themselves, so that the
  // second try starts afresh.
  if (glfwInit() != GLFW_TRUE) return "no window system: " + GLFWFailure();
  glfwWindowHint(GLFW_RESIZABLE, p.Resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, p.VersionMajor);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, p.VersionMinor);
  glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
  if (p.NoBorder) {
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  }
  window = glfwCreateWindow(p.Width, p.Height, ComposeTitle(p.Title, p.Subtitle).c_str(), nullptr,
                            nullptr);
  if (window == nullptr) {
    // Read before glfwTerminate, since a later GLFW call may replace the stored error.
    std::string why = GLFWFailure();
    glfwTerminate();
    return "no window with an OpenGL " + std::to_string(p.VersionMajor) + "." +
           std::to_string(p.VersionMinor) + " context: " + why;
  }
  // The swap interval and glGetString both act on the current context, so this comes first.
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  if (glGetString(GL_VERSION) == nullptr) {
    glfwDestroyWindow(window);
    glfwTerminate();
    // The caller's pointer must not go on naming the destroyed window.
    window = nullptr;
    return std::string("the window's OpenGL context answers no version");
  }
  return std::nullopt;
}

}  // namespace

Window::Window(WindowProperties properties) : properties_(std::move(properties)) {
  auto why = TryTwice([this] { return TryWindow(properties_, window_); },
                      [](const std::string& first) {
                        std::fprintf(stderr, "window: %s; trying once more\n", first.c_str());
                      });
  // A throwing constructor runs no destructor, so each failed try must have released its window
  // and GLFW by itself.
  if (why) throw Failure(Error("Pannory init failed after two tries: " + *why));
  glfwSetWindowUserPointer(window_, this);
  Save();
  if (properties_.Fullscreen) SetFullscreen(true);
  InstallCallbacks();
  if (properties_.CursorHidden) glfwSetInputMode(window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
}

Window::~Window() {
  if (!closed_) Close();
}

void Window::InstallCallbacks() {
  glfwSetKeyCallback(window_, [](GLFWwindow* g, int key, int scancode, int action, int mods) {
    Window& w = Of(g);
    // Comes before the OnKey check, so raw events arrive even when no key handler is set.
    if (w.OnRawKey) w.OnRawKey(w, key, scancode, mods, action);
    if (!w.OnKey) return;
    if (auto code = RouteKey(w.properties_.Keys, key, mods, action)) w.OnKey(w, *code, mods, action);
  });
  glfwSetCharCallback(window_, [](GLFWwindow* g, unsigned int c) {
    Window& w = Of(g);
    if (!w.OnKey) return;
    // A character event carries no action or modifiers: the letter is reported as a press with
    // modifiers 0, and Shift shows only in its case.
    if (auto code = RouteChar(c)) w.OnKey(w, *code, 0, GLFW_PRESS);
  });
  glfwSetDropCallback(window_, [](GLFWwindow* g, int n, const char** paths) {
    Window& w = Of(g);
    if (!w.OnDrop) return;
    // GLFW's path array is valid only until the callback returns, hence the copy.
    std::vector<std::string> list(paths, paths + n);
    w.OnDrop(w, list, false);
  });
  glfwSetCursorPosCallback(window_, [](GLFWwindow* g, double x, double y) {
    Window& w = Of(g);
    if (w.OnMouseMove) w.OnMouseMove(w, x, y);
  });
  glfwSetMouseButtonCallback(window_, [](GLFWwindow* g, int button, int action, int mods) {
    Window& w = Of(g);
    if (w.OnMouseButton) w.OnMouseButton(w, button, action, mods);
  });
  glfwSetScrollCallback(window_, [](GLFWwindow* g, double x, double y) {
    Window& w = Of(g);
    if (w.OnScroll) w.OnScroll(w, x, y);
  });
  glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* g, int, int) {
    Window& w = Of(g);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(g, &fw, &fh);
    if (w.OnResize) w.OnResize(w, fw, fh);
  });
  glfwSetWindowRefreshCallback(window_, [](GLFWwindow* g) {
    Window& w = Of(g);
    if (w.OnDamage) w.OnDamage(w);
  });
  glfwSetWindowFocusCallback(window_, [](GLFWwindow* g, int focused) {
    Window& w = Of(g);
    w.hasFocus_ = focused == GLFW_TRUE;
    if (w.OnFocusChanged) w.OnFocusChanged(w, w.hasFocus_);
  });
}

void Window::Create() {
  if (OnCreate) OnCreate(*this);
  fmt::Println("end of w.Create()");
}

void Window::Run() {
  struct Closer {
    Window& w;
    ~Closer() { w.Close(); }
  };
  fmt::Println("in w.Run()");
  // Made before Create, so the window is closed even when a handler throws. On a normal end it
  // runs after StopClock.
  Closer closer{*this};
  Create();
  fmt::Println("after w.Create()");
  // The constructor overwrites the shared skip counts and reads the full-rate flag, so a flag
  // changed in OnCreate still counts.
  FramePacer pacer(kRefreshRate, properties_.FPS, SkipCount, BaseSkipCount, properties_.FullRate);
  bus::StartClock(pacer.TickPeriod());
  auto next = std::chrono::steady_clock::now();
  // Set once the ticks lie between the clock's syncs (after its first).
  bool between = false;
  while (glfwWindowShouldClose(window_) == GLFW_FALSE) {
    next += pacer.TickPeriod();
    if (!between) {
      const auto sync = bus::VideoSyncClock::Process().LastSync();
      // A zero time means the clock has not synced yet; until it has, ticks just run one period
      // apart.
      if (sync.time_since_epoch().count() != 0) {
        next = TickBetweenSyncs(sync, std::chrono::steady_clock::now(), pacer.TickPeriod());
        between = true;
      }
    }
    std::this_thread::sleep_until(next);
    // After a long stall, start ticking from now rather than catching up.
    if (std::chrono::steady_clock::now() - next > 4 * pacer.TickPeriod()) {
      // Four periods at 60 Hz are about 67 ms. The phase is looked up again, since this new start
      // has no fixed distance from the syncs.
      next = std::chrono::steady_clock::now();
      between = false;
    }
    // Runs before Due, so a full-rate flag just cleared already governs this tick.
    pacer.Tick();
    if (pacer.Due(syncCount_.load(std::memory_order_relaxed))) {
      // Taken before the lock, so waiting for it and for the buffer swap counts against the
      // frame's budget.
      const auto start = std::chrono::steady_clock::now();
      // Cleared under the sync lock: a sync held off by the frame counts
      // for the next one rather than being wiped once the lock is free.
      bus::SyncDo([&] {
        Render();
        syncCount_.store(0, std::memory_order_relaxed);
      });
      const auto took = std::chrono::steady_clock::now() - start;
      lastFrameNs_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                         std::memory_order_relaxed);
      pacer.Drawn(took);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
      // Finds the first edge above the whole milliseconds; a time equal to an edge goes one bucket
      // further. Times past the last edge land one beyond it, so the histogram needs one slot more
      // than there are edges.
      std::size_t bucket = 0;
      while (bucket < host::kFrameBucketsMs.size() && ms >= host::kFrameBucketsMs[bucket]) ++bucket;
      histogram_[bucket].fetch_add(1, std::memory_order_relaxed);
      lag_.store(pacer.Lag(), std::memory_order_relaxed);
    }
    // Handlers run here outside the sync lock. A close request made in one ends the loop only
    // after this tick is finished.
    glfwPollEvents();
    if (OnTick) OnTick(*this);
  }
  bus::StopClock();
}

void Window::Render() {
  // Run still clears the sync count after this return, so no backlog builds up while drawing is
  // suspended.
  if (properties_.RenderSuspended != nullptr && properties_.RenderSuspended->load()) return;
  glfwMakeContextCurrent(window_);
  glClearColor(0, 0, 1, 1);
  glClearDepth(32.0);
  // Reset before each draw, so a KeepShownFrame call holds for one frame only.
  keepShown_ = false;
  if (OnRender) {
    OnRender(*this);
    frameCount_.fetch_add(1, std::memory_order_relaxed);
  }
  if (!keepShown_) glfwSwapBuffers(window_);
}

void Window::Close() {
  if (closed_) return;
  // Set before OnDestroy, so a handler that calls Close again returns at once.
  closed_ = true;
  // Runs while the window and its context still exist, so the handler can release GL objects.
  if (OnDestroy) OnDestroy(*this);
  glfwDestroyWindow(window_);
  window_ = nullptr;
  glfwTerminate();
}

void Window::Save() {
  glfwGetWindowPos(window_, &oX_, &oY_);
  glfwGetWindowSize(window_, &oW_, &oH_);
}

void Window::SetFullscreen(bool on) {
  // A repeated call must stop here: a second Save would replace the windowed position and size
  // with the fullscreen ones.
  if (on == isFullScreen_) return;
  if (on) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    int x = 0, y = 0;
    glfwGetWindowPos(window_, &x, &y);
    Save();
    std::vector<MonitorRect> rects;
    for (int i = 0; i < count; ++i) {
      MonitorRect r;
      glfwGetMonitorPos(monitors[i], &r.X, &r.Y);
      const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
      // Without a mode the rectangle keeps size 0, so MonitorUnder cannot pick that monitor.
      if (mode != nullptr) {
        r.W = mode->width;
        r.H = mode->height;
      }
      rects.push_back(r);
    }
    // The window's top-left corner decides, so a window across two monitors goes to the one
    // holding that corner.
    if (auto i = MonitorUnder(rects, x, y)) {
      const GLFWvidmode* mode = glfwGetVideoMode(monitors[*i]);
      glfwSetWindowMonitor(window_, monitors[*i], 0, 0, mode->width, mode->height,
                           mode->refreshRate);
    }
  } else {
    // A null monitor means windowed, at the rectangle Save stored; GLFW ignores the refresh rate
    // then.
    glfwSetWindowMonitor(window_, nullptr, oX_, oY_, oW_, oH_, 0);
    UpdateTitle();
  }
  glfwFocusWindow(window_);
  isFullScreen_ = on;
}

void Window::SetCursorDisabled(bool on) {
  // Turning this off gives a visible cursor, even in a window created with CursorHidden.
  glfwSetInputMode(window_, GLFW_CURSOR, on ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

std::string Window::ClipboardText() const {
  const char* t = glfwGetClipboardString(window_);
  return t != nullptr ? t : "";
}

void Window::SetClipboardText(const std::string& text) { glfwSetClipboardString(window_, text.c_str()); }

std::array<int, 8> Window::FrameHistogram() const {
  std::array<int, 8> out{};
  // Slots are read one by one, so a frame counted meanwhile may or may not show.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = histogram_[i].load(std::memory_order_relaxed);
  return out;
}

void Window::RequestClose() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

void Window::UpdateTitle() {
  glfwSetWindowTitle(window_, ComposeTitle(properties_.Title, properties_.Subtitle).c_str());
}

}  // namespace ambrel::pannory
