// Key latency: from a host key press to the word in the selected slot's
// key buffer. The in-process path (table lookup and key handler) runs
// anywhere; the whole path, from an XTEST press through the X server and
// GLFW's event poll, runs only with a display (Xvfb will do) and is
// skipped without one. The goal is well under one 60 Hz frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/keymap/input_host.h"
#include "app/keymap/input_test.h"
#include "app/keymap/keyhandler.h"
#include "app/keymap/keytable.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"

// X11 after our headers: its macros (Absolute, None, ...) would clash.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>


namespace {

using namespace ambrel;

// The test bench's memory map (ten slots taking their own keys) and state.
struct Bench : keymap::InputBench {
  keymap::KeyTranslationMap table = keymap::SetupKeymapper();
  keymap::InputHost quiet;
  keymap::KeyHandler keys{*mm, state, quiet, tethra::SystemClock()};

  int lastAction = -1;

  void Key(int glfwKey, int mods, int action) {
    auto code = keymap::LookupKey(table, glfwKey, mods, action);
    if (!code && glfwKey < 256) code = glfwKey;
    if (code) keys.OnKeyEvent(*code, mods, action);
  }
};

void BM_KeyPathInProcess(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    b.Key('1', 0, keymap::kActionPress);
    benchmark::DoNotOptimize(memory::InputView(*b.mm).KeyBufferGet(0));
    for (int s = 1; s < 10; ++s) memory::InputView(*b.mm).KeyBufferEmpty(s);
  }
}
BENCHMARK(BM_KeyPathInProcess);

void BM_KeyLatencyXTest(benchmark::State& state) {
  if (!glfwInit()) {
    state.SkipWithError("no display: run under xvfb-run for the whole key path");
    return;
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_TRUE);
  GLFWwindow* w = glfwCreateWindow(320, 200, "input bench", nullptr, nullptr);
  if (!w) {
    glfwTerminate();
    state.SkipWithError("no window");
    return;
  }
  Bench b;
  glfwSetWindowUserPointer(w, &b);
  glfwSetKeyCallback(w, [](GLFWwindow* g, int key, int, int action, int mods) {
    auto* bench = static_cast<Bench*>(glfwGetWindowUserPointer(g));
    bench->lastAction = action;
    bench->Key(key, mods, action);
  });
  Display* dpy = glfwGetX11Display();
  const Window xw = glfwGetX11Window(w);
  XRaiseWindow(dpy, xw);
  XSetInputFocus(dpy, xw, RevertToParent, CurrentTime);
  // Wait for the window to be mapped before it takes the focus.
  for (int i = 0; i < 50 && !glfwGetWindowAttrib(w, GLFW_FOCUSED); ++i) {
    glfwWaitEventsTimeout(0.02);
    XSetInputFocus(dpy, xw, RevertToParent, CurrentTime);
  }
  const KeyCode one = XKeysymToKeycode(dpy, XK_1);

  long missed = 0;
  for (auto _ : state) {
    XTestFakeKeyEvent(dpy, one, True, CurrentTime);
    XFlush(dpy);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (memory::InputView(*b.mm).KeyBufferSize(0) == 0 &&
           std::chrono::steady_clock::now() < deadline)
      glfwPollEvents();
    if (memory::InputView(*b.mm).KeyBufferSize(0) == 0) ++missed;
    state.PauseTiming();
    XTestFakeKeyEvent(dpy, one, False, CurrentTime);
    XFlush(dpy);
    // Wait for the release, then a little more: GLFW takes a release and a
    // press close together for an auto-repeat and would hold the press back.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (b.lastAction != keymap::kActionRelease && std::chrono::steady_clock::now() < until)
      glfwPollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    glfwPollEvents();
    for (int s = 0; s < 10; ++s) memory::InputView(*b.mm).KeyBufferEmpty(s);
    state.ResumeTiming();
  }
  state.counters["missed"] = static_cast<double>(missed);
  glfwDestroyWindow(w);
  glfwTerminate();
}
BENCHMARK(BM_KeyLatencyXTest)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
