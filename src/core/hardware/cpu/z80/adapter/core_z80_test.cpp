// The slot's Z80 around the core: the SoftCard map, pacing and warp, the
// CPU-halt request, the halt wait, the frame wrap and the flags text.
#include "core/hardware/cpu/z80/adapter/core_z80.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/hardware/servicebus/servicebus.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "testsupport/slot_handle.h"

namespace ambrel::z80adapter {
namespace {

struct Rig {
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  testsupport::SlotHandle slot{mm.get(), 0};
  std::unique_ptr<CoreZ80> cpu;
  Rig() {
    mm->AllocateSlot(0);
    // RAM over the whole 64K, as the SoftCard's Apple II sees it.
    auto ram = memory::NewMemoryBlockRAM(*mm, 0, 0, 0, 0x10000, true, "main.all", 0, false, 0);
    auto& mmu = mm->BlockMapper(0);
    mmu.Register(ram);
    for (int p = 0; p < 256; ++p) {
      mmu.SetPageRead(p, ram.get());
      mmu.SetPageWrite(p, ram.get());
    }
    cpu = CoreZ80::NewCoreZ80(slot);
  }
};

TEST(CoreZ80, SoftCardMapTranslatesByTopNibble) {
  struct {
    int z80, apple;
  } cases[] = {{0x0000, 0x1000}, {0xAFFF, 0xBFFF}, {0xB123, 0xD123},
               {0xE000, 0xC000}, {0xF000, 0x0000}, {0xFFFF, 0x0FFF}};
  for (auto c : cases) EXPECT_EQ(Z80ToApple2(std::uint16_t(c.z80)), c.apple) << c.z80;

}

TEST(CoreZ80, RegistersAreReadPairByPairAndSetBySet) {
  Rig rig;
  z80::Z80& p = rig.cpu->p;
  p.SetAF(0x1122), p.SetBC(0x3344), p.SetDE(0x5566), p.SetHL(0x7788);
  p.SetAF_(0x99AA), p.SetBC_(0xBBCC), p.SetDE_(0xDDEE), p.SetHL_(0xF001);
  p.SetIX(0x1234), p.SetIY(0x5678), p.sp = 0x9ABC, p.pc = 0xDEF0;
  const apple2helpers::Z80Registers r = rig.cpu->Registers();
  const int got[] = {r.A, r.F, r.B, r.C, r.D, r.E, r.H, r.L, r.A2, r.F2, r.B2, r.C2, r.D2, r.E2, r.H2, r.L2};
  const int want[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << i;
  EXPECT_EQ(r.IX, 0x1234);
  EXPECT_EQ(r.IY, 0x5678);
  EXPECT_EQ(r.SP, 0x9ABC);
  EXPECT_EQ(r.PC, 0xDEF0);
}

TEST(CoreZ80, WarpRecomputesTimingAndAnnouncesTheSpeed) {
  struct Listener : servicebus::ServiceBusSubscriber {
    std::int64_t speed = 0;
    void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
    std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
        const servicebus::ServiceBusRequest& r) override {
      speed = std::any_cast<std::int64_t>(r.Payload);
      return {{}, true};
    }
    void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  } l;
  servicebus::Subscribe(0, servicebus::SpectrumClock, &l);
  Rig r;
  EXPECT_EQ(r.cpu->chunktime, 3'500);
  EXPECT_FALSE(r.cpu->CheckWarp());
  r.cpu->SetWarpUser(2);
  EXPECT_TRUE(r.cpu->CheckWarp());
  EXPECT_EQ(r.cpu->chunktime, 7'000);
  EXPECT_EQ(l.speed, 7'000'000);
  r.cpu->SetWarpUser(8);
  EXPECT_TRUE(settings::FastSpeedFlag.load());
  r.cpu->SetWarpUser(1);
  EXPECT_FALSE(settings::FastSpeedFlag.load());
  servicebus::Unsubscribe(0, &l);
}

TEST(CoreZ80, SliceCodes) {
  Rig r;
  memory::ControlView(*r.mm).IntSetCPUHalt(0, 1);
  EXPECT_EQ(r.cpu->ExecuteSliced(), kSliceStopped);
  EXPECT_FALSE(memory::ControlView(*r.mm).IntGetCPUHalt(0));
  EXPECT_EQ(r.cpu->p.pc, 0) << "nothing ran";

}

// Memory whose frame interrupt arrives after a set number of T-states and
// whose counter wraps at the frame, as a Spectrum's does.
struct FrameMemory : z80::FlatMemory {
  CoreZ80* core = nullptr;
  void ContendRead(std::uint16_t, int t) override {
    cpu_->tstates += t;
    if (cpu_->tstates >= 69'888) {
      cpu_->tstates -= 69'888;
      core->PullIRQLine();
    }
  }
};

TEST(CoreZ80, HaltWaitsForTheLatchAndTheWrapCounts) {
  Rig r;
  FrameMemory m;
  auto cpu = CoreZ80::NewCoreZ80(r.slot, &m, &m);
  m.cpu_ = &cpu->p;
  m.core = cpu.get();
  m.ram[0] = 0xFB;  // EI ; HALT
  m.ram[1] = 0x76;
  cpu->p.im = 1;
  cpu->p.sp = 0x8000;
  cpu->p.tstates = 69'000;
  int code = kSliceSleep;
  for (int k = 0; k < 1000 && cpu->p.pc != 0x0038; ++k) code = cpu->ExecuteSliced();
  (void)code;
  EXPECT_EQ(cpu->p.pc, 0x0038);
  EXPECT_FALSE(cpu->p.halted);
  EXPECT_GE(cpu->GlobalCycles, 69'888 - 69'000);
  EXPECT_LT(cpu->GlobalCycles, 69'888 - 69'000 + 20);
}

// At warp 1 a halted processor's idle fetches are paced as instructions
// are: a wait that gets ahead of the clock ends the slice still halted (a
// frame's wait at once ran a halting program 14 times too fast), and a
// later slice goes on waiting until the frame's interrupt.
TEST(CoreZ80, HaltWaitIsPacedLikeInstructions) {
  Rig r;
  FrameMemory m;
  auto cpu = CoreZ80::NewCoreZ80(r.slot, &m, &m);
  m.cpu_ = &cpu->p;
  m.core = cpu.get();
  m.ram[0] = 0xFB;  // EI ; HALT
  m.ram[1] = 0x76;
  cpu->p.im = 1;
  cpu->p.sp = 0x8000;
  // A pacing base one tick (3,500 T-states) old.
  cpu->RestartPacing();
  cpu->basecount -= 1;
  EXPECT_EQ(cpu->ExecuteSliced(), kSliceSleep);
  EXPECT_TRUE(cpu->p.halted);
  EXPECT_GT(cpu->GlobalCycles, 3'500);
  EXPECT_LT(cpu->GlobalCycles, 20'000) << "not a whole frame ahead of the clock";
  const std::int64_t waited = cpu->GlobalCycles;
  // Given the time, the next slice waits on to the interrupt.
  cpu->basecount -= 100;
  m.ram[0x38] = 0xF3;  // DI ; HALT in the handler: the slice ends there
  m.ram[0x39] = 0x76;
  cpu->ExecuteSliced();
  EXPECT_EQ(cpu->p.pc, 0x3A) << "the interrupt was taken";
  EXPECT_EQ(cpu->p.sp, 0x7FFE);
  EXPECT_GT(cpu->GlobalCycles, waited);
  // The frame, the acknowledge and its pushes (13) and the handler's 8.
  EXPECT_EQ(cpu->GlobalCycles, 69'888 + 13 + 8);
}

// A HALT with interrupts off has nothing to wake it but NMI or a reset:
// every later slice returns at once asking the loop to sleep, on the
// SoftCard as on a machine. A halted SoftCard Z80 ends its slice.
TEST(CoreZ80, HaltWithInterruptsOffSleeps) {
  Rig r;
  r.mm->WriteInterpreterMemory(0, 0x1000, 0xF3);  // DI ; HALT at z80::Z80 0x0000
  r.mm->WriteInterpreterMemory(0, 0x1001, 0x76);
  EXPECT_EQ(r.cpu->ExecuteSliced(), kSliceHalted);
  EXPECT_TRUE(r.cpu->p.halted);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < 100; ++k) EXPECT_EQ(r.cpu->ExecuteSliced(), kSliceSleep);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "no slice spins";

  FrameMemory m;
  auto cpu = CoreZ80::NewCoreZ80(r.slot, &m, &m);
  m.cpu_ = &cpu->p;
  m.core = cpu.get();
  m.ram[0] = 0xF3;
  m.ram[1] = 0x76;
  cpu->PullIRQLine();
  for (int k = 0; k < 100; ++k) EXPECT_EQ(cpu->ExecuteSliced(), kSliceSleep) << k;
  EXPECT_TRUE(cpu->p.halted);
  EXPECT_LT(cpu->GlobalCycles, 100) << "the frame interrupt does not wake it";
  cpu->p.NMI();
  EXPECT_FALSE(cpu->p.halted);
  EXPECT_EQ(cpu->p.pc, 0x0066);
}

// A trace file that cannot be opened is tried once, not at every
// instruction; one that opens gets a line per instruction.
TEST(CoreZ80, TraceFileIsTriedOnce) {
  namespace fs = std::filesystem;
  const fs::path home = fs::current_path();
  const fs::path dir = fs::path(testing::TempDir()) / "z80trace";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  settings::TraceCPU = true;
  {
    Rig r;
    r.cpu->FetchExecute();
    r.cpu->FetchExecute();
  }
  std::ifstream in(dir / "z80_trace_1.out");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line.rfind("pc=0000: a=00 bc=0000", 0), 0u) << line;
  fs::remove(dir / "z80_trace_1.out");
  fs::create_directory(dir / "z80_trace_1.out");  // a folder: the open fails
  {
    Rig r;
    for (int k = 0; k < 10; ++k) r.cpu->FetchExecute();
  }
  EXPECT_FALSE(fs::exists(dir / "z80_trace_2.out")) << "no second name tried";
  settings::TraceCPU = false;
  fs::current_path(home);
}

TEST(CoreZ80, FlagsText) {
  Rig r;
  r.cpu->p.f = 0x41;
  EXPECT_EQ(r.cpu->Flags(), "-Z-----C");
  r.cpu->p.f = 0xFF;
  EXPECT_EQ(r.cpu->Flags(), "SZ5H3VNC");
}

}  // namespace
}  // namespace ambrel::z80adapter
