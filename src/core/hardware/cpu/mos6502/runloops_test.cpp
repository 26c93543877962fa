// The core on a slot of the memory map: the store path, firmware traps,
// pacing, both run loops, the debugger's control and the trace file.
#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <mutex>
#include <utility>
#include <vector>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "core/hardware/cpu/mos6502/registry.h"
#include "core/interfaces/countable.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/vm.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/settings/settings.h"

namespace ambrel::mos6502 {
namespace {

class FakeVM final : public interfaces::VM {
 public:
  void ExecutePendingTasks() override { ++tasks; }
  bool IsDying() override { return false; }
  int tasks = 0;
};

class FakeInterpreter final : public interfaces::ProcessorHost {
 public:
  FakeInterpreter(memory::MemoryMap* map, int slot) : map_(map), slot_(slot) {}
  int GetMemIndex() override { return slot_; }
  memory::MemoryMap* GetMemoryMap() override { return map_; }
  types::EntityState GetState() override { return types::EntityState::kExec6502; }
  interfaces::VM* VM() override { return &vm; }
  bool WaitForWorld() override { return false; }
  void WaitAdd(std::chrono::nanoseconds d) override { waited += d; }
  void PBPaste() override {}
  void PostJumpEvent(std::int64_t from, std::int64_t to, std::string_view kind) override {
    jumps.push_back({from, to, std::string(kind)});
  }
  struct Jump {
    std::int64_t from, to;
    std::string kind;
  };
  FakeVM vm;
  std::chrono::nanoseconds waited{0};
  std::vector<Jump> jumps;

 private:
  memory::MemoryMap* map_;
  int slot_;
};

class CountingDevice final : public interfaces::Countable {
 public:
  void Increment(std::int64_t n) override { cycles += n; }
  void AdjustClock(std::int64_t hz) override { clock = hz; }
  std::string ImA() override { return "counter"; }
  std::int64_t cycles = 0, clock = 0;
};

struct SlotCore {
  explicit SlotCore(std::vector<std::uint8_t> program, std::int64_t at = 0x800)
      : machine(2), core(Core6502::NewCore6502(0, 0, 0, at, 0, 0xFF)) {
    machine.Load(at, program);
    machine.Attach(*core);
    core->MachineMode = true;
    core->Init();
  }
  RamMachine machine;
  std::unique_ptr<Core6502> core;
};

TEST(SlotBus, StoresKeepTextAttributesAndCountAsMachineCycles) {
  SlotCore s({0xA9, 0x41, 0x8D, 0x00, 0x04, 0x8D, 0x00, 0x08});
  memory::Word* words = s.machine.Map().SlotWords(2);
  memory::StoreWord(words[0x400], 0x12345600);
  CountingDevice dev;
  s.core->SetIO(&dev);
  for (int i = 0; i < 3; ++i) s.core->FetchExecute();
  EXPECT_EQ(memory::LoadWord(words[0x400]), 0x12345641u);
  EXPECT_EQ(memory::LoadWord(words[0x800]), 0x41u);
  EXPECT_EQ(s.core->GlobalCycles, 2 + 4 + 4);
  EXPECT_EQ(dev.cycles, s.core->GlobalCycles) << "every bus cycle advances the device";

  // Reads made outside an instruction cost nothing.
  s.core->Decode(0x800);
  s.core->GetStack(4);
  EXPECT_EQ(dev.cycles, 10);
}

// A device that offers its quiet count: the core counts the cycles below
// the bound and makes the cycle at the bound an Increment(1), which may
// move the bound; the device's count then stays the core's, as if every
// cycle had been an Increment.
class QuietDevice final : public interfaces::Countable {
 public:
  void Increment(std::int64_t n) override {
    calledAt.push_back(count);
    count += n;
    until.store(count + 3, std::memory_order_relaxed);
  }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "quiet"; }
  QuietCount Quiet() override { return {&count, &until}; }
  std::int64_t count = 0;
  std::atomic<std::int64_t> until{5};
  std::vector<std::int64_t> calledAt;
};

TEST(SlotBus, QuietCyclesAreCountedByTheCoreAndTheBoundIsACall) {
  // LDA #$41 / STA $0800 / STA $0800 / STA $0800: 14 cycles.
  SlotCore s({0xA9, 0x41, 0x8D, 0x00, 0x08, 0x8D, 0x00, 0x08, 0x8D, 0x00, 0x08});
  QuietDevice dev;
  s.core->SetIO(&dev);
  for (int i = 0; i < 4; ++i) s.core->FetchExecute();
  EXPECT_EQ(s.core->GlobalCycles, 14);
  EXPECT_EQ(dev.count, s.core->GlobalCycles);
  EXPECT_EQ(dev.calledAt, (std::vector<std::int64_t>{5, 9, 13}));
}

// A device reading the core's register copy in the full cycle that brings
// its count to `due`, as the recorder does at a sync point: with `near`
// it tells the core of that cycle from every full cycle before, otherwise
// the core copies after every instruction. Its other full cycles come
// `every` cycles apart, and from `irqAt` on it pulls the interrupt line.
class ReadingDevice final : public interfaces::Countable {
 public:
  ReadingDevice(Core6502& core, bool near, std::int64_t due, std::int64_t every, std::int64_t irqAt)
      : core_(core), near_(near), due_(due), every_(every), irqAt_(irqAt) {}
  void Increment(std::int64_t n) override {
    count += n;
    if (!read && count >= due_) {
      read = true;
      seen = core_.RecRegisters;
    } else if (!read && near_) {
      core_.RecordRegistersBefore(due_);
    }
    if (count >= irqAt_) {
      core_.PullIRQLine();
      irqAt_ = count + 40;
    }
    const std::int64_t next = count + every_ - 1;
    until.store(read ? next : std::min(next, due_ - 1), std::memory_order_relaxed);
  }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "reading"; }
  QuietCount Quiet() override { return {&count, &until}; }
  std::int64_t count = 0;
  std::atomic<std::int64_t> until{0};
  bool read = false;
  Registers seen;

