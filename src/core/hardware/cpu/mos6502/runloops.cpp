// The two run loops, pacing against the process tick, the suspension
// handshake and the files a blocking run writes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bus/bus.h"
#include "core/hardware/cpu/mos6502/batch.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/pending_locks.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/vm.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "fmt/format.h"

namespace ambrel::mos6502 {

namespace {

constexpr int kExecState6502 = 9;

// A file created or truncated with the given permission bits.
std::FILE* CreateFile(const std::string& path, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "w");
  if (!f) ::close(fd);
  return f;
}

struct FileCloser {
  std::FILE* f = nullptr;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

}  // namespace

void Core6502::Done() {
  if (DoneFunc) DoneFunc(*this);
}

bool Core6502::RequestSuspend() {
  if (Suspended.load()) return true;
  if (Int && static_cast<int>(Int->GetState()) != kExecState6502) return true;
  memory::MemoryMap* map = bus_.Map();
  if (map && memory::ControlView(*map).IntGetSlotRestart(MemIndex)) return true;
  SuspendAcknowledged.store(false);
  Suspended.store(true);
  while (Suspended.load() && !SuspendAcknowledged.load() &&
         !(map && memory::ControlView(*map).IntGetSlotRestart(MemIndex))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Core6502::RequestResume() {
  Suspended.store(false);
  SuspendAcknowledged.store(true);
}

int Core6502::RunBatch(int budget, std::int64_t stop_cycle, int& ran) {
  ran = 0;
  if (budget <= 0) return kContinue;
  if (stops_ || SignalMoved() ||
      (attention_.load(std::memory_order_relaxed) |
       (end_work_.load(std::memory_order_relaxed) & ~std::uint32_t{kEndRecordWork})) != 0) [[unlikely]] {
    ran = 1;
    return FetchExecute();
  }
  return cmos_.load(std::memory_order_relaxed) ? BatchRun::Run<true>(*this, budget, stop_cycle, ran)
                                               : BatchRun::Run<false>(*this, budget, stop_cycle, ran);
}

std::optional<std::int64_t> Core6502::AheadFrom() const {
  const std::int64_t t = Ticks() - basecount;
  if (t <= 0 || chunktime < 0) return std::nullopt;
  // chunktime < (GlobalCycles - startcycles) / t exactly when
  // GlobalCycles - startcycles >= (chunktime + 1) * t.
  std::int64_t span = 0, from = 0;
  if (__builtin_mul_overflow(chunktime + 1, t, &span) || __builtin_add_overflow(startcycles, span, &from))
    return std::numeric_limits<std::int64_t>::max();
  return from;
}

int Core6502::ExecuteSliced() {
  const TickerUse ticking;
  if (LockValue.empty()) {
    auto locks = PendingMemoryLocks::Get(MemIndex);
    for (auto [addr, value] : locks) LockValue[addr] = value;
  }
  auto start = std::chrono::steady_clock::now();
  if (Halted()) SuspendAcknowledged.store(true);
  int last = kContinue;
  // The instructions run in batches of up to 101, the period of the clock
  // check below. What another task changes (a reboot, a suspension, the
  // warp, the host's state) is looked at between batches. A batch ends
  // after any instruction that raised the attention word or reached
  // outside the core (so after anything that can change the host's state,
  // or halt or pause the core), and after the instruction with which the
  // window got ahead of real time, so the tests after it see what they saw
  // after that instruction. While the window has no whole tick yet, the
  // tick may come with any instruction: one at a time then.
  for (int count = 0;;) {
    if (Halted() || last != kContinue) return last;
    if (settings::RebootAllRequested.load()) {
      SetHalted(true);
      SuspendAcknowledged.store(true);
      return kHalt;
    }
    if (Suspended.load()) {
      SuspendAcknowledged.store(true);
      RestartPacing();
      return kSleep;
    }
    int state = Int ? static_cast<int>(Int->GetState()) : 0;
    const std::optional<std::int64_t> ahead = AheadFrom();
    int ran = 0;
    last = RunBatch(ahead ? 101 - count % 101 : 1, ahead.value_or(std::numeric_limits<std::int64_t>::max()), ran);
    count += ran;
    if (Int && static_cast<int>(Int->GetState()) != state) return kContinue;
    if (RunState.load(std::memory_order_relaxed) == kPaused) return kSleep;
    if (AheadOfRealTime()) return kSleep;
    if (CheckWarp()) break;
    if (count % 101 == 0) {
      // The slice's 500 ms limit is checked here too: reading the clock on
      // every instruction would cost more than the instruction.
      if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) break;
      if (Int) Int->PBPaste();
      if (CheckWarp()) break;
    }
  }
  RestartPacing();
  if (Suspended.load()) SuspendAcknowledged.store(true);
  return kSleep;
}

int Core6502::ExecTillHalted() {
  const TickerUse ticking;
  Warp = 1;
  CheckWarp();
  interfaces::VM* vm = Int ? Int->VM() : nullptr;
  Init();
  if (Int && Int->GetMemoryMap()) bus_.AttachSlot(Int->GetMemoryMap(), MemIndex);
  GlobalCycles = 0;
  bool machine = InMachineMode();
  if (!machine) {
    SP = InitialSP;
    P = (P & 0xCF) | kFlagI;
  }
  if (machine) BasicMode = false;
  // Real machine code drives the video syncs itself.
  std::chrono::nanoseconds clock_interval = bus::VideoSyncClock::Process().ClockInterval();
  if (!BasicMode) bus::StopClock();

  // The heat map is written however the run ends.
  struct HeatMapWriter {
    Core6502& c;
    ~HeatMapWriter() {
      if (!settings::ROMHeatMap.load()) return;
      nlohmann::json j = nlohmann::json::object();
      for (const auto& [k, v] : c.HeatMap) j[k] = v;
      if (std::FILE* f = CreateFile("romheatmap.json", 0755)) {
        std::string text = j.dump();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
    }
  } heat_writer{*this};

  FileCloser trace, profile;
  if (settings::TraceCPU.load() || settings::TraceMemory.load()) {
    trace.f = CreateFile(fmt::Sprintf("trace_6502_%d.txt", tracenum++), 0666);
  }
  if (settings::ProfileCPU.load()) {
    profile.f = CreateFile(fmt::Sprintf("profile_6502_%d.csv", profilenum++), 0666);
  }

  GlobalCycles = 0;
  SetHalted(false);
  int a = kContinue;
  std::int64_t b = Ticks(), g = GlobalCycles;
  // Pending tasks run every 1,000 cycles by a countdown, so that a loop
  // whose period never meets a multiple of 1,000 cannot starve them.
  std::int64_t next_tasks = GlobalCycles;
  memory::MemoryMap* map = bus_.Map();

  // The profile is written when the code ends by halting too: that is how
  // a BASIC call normally ends.
  auto write_profile = [&]() {
    if (settings::ProfileCPU.load() && profile.f) {
      std::fputs("INSTRUCTION,COUNT,CUMULATIVE_NS,AVERAGE_NS\r\n", profile.f);
      for (const auto& [name, ns] : profiledatacum) {
        std::int64_t count = profiledatacount[name];
        double avg = count ? static_cast<double>(ns) / static_cast<double>(count) : 0.0;
        std::fputs(fmt::Sprintf("\"%s\",%d,%d,%f\r\n", name, count, ns, avg).c_str(), profile.f);
      }
    }
  };
  auto finish = [&]() {
    if (BasicMode && Int) Int->WaitAdd(std::chrono::nanoseconds((GlobalCycles - g) * 1000));
    write_profile();
    Done();
    if (!BasicMode) bus::StartClock(clock_interval);
    if (settings::CommandLineLaunch.load()) std::exit(0);
  };

  for (;;) {
    if (Halted() || a != kContinue) {
      finish();
      return a;
    }
    if (GlobalCycles >= next_tasks) {
      next_tasks = GlobalCycles + 1000;
      if (vm) vm->ExecutePendingTasks();
    }
    if (vm && vm->IsDying()) {
      SetHalted(true);
      return kHalt;
    }
    if (map && memory::ControlView(*map).IntGetSlotHalt(MemIndex)) {
      memory::ControlView(*map).IntSetSlotHalt(MemIndex, 0);
      SetHalted(true);
      return kHalt;
    }
    if (map && memory::ControlView(*map).IntGetCPUBreak(MemIndex)) {
      memory::ControlView(*map).IntSetCPUBreak(MemIndex, 0);
      Break();
    }
    if (settings::RebootAllRequested.load()) {
      SetHalted(true);
      return kHalt;
    }
    if (Int) {
      std::int64_t before = Ticks();
      if (Int->WaitForWorld()) {
        if (map && memory::ControlView(*map).IntGetSlotRestart(MemIndex)) return kHalt;
        b += Ticks() - before;
      }
    }
    if (settings::TraceCPU.load() && trace.f) {
      std::fputs((DecodeTrace(PC).first + "\r\n").c_str(), trace.f);
    }
    a = FetchExecute();
    if (!BasicMode && AheadOf(b, g)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Halted()) {
      write_profile();
      Done();
      if (BasicMode && Int) Int->WaitAdd(std::chrono::nanoseconds((GlobalCycles - g) * 1000));
      // An undefined opcode is a failure of the call, not its end.
      return a == kIllegalOpcode ? kIllegalOpcode : kContinue;
    }
    if (!BasicMode && CheckWarp()) {
      b = Ticks();
      g = GlobalCycles;
    }
  }
}

}  // namespace ambrel::mos6502
