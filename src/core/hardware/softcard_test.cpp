// The Z80 SoftCard in slot 4 of the CP/M profile, switched by 6502 code,
// and the two inert cards (slot-3 placeholder, Uthernet) from the card
// factory.
#include <gtest/gtest.h>

#include <string>

#include "core/hardware/apple2/slot3.h"
#include "core/hardware/apple2/softcard.h"
#include "core/hardware/apple2/uthernet.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/testrig_test.h"

namespace ambrel::hardware {
namespace {

using S = types::EntityState;

// A slot handle that keeps the interpreter state the card flips.
class StatefulSlot : public testing::SlotHandle {
 public:
  using testing::SlotHandle::SlotHandle;
  // The tests write and read `state` directly, so a state change that the card makes through this
  // handle can be compared at once.
  types::EntityState GetState() override { return state; }
  void SetState(types::EntityState s) override { state = s; }
  types::EntityState state = S::kExec6502Interactive;
};

// The members are built in this order and destroyed in reverse. `slot` takes the raw map pointer,
// so `mm` comes first, and the machine goes before the handle and the map it was built on.
struct SoftCardRig {
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  StatefulSlot slot{mm.get(), 0};
  Machine m;

  // ASSERT macros cannot be used in a constructor, so a failed build throws and ends the test with
  // the builder's message.
  SoftCardRig() {
    mm->AllocateSlot(0);
    auto r = BuildMachine(slot, "apple2e-en-cpm.yaml");
    if (!r) throw std::runtime_error(r.error().message());
    m = std::move(*r);
    m.CPU->MachineMode = true;
    m.CPU->Init();
    m.CPU->Reset();
  }
  int Peek(int a) { return static_cast<int>(mm->ReadInterpreterMemory(0, a) & 0xFF); }
  // STA addr / JMP self at $0300.
  void Store(int addr) {
    // The address goes in low byte first: 0xC433 gives 8D 33 C4, followed by 4C 03 03, a jump to
    // itself at $0303.
    const int code[] = {0x8D, addr & 0xFF, addr >> 8, 0x4C, 0x03, 0x03};
    for (int i = 0; i < 6; ++i) mm->WriteInterpreterMemory(0, 0x300 + i, code[i]);
    m.CPU->PC = 0x300;
    // Stops as soon as the STA is done and PC stands on the JMP. The limit of ten steps keeps a
    // processor that never gets there from hanging the test.
    for (int i = 0; i < 10 && m.CPU->PC != 0x303; ++i) m.CPU->FetchExecute();
    // A failed ASSERT returns from this helper only; the calling test runs on, already marked as
    // failed.
    ASSERT_EQ(m.CPU->PC, 0x303);
  }
};

TEST(SoftCard, PageWritesHandTheMachineBetweenTheProcessors) {
  SoftCardRig rig;
  auto* card = dynamic_cast<apple2::IOCardSoftCard*>(rig.m.Chip->cards[4].get());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->ImA(), "softcard");
  // First, middle and last byte of slot 4's page, $C400 to $C4FF.
  for (int offset : {0x00, 0x7F, 0xFF}) EXPECT_EQ(rig.Peek(0xC400 + offset), 0xFF);