 private:
  Core6502& core_;
  const bool near_;
  const std::int64_t due_, every_;
  std::int64_t irqAt_;
};

// Told of the reading's cycle, the core copies its registers only shortly
// before it, and the reading finds what a copy after every instruction
// leaves: full cycles a cycle apart or far apart, the reading in any cycle
// of an instruction, interrupts taken on the way; in steps and in the
// slice's batches alike.
TEST(SlotBus, RegisterCopyBeforeAReadingIsTheCopyAfterEveryInstruction) {
  struct Case {
    std::int64_t due, every, irqAt;
  };
  const Case cases[] = {{300, 1, 1 << 30},  {301, 1, 1 << 30},  {305, 20, 1 << 30}, {306, 150, 1 << 30},
                        {307, 299, 1 << 30}, {308, 7, 1 << 30}, {309, 20, 250},     {310, 1, 280},
                        {311, 500, 1 << 30}, {40, 1000, 1 << 30}};
  for (const Case& c : cases) {
    Registers got[4];
    for (const int run : {0, 1, 2, 3}) {
      const bool near = (run & 1) != 0, batch = (run & 2) != 0;
      // INX / INY / ADC #$03 / JMP $0800; the interrupt: INX / RTI.
      SlotCore s({0xE8, 0xC8, 0x69, 0x03, 0x4C, 0x00, 0x08});
      s.machine.Load(0x900, {0xE8, 0x40});
      s.machine.Load(0xFFFE, {0x00, 0x09});
      ReadingDevice dev(*s.core, near, c.due, c.every, c.irqAt);
      s.core->SetIO(&dev);
      s.core->RecordRegisters(true);
      for (int i = 0; i < 400 && !dev.read;) {
        if (batch) {
          int ran = 0;
          s.core->RunBatch(101, std::numeric_limits<std::int64_t>::max(), ran);
          i += ran;
        } else {
          s.core->FetchExecute();
          ++i;
        }
      }
      ASSERT_TRUE(dev.read);
      got[run] = dev.seen;
      s.core->RecordRegisters(false);
    }
    auto fields = [](const Registers& r) { return std::tuple(r.GlobalCycles, r.PC, r.A, r.X, r.Y, r.P, r.SP); };
    SCOPED_TRACE(testing::Message() << "due " << c.due << ", every " << c.every << ", interrupt from " << c.irqAt);
    EXPECT_GT(got[0].GlobalCycles, 0);
    for (int run = 1; run < 4; ++run) EXPECT_EQ(fields(got[run]), fields(got[0])) << "run " << run;
  }
}

// A device on a page that is also the clocked device: each of its reads
// and writes notes the core's and its own count and asks for a full cycle
// next, as a chip whose due count a register access moves does.
class ClockedPageDevice final : public interfaces::Countable, public memory::MappedRegion {
 public:
  explicit ClockedPageDevice(const Core6502& core) : core_(core) {}
  void Increment(std::int64_t n) override {
    calledAt.push_back(count);
    count += n;
    until.store(count + 1000, std::memory_order_relaxed);
  }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "clocked page"; }
  QuietCount Quiet() override { return {&count, &until}; }
  memory::Word RelativeRead(int) override {
    Accessed();
    return 0x5A;
  }
  void RelativeWrite(int, memory::Word) override { Accessed(); }
  std::int64_t count = 0;
  std::atomic<std::int64_t> until{1000};
  std::vector<std::int64_t> calledAt;
  // The core's count and the device's at each access.
  std::vector<std::pair<std::int64_t, std::int64_t>> seen;

 private:
  void Accessed() {
    seen.emplace_back(core_.GlobalCycles, count);
    until.store(count, std::memory_order_relaxed);
  }
  const Core6502& core_;
};

// Runs n instructions one step each, or in one batch (RunBatch) as the
// slice runs them.
void RunInstructions(Core6502& core, int n, bool batch) {
  if (!batch) {
    for (int i = 0; i < n; ++i) core.FetchExecute();
    return;
  }
  while (n > 0) {
    int ran = 0;
    core.RunBatch(n, std::numeric_limits<std::int64_t>::max(), ran);
    n -= ran;
  }
}

class SlotBusRun : public ::testing::TestWithParam<bool> {};

TEST_P(SlotBusRun, ADevicePageSeesTheCountsOfItsCycleAndMayMoveTheBound) {
  // LDA $9000 / STA $9001 / LDA ($10),Y with $10 pointing at $9000 / NOP:
  // the device is accessed in cycles 4, 8 and 13 and each access makes its
  // own cycle a full one.
  SlotCore s({0xAD, 0x00, 0x90, 0x8D, 0x01, 0x90, 0xB1, 0x10, 0xEA});
  s.machine.SetByte(0x10, 0x00);
  s.machine.SetByte(0x11, 0x90);
  auto dev = std::make_shared<ClockedPageDevice>(*s.core);
  auto& map = s.machine.Map();
  auto block = memory::NewMemoryBlockIO(map, s.machine.Slot(), 0x9000, 0x100, "clocked", dev);
  auto& mmu = map.BlockMapper(s.machine.Slot());
  mmu.Register(block);
  mmu.SetPageRead(0x90, block.get());
  mmu.SetPageWrite(0x90, block.get());
  s.core->SetIO(dev.get());
  RunInstructions(*s.core, 4, GetParam());
  EXPECT_EQ(s.core->A, 0x5A);
  EXPECT_EQ(s.core->GlobalCycles, 4 + 4 + 5 + 2);
  EXPECT_EQ(dev->count, s.core->GlobalCycles);
  EXPECT_EQ(dev->seen, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 3}, {7, 7}, {12, 12}}));
  EXPECT_EQ(dev->calledAt, (std::vector<std::int64_t>{3, 7, 12}));
  s.core->SetIO(nullptr);
}

