// The processor's speed: the 6502 functional test program run unpaced to
// its success loop on a RAM machine of the memory map, in the core's
// batches as the machine's slice runs them (ExecuteSliced), every bus cycle
// advancing a device that does nothing but count (the processor counts its
// cycles for it, as it counts the machine's I/O chip's quiet cycles); once
// plain and once with change capture on, and beside a cycle-stepped peer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <fstream>
#include <thread>
#include <iterator>
#include <vector>

#include "clocks.h"
#include "side_by_side.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "core/interfaces/countable.h"
#include "host/process.h"
#include "testsupport/conformance.h"

#if AMBREL_PEER_CHIPS
#define CHIPS_IMPL
#include "chips/m6502.h"
#endif

namespace {

using ambrel::mos6502::Core6502;

// Every cycle is quiet: none is ever a call.
class NoopDevice final : public ambrel::interfaces::Countable {
 public:
  void Increment(std::int64_t n) override { count += n; }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "noop"; }
  QuietCount Quiet() override { return {&count, &until}; }
  std::int64_t count = 0;
  std::atomic<std::int64_t> until{std::numeric_limits<std::int64_t>::max()};
};

std::vector<std::uint8_t> LoadImage() {
  auto dir = ambrel::testsupport::ConformanceDir();
  if (!dir) return {};
  std::ifstream in(*dir / "functional" / "6502_functional_test.bin", std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

// The test's instructions and cycles from $0400 to its success loop's
// first jump to itself, counted once step by step on the RAM machine
// (cycles -1: the test failed). The timed runs take the core's batches, as
// the machine's slice does, for as many instructions, and must end there
// in as many cycles.
struct ToSuccess {
  std::int64_t instructions = 0, cycles = -1;
};
const ToSuccess& StepToSuccess(const std::vector<std::uint8_t>& image) {
  static const ToSuccess kCount = [&] {
    ambrel::mos6502::RamMachine machine;
    machine.Load(0, image);
    auto core = Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
    machine.Attach(*core);
    core->MachineMode = true;
    core->Init();
    const std::int64_t start = core->GlobalCycles;
    ToSuccess t;
    for (;;) {
      std::int64_t pc = core->PC;
      core->FetchExecute();
      ++t.instructions;
      if (core->PC == pc) break;
    }
    if (core->PC == 0x3469) t.cycles = core->GlobalCycles - start;
    return t;
  }();
  return kCount;
}

// Runs n instructions in the core's batches of up to 101, as the slice does.
void RunBatches(Core6502& core, std::int64_t n) {
  while (n > 0) {
    int ran = 0;
    core.RunBatch(static_cast<int>(n < 101 ? n : 101), std::numeric_limits<std::int64_t>::max(), ran);
    n -= ran;
  }
}

void RunToSuccess(benchmark::State& state, bool capture) {
  const std::vector<std::uint8_t> image = LoadImage();
  if (image.size() != 65536) {
    state.SkipWithError(ambrel::testsupport::kNoConformanceData);
    return;
  }
  const ToSuccess& steps = StepToSuccess(image);
  NoopDevice device;
  std::int64_t cycles = 0, changes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ambrel::mos6502::RamMachine machine;
    machine.Load(0, image);
    if (capture) {
      machine.Map().SetCustomLogger(machine.Slot(),
                                    [&changes](const ambrel::memory::MemoryChange&) { ++changes; });
    }
    auto core = Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
    machine.Attach(*core);
    state.ResumeTiming();
    core->SetIO(&device);
    core->MachineMode = true;
    core->Init();
    const std::int64_t start = core->GlobalCycles;
    RunBatches(*core, steps.instructions);
    if (core->PC != 0x3469 || core->GlobalCycles - start != steps.cycles) {
      state.SkipWithError("functional test failed");
      return;
    }
    cycles += core->GlobalCycles;
  }
  if (device.count != cycles) state.SkipWithError("the device missed cycles");
  if (capture) state.counters["changes"] = static_cast<double>(changes);
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
}

void BM_FunctionalTest6502(benchmark::State& state) { RunToSuccess(state, false); }
BENCHMARK(BM_FunctionalTest6502)->Unit(benchmark::kMillisecond);

void BM_FunctionalTest6502Capture(benchmark::State& state) { RunToSuccess(state, true); }
BENCHMARK(BM_FunctionalTest6502Capture)->Unit(benchmark::kMillisecond);

// The same program on the flat 64K test bus with the same device. That bus
// serves the unit tests: every access takes the bus's out-of-line path, so
// this runs slower than the memory map's plain pages.
void BM_FunctionalTest6502Flat(benchmark::State& state) {
  const std::vector<std::uint8_t> image = LoadImage();
  if (image.size() != 65536) {
    state.SkipWithError(ambrel::testsupport::kNoConformanceData);
    return;
  }
  NoopDevice device;
  std::int64_t cycles = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> mem = image;
    auto core = Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
    core->Bus().AttachFlat(mem.data());
    core->SetIO(&device);
    core->MachineMode = true;
    core->Init();
    for (;;) {
      std::int64_t pc = core->PC;
      core->FetchExecute();
      if (core->PC == pc) break;
    }
    cycles += core->GlobalCycles;
  }
  if (device.count != cycles) state.SkipWithError("the device missed cycles");
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FunctionalTest6502Flat)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Paced speed: at warp 1 a machine run in slices for 2 s, sleeping 1 ms
// whenever a slice says it is ahead, executes 1,020,484 cycles a second.
// Reports the ratio of the cycles run to that figure; outside 1% is an error.
void BM_Paced6502Warp1(benchmark::State& state) {
  for (auto _ : state) {
    ambrel::mos6502::RamMachine machine;
    machine.Load(0x800, {0xE8, 0xD0, 0xFD, 0x4C, 0x00, 0x08});  // INX; BNE; JMP $0800
    auto core = Core6502::NewCore6502(0, 0, 0, 0x800, 0, 0xFF);
    machine.Attach(*core);
    core->MachineMode = true;
    core->Warp = 1;
    core->CheckWarp();
    core->Init();
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      if (core->ExecuteSliced() == ambrel::mos6502::kSleep) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double ratio = static_cast<double>(core->GlobalCycles) / (1020484.0 * seconds);
    state.counters["paced_ratio"] = ratio;
    if (ratio < 0.99 || ratio > 1.01) state.SkipWithError("paced speed is off by more than 1%");
  }
}
BENCHMARK(BM_Paced6502Warp1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Beside a 6502 simulator made elsewhere: cc65's sim65 (Debian's cc65, which
// assembles our firmware) runs a loop of loads, stores, arithmetic, a
// subroutine call and branches for a number of cycles (its -x), and our
// core the same loop on the memory map's RAM machine for as many cycles.
// sim65 steps by instruction, with no bus cycles of its own, so no goal is
// printed beside it: the goal is set against a core that steps by cycle
// (BM_FunctionalTestBesidePeer6502). "ratio" is our emulated MHz over sim65's, each by the
// processor time it took (sim65's from the kernel's account of its reaped
// process, a few milliseconds of start-up included).
constexpr std::int64_t kPeerCycles = 200'000'000;

// At $0200: pointer $3000 in $10, then over X and Y: LDA $1000,X / CLC /
// ADC #3 / STA $1000,X / LDA ($10),Y / EOR #$5A / STA $20 / JSR $0226 / INX /
// BNE / INY / JMP; $0226: LDA $20 / ASL A / RTS.
const std::vector<std::uint8_t> kPeerLoop = {
    0xA9, 0x00, 0x85, 0x10, 0xA9, 0x30, 0x85, 0x11, 0xA0, 0x00, 0xA2, 0x00,  // $0200
    0xBD, 0x00, 0x10, 0x18, 0x69, 0x03, 0x9D, 0x00, 0x10, 0xB1, 0x10, 0x49,  // $020C
    0x5A, 0x85, 0x20, 0x20, 0x26, 0x02, 0xE8, 0xD0, 0xEB, 0xC8, 0x4C, 0x0C,  // $0218
    0x02, 0xEA, 0xA5, 0x20, 0x0A, 0x60};                                     // $0224

// sim65's processor seconds for the loop, or an error's text.
struct PeerRun {
  double seconds = 0;
  std::string error;
};
PeerRun RunSim65() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("ambrel-sim65-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path program = dir / "loop.sim";
  {
    // sim65's header: its name, version 2, the 6502, the zero-page place of
    // its C stack pointer (unused here), then load and start address.
    std::ofstream out(program, std::ios::binary);
    const std::uint8_t head[] = {'s', 'i', 'm', '6', '5', 2, 0, 0x00, 0x00, 0x02, 0x00, 0x02};
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(reinterpret_cast<const char*>(kPeerLoop.data()), static_cast<std::streamsize>(kPeerLoop.size()));
  }
  PeerRun run;
  const double before = ambrel::bench::ChildrenSeconds();
  const ambrel::Error e =
      ambrel::host::RunAndWait("sim65", {"-x", std::to_string(kPeerCycles), program.string()}, std::chrono::minutes(5));
  run.seconds = ambrel::bench::ChildrenSeconds() - before;
  // sim65 leaves with status 126 at its cycle limit, saying so on the error
  // output (127 for an error of its own, such as an opcode it does not know).
  constexpr std::string_view kAtLimit = "exit status 126";
  if (!e || !e.message().ends_with(kAtLimit))
    run.error = e ? e.message() : "sim65 ended before its cycle limit";
  fs::remove_all(dir, ec);
  return run;
}

void BM_LoopBesideSim65(benchmark::State& state) {
  NoopDevice device;
  double ours = 0, theirs = 0;
  std::int64_t cycles = 0;
  for (auto _ : state) {
    ambrel::mos6502::RamMachine machine;
    machine.Load(0x200, kPeerLoop);
    auto core = Core6502::NewCore6502(0, 0, 0, 0x200, 0, 0xFF);
    machine.Attach(*core);
    core->SetIO(&device);
    core->MachineMode = true;
    core->Init();
    const double before = ambrel::bench::ThreadSeconds();
    while (core->GlobalCycles < kPeerCycles) {
      int ran = 0;
      core->RunBatch(101, kPeerCycles, ran);
    }
    ours += ambrel::bench::ThreadSeconds() - before;
    cycles += core->GlobalCycles;
    if (core->PC < 0x20C || core->PC > 0x229) {
      state.SkipWithError("the loop left its code");
      return;
    }
    state.PauseTiming();
    const PeerRun peer = RunSim65();
    state.ResumeTiming();
    if (!peer.error.empty()) {
      state.SkipWithError(peer.error.c_str());
      return;
    }
    theirs += peer.seconds;
  }
  const double oursMHz = ours > 0 ? static_cast<double>(cycles) / ours / 1e6 : 0;
  const double theirsMHz = theirs > 0 ? static_cast<double>(kPeerCycles) * static_cast<double>(state.iterations()) / theirs / 1e6 : 0;
  state.counters["emulated_MHz"] = oursMHz;
  state.counters["sim65_MHz"] = theirsMHz;
  state.counters["ratio"] = theirsMHz > 0 ? oursMHz / theirsMHz : 0;
}
BENCHMARK(BM_LoopBesideSim65)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Beside floooh's cycle-stepped NMOS 6502 (m6502.h from ../shared/peers,
// compiled into this benchmark only): both run the functional test from
// $0400 to its success loop, each on a flat 64K of its own (ours the RAM
// machine with the counting device, as BM_FunctionalTest6502 runs it; the
// peer one tick a cycle, its bus answered from an array), at the same
// time on CPUs of their own. Goal: ours at least 3x the peer.
constexpr double kGoalBesidePeer6502 = 3;

#if AMBREL_PEER_CHIPS
// The peer's cycles from the first fetch at $0400 to its second fetch of
// the success loop's jump to itself, or -1 when it loops elsewhere.
std::int64_t RunPeer6502(std::vector<std::uint8_t> mem) {
  // The peer starts from its reset vector.
  mem[0xFFFC] = 0x00;
  mem[0xFFFD] = 0x04;
  m6502_desc_t desc{};
  m6502_t cpu;
  std::uint64_t pins = m6502_init(&cpu, &desc);
  std::int64_t tick = 0, first = -1;
  std::uint16_t last = 0;
  for (;; ++tick) {
    pins = m6502_tick(&cpu, pins);
    const std::uint16_t addr = M6502_GET_ADDR(pins);
    if (pins & M6502_RW) {
      M6502_SET_DATA(pins, mem[addr]);
    } else {
      mem[addr] = M6502_GET_DATA(pins);
    }
    if (pins & M6502_SYNC) {
      if (first < 0) {
        if (addr == 0x400) first = tick;
      } else if (addr == last) {
        return addr == 0x3469 ? tick - first : -1;
      }
      last = addr;
    }
  }
}
#endif

void BM_FunctionalTestBesidePeer6502(benchmark::State& state) {
#if AMBREL_PEER_CHIPS
  const std::vector<std::uint8_t> image = LoadImage();
  if (image.size() != 65536) {
    state.SkipWithError(ambrel::testsupport::kNoConformanceData);
    return;
  }
  const ToSuccess& steps = StepToSuccess(image);
  NoopDevice device;
  double ours = 0, theirs = 0, ourCycles = 0, peerCycles = 0;
  bool own = true;
  for (auto _ : state) {
    ambrel::mos6502::RamMachine machine;
    machine.Load(0, image);
    auto core = Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
    machine.Attach(*core);
    core->SetIO(&device);
    core->MachineMode = true;
    core->Init();
    const std::int64_t start = core->GlobalCycles;
    std::int64_t peer = 0;
    const ambrel::bench::SideBySideRun run = ambrel::bench::RunSideBySide(
        [&] { RunBatches(*core, steps.instructions); },
        [&] { peer = RunPeer6502(image); });
    if (core->PC != 0x3469 || core->GlobalCycles - start != steps.cycles) {
      state.SkipWithError("functional test failed");
      return;
    }
    if (peer < 0) {
      state.SkipWithError("the peer failed the functional test");
      return;
    }
    const std::int64_t cycles = core->GlobalCycles - start;
    if (cycles != peer) {
      state.SkipWithError(("the cores ran the test in different cycles: ours " + std::to_string(cycles) +
                           ", the peer " + std::to_string(peer)).c_str());
      return;
    }
    ours += run.ours_seconds;
    theirs += run.peer_seconds;
    ourCycles += static_cast<double>(cycles);
    peerCycles += static_cast<double>(peer);
    own = own && run.peer_cpu >= 0;
  }
  ambrel::bench::ReportSideBySide(state, ourCycles, ours, peerCycles, theirs, kGoalBesidePeer6502, own);
#else
  state.SkipWithError("peer cores not found: provide ../shared/peers/chips (AMBREL_PEERS_DIR) and configure again");
#endif
}
BENCHMARK(BM_FunctionalTestBesidePeer6502)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Apply(ambrel::bench::WithMinMax);

}  // namespace
