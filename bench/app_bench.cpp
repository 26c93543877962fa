// The program's own cost: the work of one idle frame beside the drawing
// (the clipboard drain, the pacing decision, the background, point-size
// and speaker-mode monitors over ten slots), and the start-up from its
// first step to "Letting gfx core take over..." with the network offline
// (connections to a closed local port), the silent audio output and the
// slot host started. The start-up's goal is to stay well under a second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/audio_bridges.h"
#include "app/flags.h"
#include "app/program_steps.h"
#include "app/startup.h"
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

void BM_StartToHandOver(benchmark::State& state) {
  ::setenv("AMBREL_AUDIO", "null", 1);
  auto parsed = app::ParseFlags({"-server", "127.0.0.1", "-port", "9"});
  static app::Flags flags = *parsed.flags;
  struct Offline : app::FlagServices {} services;
  app::ApplyFlags(flags, services);
  for (auto _ : state) {
    // Each start-up leaves its parts running, as the program does.
    auto* mm = new memory::MemoryMap();
    auto* program = new app::Program(flags, *mm, [] { return 20; });
    benchmark::DoNotOptimize(app::RunStartupToHandOver(*program, program->Options()));
  }
}
BENCHMARK(BM_StartToHandOver)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