// A device with a full cycle every `every` cycles, noting the core's count
// at each.
class PeriodicDevice final : public interfaces::Countable {
 public:
  PeriodicDevice(const Core6502& core, std::int64_t every) : core_(core), every_(every) {}
  void Increment(std::int64_t n) override {
    calledAt.push_back(core_.GlobalCycles);
    count += n;
    until.store(count + every_ - 1, std::memory_order_relaxed);
  }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "periodic"; }
  QuietCount Quiet() override { return {&count, &until}; }
  std::int64_t count = 0;
  std::atomic<std::int64_t> until{0};
  std::vector<std::int64_t> calledAt;

 private:
  const Core6502& core_;
  const std::int64_t every_;
};

// A batch runs on through the device's full cycles and still ends after
// the instruction that reaches its stop cycle, as the steps would.
TEST(SlotBus, ABatchRunsThroughFullCyclesToItsStop) {
  // INC $10 / LDA ($12),Y / INY / STA $2000,Y / JMP $0800: 5+5+2+5+3 cycles.
  const std::vector<std::uint8_t> loop = {0xE6, 0x10, 0xB1, 0x12, 0xC8, 0x99, 0x00, 0x20, 0x4C, 0x00, 0x08};
  for (const std::int64_t every : {1, 2, 3, 7, 17, 65, 1000}) {
    for (const std::int64_t stop : {1, 5, 6, 9, 10, 11, 20, 21, 22, 97, 130, 171, 400}) {
      std::vector<std::int64_t> calls[2];
      std::int64_t cycles[2] = {}, ran[2] = {};
      for (const bool batch : {false, true}) {
        SlotCore s(loop);
        PeriodicDevice dev(*s.core, every);
        s.core->SetIO(&dev);
        // The first step takes the full path (it looks at the settings).
        s.core->FetchExecute();
        if (batch) {
          int n = 0;
          s.core->RunBatch(100, stop, n);
          ran[1] = n;
        } else {
          do {
            s.core->FetchExecute();
            ++ran[0];
          } while (s.core->GlobalCycles < stop && ran[0] < 100);
        }
        cycles[batch] = s.core->GlobalCycles;
        EXPECT_EQ(dev.count, s.core->GlobalCycles);
        calls[batch] = dev.calledAt;
        s.core->SetIO(nullptr);
      }
      SCOPED_TRACE(testing::Message() << "every " << every << ", stop " << stop);
      EXPECT_EQ(ran[1], ran[0]);
      EXPECT_EQ(cycles[1], cycles[0]);
      EXPECT_EQ(calls[1], calls[0]);
    }
  }
}

// A device whose full cycle at `at` stores a setting the processor acts on
// (it moves the processor signal), as a card that switches the speed does.
class SignallingDevice final : public interfaces::Countable {
 public:
  explicit SignallingDevice(std::int64_t at) : at_(at) { until.store(at - 1, std::memory_order_relaxed); }
  void Increment(std::int64_t n) override {
    count += n;
    if (count == at_) settings::ProcessorSignal.fetch_add(1, std::memory_order_release);
    until.store(count < at_ ? at_ - 1 : count + 1000, std::memory_order_relaxed);
  }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "signalling"; }
  QuietCount Quiet() override { return {&count, &until}; }
  std::int64_t count = 0;
  std::atomic<std::int64_t> until{0};

 private:
  const std::int64_t at_;
};

