// The registry's held cores: what other threads get before a slot's first
// core, after a rebuild dropped it and once the machine made its own.
#include "core/hardware/cpu/mos6502/registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "testsupport/slot_handle.h"

namespace ambrel::mos6502 {
namespace {

using Host = testsupport::HostHandle;

TEST(HeldCore, NoneUntilTheMachineMakesItsCoreAndNoneAfterADrop) {
  RamMachine machine(5);
  Host host(&machine.Map(), 5);
  EXPECT_EQ(HeldCPU(5), nullptr) << "another thread makes no core for a slot";
  Core6502* made = GetCPU(host);
  ASSERT_NE(made, nullptr);
  const std::shared_ptr<Core6502> held = HeldCPU(5);
  EXPECT_EQ(held.get(), made) << "the machine's own core, held";

  DropCPU(5);
  EXPECT_EQ(HeldCPU(5), nullptr) << "none mid-rebuild";
  EXPECT_EQ(held->PC, 0xFFEE) << "the held core outlives the drop";

  Core6502* rebuilt = GetCPU(host, "6502", 2000000);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_FALSE(rebuilt->IsCmos());
  EXPECT_EQ(HeldCPU(5).get(), rebuilt) << "the machine's new core";
  DropCPU(5);
}

TEST(HeldCore, TellingJumpsHoldsForTheSlotsCoresMadeLater) {
  RamMachine machine(7);
  Host host(&machine.Map(), 7);
  Core6502* first = GetCPU(host);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->TellsJumps());
  TellJumps(7, true);
  EXPECT_TRUE(first->TellsJumps()) << "the slot's core now";
  DropCPU(7);
  Core6502* next = GetCPU(host);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->TellsJumps()) << "a core made later for the slot (RUN makes one)";
  TellJumps(7, false);
  EXPECT_FALSE(next->TellsJumps());
  DropCPU(7);
  EXPECT_FALSE(GetCPU(host)->TellsJumps());
  DropCPU(7);
}

// Another thread's use of the core while the slot is rebuilt over and over
// (drop, then the machine's own lookup makes the next, as a rebuild does).
TEST(HeldCore, AUseFromAnotherThreadRacingRebuildsStaysWhole) {
  RamMachine machine(6);
  Host host(&machine.Map(), 6);
  GetCPU(host);
  std::atomic<bool> done{false};
  std::thread rebuilds([&] {
    for (int i = 0; i < 20000; ++i) {
      DropCPU(6);
      GetCPU(host);
    }
    done = true;
  });
  int uses = 0;
  while (!done) {
    if (const std::shared_ptr<Core6502> c = HeldCPU(6)) {
      c->SetWarpUser(2);
      EXPECT_EQ(c->Warp, 2);
      EXPECT_FALSE(c->DecodeInstruction(0xFFEE).text.empty());
      ++uses;
    }
  }
  rebuilds.join();
  EXPECT_GT(uses, 0);
  DropCPU(6);
}

}  // namespace
}  // namespace ambrel::mos6502
