// The start-up the user waits for: from the process's start (the kernel's
// start time of this process, so the loading and the static set-up count)
// to the first frame drawn after slot 0's machine shows its "]" prompt, in
// a real window offline (run under xvfb-run; CI uses Mesa's software
// renderer). The flags are parsed and applied inside the measured time, as
// the program does. Beside the total, each part's moment since the start:
// the window and its context made, the first and the twentieth frame (the
// start-up waits for twenty), slot 0's machine built and the prompt in its
// text page. Goal: the prompt within 0.7 s (goal_ms), the twenty frames
// at the full refresh rate, as the window draws them while only the splash
// shows (60 a second: 0.32 s from the first to the twentieth,
// goal_frames_ms); floor_ms is the least start-up of this run (the window,
// then twenty frame periods).
//
// One run a process: the window and the machines stay with the process, as
// in the program. For a spread, run the executable several times.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "app/flags.h"
#include "app/program_steps.h"
#include "app/slothost_adapter.h"
#include "clocks.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/interfaces/role_set.h"
#include "core/producer.h"
#include "core/types/layerspecmm.h"
#include "core/types/textbuffer.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "pannory/window_pacer.h"

namespace {

using namespace ambrel;
using Seconds = std::chrono::duration<double>;

// This process's start, seconds since boot (to the kernel's tick, 10 ms
// at most); nothing when /proc cannot say.
std::optional<double> ProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name may hold spaces: the fields follow its closing ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  // Field 22 is the start time; the state is field 3.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Slot 0's screen has a row that begins with the prompt.
bool PromptShown(app::Program& program) {
  core::Producer* p = app::ProducerOf(program.SlotHost());
  auto screen = p != nullptr ? p->GetInterpreter(0).Take<interfaces::Display>() : std::nullopt;
  types::LayerSpecMapped* text = screen ? apple2helpers::GetSelectedHUD(*screen) : nullptr;
  if (text == nullptr || !text->Control) return false;
  for (const std::string& row : text->Control->GetStrings()) {
    if (row.starts_with("]")) return true;
  }
  return false;
}

void BM_ProcessStartToPrompt(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display for the window (run under xvfb-run)");
    return;
  }
  // The times count from the process's start, so only the first run of a
  // process measures a start-up (repetitions take a process each).
  static bool measured = false;
  if (std::exchange(measured, true)) {
    state.SkipWithError("a start-up is measured once a process: run the benchmark again for each repetition");
    return;
  }
  const auto started = ProcessStart();
  if (!started) {
    state.SkipWithError("no start time in /proc/self/stat");
    return;
  }
  ::setenv("AMBREL_AUDIO", "null", 1);
  for (auto _ : state) {
    auto parsed = app::ParseFlags({"-server", "127.0.0.1", "-port", "9"});
    struct Offline : app::FlagServices {} services;
    app::ApplyFlags(*parsed.flags, services);
    static const app::Flags flags = *parsed.flags;
    auto* mm = new memory::MemoryMap();
    auto* program = new app::Program(flags, *mm);
    double window = 0, first = 0, twentieth = 0, built = 0, prompt = 0, shown = 0;
    std::thread watch([&] {
      auto since = [&] { return bench::ClockSeconds(CLOCK_BOOTTIME) - *started; };
      auto until = [](auto ready) {
        while (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      };
      until([&] { return program->WindowExists(); });
      window = since();
      until([&] { return program->FrameCount() >= 1; });
      first = since();
      until([&] { return program->FrameCount() >= 20; });
      twentieth = since();
      until([] { return interpreter::ProducerReady.load(); });
      built = since();
      until([&] { return PromptShown(*program); });
      prompt = since();
      // The frame under way may have been composed before the prompt: the
      // second one after it shows it.
      const int at = program->FrameCount();
      until([&] { return program->FrameCount() >= at + 2; });
      shown = since();
      program->RequestClose();
    });
    program->MainThread();
    watch.join();
    state.SetIterationTime(shown);
    auto ms = [](double s) { return benchmark::Counter(s * 1000); };
    state.counters["window_ms"] = ms(window);
    state.counters["frame1_ms"] = ms(first);
    state.counters["frame20_ms"] = ms(twentieth);
    state.counters["frames_ms"] = ms(twentieth - first);
    state.counters["slot0_ms"] = ms(built);
    state.counters["prompt_ms"] = ms(prompt);
    state.counters["shown_ms"] = ms(shown);
    state.counters["floor_ms"] = ms(window + 20.0 / pannory::kRefreshRate);
  }
  state.counters["goal_ms"] = 700;
  state.counters["goal_frames_ms"] = 19 * 1000.0 / pannory::kRefreshRate;
}
BENCHMARK(BM_ProcessStartToPrompt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
