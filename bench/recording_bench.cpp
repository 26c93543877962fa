// Recording and playing back one enhanced //e slot. The machine runs a
// store-heavy loop unpaced with the recorder off and on (into the memory
// ring of live rewind, and to a folder of block files): emulated MHz and
// the ratio to the real machine's 1,020,484 Hz, the records the writer
// thread drained per second, the bytes recorded per emulated second and the
// heap allocations per recorded event; BM_RecordRatio takes the ratio of
// the recorded speed to the unrecorded within one run. Playback applies a
// recorded stream forwards and backwards without pacing: emulated seconds
// played per second.
// The host is shared: besides the wall clock, "x_real_time_cpu" divides by
// the processor time of the whole process (machine and writer threads
// together), what one core free of other work would take; "system_share"
// is the kernel's part of that time.
// The machine's thread runs the store loop on the first core the program
// may use (`taskset -c N` runs the writer there too; `taskset -c N,M` lets
// it run on M, as in the program, where it is a thread of its own):
// "machine_core" says which, "writer_apart" whether the writer had another.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "clocks.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "files/files.h"
#include "recording/player.h"
#include "recording/recorder.h"
#include "testsupport/slot_handle.h"
#include "unpaced_run.h"

namespace {

using namespace ambrel;
using bench::ProcessSeconds;
using bench::SystemSeconds;
using bench::ThreadSeconds;

constexpr double kRealHz = bench::kAppleIIHz;



// Holds the calling thread on the first of its cores until it goes, when
// the thread may use them all again. Threads started before keep them all.
class OnFirstCore {
 public:
  OnFirstCore() {
    if (::pthread_getaffinity_np(::pthread_self(), sizeof all_, &all_) != 0) return;
    cores_ = CPU_COUNT(&all_);
    for (int c = 0; c < CPU_SETSIZE && first_ < 0; ++c)
      if (CPU_ISSET(c, &all_)) first_ = c;
    if (cores_ < 2) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first_, &one);
    pinned_ = ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
  }
  ~OnFirstCore() {
    if (pinned_) ::pthread_setaffinity_np(::pthread_self(), sizeof all_, &all_);
  }
  OnFirstCore(const OnFirstCore&) = delete;
  OnFirstCore& operator=(const OnFirstCore&) = delete;
  int Core() const { return first_; }
  bool Others() const { return cores_ > 1; }

 private:
  cpu_set_t all_{};
  int cores_ = 0, first_ = -1;
  bool pinned_ = false;
};

// The slot's handle: the I/O chip's cycles reach the recorder.
class Slot : public testsupport::SlotHandle {
 public:
  explicit Slot(memory::MemoryMap* mm, int index = 0) : testsupport::SlotHandle(mm, index), mm_(mm) {}
  memory::MemoryMap* GetMemoryMap() override { return mm_; }
  void IncrementRecording(std::int64_t cycles) override {
    if (recorder != nullptr) recorder->Increment(cycles);
  }
  recording::Recorder* recorder = nullptr;

 private:
  memory::MemoryMap* mm_;
};

// On slot `index` (the processor's registry keeps one core a slot: two
// machines at once take two slots).
struct Machine {
  explicit Machine(int index = 0) : slot(&mm, index) {}
  memory::MemoryMap mm;
  Slot slot;
  hardware::Machine m;
  Error Build() {
    auto r = hardware::BuildMachine(slot, "apple2e-en.yaml");
    if (!r) return r.error();
    m = std::move(*r);
    m.CPU->MachineMode = true;
    m.CPU->Init();
    // $0300: INC $2000 / INC $2001,X / INX / JMP $0300
    const std::uint8_t loop[] = {0xEE, 0x00, 0x20, 0xFE, 0x01, 0x20, 0xE8, 0x4C, 0x00, 0x03};
    for (int i = 0; i < static_cast<int>(sizeof loop); ++i)
      mm.WriteInterpreterMemory(slot.GetMemIndex(), 0x300 + i, loop[i]);
    m.CPU->PC = 0x300;
    for (int i = 0; i < 200000; ++i) m.CPU->FetchExecute();
    return Error();
  }
};

// The program's own HOME for the block files, made before the file
// system is first used and removed at exit.
class OwnHome {
 public:
  OwnHome() {
    char tmpl[] = "/tmp/ambrel_recording_bench_XXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) {
      dir_ = made;
      ::setenv("HOME", made, 1);
    }
  }
  ~OwnHome() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

