// The program's own cost: the work of one idle frame beside the drawing
// (the clipboard drain, the pacing decision, the background, point-size
// and speaker-mode monitors over ten slots), the start-up from its first
// step to "Letting gfx core take over..." with the network offline
// (connections to a closed local port), the silent audio output and the
// slot host started, and the whole way from the program's start to the
// first frame drawn with slot 0's machine on screen in a real window (run
// under xvfb-run; the splash and the start-up's twenty frames included).
// The goal for the first drawn frame is under a second offline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/audio_bridges.h"
#include "app/flags.h"
#include "app/program_steps.h"
#include "app/startup.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/memorymap.h"
#include "host/clipboard.h"
#include "pannory/window_pacer.h"

namespace {

using namespace ambrel;

struct NullSink : app::SoundSink {
  void PassWaveBuffer(int, int, const std::vector<float>&, int) override {}
  void PassMusicBuffer(int, const std::vector<float>&, int, int) override {}
  void SetSpeakerBlocking(int, bool) override {}
};

void BM_IdleFrameOverhead(benchmark::State& state) {
  memory::MemoryMap mm;
  for (int slot = 0; slot < 10; ++slot) mm.AllocateSlot(slot);
  NullSink sink;
  app::AudioBridges bridges(mm, sink);
  host::ClipboardBroker clipboard([] { return std::string(); }, [](const std::string&) {});
  settings::Relaxed<int> skip{0}, base{0};
  pannory::FramePacer pacer(60, 30, skip, base);
  int syncs = 0;
  for (auto _ : state) {
    clipboard.Drain();
    ++syncs;
    if (pacer.Due(syncs)) {
      bridges.BgMonitor(0);
      pacer.Drawn(std::chrono::microseconds(100));
      syncs = 0;
    }
    benchmark::DoNotOptimize(bridges.ClearColour());
  }
}
BENCHMARK(BM_IdleFrameOverhead);

app::Flags& OfflineFlags() {
  ::setenv("AMBREL_AUDIO", "null", 1);
  static app::Flags flags = [] {
    auto parsed = app::ParseFlags({"-server", "127.0.0.1", "-port", "9"});
    struct Offline : app::FlagServices {} services;
    app::ApplyFlags(*parsed.flags, services);
    return *parsed.flags;
  }();
  return flags;
}

// Runs once a process: the window and the machines it starts stay with the
// process, as in the program. It runs before the start-up benchmark below,
// whose hosts would otherwise already have raised the ready flag.
void BM_StartToFirstDrawnFrame(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display for the window (run under xvfb-run)");
    return;
  }
  app::Flags& flags = OfflineFlags();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto* mm = new memory::MemoryMap();
    auto* program = new app::Program(flags, *mm);
    double seconds = 0;
    std::thread watch([&] {
      using std::chrono::milliseconds;
      while (!interpreter::ProducerReady.load()) std::this_thread::sleep_for(milliseconds(1));
      // The frame under way when the splash ended may still be the splash:
      // the second frame after it shows the machine.
      const int splash = program->FrameCount();
      while (program->FrameCount() < splash + 2) std::this_thread::sleep_for(milliseconds(1));
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      program->RequestClose();
    });
    program->MainThread();
    watch.join();
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_StartToFirstDrawnFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToHandOver(benchmark::State& state) {
  app::Flags& flags = OfflineFlags();
  for (auto _ : state) {
    // Each start-up leaves its parts running, as the program does.
    interpreter::ProducerReady = false;
    auto* mm = new memory::MemoryMap();
    auto* program = new app::Program(flags, *mm, [] { return 20; });
    benchmark::DoNotOptimize(app::RunStartupToHandOver(*program, program->Options()));
    // Its slot host finishes building slot 0 before the next start (or the
    // end of the process, whose static data that build still reads).
    state.PauseTiming();
    while (!interpreter::ProducerReady.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToHandOver)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