  // The card swaps the processor but keeps the interactive or plain kind of the state. States that
  // name neither processor must come through the write unchanged.
  struct Case {
    int from, to;
  } cases[] = {
      {S::kExec6502Interactive, S::kExecZ80Interactive},
      {S::kExecZ80Interactive, S::kExec6502Interactive},
      {S::kExec6502, S::kExecZ80},
      {S::kExecZ80, S::kExec6502},
      {S::kStopped, S::kStopped},
      {S::kRunning, S::kRunning},
  };
  int at = 0xC400;
  for (const auto& c : cases) {
    // Each case sets its own start, so none depends on the result before it. The rig steps the
    // 6502 itself, so the store runs even when the state names the Z80.
    rig.slot.state = c.from;
    rig.Store(at);
    EXPECT_EQ(static_cast<int>(rig.slot.state), c.to) << c.from;
    // Six cases in steps of 0x33 run from $C400 to $C4FF, so both ends of the page are covered.
    at += 0x33;  // any address of the page
  }
}

TEST(SoftCard, AnOpcodeFetchedFromThePageCostsOneCycleAndIsSkipped) {
  SoftCardRig rig;
  // PC is put straight into the card's page, so the next fetch reads its opcode from there.
  rig.m.CPU->PC = 0xC410;
  const std::int64_t before = rig.m.CPU->GlobalCycles;
  const int a = static_cast<int>(rig.m.CPU->A);
  rig.m.CPU->FetchExecute();
  EXPECT_EQ(rig.m.CPU->PC, 0xC411);
  EXPECT_EQ(rig.m.CPU->A, a);
  EXPECT_EQ(rig.m.CPU->GlobalCycles - before, 2);  // the fetch and the trap
}

// A rebuild tells the old machine's card it is done only after the new card
// has made the slot's Z80: the Z80 left for the slot must be the new
// machine's, never one made for the machine going away.
TEST(SoftCard, ARebuiltSlotKeepsTheZ80OfItsNewMachine) {
  // Remembers the host it was made for, which is how the test tells the two machines' Z80s apart.
  struct MadeFor : apple2helpers::Z80Core {
    explicit MadeFor(interfaces::ProcessorHost& h) : host(&h) {}
    interfaces::ProcessorHost* host;
  };
  // Has to be in place before the first build, since the cards get their Z80s while the machines
  // are being built.
  apple2helpers::SetZ80Factory([](interfaces::ProcessorHost& h) { return std::make_unique<MadeFor>(h); });
  auto mm = std::make_unique<memory::MemoryMap>();
  mm->AllocateSlot(0);
  // Both handles stand for slot 0 over one map, so the second build replaces the first machine
  // while `a` is still alive.
  StatefulSlot first{mm.get(), 0}, second{mm.get(), 0};
  auto a = BuildMachine(first, "apple2e-en-cpm.yaml");
  ASSERT_TRUE(a) << a.error().message();
  auto b = BuildMachine(second, "apple2e-en-cpm.yaml");
  ASSERT_TRUE(b) << b.error().message();
  auto* z = dynamic_cast<MadeFor*>(apple2helpers::GetZ80CPU(second));
  ASSERT_NE(z, nullptr);
  // The cast makes both sides the same base pointer; the address of a base part can differ from
  // that of the whole object.
  EXPECT_EQ(z->host, static_cast<interfaces::ProcessorHost*>(&second));
  auto* card = dynamic_cast<apple2::IOCardSoftCard*>(b->Chip->cards[4].get());
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->Z80(), z);
  // The factory outlives this test unless cleared, and later tests must not receive `MadeFor`
  // cores.
  apple2helpers::SetZ80Factory(nullptr);
  apple2helpers::TrashZ80CPU(second);
}

TEST(InertCards, PlaceholderAndUthernetShowZeroesAndIgnoreTheirRegisters) {
  auto mm = std::make_unique<memory::MemoryMap>();
  mm->AllocateSlot(0);
  testing::SlotHandle slot(mm.get(), 0);
  for (const char* driver : {"slot3dummy", "uthernet"}) {
    auto card = apple2::CardFactory(driver, *mm, 0, {}, slot);
    ASSERT_NE(card, nullptr) << driver;
    EXPECT_EQ(card->ImA(), driver);
    EXPECT_FALSE(card->IsFW());
    // The filler is not zero, so the zeroes checked below prove that the placeholder does not show
    // the ROM it was given.
    card->SetROM(std::vector<memory::Word>(256, 0xAB));
    card->Init(3);
    auto* io = dynamic_cast<apple2::IOCard*>(card.get());
    ASSERT_NE(io, nullptr);
    if (std::string(driver) == "slot3dummy") {
      EXPECT_EQ(io->ROM, std::vector<memory::Word>(256, 0));
    }
    // All sixteen registers are read and written with a value that is not zero, so a card that
    // answered with 0 would be noticed.
    for (int reg = 0; reg < 16; ++reg) {
      memory::Word v = 0x5A;
      card->HandleIO(reg, &v, apple2::IOT_READ);
      card->HandleIO(reg, &v, apple2::IOT_WRITE);
      EXPECT_EQ(v, 0x5Au);
    }
  }
  apple2::IOCardUthernet u;
  u.Init(3);
  EXPECT_EQ(u.ROM, std::vector<memory::Word>(256, 0));
  EXPECT_EQ(u.FirmwareRead(0x10), 0u);
  EXPECT_EQ(u.Controller().RAM[0], 3);
}

TEST(InertCards, W5100ResetLoadsTheReceiveBuffer) {
  apple2::W5100EthernetController c;
  // Marks at two places in the chip's memory, which the reset has to clear.
  c.RAM[0x4100] = 7;
  c.RAM[0x7000] = 9;
  // Bit 7 asks for the reset and is not kept: 0x83 leaves 0x03 in RAM[0].
  c.SetMode(0x83);
  EXPECT_EQ(c.RAM[0], 0x03);
  EXPECT_EQ(c.Address, 0x6000);
  EXPECT_EQ(c.RAM[0x4100], 0);
  EXPECT_EQ(c.RAM[0x7000], 0);
  // 0x16 is 22, the length of the message, and the byte after it must be zero.
  const std::string message(c.RAM.begin() + 0x6000, c.RAM.begin() + 0x6016);
  EXPECT_EQ(message, "this is a test message");
  EXPECT_EQ(c.RAM[0x6016], 0);
  // Without bit 7 the value is stored as it is.
  c.SetMode(0x05);
  EXPECT_EQ(c.RAM[0], 0x05);
}

}  // namespace
}  // namespace ambrel::hardware