// A recording folder's block files, read back (and the folder removed).
std::vector<recording::Bytes> TakeBlockFiles(const std::string& folder) {
  const auto dir = std::filesystem::path(files::UserDataFolder()) / "MyRecordings" /
                   std::filesystem::path(folder).filename();
  std::vector<std::filesystem::path> names;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir, ec)) names.push_back(f.path());
  std::sort(names.begin(), names.end());
  std::vector<recording::Bytes> blocks;
  for (const auto& n : names) {
    recording::Bytes b(static_cast<std::size_t>(std::filesystem::file_size(n, ec)));
    std::ifstream in(n, std::ios::binary);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    blocks.push_back(std::move(b));
  }
  std::filesystem::remove_all(dir, ec);
  return blocks;
}

// The records of the blocks, their bytes and the cycles they span.
struct Kept {
  std::int64_t records = 0, bytes = 0, cycles = 0;
};
Kept CountRecords(const std::vector<recording::Bytes>& blocks) {
  Kept k;
  std::vector<const recording::Bytes*> view;
  for (const auto& b : blocks) {
    view.push_back(&b);
    k.bytes += static_cast<std::int64_t>(b.size());
  }
  recording::BlockReader r(std::move(view));
  for (auto rec = r.Next(); rec; rec = r.Next()) {
    ++k.records;
    k.cycles += rec->Delta;
  }
  return k;
}

// A live-rewind recording that has run a while: its ring is full, and
// each new block reuses the memory of its oldest. The store loop is
// recorded once until the ring has wrapped (at least one sync point to a
// block, as its tenth of a second fills more than a block); the recorder
// then gives its blocks to the pool, where the next recording takes them.
// The first recording of a program run pays for touching every block's
// pages once; the steady state measured here does not.
Error FillTheRing() {
  Machine machine;
  if (Error e = machine.Build()) return e;
  auto r = recording::Recorder::New(machine.slot, "", {}, false);
  if (!r) return r.error();
  if (Error e = (*r)->Start()) return e;
  machine.slot.recorder = r->get();
  const std::int64_t cycles =
      recording::kFirstSyncCycles + static_cast<std::int64_t>(recording::kMaxMemoryBlocks + 1) *
                                        (recording::kSyncBase / std::max(1, settings::CPURecordTiming.load()));
  const std::int64_t until = machine.m.CPU->GlobalCycles + cycles;
  while (machine.m.CPU->GlobalCycles < until) machine.m.CPU->FetchExecute();
  machine.slot.recorder = nullptr;
  (*r)->Stop(true, true);
  return Error();
}

