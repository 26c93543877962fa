// The Z80's speed: the bare core on the documented-flags exerciser (flat
// memory, no contention), alone and beside a cycle-stepped peer, and the
// whole Spectrum 48K unpaced (contention, ULA frame, beeper, screen memory)
// at the BASIC prompt and running a BASIC loop that draws and beeps, with
// its allocations a frame. Both report
// emulated MHz and the ratio to the real machine's 3.5 MHz. And the 48K
// paced as its slot runs it, in frames a second, at the prompt and waiting
// in HALT for every frame. Goals: the 48K at 500x real time at the prompt
// and 350x in the BASIC loop (goal_x_real).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <iterator>
#include <memory>
#include <vector>

#include "allocation_count.h"
#include "side_by_side.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/hardware/cpu/z80/step.h"
#include "core/hardware/cpu/z80/z80.h"
#include "core/hardware/factory.h"
#include "core/hardware/spectrum/zxspectrum.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "testsupport/conformance.h"
#include "testsupport/slot_handle.h"

#if AMBREL_PEER_CHIPS
#define CHIPS_IMPL
#include "chips/z80.h"
#endif

namespace {

using namespace ambrel;

void Report(benchmark::State& state, std::int64_t tstates) {
  state.counters["MHz"] = benchmark::Counter(double(tstates) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real"] =
      benchmark::Counter(double(tstates) / 3.5e6, benchmark::Counter::kIsRate);
}

// The documented-flags exerciser's program, empty without the conformance data.
std::vector<std::uint8_t> LoadZexdoc() {
  std::vector<std::uint8_t> image;
  if (auto dir = testsupport::ConformanceDir()) {
    std::ifstream in(*dir / "z80" / "zex" / "zexdoc.com", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return image;
}

void BM_CoreZexdoc(benchmark::State& state) {
  const std::vector<std::uint8_t> image = LoadZexdoc();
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

// The console call's text at $0005, with C, E and DE as the call finds them.
void ConsoleCall(std::string& out, const std::uint8_t* ram, std::uint8_t c, std::uint8_t e, std::uint16_t de) {
  if (c == 2) {
    out += char(e);
  } else if (c == 9) {
    for (std::uint16_t a = de; ram[a] != '$' && out.size() < 100'000; ++a) out += char(ram[a]);
  }
}

// The flat 64K and ports reading 0xFF as a final class, so that the
// instructions built against it call it directly, as a machine's own
// accessors are called (the peer's bus is the benchmark's inline loop).
class FlatBus final : public z80::MemoryAccessor, public z80::PortAccessor {
 public:
  std::uint8_t ram[65536] = {};
  template <class Z>
  void ContendRead(Z& z, std::uint16_t, int t) { z.tstates += t; }
  template <class Z>
  void ContendReadNoMreq(Z& z, std::uint16_t, int t) { z.tstates += t; }
  template <class Z>
  void ContendReadNoMreq_loop(Z& z, std::uint16_t, int t, int n) { z.tstates += t * n; }
  template <class Z>
  void ContendWriteNoMreq(Z& z, std::uint16_t, int t) { z.tstates += t; }
  template <class Z>
  void ContendWriteNoMreq_loop(Z& z, std::uint16_t, int t, int n) { z.tstates += t * n; }
  template <class Z>
  std::uint8_t ReadByte(Z& z, std::uint16_t a) {
    z.tstates += 3;
    return ram[a];
  }
  std::uint8_t ReadByteInternal(std::uint16_t a) override { return ram[a]; }
  template <class Z>
  void WriteByte(Z& z, std::uint16_t a, std::uint8_t v) {
    z.tstates += 3;
    ram[a] = v;
  }
  template <class Z>
  void ContendPortPreio(Z& z, std::uint16_t) { z.tstates += 1; }
  template <class Z>
  void ContendPortPostio(Z& z, std::uint16_t) { z.tstates += 3; }
  std::uint8_t ReadPort(std::uint16_t) override { return 0xFF; }
  void WritePort(std::uint16_t, std::uint8_t) override {}
  // The virtual forms (the processor's own calls outside an instruction).
  z80::Z80* cpu_ = nullptr;
  void ContendRead(std::uint16_t a, int t) override { ContendRead(*cpu_, a, t); }
  void ContendReadNoMreq(std::uint16_t a, int t) override { ContendReadNoMreq(*cpu_, a, t); }
  void ContendReadNoMreq_loop(std::uint16_t a, int t, int n) override { ContendReadNoMreq_loop(*cpu_, a, t, n); }
  void ContendWriteNoMreq(std::uint16_t a, int t) override { ContendWriteNoMreq(*cpu_, a, t); }
  void ContendWriteNoMreq_loop(std::uint16_t a, int t, int n) override { ContendWriteNoMreq_loop(*cpu_, a, t, n); }
  std::uint8_t ReadByte(std::uint16_t a) override { return ReadByte(*cpu_, a); }
  void WriteByte(std::uint16_t a, std::uint8_t v) override { WriteByte(*cpu_, a, v); }
  void ContendPortPreio(std::uint16_t p) override { ContendPortPreio(*cpu_, p); }
  void ContendPortPostio(std::uint16_t p) override { ContendPortPostio(*cpu_, p); }
  // The CP/M console call, looked for after every instruction (the peer
  // looks at every opcode fetch): its text goes to `console`.
  std::string* console = nullptr;
  void AfterInstruction(z80::Z80& z) {
    if (AfterInstructionDue(z)) [[unlikely]] ConsoleCall(*console, ram, z.c, z.e, z.DE());
  }
  template <class Z>
  bool AfterInstructionDue(const Z& z) const { return z.pc == 5; }
};

// Beside floooh's cycle-stepped Z80 (z80.h from ../shared/peers, compiled
// into this benchmark only): both run the exerciser from its start for the
// same T-states, each on a flat 64K of its own with the CP/M console call
// at $0005 answered by a RET and its text kept (C=2: the character in E;
// C=9: the text at DE up to '$'), at the same time on CPUs of their own;
// the two texts must agree. Each core's bus is inline in it, ours as
// FlatBus (BM_CoreZexdoc runs ours through the virtual accessors), and ours
// runs through Z80::Run, the loop a slot's Z80 runs on a machine's own
// accessors. Goal: ours at least 5x the peer.
constexpr std::int64_t kZexdocTStates = 200'000'000;
constexpr double kGoalBesidePeerZ80 = 5;

void BM_ZexdocBesidePeerZ80(benchmark::State& state) {
#if AMBREL_PEER_CHIPS
  const std::vector<std::uint8_t> image = LoadZexdoc();
  if (image.empty()) {
    state.SkipWithError(testsupport::kNoConformanceData);
    return;
  }
  double ours = 0, theirs = 0, ourCycles = 0, peerCycles = 0;
  bool own = true;
  std::string ourText, peerText;
  for (auto _ : state) {
    auto m = std::make_unique<FlatBus>();
    z80::Z80 z(m.get(), m.get());
    z.UseAccessors(m.get(), m.get());
    m->cpu_ = &z;
    m->console = &ourText;
    std::copy(image.begin(), image.end(), m->ram + 0x100);
    m->ram[5] = 0xC9;
    m->ram[7] = 0xF0;
    z.pc = 0x100;
    z.sp = 0xF000;
    auto peerRam = std::make_unique<std::uint8_t[]>(65536);
    std::copy(m->ram, m->ram + 65536, peerRam.get());
    ourText.clear();
    peerText.clear();
    std::int64_t peerTicks = 0;
    const bench::SideBySideRun run = bench::RunSideBySide(
        [&] {
          // In a run, as a slot runs its processor: it ends after the
          // instruction that reaches the count, where one instruction
          // after another would.
          const std::atomic<bool> off{false};
          z.Run(kZexdocTStates - z.tstates, off, off);
        },
        [&] {
          std::uint8_t* ram = peerRam.get();
          z80_t cpu;
          z80_init(&cpu);
          std::uint64_t pins = z80_prefetch(&cpu, 0x100);
          cpu.sp = 0xF000;
          for (; peerTicks < kZexdocTStates; ++peerTicks) {
            pins = z80_tick(&cpu, pins);
            if (pins & Z80_MREQ) {
              const std::uint16_t addr = Z80_GET_ADDR(pins);
              if (pins & Z80_RD) {
                if ((pins & Z80_M1) && addr == 5) ConsoleCall(peerText, ram, cpu.c, cpu.e, cpu.de);
                Z80_SET_DATA(pins, ram[addr]);
              } else if (pins & Z80_WR) {
                ram[addr] = Z80_GET_DATA(pins);
              }
            } else if ((pins & (Z80_IORQ | Z80_RD)) == (Z80_IORQ | Z80_RD)) {
              Z80_SET_DATA(pins, 0xFF);
            }
          }
        });
    if (ourText.empty() || ourText != peerText) {
      state.SkipWithError(("the cores printed different texts: ours \"" + ourText + "\", the peer \"" + peerText + "\"").c_str());
      return;
    }
    ours += run.ours_seconds;
    theirs += run.peer_seconds;
    ourCycles += double(z.tstates);
    peerCycles += double(peerTicks);
    own = own && run.peer_cpu >= 0;
  }
  bench::ReportSideBySide(state, ourCycles, ours, peerCycles, theirs, kGoalBesidePeerZ80, own);
  state.counters["text_bytes"] = double(ourText.size());
#else
  state.SkipWithError("peer cores not found: provide ../shared/peers/chips (AMBREL_PEERS_DIR) and configure again");
#endif
}
BENCHMARK(BM_ZexdocBesidePeerZ80)->Iterations(1)->Unit(benchmark::kMillisecond)->Apply(bench::WithMinMax);

// A 48K slot built from its profile, run to the BASIC prompt.
struct Spectrum48K {
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  testsupport::SlotHandle slot{mm.get(), 0};
  hardware::Machine machine;
  z80adapter::CoreZ80* core = nullptr;
  spectrum::ZXSpectrum* zx = nullptr;
  std::string error;

  Spectrum48K() {
    z80adapter::InstallZ80Factory();
    auto built = hardware::BuildMachine(slot, "zx-spectrum-48k.yaml");
    if (!built) {
      error = built.error().message();
      return;
    }
    machine = std::move(*built);
    core = dynamic_cast<z80adapter::CoreZ80*>(apple2helpers::GetZ80CPU(slot));
    zx = core ? dynamic_cast<spectrum::ZXSpectrum*>(core->p.Memory()) : nullptr;
    if (zx == nullptr) {
      error = "no Spectrum";
      return;
    }
    core->Start();
    Unpaced();
    Frames(150);  // to the prompt
  }
  // A warp so high that no slice is ever ahead of real time.
  void Unpaced() {
    core->SetWarpUser(10'000);
    core->CheckWarp();
  }
  // Runs at least `n` frames as the slot's loop does; the frames run.
  std::int64_t Frames(int n) {
    const std::int64_t start = zx->Frames;
    while (zx->Frames < start + n) core->ExecuteSliced();
    return zx->Frames - start;
  }
  // Types `text` through the slot's key buffer (a few characters at a
  // time: the buffer holds 16) and runs until it is typed and the ROM has
  // taken the line (entering a program line keeps it busy for over a
  // second, and a key pressed meanwhile is lost).
  void Type(const std::string& text) {
    std::size_t at = 0;
    for (int k = 0;
         k < 100'000 && (at < text.size() || memory::InputView(*mm).KeyBufferSize(0) > 0); ++k) {
      while (at < text.size() && memory::InputView(*mm).KeyBufferSize(0) < 8)
        memory::InputView(*mm).KeyBufferAdd(0, memory::Word(text[at++]));
      Frames(1);
    }
    Frames(300);
  }
};

// The benchmark's iterations, 50 frames each, and their speed and
// allocations a frame.
void RunFrames(benchmark::State& state, Spectrum48K& s) {
  std::int64_t frames = 0;
  const std::int64_t a0 = bench::AllocationCount();
  const std::int64_t c0 = s.core->GlobalCycles;
  for (auto _ : state) frames += s.Frames(50);
  const std::int64_t allocs = bench::AllocationCount() - a0;
  Report(state, frames * s.zx->Timing.FrameLength);
  state.counters["allocs_per_frame"] = frames > 0 ? double(allocs) / double(frames) : 0;
  // The frames and T-states run (a slice may end inside a frame), for
  // instruction counts a frame under a profiler.
  state.counters["frames"] = double(frames);
  state.counters["tstates"] = double(s.core->GlobalCycles - c0);
}

void BM_Spectrum48KAtPrompt(benchmark::State& state) {
  Spectrum48K s;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  RunFrames(state, s);
  state.counters["goal_x_real"] = 500;
}
BENCHMARK(BM_Spectrum48KAtPrompt)->Unit(benchmark::kMillisecond);

// A BASIC loop that draws lines across the screen and beeps between them.
void BM_Spectrum48KBasicDrawAndBeep(benchmark::State& state) {
  Spectrum48K s;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  s.Type("10 for i=0 to 175 step 5: plot 0,i: draw 255,0: beep .005,i/8: next i: goto 10\r");
  s.Type("run\r");
  RunFrames(state, s);
  state.counters["goal_x_real"] = 350;
  // The loop ran: lines across the screen, the speaker toggled.
  int lit = 0;
  for (int a = 0x4000; a < 0x5800; ++a) lit += s.zx->Peek(std::uint16_t(a)) == 0xFF;
  state.counters["full_screen_bytes"] = lit;
  if (lit < 800 || s.zx->Beeper().Toggles() == 0) state.SkipWithError("the BASIC loop did not draw and beep");
}
BENCHMARK(BM_Spectrum48KBasicDrawAndBeep)->Unit(benchmark::kMillisecond);

// Paced as the slot's loop runs it (a millisecond's sleep when ahead of
// real time): frames a second of wall-clock time.
// `halting`: the processor waits in HALT for every frame's interrupt (an
// EI; HALT; JR loop at 0x8000, the ROM's interrupt counting FRAMES), as a
// game that synchronises on the frame does, and PAUSE.
void PacedFrames(benchmark::State& state, bool halting) {
  Spectrum48K s;
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  if (halting) {
    static constexpr std::uint8_t kLoop[] = {0xFB, 0x76, 0x18, 0xFC};  // ei; halt; jr $-2
    for (std::size_t k = 0; k < sizeof kLoop; ++k) s.zx->Poke(std::uint16_t(0x8000 + k), kLoop[k]);
    s.core->p.pc = 0x8000;
  }
  s.core->SetWarpUser(1);
  s.core->CheckWarp();
  s.core->RestartPacing();
  // Counted in T-states, not whole frames: 150 frames in 3 s cannot tell
  // 50.0 from 50.1.
  const std::int64_t c0 = s.core->GlobalCycles;
  const std::int64_t f0 = s.zx->Frames;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end)
      if (s.core->ExecuteSliced() == z80adapter::kSliceSleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["frames_per_s"] =
      double(s.core->GlobalCycles - c0) / double(s.zx->Timing.FrameLength) / seconds;
  // The frames the machine ended (its interrupts), which must agree.
  state.counters["interrupts_per_s"] = double(s.zx->Frames - f0) / seconds;
}
void BM_Spectrum48KPaced(benchmark::State& state) { PacedFrames(state, false); }
BENCHMARK(BM_Spectrum48KPaced)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void BM_Spectrum48KPacedHalting(benchmark::State& state) { PacedFrames(state, true); }
BENCHMARK(BM_Spectrum48KPacedHalting)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
