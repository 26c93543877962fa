// The Z80's speed: the bare core on the documented-flags exerciser (flat
// memory, no contention), and the whole Spectrum 48K unpaced at the BASIC
// prompt (contention, ULA frame, beeper, screen memory). Both report
// emulated MHz and the ratio to the real machine's 3.5 MHz.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/hardware/cpu/z80/z80.h"
#include "core/hardware/factory.h"
#include "core/hardware/spectrum/zxspectrum.h"
#include "core/memory/memorymap.h"
#include "testsupport/conformance.h"
#include "testsupport/slot_handle.h"

namespace {

using namespace ambrel;

void Report(benchmark::State& state, std::int64_t tstates) {
  state.counters["MHz"] = benchmark::Counter(double(tstates) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real"] =
      benchmark::Counter(double(tstates) / 3.5e6, benchmark::Counter::kIsRate);
}

void BM_CoreZexdoc(benchmark::State& state) {
  auto dir = testsupport::ConformanceDir();
  std::vector<std::uint8_t> image;
  if (dir) {
    std::ifstream in(*dir / "z80" / "zex" / "zexdoc.com", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (image.empty()) {
    state.SkipWithError(testsupport::kNoConformanceData);
    return;
  }
  auto m = std::make_unique<z80::FlatMemory>();
  z80::Z80 z(m.get(), m.get());
  m->cpu_ = &z;
  std::copy(image.begin(), image.end(), m->ram + 0x100);
  m->ram[5] = 0xC9;
  m->ram[7] = 0xF0;
  z.pc = 0x100;
  z.sp = 0xF000;
  std::int64_t total = 0;
  for (auto _ : state) {
    const std::int64_t before = z.tstates;
    for (int k = 0; k < 1'000'000; ++k) z.Step();
    total += z.tstates - before;
  }
  Report(state, total);
}
BENCHMARK(BM_CoreZexdoc)->Unit(benchmark::kMillisecond);

void BM_Spectrum48KAtPrompt(benchmark::State& state) {
  auto mm = std::make_unique<memory::MemoryMap>();
  testsupport::SlotHandle slot(mm.get(), 0);
  z80::InstallZ80Factory();
  auto built = hardware::BuildMachine(slot, "zx-spectrum-48k.yaml");
  if (!built) {
    state.SkipWithError(built.error().message().c_str());
    return;
  }
  auto* core = dynamic_cast<z80::CoreZ80*>(apple2helpers::GetZ80CPU(slot));
  auto* zx = core ? dynamic_cast<spectrum::ZXSpectrum*>(core->p.Memory()) : nullptr;
  if (zx == nullptr) {
    state.SkipWithError("no Spectrum");
    return;
  }
  core->Start();
  auto frame = [&] {
    const std::int64_t f = zx->Frames;
    while (zx->Frames == f) {
      if (core->PendingMaskableIRQ.exchange(false)) core->p.Interrupt();
      core->p.Step();
    }
  };
  for (int k = 0; k < 150; ++k) frame();  // to the prompt
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (int k = 0; k < 50; ++k) frame();
    frames += 50;
  }
  Report(state, frames * zx->Timing.FrameLength);
}
BENCHMARK(BM_Spectrum48KAtPrompt)->Unit(benchmark::kMillisecond);

}  // namespace