// A signal moved in a device's full cycle is seen before the next
// instruction, in a batch as in steps: the batch ends after the
// instruction whose cycle moved it, and the next step takes the signal.
TEST(SlotBus, ASignalFromAFullCycleEndsTheBatchAfterItsInstruction) {
  // INC $10 / LDA ($12),Y / INY / STA $2000,Y / JMP $0800: 5+5+2+5+3 cycles.
  const std::vector<std::uint8_t> loop = {0xE6, 0x10, 0xB1, 0x12, 0xC8, 0x99, 0x00, 0x20, 0x4C, 0x00, 0x08};
  for (const std::int64_t at : {6, 7, 10, 11, 12, 13, 17, 20, 21, 44, 95}) {
    SCOPED_TRACE(testing::Message() << "signal at cycle " << at);
    // The instructions through the one whose cycle moves the signal.
    int through = 0;
    {
      SlotCore s(loop);
      SignallingDevice dev(at);
      s.core->SetIO(&dev);
      s.core->FetchExecute();
      const std::uint32_t signal = settings::ProcessorSignal.load();
      while (settings::ProcessorSignal.load() == signal) {
        s.core->FetchExecute();
        ++through;
      }
      s.core->SetIO(nullptr);
    }
    SlotCore s(loop);
    SignallingDevice dev(at);
    s.core->SetIO(&dev);
    // The first step takes the full path (it looks at the settings).
    s.core->FetchExecute();
    int ran = 0;
    s.core->RunBatch(100, std::numeric_limits<std::int64_t>::max(), ran);
    EXPECT_EQ(ran, through);
    EXPECT_EQ(dev.count, s.core->GlobalCycles);
    // The next batch starts with the full step, which takes the signal.
    s.core->RunBatch(1, std::numeric_limits<std::int64_t>::max(), ran);
    s.core->RunBatch(100, std::numeric_limits<std::int64_t>::max(), ran);
    EXPECT_EQ(ran, 100);
    s.core->SetIO(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(StepsAndBatches, SlotBusRun, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Batch" : "Steps"; });

TEST(SlotBus, WatchFlagsAndPendingLocks) {
  SlotCore s({0x8D, 0x00, 0x30, 0x8D, 0x01, 0x30, 0x8D, 0x01, 0x30, 0x8D, 0x01, 0x30});
  s.core->SetSpecialFlag(0x3000, Core6502::kWriteLocked);
  s.core->A = 0x55;
  s.core->FetchExecute();
  EXPECT_EQ(s.machine.Byte(0x3000), 0);
  EXPECT_EQ(s.core->GlobalCycles, 3) << "a locked write is dropped without its cycle";

  s.core->LockValue[0x3001] = 0xFF;
  s.core->A = 0xFE;
  s.core->FetchExecute();
  EXPECT_EQ(s.machine.Byte(0x3001), 0xFE);
  s.core->A = 0xFF;
  s.core->FetchExecute();
  EXPECT_EQ(s.machine.Byte(0x3001), 0xFF) << "the locking write goes through";
  EXPECT_TRUE(s.core->LockValue.empty());
  s.core->A = 0x00;
  s.core->FetchExecute();
  EXPECT_EQ(s.machine.Byte(0x3001), 0xFF) << "later writes are dropped";
}

class TrapFirmware final : public memory::Firmware {
 public:
  std::int64_t FirmwareExec(int offset, int* pc, int* a, int*, int*, int* sp, int*) override {
    last_offset = offset;
    *a = 0x77;
    // Serve the call as an RTS would.
    *pc = 0x0803;
    *sp = 0x1FF;
    return 25;
  }
  memory::Word FirmwareRead(int) override { return 0xEA; }
  void FirmwareWrite(int, memory::Word) override {}
  int GetID() override { return 6; }
  int last_offset = -1;
};

TEST(SlotBus, FirmwarePageIsServedNatively) {
  SlotCore s({0x20, 0x05, 0xC6});
  auto fw = std::make_shared<TrapFirmware>();
  auto block = memory::NewMemoryBlockFirmware(s.machine.Map(), 2, 0xC600, "slot6.rom", fw);
  auto& mmu = s.machine.Map().BlockMapper(2);
  mmu.Register(block);
  mmu.SetPageRead(0xC6, block.get());
  CountingDevice dev;
  s.core->SetIO(&dev);
  s.core->FetchExecute();  // JSR $C605
  std::int64_t before = s.core->GlobalCycles;
  s.core->FetchExecute();  // the opcode read from the firmware page
  EXPECT_EQ(fw->last_offset, 0x05);
  EXPECT_EQ(s.core->A, 0x77);
  EXPECT_EQ(s.core->PC, 0x803);
  EXPECT_EQ(s.core->GlobalCycles - before, 1 + 25);
  EXPECT_EQ(dev.cycles, s.core->GlobalCycles);
}

TEST(Pacing, CyclesPerTickFollowWarp) {
  struct Row {
    double warp;
    std::int64_t chunk;
  };
  for (Row r : {Row{1.0, 3064}, Row{2.0, 6129}}) {
    SlotCore s({0x4C, 0x00, 0x08});  // JMP $0800
    std::atomic<std::int64_t> ticks{100};
    s.core->SetTickSource(&ticks);
    CountingDevice dev;
    s.core->SetIO(&dev);
    s.core->Warp = r.warp;
    EXPECT_TRUE(s.core->CheckWarp());
    EXPECT_EQ(s.core->chunktime, r.chunk);
    EXPECT_EQ(dev.clock, static_cast<std::int64_t>(1020484 * r.warp));
    s.core->RestartPacing();
    // No check before the first tick of a window.
    for (int i = 0; i < 5000; ++i) s.core->FetchExecute();
    EXPECT_FALSE(s.core->AheadOfRealTime());
    ticks = 101;
    s.core->RestartPacing();
    ticks = 102;
    while (s.core->GlobalCycles - s.core->startcycles <= r.chunk) {
      EXPECT_FALSE(s.core->AheadOfRealTime());
      s.core->FetchExecute();
    }
    // One JMP more than a tick's worth.
    while ((s.core->GlobalCycles - s.core->startcycles) / 1 <= r.chunk) s.core->FetchExecute();
    EXPECT_TRUE(s.core->AheadOfRealTime());
    EXPECT_EQ(s.core->ExecuteSliced(), kSleep);
  }
}

TEST(SlicedLoop, HaltedCoreReturnsAtOnce) {
  SlotCore s({0xEA});
  s.core->SetHalted(true);
  s.core->SuspendAcknowledged = false;
  EXPECT_EQ(s.core->ExecuteSliced(), kContinue);
  EXPECT_TRUE(s.core->SuspendAcknowledged.load());
  EXPECT_EQ(s.core->GlobalCycles, 0);
}

TEST(BlockingLoop, BasicCallIsChargedAndPendingTasksRun) {
  // A loop of 7-cycle passes (never a multiple of 1,000 apart), then RTS at
  // the entry level: LDX #0; loop: INX; NOP; BNE loop (2+2+3); RTS.
  SlotCore s({0xA2, 0x00, 0xE8, 0xEA, 0xD0, 0xFC, 0x60});
  FakeInterpreter interp(&s.machine.Map(), 2);
  s.core->Int = &interp;
  s.core->MachineMode = false;
  s.core->BasicMode = true;
  s.core->SP = s.core->InitialSP = 0x1F8;
  EXPECT_EQ(s.core->ExecTillHalted(), kContinue);
  std::int64_t cycles = s.core->GlobalCycles;
  EXPECT_EQ(cycles, 2 + 256 * 7 - 1 + 2);
  EXPECT_EQ(interp.waited, std::chrono::nanoseconds(cycles * 1000));
  EXPECT_GE(interp.vm.tasks, static_cast<int>(cycles / 1000));
  EXPECT_EQ(s.core->P & 0x30, 0) << "bits 4 and 5 cleared at the start of a BASIC call";
}

TEST(SlotBus, JumpsAreToldToTheHostOnlyWhileWanted) {
  // $0800 JSR $0806; JMP $0800; $0806 RTS.
  SlotCore s({0x20, 0x06, 0x08, 0x4C, 0x00, 0x08, 0x60});
  FakeInterpreter interp(&s.machine.Map(), 2);
  s.core->Int = &interp;
  for (int i = 0; i < 3; ++i) s.core->FetchExecute();
  EXPECT_TRUE(interp.jumps.empty()) << "nobody wants the jumps: none is told";
  EXPECT_EQ(s.core->GlobalCycles, 6 + 6 + 3);
  s.core->TellJumps(true);
  for (int i = 0; i < 3; ++i) s.core->FetchExecute();
  ASSERT_EQ(interp.jumps.size(), 2u);
  EXPECT_EQ((std::vector<std::int64_t>{interp.jumps[0].from, interp.jumps[0].to, interp.jumps[1].from, interp.jumps[1].to}),
            (std::vector<std::int64_t>{0x800, 0x806, 0x803, 0x800}));
  EXPECT_EQ(interp.jumps[0].kind, "JSR");
  EXPECT_EQ(interp.jumps[1].kind, "JMP");
  EXPECT_EQ(s.core->GlobalCycles, 2 * (6 + 6 + 3)) << "telling costs the machine no cycle";
  s.core->TellJumps(false);
  for (int i = 0; i < 3; ++i) s.core->FetchExecute();
  EXPECT_EQ(interp.jumps.size(), 2u);
}

TEST(BlockingLoop, UndefinedOpcodeIsReported) {
  SlotCore s({0xEA, 0x4B});
  FakeInterpreter interp(&s.machine.Map(), 2);
  s.core->Int = &interp;
  EXPECT_EQ(s.core->ExecTillHalted(), kIllegalOpcode);
  EXPECT_EQ(s.core->PC, 0x801);
}

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(BlockingLoop, ProfileAndHeatMapFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("ambrel_cpu_profile_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  SlotCore s({0xEA, 0x4B});  // ends by an undefined opcode: files are written all the same
  FakeInterpreter interp(&s.machine.Map(), 2);
  s.core->Int = &interp;
  s.core->profiledatacum["NOP"] = 300;
  s.core->profiledatacount["NOP"] = 2;
  s.core->HeatMap["f800"] = 3;
  s.core->HeatMap["c000"] = 1;
  settings::ProfileCPU = true;
  settings::ROMHeatMap = true;
  s.core->ExecTillHalted();
  settings::ProfileCPU = false;
  settings::ROMHeatMap = false;
  std::string profile = ReadText(dir / "profile_6502_0.csv");
  std::string heat = ReadText(dir / "romheatmap.json");
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(profile, "INSTRUCTION,COUNT,CUMULATIVE_NS,AVERAGE_NS\r\n\"NOP\",2,300,150.000000\r\n");
  EXPECT_EQ(heat, "{\"c000\":1,\"f800\":3}");
}

TEST(BlockingLoop, TraceFileLines) {
  auto dir = std::filesystem::temp_directory_path() / ("ambrel_cpu_trace_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  SlotCore s({0xA9, 0x41, 0xAA, 0x60});
  FakeInterpreter interp(&s.machine.Map(), 2);
  s.core->Int = &interp;
  s.core->MachineMode = false;
  s.core->SP = s.core->InitialSP = 0x1F8;
  settings::TraceCPU = true;
  s.core->ExecTillHalted();
  settings::TraceCPU = false;
  std::ifstream in(dir / "trace_6502_0.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(text,
            "00 00 00 01F8 .....I.. 0800:A9 41     LDA #$41\r\n"
            "41 00 00 01F8 .....I.. 0802:AA        TAX\r\n"
            "41 41 00 01F8 .....I.. 0803:60        RTS\r\n");
}

// A debugger on the service bus: it hears the core's reports and answers
// a state report with the control action it holds, if any.
class FakeDebugger final : public servicebus::ServiceBusSubscriber {
 public:
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    kinds.push_back(r.Type);
    servicebus::ServiceBusResponse out;
    if (r.Type == servicebus::CPUStateEvent) {
      states.push_back(std::any_cast<debugtypes::CPUState>(r.Payload));
      if (!answer.empty()) {
        out.Type = servicebus::CPUControlCommand;
        out.Payload = servicebus::CPUControlData{answer, {}};
        answer.clear();
      }
    }
    if (r.Type == servicebus::CPUReadEvent) {
      reads.push_back(std::any_cast<debugtypes::CPUMemoryRead>(r.Payload));
    }
    if (r.Type == servicebus::CPUWriteEvent) {
      writes.push_back(std::any_cast<debugtypes::CPUMemoryWrite>(r.Payload));
    }
    return {out, true};
  }
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  std::vector<int> kinds;
  std::vector<debugtypes::CPUState> states;
  std::vector<debugtypes::CPUMemoryRead> reads;
  std::vector<debugtypes::CPUMemoryWrite> writes;
  std::string answer;
};

void Control(int slot, const std::string& action, std::map<std::string, std::any> data = {},
             bool inject = false) {
  servicebus::CPUControlData c{action, std::move(data)};
  if (inject) {
    servicebus::InjectServiceBusMessage(slot, servicebus::CPUControlCommand, c);
  } else {
    servicebus::SendServiceBusMessage(slot, servicebus::CPUControlCommand, c);
  }
}

TEST(Debugger, PausesStepsStepsOverAndBreaksOverTheBus) {
  // JSR $0810; NOP; NOP ... with the subroutine NOP; LDA $3000; STA $3001; RTS.
  SlotCore s({0x20, 0x10, 0x08, 0xEA, 0xEA, 0xEA});
  s.machine.Load(0x810, {0xEA, 0xAD, 0x00, 0x30, 0x8D, 0x01, 0x30, 0x60});
  s.machine.SetByte(0x3000, 0x5A);
  FakeDebugger dbg;
  for (int kind : {servicebus::CPUStateEvent, servicebus::CPUReadEvent, servicebus::CPUWriteEvent}) {
    servicebus::Subscribe(2, kind, &dbg);
  }
  servicebus::Subscribe(2, servicebus::CPUControlCommand, s.core.get());
  settings::DebuggerEnabled = true;
  settings::DebuggerAttachedSlot = 3;  // slot 2 + 1

  // A breakpoint answer to the state report pauses the core.
  dbg.answer = "breakpoint";
  EXPECT_EQ(s.core->FetchExecute(), kSleep);  // JSR, then paused
  EXPECT_EQ(s.core->PC, 0x810);
  ASSERT_EQ(dbg.states.size(), 1u);
  EXPECT_EQ(dbg.states[0].PC, 0x810);
  EXPECT_EQ(dbg.states[0].SP, 0x1FD);
  EXPECT_EQ(s.core->FetchExecute(), kSleep) << "paused: nothing runs";
  EXPECT_EQ(s.core->PC, 0x810);

  // An injected step is taken before the next instruction.
  Control(2, "step", {}, true);
  EXPECT_EQ(s.core->FetchExecute(), kSleep);
  EXPECT_EQ(s.core->PC, 0x811) << "one instruction, then paused again";

  Control(2, "step");
  s.core->FetchExecute();  // LDA $3000
  ASSERT_FALSE(dbg.reads.empty());
  EXPECT_EQ(dbg.reads.back().Address, 0x3000);
  EXPECT_EQ(dbg.reads.back().Value, 0x5A);
  Control(2, "step");
  s.core->FetchExecute();  // STA $3001
  ASSERT_FALSE(dbg.writes.empty());
  EXPECT_EQ(dbg.writes.back().Address, 0x3001);
  EXPECT_EQ(dbg.writes.back().Value, 0x5A);

  Control(2, "continue");
  s.core->FetchExecute();  // RTS
  EXPECT_EQ(s.core->PC, 0x803);

  // Step over a JSR: runs the whole subroutine and pauses after it.
  s.core->PC = 0x800;
  Control(2, "step-over", {{"sp-level", std::any(static_cast<int>(s.core->SP))}, {"pc", std::any(0x800)}});
  int steps = 0;
  while (s.core->FetchExecute() != kSleep && steps < 10) ++steps;
  EXPECT_EQ(s.core->PC, 0x803);
  EXPECT_EQ(steps, 4) << "JSR, NOP, LDA, STA run; the RTS pauses";

  // Continue-out pauses after the first RTS.
  s.core->PC = 0x800;
  Control(2, "continue-out");
  steps = 0;
  while (s.core->FetchExecute() != kSleep && steps < 10) ++steps;
  EXPECT_EQ(s.core->PC, 0x803);

  // A core of a slot the debugger is not attached to reports nothing.
  settings::DebuggerAttachedSlot = 1;
  dbg.kinds.clear();
  Control(2, "continue");
  s.core->FetchExecute();
  EXPECT_TRUE(dbg.kinds.empty());
  settings::DebuggerAttachedSlot = 0;
  servicebus::UnsubscribeAll(2);
}

// A watcher that notes every call the core makes to it.
struct NotingWatcher final : DebugWatcher {
  struct Call {
    WatchEvent event;
    int address, value;
    bool operator==(const Call&) const = default;
  };
  void Watched(Core6502&, WatchEvent event, int address, int value) override { calls.push_back({event, address, value}); }
  std::vector<Call> calls;
};

TEST(Debugger, AWatchingCoreCallsOnlyWhereItsWatchMayHitAndKeepsItsHistory) {
  // $0800 LDA $3000; STA $3001; INX; JMP $0800.
  SlotCore s({0xAD, 0x00, 0x30, 0x8D, 0x01, 0x30, 0xE8, 0x4C, 0x00, 0x08});
  s.machine.SetByte(0x3000, 0x5A);
  FakeDebugger bus;
  for (int kind : {servicebus::CPUStateEvent, servicebus::CPUReadEvent, servicebus::CPUWriteEvent}) {
    servicebus::Subscribe(2, kind, &bus);
  }
  servicebus::Subscribe(2, servicebus::CPUControlCommand, s.core.get());
  settings::DebuggerEnabled = true;
  settings::DebuggerAttachedSlot = 3;
  NotingWatcher w;
  s.core->SetWatcher(&w);
  for (int i = 0; i < 40; ++i) s.core->FetchExecute();
  EXPECT_TRUE(w.calls.empty()) << "nothing watched: running on calls nobody";
  EXPECT_TRUE(bus.kinds.empty()) << "a watched core reports nothing on the bus";
  // Every instruction after the first is in the ring, oldest first.
  ASSERT_EQ(s.core->HistoryCount(), 39u);
  const std::uint64_t n = s.core->HistoryCount();
  EXPECT_EQ((std::vector<int>{s.core->HistoryAt(n - 4), s.core->HistoryAt(n - 3), s.core->HistoryAt(n - 2),
                              s.core->HistoryAt(n - 1)}),
            (std::vector<int>{0x800, 0x803, 0x806, 0x807}));

  // A published watch: the read, the write, the end of the STA at $0806
  // and the JMP opcode ahead (told before it runs) each call once a pass.
  auto watch = std::make_shared<DebugWatch>();
  watch->read.set(0x3000);
  watch->write.set(0x3001);
  watch->pc.set(0x806);
  watch->stopBefore[0x4C] = watch->anyStop = true;
  s.core->PublishWatch(watch);
  s.core->PC = 0x800;
  const std::int64_t cycles = s.core->GlobalCycles;
  for (int i = 0; i < 4; ++i) s.core->FetchExecute();
  EXPECT_EQ(s.core->GlobalCycles, cycles + 4 + 4 + 2 + 3) << "watching costs the machine no cycle";
  using E = WatchEvent;
  EXPECT_EQ(w.calls, (std::vector<NotingWatcher::Call>{
                         {E::kRead, 0x3000, 0x5A}, {E::kWrite, 0x3001, 0x5A}, {E::kInstruction, 0x806, 0x8D},
                         {E::kInstruction, 0x807, 0x4C}}));
  // Without a watch, a state asked for calls after the next instruction.
  w.calls.clear();
  s.core->PublishWatch(nullptr);
  s.core->RequestState();
  s.core->FetchExecute();  // LDA
  EXPECT_EQ(w.calls, (std::vector<NotingWatcher::Call>{{E::kInstruction, 0x803, 0xAD}}));

  // A pause is told once, however long it lasts; a step calls after its
  // instruction, paused again.
  w.calls.clear();
  Control(2, "pause");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.core->FetchExecute(), kSleep);
  EXPECT_EQ(w.calls, (std::vector<NotingWatcher::Call>{{E::kPaused, 0x803, 0}}));
  Control(2, "step");
  s.core->FetchExecute();  // STA
  EXPECT_EQ(w.calls.back(), (NotingWatcher::Call{E::kInstruction, 0x806, 0x8D}));
  EXPECT_EQ(s.core->RunState.load(), kPaused);

  // Without a watcher the core reports on the bus again.
  s.core->SetWatcher(nullptr);
  Control(2, "continue");
  for (int i = 0; i < 4; ++i) s.core->FetchExecute();  // INX, JMP, LDA, STA
  EXPECT_FALSE(bus.writes.empty());
  EXPECT_FALSE(bus.states.empty());
  settings::DebuggerAttachedSlot = 0;
  servicebus::UnsubscribeAll(2);
}

// A debugger on another thread pauses, steps and resumes a core that its
// scheduler runs in slices; it learns where the core is only from the
// core's state reports.
class ThreadedDebugger final : public servicebus::ServiceBusSubscriber {
 public:
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& r) override {
    if (r.Type == servicebus::CPUStateEvent) {
      std::lock_guard<std::mutex> l(mu);
      last = std::any_cast<debugtypes::CPUState>(r.Payload);
      ++reports;
    }
    return {servicebus::ServiceBusResponse{}, true};
  }
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  std::pair<debugtypes::CPUState, int> Last() {
    std::lock_guard<std::mutex> l(mu);
    return {last, reports};
  }
  std::mutex mu;
  debugtypes::CPUState last;
  int reports = 0;
};

TEST(DebuggerConcurrency, ControlsARunningCore) {
  SlotCore s({0xE8, 0x4C, 0x00, 0x08});  // INX; JMP $0800
  ThreadedDebugger dbg;
  servicebus::Subscribe(2, servicebus::CPUStateEvent, &dbg);
  servicebus::Subscribe(2, servicebus::CPUControlCommand, s.core.get());
  settings::DebuggerEnabled = true;
  settings::DebuggerAttachedSlot = 3;
  s.core->Warp = 1;
  s.core->CheckWarp();
  std::atomic<bool> stop{false};
  std::thread scheduler([&] {
    while (!stop.load()) {
      if (s.core->ExecuteSliced() == kSleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto wait_reports = [&](int n) {
    for (int i = 0; i < 2000 && dbg.Last().second < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  wait_reports(10);
  Control(2, "pause");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto [paused, count] = dbg.Last();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(dbg.Last().second, count) << "a paused core reports nothing more";

  Control(2, "step");
  wait_reports(count + 1);
  auto [stepped, after] = dbg.Last();
  EXPECT_EQ(after, count + 1) << "one instruction";
  EXPECT_NE(stepped.PC, paused.PC);

  Control(2, "continue");
  wait_reports(after + 100);
  EXPECT_GE(dbg.Last().second, after + 100) << "running again";
  stop = true;
  scheduler.join();
  settings::DebuggerAttachedSlot = 0;
  servicebus::UnsubscribeAll(2);
}

TEST(DebuggerConcurrency, AWatcherLeftIsNeverCalledAgain) {
  SlotCore s({0xE8, 0x4C, 0x00, 0x08});  // INX; JMP $0800
  settings::DebuggerEnabled = true;
  settings::DebuggerAttachedSlot = 3;
  // Called after every instruction; a call after SetWatcher(nullptr)
  // returned would reach a watcher that may be gone.
  struct Watcher final : DebugWatcher {
    void Watched(Core6502&, WatchEvent, int, int) override {
      if (gone.load()) late = true;
      ++calls;
    }
    std::atomic<bool> gone{false}, late{false};
    std::atomic<int> calls{0};
  } w;
  auto watch = std::make_shared<DebugWatch>();
  watch->everyInstruction = true;
  s.core->PublishWatch(watch);
  s.core->SetWatcher(&w);
  std::atomic<bool> stop{false};
  std::thread machine([&] {
    while (!stop.load()) s.core->FetchExecute();
  });
  while (w.calls.load() < 1000) std::this_thread::yield();
  s.core->SetWatcher(nullptr);
  w.gone = true;
  const int calls = w.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  machine.join();
  EXPECT_FALSE(w.late.load());
  EXPECT_EQ(w.calls.load(), calls);
  settings::DebuggerAttachedSlot = 0;
}

TEST(DebuggerConcurrency, SuspendAndResumeARunningCore) {
  SlotCore s({0xE8, 0x4C, 0x00, 0x08});  // INX; JMP $0800
  FakeInterpreter interp(&s.machine.Map(), 2);
  s.core->Int = &interp;
  s.core->Warp = 1;
  s.core->CheckWarp();
  std::atomic<bool> stop{false};
  std::atomic<int> sleeps{0};
  std::thread scheduler([&] {
    while (!stop.load()) {
      if (s.core->ExecuteSliced() == kSleep) {
        ++sleeps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(s.core->RequestSuspend());
  EXPECT_TRUE(s.core->SuspendAcknowledged.load()) << "the running loop acknowledged";
  s.core->RequestResume();
  EXPECT_FALSE(s.core->Suspended.load());
  stop = true;
  scheduler.join();
  EXPECT_GT(sleeps.load(), 0);
}

TEST(Registry, OneCorePerSlotMadeOnFirstUse) {
  RamMachine machine(4);
  FakeInterpreter interp(&machine.Map(), 4);
  Core6502* c = GetCPU(interp, "6502", 2000000);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(GetCPU(interp, "65C02"), c) << "the same core afterwards, whatever the model";
  EXPECT_FALSE(c->IsCmos());
  EXPECT_EQ(c->PC, 0xFFEE);
  EXPECT_EQ(c->SP, 0x1F8);
  EXPECT_EQ(c->P, 0x34);
  EXPECT_EQ(c->MemIndex, 4);
  EXPECT_EQ(c->BaseSpeed, 2000000);
  EXPECT_EQ(c->Bus().Map(), &machine.Map());
  DropCPU(4);
  Core6502* d = GetCPU(interp, "");
  EXPECT_TRUE(d->IsCmos()) << "an empty model makes a 65C02";
  DropCPU(4);
}

TEST(Pacing, UserWarp) {
  SlotCore s({0xEA});
  s.core->SetWarpUser(8);
  EXPECT_TRUE(settings::FastWarp.load());
  EXPECT_TRUE(s.core->UserWarpMode);
  settings::UserCanChangeSpeed = false;
  EXPECT_FALSE(s.core->CheckWarp()) << "the user may not change the speed";
  settings::UserCanChangeSpeed = true;
  EXPECT_TRUE(s.core->CheckWarp());
  EXPECT_EQ(s.core->RealSpeed, 1020484 * 8);
  s.core->SetWarpUser(1);
  EXPECT_FALSE(settings::FastWarp.load());
  EXPECT_FALSE(s.core->UserWarpMode);
}

TEST(Pacing, ResetLineRestartsTheWindowWhenTheCoreTakesIt) {
  SlotCore s({0x4C, 0x00, 0x08});  // JMP $0800
  s.machine.Load(0xFFFC, {0x00, 0x09});
  s.machine.Load(0x900, {0xEA});  // NOP
  std::atomic<std::int64_t> ticks{100};
  s.core->SetTickSource(&ticks);
  s.core->RestartPacing();
  for (int i = 0; i < 50; ++i) s.core->FetchExecute();
  ticks = 150;
  const std::int64_t cycles = s.core->GlobalCycles;
  s.core->ResetLine.store(true);
  s.core->FetchExecute();
  EXPECT_EQ(s.core->basecount, 150);
  EXPECT_GE(s.core->startcycles, cycles) << "the window starts at the reset";
  EXPECT_FALSE(s.core->ResetLine.load());
  EXPECT_EQ(s.core->PC, 0x901) << "the step ran from the reset vector";
}

// The process ticker sleeps once no run loop has used it for a while, and
// ticks again as soon as one does.
TEST(Pacing, TickerSleepsWithoutUsersAndWakesForOne) {
  using namespace std::chrono_literals;
  auto waitFor = [](auto cond) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!cond() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return cond();
  };
  CPUTicks();
  ASSERT_TRUE(waitFor([] { return TickerIdle(); })) << "no user: the ticker sleeps";
  const std::int64_t asleep = CPUTicks();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(CPUTicks(), asleep) << "an idle ticker does not tick";
  {
    const TickerUse use;
    EXPECT_TRUE(waitFor([&] { return CPUTicks() >= asleep + 10; })) << "a user wakes it";
    EXPECT_FALSE(TickerIdle());
  }
  EXPECT_TRUE(waitFor([] { return TickerIdle(); })) << "and it sleeps again once the user is gone";
}

// A run loop at real speed holds the ticker for a few microseconds a slice
// and sleeps a millisecond between slices: the ticker keeps ticking under
// it (a ticker asleep there slowed every paced machine).
TEST(Pacing, TickerKeepsTickingForBriefUsesBetweenSleeps) {
  using namespace std::chrono_literals;
  CPUTicks();
  // Awake first (an earlier test may have left it asleep).
  for (int k = 0; k < 20'000 && TickerIdle(); ++k) {
    { const TickerUse wake; }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(TickerIdle());
  const auto start = std::chrono::steady_clock::now();
  bool slept = false;
  while (std::chrono::steady_clock::now() - start < 1s) {
    { const TickerUse slice; }
    std::this_thread::sleep_for(1ms);
    slept = slept || TickerIdle();
  }
  EXPECT_FALSE(slept) << "the ticker slept under a loop that used it every millisecond";
}

}  // namespace
}  // namespace ambrel::mos6502
