#include "core/hardware/cpu/mos6502/bus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"

namespace ambrel::mos6502 {
namespace {

using memory::MA_ANY;
using memory::MA_READ;
using memory::Word;

// Answers every access it hears with `value`; with `proceed` the memory
// behind it is still used.
class Intercept : public memory::MemoryEventProcessor {
 public:
  Intercept(bool proceed, Word value) : proceed_(proceed), value_(value) {}
  int heard = 0;
  std::pair<bool, bool> ProcessEvent(const std::string&, int, Word* value, int) override {
    ++heard;
    if (!proceed_) *value = value_;
    return {true, proceed_};
  }

 private:
  bool proceed_;
  Word value_;
};

class FixedFirmware : public memory::Firmware {
 public:
  std::int64_t FirmwareExec(int, int*, int*, int*, int*, int*, int*) override { return 0; }
  Word FirmwareRead(int) override { return 0x42; }
  void FirmwareWrite(int, Word) override {}
  int GetID() override { return 1; }
};

// A card whose page holds its registers: every read of it counts (as a
// read that clears a flag would), a reader from outside sees 0x99.
class RegisterFirmware : public FixedFirmware {
 public:
  int reads = 0;
  Word FirmwareRead(int) override {
    ++reads;
    return 0x42;
  }
  Word FirmwarePeek(int) override { return 0x99; }
};

// The debugger's peek of a card's page shows a firmware that reads as a ROM
// as the processor sees it, and one whose reads are its registers' as that
// card shows an outside reader, never reading those.
TEST(CpuBus, PeekShowsFirmwareWithoutReadingItsRegisters) {
  RamMachine m;
  CpuBus bus;
  bus.AttachSlot(&m.Map(), m.Slot());
  auto& mmu = m.Map().BlockMapper(m.Slot());
  auto rom = memory::NewMemoryBlockFirmware(m.Map(), m.Slot(), 0xC600, "rom",
                                            std::make_shared<FixedFirmware>());
  auto registers = std::make_shared<RegisterFirmware>();
  auto card = memory::NewMemoryBlockFirmware(m.Map(), m.Slot(), 0xC400, "card", registers);
  mmu.Register(rom);
  mmu.Register(card);
  mmu.SetPageRead(0xC6, rom.get());
  mmu.SetPageRead(0xC4, card.get());
  EXPECT_EQ(bus.Peek(0xC612), 0x42);
  EXPECT_EQ(bus.Peek(0xC404), 0x99);
  EXPECT_EQ(registers->reads, 0);
  EXPECT_EQ(bus.Read(0xC404), 0x42) << "the processor reads the registers";
  EXPECT_EQ(registers->reads, 1);
  bus.Peek(0xC612);
  bus.Peek(0x300);
  EXPECT_EQ(mmu.FirmwareLastRead(), card->FirmwareOf()) << "peeks leave the processor's mark";
}

TEST(CpuBus, ChangesToTheMemoryMapReachTheNextAccess) {
  RamMachine m;
  CpuBus bus;
  bus.AttachSlot(&m.Map(), m.Slot());
  auto& mmu = m.Map().BlockMapper(m.Slot());
  m.SetByte(0x300, 5);
  EXPECT_EQ(bus.Read(0x300), 5);

  Intercept stop(false, 9);
  mmu.AddListener({MA_ANY, 0x300, 0x3FF, "stop", &stop});
  EXPECT_EQ(bus.Read(0x300), 9);
  EXPECT_EQ(bus.ReadInstruction(0x301), 9);
  bus.Write(0x302, 7);
  bus.WriteStack(0x303, 7);
  EXPECT_EQ(stop.heard, 4);
  EXPECT_EQ(m.Byte(0x302), 0) << "the listener kept the stores from memory";
  EXPECT_EQ(m.Byte(0x303), 0);
  mmu.RemoveListeners("stop");
  EXPECT_EQ(bus.Read(0x300), 5);

  // Instruction fetches count in the processor-reads heat map.
  mmu.HeatMapMode = 5;
  bus.ReadInstruction(0x300);
  bus.Read(0x300);
  EXPECT_EQ(mmu.HeatMap(0x03), 0x01);
  mmu.HeatMapMode = 0;

  // An opcode fetch from a firmware page names the firmware; one from a
  // plain page names none, whatever data read came before it.
  auto fw = memory::NewMemoryBlockFirmware(m.Map(), m.Slot(), 0xC600, "fw",
                                           std::make_shared<FixedFirmware>());
  mmu.Register(fw);
  mmu.SetPageRead(0xC6, fw.get());
  CpuBus::Opcode op = bus.ReadOpcode(0xC600);
  EXPECT_EQ(op.value, 0x42);
  EXPECT_NE(op.firmware, nullptr);
  EXPECT_EQ(bus.Read(0xC600), 0x42);
  EXPECT_EQ(mmu.FirmwareLastRead(), fw->FirmwareOf()) << "the mark names the last read's";
  op = bus.ReadOpcode(0x300);
  EXPECT_EQ(op.value, 5);
  EXPECT_EQ(op.firmware, nullptr);
  EXPECT_EQ(mmu.FirmwareLastRead(), nullptr) << "a plain read is answered by no firmware";
  // Every plain move forgets the mark, as the MMU's own accesses do.
  for (int kind = 0; kind < 4; ++kind) {
    bus.Read(0xC600);
    switch (kind) {
      case 0: bus.Read(0x300); break;
      case 1: bus.ReadInstruction(0x300); break;
      case 2: bus.Write(0x300, 5); break;
      default: bus.WriteStack(0x1FF, 1); break;
    }
    EXPECT_EQ(mmu.FirmwareLastRead(), nullptr) << "access kind " << kind;
  }
  // So does a RAM fetch that takes the full path (a listener hears it).
  Intercept pass(true, 0);
  mmu.AddListener({MA_ANY, 0x300, 0x3FF, "pass", &pass});
  bus.Read(0xC600);
  op = bus.ReadOpcode(0x300);
  EXPECT_EQ(op.value, 5);
  EXPECT_EQ(op.firmware, nullptr);
  EXPECT_EQ(pass.heard, 1);
}

// A page that is only a device's read goes from the fast path straight to
// the device, as the unit's Do would; a listener, the read switch turned off,
// the heat map, a card page or a page the device covers in part send it the
// full way again.
TEST(CpuBus, DevicePagesReadAsTheUnitDoes) {
  class Device : public memory::MappedRegion {
   public:
    std::vector<int> reads;
    Word RelativeRead(int offset) override {
      reads.push_back(offset);
      return 0x40 + static_cast<Word>(offset & 0x3F);
    }
  };
  RamMachine m;
  CpuBus bus;
  bus.AttachSlot(&m.Map(), m.Slot());
  auto& mmu = m.Map().BlockMapper(m.Slot());
  auto dev = std::make_shared<Device>();
  auto block = memory::NewMemoryBlockIO(m.Map(), m.Slot(), 0x9000, 0x100, "dev", dev);
  auto half = memory::NewMemoryBlockIO(m.Map(), m.Slot(), 0xA000, 0x80, "half", dev);
  auto card = memory::NewMemoryBlockIO(m.Map(), m.Slot(), 0xC500, 0x100, "card", dev);
  for (const auto& b : {block, half, card}) mmu.Register(b);
  mmu.SetPageRead(0x90, block.get());
  mmu.SetPageRead(0xA0, half.get());
  mmu.SetPageRead(0xC5, card.get());
  const auto direct = [&](int page) { return mmu.DeviceReads()[page].load() != nullptr; };
  EXPECT_TRUE(direct(0x90));
  EXPECT_FALSE(direct(0xA0)) << "the block covers half the page";
  EXPECT_FALSE(direct(0xC5)) << "a card page may read an RTS in place of 0";

  // The firmware mark is forgotten by a device's read, as by Do.
  auto fw = memory::NewMemoryBlockFirmware(m.Map(), m.Slot(), 0xC600, "fw",
                                           std::make_shared<FixedFirmware>());
  mmu.Register(fw);
  mmu.SetPageRead(0xC6, fw.get());
  bus.Read(0xC600);
  EXPECT_EQ(bus.Read(0x9005), 0x45);
  EXPECT_EQ(mmu.FirmwareLastRead(), nullptr);

  Intercept stop(false, 9);
  mmu.AddListener({MA_ANY, 0x9000, 0x90FF, "stop", &stop});
  EXPECT_FALSE(direct(0x90));
  EXPECT_EQ(bus.Read(0x9006), 9) << "the listener answers";
  mmu.RemoveListeners("stop");
  EXPECT_TRUE(direct(0x90));
  EXPECT_EQ(bus.Read(0x9007), 0x47);

  block->ReadOk = false;
  EXPECT_FALSE(direct(0x90));
  EXPECT_EQ(bus.Read(0x9008), 0) << "a block that takes no reads answers none";
  block->ReadOk = true;
  mmu.HeatMapMode = 5;
  EXPECT_FALSE(direct(0x90)) << "a heat map counts every page on the full path";
  mmu.HeatMapMode = 0;
  EXPECT_EQ(bus.Read(0xA001), 0x41);
  EXPECT_EQ(bus.Read(0xC501), 0x41);
  EXPECT_EQ(stop.heard, 1);
  EXPECT_EQ(dev->reads, (std::vector<int>{5, 7, 1, 1}));
}

// A program of stores, equal stores, pushes, calls and text-screen stores
// run once on plain pages and once with a listener that lets every access
// through but sends it down the full path: memory, cycles and the captured
// changes must be the same.
TEST(CpuBus, PlainPagesCaptureAsTheFullPath) {
  struct Change {
    int offset;
    std::vector<Word> value;
    bool operator==(const Change&) const = default;
  };
  auto run = [](bool heard, std::vector<Change>& log, std::vector<std::uint8_t>& mem) {
    RamMachine m;
    Intercept pass(true, 0);
    if (heard) m.Map().BlockMapper(m.Slot()).AddListener({MA_ANY, 0, 0xFFFF, "pass", &pass});
    m.Map().SetRecordLogger(
        m.Slot(), [&log](const memory::MemoryChange& c) { log.push_back({c.Global, c.Value}); },
        nullptr);
    // LDA #$11; STA $0300; STA $0300; STA $0450; PHA; PHA; JSR $0820; INC $0300;
    // JMP * -- and at $0820: LDX #$00; STX $0301 (an equal store); RTS
    m.Load(0x800, {0xA9, 0x11, 0x8D, 0x00, 0x03, 0x8D, 0x00, 0x03, 0x8D, 0x50, 0x04, 0x48, 0x48,
                   0x20, 0x20, 0x08, 0xEE, 0x00, 0x03, 0x4C, 0x13, 0x08});
    m.Load(0x820, {0xA2, 0x00, 0x8E, 0x01, 0x03, 0x60});
    auto core = Core6502::NewCore6502(0, 0, 0, 0x800, 0, 0xFF);
    m.Attach(*core);
    core->MachineMode = true;
    core->Init();
    for (int i = 0; i < 12; ++i) core->FetchExecute();
    for (int a = 0; a < 0x900; ++a) mem.push_back(m.Byte(a));
    if (heard) {
      EXPECT_GT(pass.heard, 0);
    }
    return core->GlobalCycles;
  };
  std::vector<Change> plainLog, fullLog;
  std::vector<std::uint8_t> plainMem, fullMem;
  const std::int64_t plainCycles = run(false, plainLog, plainMem);
  const std::int64_t fullCycles = run(true, fullLog, fullMem);
  EXPECT_EQ(plainCycles, fullCycles);
  EXPECT_EQ(plainMem, fullMem);
  EXPECT_EQ(plainLog, fullLog);
  EXPECT_FALSE(plainLog.empty());
  EXPECT_EQ(plainMem[0x300], 0x12);
}

// The opcode fetch follows the page tables from one instruction to the
// next: a page switched to another block, a listener put on the code page
// (the full step) and taken off again (the quick step).
TEST(CpuBus, OpcodeFetchFollowsPageChanges) {
  RamMachine m;
  auto& mmu = m.Map().BlockMapper(m.Slot());
  m.Load(0x800, {0xE8, 0xE8});  // INX; INX
  auto other = memory::NewMemoryBlockRAM(m.Map(), m.Slot(), 0x10000, 0x800, 0x100, true,
                                         "other", 0, false, 1);
  mmu.Register(other);
  Word* words = m.Map().SlotWords(m.Slot());
  words[0x10800] = 0xC8;  // INY
  words[0x10801] = 0xC8;
  auto core = Core6502::NewCore6502(0, 0, 0, 0x800, 0, 0xFF);
  m.Attach(*core);
  core->MachineMode = true;
  core->Init();
  core->FetchExecute();  // the first step reads the settings: the full step
  core->FetchExecute();
  EXPECT_EQ(core->X, 2);

  core->PC = 0x800;
  mmu.SetPageRead(0x08, other.get());
  core->FetchExecute();
  EXPECT_EQ(core->Y, 1) << "the switched page serves the next opcode";

  Intercept pass(true, 0);
  mmu.AddListener({MA_ANY, 0x800, 0x8FF, "pass", &pass});
  core->FetchExecute();
  EXPECT_EQ(core->Y, 2);
  EXPECT_EQ(pass.heard, 2) << "a listened page takes the full step (opcode, dummy read)";
  mmu.RemoveListeners("pass");
  core->PC = 0x800;
  core->FetchExecute();
  EXPECT_EQ(core->Y, 3);
  EXPECT_EQ(pass.heard, 2);
  EXPECT_EQ(core->GlobalCycles, 10);
}

}  // namespace
}  // namespace ambrel::mos6502