// Argument 0: recorder off; 1: recording into memory blocks, a full ring's
// worth of them used before (see FillTheRing); 2: recording to a folder of
// block files (the open block is written out and used again).
void BM_RecordStoreLoop(benchmark::State& state) {
  static OwnHome home;
  if (state.range(0) == 1) {
    static const Error filled = FillTheRing();
    if (filled) {
      state.SkipWithError(filled.message().c_str());
      return;
    }
  }
  Machine machine;
  if (Error e = machine.Build()) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  auto* cpu = machine.m.CPU;
  std::unique_ptr<recording::Recorder> rec;
  std::string folder;
  if (state.range(0) == 2) {
    // An existing parent is fine: making the recording's folder tells.
    (void)files::Files().MkdirViaProvider("/local/MyRecordings");
    auto made = recording::NewRecordingFolder("/local/MyRecordings");
    if (!made) {
      state.SkipWithError(made.error().message().c_str());
      return;
    }
    folder = *made;
  }
  if (state.range(0) >= 1) {
    auto r = recording::Recorder::New(machine.slot, folder, {}, false);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    rec = std::move(*r);
    if (Error e = rec->Start()) {
      state.SkipWithError(e.message().c_str());
      return;
    }
    machine.slot.recorder = rec.get();
  }
  // After the writer has started, which keeps every core.
  const OnFirstCore pin;
  state.counters["machine_core"] = pin.Core();
  if (rec) state.counters["writer_apart"] = pin.Others() ? 1 : 0;
  const double cpuBefore = ProcessSeconds(), systemBefore = SystemSeconds();
  const bench::UnpacedRun run = bench::RunUnpaced(state, *cpu);
  const double cpuSeconds = ProcessSeconds() - cpuBefore;
  const double seconds = run.EmulatedSeconds();
  state.counters["x_real_time_cpu"] = cpuSeconds > 0 ? seconds / cpuSeconds : 0;
  state.counters["system_share"] = cpuSeconds > 0 ? (SystemSeconds() - systemBefore) / cpuSeconds : 0;
  const auto allocs = static_cast<double>(run.allocations);
  if (rec) {
    machine.slot.recorder = nullptr;
    rec->Stop(true, true);
    const auto blocks = folder.empty() ? rec->Blocks(true) : TakeBlockFiles(folder);
    const Kept kept = CountRecords(blocks);
    // A full memory ring has written over its oldest blocks: the counts
    // are those of the stretch it still holds, taken at its rate.
    const bool wrapped = folder.empty() && blocks.size() >= recording::kMaxMemoryBlocks;
    const double keptSeconds = static_cast<double>(kept.cycles) / kRealHz;
    const double span = wrapped ? keptSeconds : seconds;
    const double scale = wrapped && keptSeconds > 0 ? seconds / keptSeconds : 1;
    const double events = static_cast<double>(kept.records) * scale;
    state.counters["events_per_s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
    state.counters["bytes_per_emulated_s"] = span > 0 ? static_cast<double>(kept.bytes) / span : 0;
    state.counters["allocs_per_event"] = events > 0 ? allocs / events : 0;
  }
}
BENCHMARK(BM_RecordStoreLoop)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ratio of BM_RecordStoreLoop/1 to /0 within one run, so that the
// host's drift falls on both: an unrecorded machine and one recording into
// the memory ring (slots 0 and 1) take turns in stretches of 100,000
// instructions, each timed by the clock. "ratio" is the recorded machine's
// emulated rate over the unrecorded one's. On a core shared with the writer
// (no writer_apart), the writer's processor time within the unrecorded
// stretches (its work left over from the stretch before) is the recorded
// machine's: it is moved there.
void BM_RecordRatio(benchmark::State& state) {
  static OwnHome home;
  static const Error filled = FillTheRing();
  if (filled) {
    state.SkipWithError(filled.message().c_str());
    return;
  }
  Machine plain(0), recorded(1);
  for (Machine* m : {&plain, &recorded}) {
    if (Error e = m->Build()) {
      state.SkipWithError(e.message().c_str());
      return;
    }
  }
  auto r = recording::Recorder::New(recorded.slot, "", {}, false);
  if (!r) {
    state.SkipWithError(r.error().message().c_str());
    return;
  }
  std::unique_ptr<recording::Recorder> rec = std::move(*r);
  if (Error e = rec->Start()) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  recorded.slot.recorder = rec.get();
  const OnFirstCore pin;
  const bool shared = !pin.Others();
  using Clock = std::chrono::steady_clock;
  // One stretch of a machine: its cycles, its wall seconds, and the
  // processor seconds of the process's other threads meanwhile.
  struct Stretch {
    std::int64_t cycles = 0;
    double seconds = 0, others = 0, own = 0;  // own: the thread's processor seconds
  };
  auto run = [](mos6502::Core6502& cpu) {
    const std::int64_t start = cpu.GlobalCycles;
    const double cpuBefore = ProcessSeconds();
    const double threadBefore = ThreadSeconds();
    const auto t0 = Clock::now();
    for (int i = 0; i < 100000; ++i) cpu.FetchExecute();
    const auto t1 = Clock::now();
    const double own = ThreadSeconds() - threadBefore;
    return Stretch{cpu.GlobalCycles - start, std::chrono::duration<double>(t1 - t0).count(),
                   std::max(0.0, ProcessSeconds() - cpuBefore - own), own};
  };
  Stretch a, b;  // unrecorded, recorded
  for (auto _ : state) {
    const Stretch p = run(*plain.m.CPU);
    const Stretch q = run(*recorded.m.CPU);
    const double moved = shared ? std::min(p.others, p.seconds) : 0;
    a.cycles += p.cycles;
    a.seconds += p.seconds - moved;
    b.cycles += q.cycles;
    b.seconds += q.seconds + moved;
    a.own += p.own;
    b.own += q.own;
  }
  recorded.slot.recorder = nullptr;
  rec->Stop(true, true);
  const double plainRate = a.seconds > 0 ? static_cast<double>(a.cycles) / a.seconds : 0;
  const double recordedRate = b.seconds > 0 ? static_cast<double>(b.cycles) / b.seconds : 0;
  state.counters["ratio"] = plainRate > 0 ? recordedRate / plainRate : 0;
  // The same by the machine thread's own processor time: what recording
  // costs the machine without the writer's work.
  const auto ownRate = [](const Stretch& s) { return s.own > 0 ? static_cast<double>(s.cycles) / s.own : 0; };
  state.counters["machine_thread_ratio"] = ownRate(a) > 0 ? ownRate(b) / ownRate(a) : 0;
  state.counters["goal_ratio"] = 0.7;
  state.counters["x_real_time_plain"] = plainRate / kRealHz;
  state.counters["x_real_time_recorded"] = recordedRate / kRealHz;
  state.counters["machine_core"] = pin.Core();
  state.counters["writer_apart"] = pin.Others() ? 1 : 0;
}
BENCHMARK(BM_RecordRatio)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recorder's own throughput, without the processor: changes logged
// through the memory map as fast as one thread can, each counted a few
// cycles apart, and the time until the writer has put every one into the
// blocks (the recorder is stopped within the timing).
void BM_DrainMemoryEvents(benchmark::State& state) {
  Machine machine;
  if (Error e = machine.Build()) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  constexpr int kEvents = 200000;
  std::int64_t events = 0;
  const std::int64_t allocBefore = bench::AllocationCount();
  const double cpuBefore = ProcessSeconds();
  for (auto _ : state) {
    auto r = recording::Recorder::New(machine.slot, "", {}, false);
    if (!r || (*r)->Start()) {
      state.SkipWithError("the recorder did not start");
      return;
    }
    for (int i = 0; i < kEvents; ++i) {
      (*r)->Increment(9);
      machine.mm.LogMCBWrite(0, 0x2000 + (i & 0xFF), static_cast<memory::Word>(i & 0xFF),
                             static_cast<memory::Word>((i - 1) & 0xFF));
    }
    (*r)->Stop(true, true);
    events += kEvents;
  }
  const double cpuSeconds = ProcessSeconds() - cpuBefore;
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["events_per_cpu_s"] = cpuSeconds > 0 ? static_cast<double>(events) / cpuSeconds : 0;
  state.counters["allocs_per_event"] =
      events > 0 ? static_cast<double>(bench::AllocationCount() - allocBefore) / static_cast<double>(events) : 0;
}
BENCHMARK(BM_DrainMemoryEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second of the store loop recorded, then applied record by record in
// the direction the argument names (0 forwards, 1 backwards).
void BM_PlaybackStoreLoop(benchmark::State& state) {
  Machine machine;
  if (Error e = machine.Build()) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  std::vector<recording::Bytes> blocks;
  {
    auto r = recording::Recorder::New(machine.slot, "", {}, false);
    if (!r || (*r)->Start()) {
      state.SkipWithError("the recorder did not start");
      return;
    }
    machine.slot.recorder = r->get();
    const std::int64_t until = machine.m.CPU->GlobalCycles + static_cast<std::int64_t>(kRealHz);
    while (machine.m.CPU->GlobalCycles < until) machine.m.CPU->FetchExecute();
    machine.slot.recorder = nullptr;
    (*r)->Stop(true, true);
    blocks = (*r)->Blocks(true);
  }
  const bool backwards = state.range(0) == 1;
  std::int64_t played = 0;  // cycles of recording applied
  const double cpuBefore = ProcessSeconds();
  for (auto _ : state) {
    auto p = recording::Player::New(machine.slot, "", blocks, backwards, 0);
    if (!p) {
      state.SkipWithError(p.error().message().c_str());
      return;
    }
    // One record read into again and again, as Playback does.
    recording::Record rec;
    while (!(backwards ? (*p)->Prev(rec) : (*p)->Next(rec))) {
      played += rec.Delta;
      (*p)->Do(rec);
    }
  }
  const double cpuSeconds = ProcessSeconds() - cpuBefore;
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(played) / kRealHz, benchmark::Counter::kIsRate);
  state.counters["x_real_time_cpu"] = cpuSeconds > 0 ? static_cast<double>(played) / kRealHz / cpuSeconds : 0;
}
BENCHMARK(BM_PlaybackStoreLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
