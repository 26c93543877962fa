#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "assets/assets.h"
#include "core/hardware/testrig_test.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/apple2/superserial.h"
#include "core/memory/softregisters.h"
#include "core/settings/settings.h"
#include "core/settings/slot_config.h"
#include "core/types/cpu_view.h"

namespace ambrel::hardware {
namespace {

using testing::Rig;

TEST(Profiles, EveryShippedProfileLoadsWithItsTable) {
  struct Want {
    const char* file;
    const char* id;
    const char* name;
    int order;
    const char* cpu;
    std::int64_t clocks;
    bool caps, alt, diskless;
    size_t layers;
  };
  const Want wants[] = {
      {"apple2e-en.yaml", "apple2e-en", "Apple //e Enhanced", 0, "65C02", 1020484, false, false,
       false, 17},
      {"apple2e-en-cpm.yaml", "apple2e-en-cpm", "Apple //e Enhanced With Z80 Softcard", 1,
       "65C02", 1020484, false, false, false, 17},
      {"apple2e.yaml", "apple2e", "Apple //e", 2, "6502", 1020484, false, false, false, 17},
      {"apple2-plus.yaml", "apple2-plus", "Apple ][+", 3, "6502", 1020484, true, false, false, 17},
      {"apple2-dsys.yaml", "apple2-dsys", "Apple ][ (autostart)", 4, "6502", 1020484, true, false,
       false, 17},
      {"apple2.yaml", "apple2", "Apple ][", 5, "6502", 1020484, true, false, true, 17},
      {"apple2c.yaml", "apple2c", "Apple //c 16K ROM", 6, "65C02", 1020484, false, false, false,
       17},
      {"zx-spectrum-48k.yaml", "spectrum-48k", "ZX Spectrum 48K", 7, "Z80", 3494400, false, true,
       true, 4},
      {"zx-spectrum-128k.yaml", "spectrum-48k", "ZX Spectrum 128K", 8, "Z80", 3494400, false,
       true, true, 5},
      {"zx-spectrum-open-48k.yaml", "spectrum-48-ose", "ZX Spectrum 48K (OpenSE)", 9, "Z80",
       3494400, false, true, true, 4},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.file);
    MachineSpec s;
    ASSERT_FALSE(LoadSpec(w.file, s));
    EXPECT_EQ(s.ID, w.id);
    EXPECT_EQ(s.Name, w.name);
    EXPECT_EQ(s.SortOrder, w.order);
    EXPECT_EQ(s.CPU.Model, w.cpu);
    EXPECT_EQ(s.CPU.Clocks, w.clocks);
    EXPECT_EQ(s.CapsOnly, w.caps);
    EXPECT_EQ(s.AltPassThrough, w.alt);
    EXPECT_EQ(s.AllowDisklessBoot, w.diskless);
    // The Spectrums read the window's keys as raw key events and draw
    // their own picture; the Apple IIs take their key buffer and beam.
    const bool z80 = std::string(w.cpu) == "Z80";
    EXPECT_EQ(s.KeyEvents, z80);
    EXPECT_EQ(s.OwnPicture, z80);
    EXPECT_EQ(s.AppleII(), !z80);
    EXPECT_EQ(ProfileIsAppleII(w.file), !z80);
    EXPECT_EQ(s.Layers.size(), w.layers);
    EXPECT_EQ(s.Font, "fonts/appleiifont.yaml");
    EXPECT_EQ(s.AuxFonts.size(), 4u);
    EXPECT_EQ(s.Brumelle.size(), std::string(w.id).rfind("spectrum", 0) == 0 ? 14u : 15u);
    // Every ROM image a profile names is there, stand-in or Debian's.
    for (const auto& a : s.RAM) {
      for (const auto& r : a.Regions) {
        if (!r.Src.empty()) {
          EXPECT_TRUE(LoadData(r.Src, r.SrcBegin, r.SrcLength)) << r.Src;
        }
      }
    }
  }
}

// What the profile reader answers for the code that must not look at a
// profile's name: the WOZ 2 hardware bit a disk is checked against, and the
// move to the //e of a slot given Apple media.
TEST(Profiles, TraitsStandInForTheName) {
  const std::pair<const char*, int> bits[] = {{"apple2.yaml", 1},      {"apple2-dsys.yaml", 1},
                                              {"apple2-plus.yaml", 2}, {"apple2e.yaml", 4},
                                              {"apple2e-en.yaml", 16}, {"apple2c.yaml", 16}};
  for (const auto& [file, bit] : bits) {
    MachineSpec s;
    ASSERT_FALSE(LoadSpec(file, s));
    EXPECT_EQ(s.WozCompatBit(), bit) << file;
  }
  EXPECT_FALSE(ProfileIsAppleII("nothing.yaml"));
  // The //e's mouse card, the //c's $C800 ROM and the Spectrum's render
  // modes follow the machine, not a name.
  struct Kind {
    const char* file;
    bool iie, c8, spectrum;
  };
  for (const Kind& k : {Kind{"apple2-plus.yaml", false, false, false}, Kind{"apple2e.yaml", true, false, false},
                        Kind{"apple2e-en-cpm.yaml", true, false, false}, Kind{"apple2c.yaml", false, true, false},
                        Kind{"zx-spectrum-128k.yaml", false, false, true}}) {
    MachineSpec s;
    ASSERT_FALSE(LoadSpec(k.file, s));
    EXPECT_EQ(s.AppleIIe(), k.iie) << k.file;
    EXPECT_EQ(s.InternalC8ROM(), k.c8) << k.file;
    EXPECT_EQ(s.Spectrum(), k.spectrum) << k.file;
  }
  const int slot = 7;
  const std::string before = settings::SlotMachineProfile[slot].Get();
  const std::pair<const char*, const char*> moves[] = {{"apple2-plus.yaml", "apple2-plus.yaml"},
                                                       {"zx-spectrum-128k.yaml", kAppleIIProfile},
                                                       {"nothing.yaml", kAppleIIProfile}};
  for (const auto& [from, to] : moves) {
    settings::SlotMachineProfile[slot].Set(from);
    KeepAppleII(slot);
    EXPECT_EQ(settings::SlotMachineProfile[slot].Get(), to) << from;
  }
  settings::SlotMachineProfile[slot].Set(before);
}

TEST(Profiles, CardTablesAndErrors) {
  MachineSpec s;
  ASSERT_FALSE(LoadSpec("apple2c.yaml", s));
  const auto& io = s.Components.at(1);
  EXPECT_EQ(io.Type, "apple2iochip");
  EXPECT_EQ(io.Base, 0xC000);
  EXPECT_EQ(io.Slots.at(1).Driver, "superserialcard");
  EXPECT_EQ(io.Slots.at(1).SlotROM->Base, 0x700);
  EXPECT_EQ(io.Slots.at(1).ExpROM->Size, 0x700);
  EXPECT_EQ(io.Slots.at(6).SlotROM->Source,
            "@{diskii.sectors==13,data/diskii_13s.rom,data/diskii_aw.rom}");
  EXPECT_EQ(io.Slots.count(3), 0u);
  ASSERT_FALSE(LoadSpec("apple2.yaml", s));
  EXPECT_EQ(s.Components.at(1).Slots.count(7), 0u);
  EXPECT_EQ(s.Components.at(1).Options, "sw80,swdbl,swaux,swalt");

  EXPECT_EQ(LoadSpec("nothing.yaml", s).message(), "Asset profile/nothing.yaml not found");
  EXPECT_EQ(LoadSpecPaletteData("apple2.yaml", "ZZZZ").error().message(), "Palette ZZZZ not found");
  auto pal = LoadSpecPaletteData("apple2.yaml", "HGR1");
  ASSERT_TRUE(pal);
  EXPECT_EQ(pal->Items.size(), 16u);

  MachineSpec none;
  none.ApplyDefaults();
  EXPECT_EQ(none.CPU.VerticalRetraceCycles, 12480);
  EXPECT_EQ(none.CPU.VBlankCycles, 4550);
  EXPECT_EQ(none.CPU.FPS, 60);
  EXPECT_EQ(none.CPU.ScanCycles, 65);
}

// A profile is decoded once and handed out as copies: what one caller does
// to its copy never reaches the next, on any thread.
TEST(Profiles, ARereadProfileIsUntouchedByWhatEarlierCallersChanged) {
  MachineSpec first;
  ASSERT_FALSE(LoadSpec("apple2e-en.yaml", first));
  ASSERT_FALSE(first.Components.empty());
  ASSERT_FALSE(first.Layers.empty());
  auto same = [&first](const MachineSpec& s) {
    EXPECT_EQ(s.Name, first.Name);
    EXPECT_EQ(s.Font, first.Font);
    EXPECT_EQ(s.Components.size(), first.Components.size());
    EXPECT_EQ(s.Layers.size(), first.Layers.size());
    EXPECT_EQ(s.CPU.Clocks, first.CPU.Clocks);
    EXPECT_EQ(s.CPU.FPS, first.CPU.FPS);
  };
  MachineSpec changed;
  ASSERT_FALSE(LoadSpec("apple2e-en.yaml", changed));
  same(changed);
  changed.Components.clear();
  changed.Layers.clear();
  changed.Font = "changed";
  changed.CPU.FPS = 1;
  std::vector<MachineSpec> again(4);
  std::vector<std::thread> readers;
  for (auto& s : again) readers.emplace_back([&s] { (void)LoadSpec("apple2e-en.yaml", s); });
  for (auto& t : readers) t.join();
  for (const auto& s : again) same(s);
  // A failed read leaves nothing behind for the next one.
  MachineSpec none;
  EXPECT_TRUE(LoadSpec("nothing.yaml", none));
  EXPECT_TRUE(LoadSpec("nothing.yaml", none));
}

TEST(LoadData, WholeAssetAndRanges) {
  auto all = LoadData("data/parallel.rom", 0, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 256u);
  for (auto w : *all) EXPECT_LT(w, 256u);
  EXPECT_EQ((*all)[0], 0x08u);  // PHP, the output entry's first instruction
  auto part = LoadData("data/superserial.rom", 0x700, 0x100);
  ASSERT_TRUE(part);
  EXPECT_EQ((*part)[5], 0x38u);
  EXPECT_EQ((*part)[7], 0x18u);
  EXPECT_EQ(LoadData("data/none.rom", 0, 0).error().message(), "Asset data/none.rom not found");
  EXPECT_FALSE(LoadData("data/parallel.rom", 0x80, 0x100));
}

TEST(Machine, EnhancedIIeBlocksAndCards) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& mmu = rig.mm->BlockMapper(0);
  auto mainAll = mmu.Get("main.all");
  ASSERT_TRUE(mainAll);
  EXPECT_EQ(mainAll->Base, 0);
  EXPECT_EQ(mainAll->Size, 0xC000);
  EXPECT_TRUE(mmu.Get("aux.all"));
  EXPECT_TRUE(mmu.Get("main.lcbank2"));
  auto mon = mmu.Get("rom.monitor");
  ASSERT_TRUE(mon);
  auto rom = assets::Asset("data/apple2e_enhanced_aw.rom");
  ASSERT_TRUE(rom);
  for (int i = 0; i < 0x800; ++i) {
    memory::Word w = 0;
    ASSERT_TRUE(mon->Do(0xF800 + i, memory::MA_READ, &w));
    ASSERT_EQ(w, (*rom)[static_cast<size_t>(0x3800 + i)]) << i;
  }
  const std::pair<int, const char*> cards[] = {{1, "IOCardParallel"},    {2, "IOCardSSC"},
                                               {4, "IOCardMockingBoard"}, {5, "IOCardMouse"},
                                               {6, "IOCardDiskII"},      {7, "IOCardSmartPort"}};
  for (auto [n, name] : cards) {
    ASSERT_TRUE(rig.Chip().cards[static_cast<size_t>(n)]) << n;
    EXPECT_EQ(rig.Chip().cards[static_cast<size_t>(n)]->CardName(), name);
  }
  EXPECT_FALSE(rig.Chip().cards[3]);
  // The reset vector points at the stand-in's reset entry.
  EXPECT_EQ(rig.Peek(0xFFFC) | (rig.Peek(0xFFFD) << 8), 0xFA62);
}

// The interpreter state behind the shim: a cursor column that remembers
// what was stored; everything else answers 0.
class FixedZeroPage final : public apple2::ZeroPageState {
 public:
  int column = 7;
  int LeftMargin() override { return 0; }
  void SetLeftMargin(int) override {}
  int Width() override { return 0; }
  void SetWidth(int) override {}
  int TopMargin() override { return 0; }
  void SetTopMargin(int) override {}
  int BottomMargin() override { return 0; }
  void SetBottomMargin(int) override {}
  int CursorColumn() override { return column; }
  void SetCursorColumn(int v) override { column = v; }
  int CursorRow() override { return 0; }
  void SetCursorRow(int) override {}
  int LineAddress() override { return 0x400; }
  int Attribute() override { return 1; }
  void SetAttribute(int) override {}
  int CollisionCount() override { return 0; }
  void SetCollisionCount(int) override {}
  std::uint32_t Random() override { return 0; }
};

// The processor's own loads and stores of page 0 follow the shim's switch
// from one instruction to the next: off, $24 is RAM; on, it is the
// interpreter's cursor column and the RAM word stays as it was.
TEST(Machine, ZeroPageShimFollowsItsSwitchUnderTheProcessor) {
  Rig rig;
  FixedZeroPage state;
  auto built = BuildMachine(rig.slot, "apple2e-en.yaml", &state);
  ASSERT_TRUE(built) << built.error().message();
  rig.m = std::move(*built);
  rig.m.CPU->MachineMode = true;
  ASSERT_TRUE(rig.mm->BlockMapper(0).Get("apple2iozeropage")->Active);
  rig.CPU().Init();
  // $0300: LDA $24 / STA $0340 / LDA #$5A / STA $24 / LDA $24 / STA $0341
  //        INC $24 / LDA ($28),Y with Y = 0 / STA $0342 / JMP $0300
  const std::uint8_t code[] = {0xA5, 0x24, 0x8D, 0x40, 0x03, 0xA9, 0x5A, 0x85, 0x24,
                               0xA5, 0x24, 0x8D, 0x41, 0x03, 0xE6, 0x24, 0xA0, 0x00,
                               0xB1, 0x28, 0x8D, 0x42, 0x03, 0x4C, 0x00, 0x03};
  for (int i = 0; i < static_cast<int>(sizeof code); ++i) rig.Poke(0x300 + i, code[i]);
  rig.Poke(0x400, 0xC1);
  rig.Poke(0x500, 0xC2);
  const int slot = rig.slot.GetMemIndex();
  auto pass = [&](bool on, std::uint8_t ram24) {
    settings::ZeroPageShim[slot] = on;
    rig.mm->WriteInterpreterMemorySilent(0, 0x24, ram24);
    rig.mm->WriteInterpreterMemorySilent(0, 0x28, 0x00);
    rig.mm->WriteInterpreterMemorySilent(0, 0x29, 0x05);
    rig.CPU().PC = 0x300;
    for (int i = 0; i < 10; ++i) rig.CPU().FetchExecute();
    settings::ZeroPageShim[slot] = false;
  };
  auto word = [&](int a) { return rig.mm->ReadInterpreterMemory(0, a) & 0xFF; };

  pass(false, 0x11);
  EXPECT_EQ(word(0x340), 0x11u);
  EXPECT_EQ(word(0x341), 0x5Au);
  EXPECT_EQ(word(0x24), 0x5Bu);  // the INC's read-modify-write on RAM
  EXPECT_EQ(word(0x342), 0xC2u);  // ($28) is RAM: $0500
  EXPECT_EQ(state.column, 7);

  pass(true, 0x11);
  EXPECT_EQ(word(0x340), 7u);
  EXPECT_EQ(word(0x341), 0x5Au);
  EXPECT_EQ(state.column, 0x5B);
  EXPECT_EQ(word(0x24), 0x11u);   // the RAM word under the shim is untouched
  EXPECT_EQ(word(0x342), 0xC1u);  // ($28) is the cursor row's line: $0400

  // Off again at once, with no paging change in between.
  pass(false, 0x22);
  EXPECT_EQ(word(0x340), 0x22u);
  EXPECT_EQ(word(0x24), 0x5Bu);
}

// The interpreter's view of the slot's memory (PEEK and POKE, the
// monitor's dumps) follows the switch as the processor does, at each flip,
// whichever cell the machine was built with flips it: the settings' table
// or a config's own.
TEST(Machine, ZeroPageShimFollowsItsSwitchInTheMemoryView) {
  for (bool tableCell : {true, false}) {
    SCOPED_TRACE(tableCell ? "the table's cell" : "the config's own cell");
    Rig rig;
    FixedZeroPage state;
    const int slot = rig.slot.GetMemIndex();
    settings::SlotConfig config = tableCell ? settings::SlotConfigOf(slot) : settings::SlotConfig{};
    config.Profile = "apple2e-en.yaml";
    settings::WatchedSwitch& on = *config.ZeroPageShim;
    auto built = BuildMachine(rig.slot, config, &state);
    ASSERT_TRUE(built) << built.error().message();
    rig.m = std::move(*built);
    const types::CpuView view(rig.mm.get(), slot);
    rig.mm->WriteInterpreterMemorySilent(slot, 0x24, 0x11);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      on = true;
      std::uint8_t bytes[2] = {};
      view.Bytes(0x24, bytes, 2);
      EXPECT_EQ(bytes[0], 7);
      EXPECT_EQ(view.Byte(0x24), 7);
      const std::uint8_t column = 0x30;
      view.SetBytes(0x24, &column, 1);
      EXPECT_EQ(state.column, 0x30);
      on = false;
      EXPECT_EQ(view.Byte(0x24), 0x11);  // the shim's store left the RAM word
      view.Bytes(0x24, bytes, 2);
      EXPECT_EQ(bytes[0], 0x11);
      view.SetByte(0x24, 0x22);
      EXPECT_EQ(state.column, 0x30);
      EXPECT_EQ(rig.mm->ReadInterpreterMemory(slot, 0x24) & 0xFF, 0x22u);
      rig.mm->WriteInterpreterMemorySilent(slot, 0x24, 0x11);
      state.column = 7;
    }
  }
}

// Two slots of one memory map built side by side from configs that differ
// in every option, while the settings' tables hold the opposite of each:
// every card takes its option from its own config.
// A rebuild retires the old machine's zero-page block, and with it its
// watch on the switch: a flip refreshes the live block's page only, however
// often the slot was built (RUN and LOAD rebuild it).
TEST(Machine, ARebuildLeavesOneWatchOnTheZeroPageSwitch) {
  Rig rig;
  FixedZeroPage state;
  settings::SlotConfig config;
  config.Profile = "apple2e-en.yaml";
  settings::WatchedSwitch& on = *config.ZeroPageShim;
  for (int build = 0; build < 3; ++build) {
    auto built = BuildMachine(rig.slot, config, &state);
    ASSERT_TRUE(built) << built.error().message();
    rig.m = std::move(*built);
    EXPECT_EQ(on.Watchers(), 1u) << "after build " << build;
  }
  on = true;
  on = false;
  const types::CpuView view(rig.mm.get(), rig.slot.GetMemIndex());
  view.SetByte(0x24, 0x22);
  EXPECT_EQ(view.Byte(0x24), 0x22);
}

TEST(Machine, EachSlotIsBuiltWithItsOwnConfig) {
  memory::MemoryMap mm;
  struct Slot {
    int index;
    bool sectors13, noDiskWarp, speedLock, shim;
    settings::SSCMode serial;
    std::uint8_t promID;  // the boot PROM's last byte
    bool modem;
  };
  const Slot slots[] = {{0, true, false, true, true, 7, 0xFF, false},
                        {1, false, true, false, false, 0, 0x00, true}};
  for (const auto& c : slots) {
    settings::DiskII13Sector[c.index] = !c.sectors13;
    settings::DisableDiskSpeedUp[c.index] = !c.noDiskWarp;
    settings::SpeedLock[c.index] = !c.speedLock;
    settings::ZeroPageShim[c.index] = !c.shim;
    settings::SerialMode[c.index] = c.serial == 0 ? 7 : 0;
  }
  std::vector<std::unique_ptr<testsupport::SlotHandle>> handles;
  std::vector<Machine> machines;
  FixedZeroPage state;
  for (const auto& c : slots) {
    settings::SlotConfig config;
    config.DiskII13Sector = c.sectors13;
    *config.DisableDiskSpeedUp = c.noDiskWarp;
    *config.SpeedLock = c.speedLock;
    *config.ZeroPageShim = c.shim;
    *config.SerialMode = c.serial;
    handles.push_back(std::make_unique<testsupport::SlotHandle>(&mm, c.index));
    auto built = BuildMachine(*handles.back(), config, &state);
    ASSERT_TRUE(built) << built.error().message();
    built->CPU->MachineMode = true;
    machines.push_back(std::move(*built));
  }
  for (const auto& c : slots) {
    SCOPED_TRACE(c.index);
    Machine& m = machines[static_cast<size_t>(c.index)];
    auto& cards = m.Chip->cards;
    auto* disk = dynamic_cast<apple2::IOCard*>(cards[6].get());
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->ROM[255], c.promID);
    auto* serial = dynamic_cast<apple2::IOCardSSC*>(cards[2].get());
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->Device() != nullptr, c.modem) << "mode 7 has no back end";
    auto [zp, mapped] = mm.InterpreterMappableAtAddress(c.index, 0x24);
    ASSERT_NE(zp, nullptr);
    mm.WriteInterpreterMemorySilent(c.index, 0x24, 0x11);
    EXPECT_EQ(zp->RelativeRead(0x24), c.shim ? 7u : 0x11u);
    // The speed register, then the drive motor of slot 6.
    m.CPU->Warp = m.CPU->UserWarp = 1.0;
    m.CPU->UserWarpMode = false;
    mm.WriteInterpreterMemory(c.index, 0xC06D, 3);
    EXPECT_EQ(m.CPU->UserWarpMode, !c.speedLock);
    m.CPU->Warp = 1.0;
    (void)mm.ReadInterpreterMemory(c.index, 0xC0E9);
    EXPECT_EQ(m.CPU->Warp == 8.0, !c.noDiskWarp);
  }
  for (auto& m : machines) m.Chip->Done();
  for (const auto& c : slots) {
    settings::DiskII13Sector[c.index] = false;
    settings::DisableDiskSpeedUp[c.index] = false;
    settings::SpeedLock[c.index] = false;
    settings::ZeroPageShim[c.index] = false;
    settings::SerialMode[c.index] = 0;
  }
  settings::FastSpeedFlag = false;
  settings::SetUserCanChangeSpeed(true);
}

// The speed lock is a switch the keys and menus flip while the machine
// runs: whichever cell the machine was built with (a config's own, or the
// settings' table through SlotConfigOf) acts on the very next store to the
// speed register, and the other cell does nothing.
TEST(Machine, ALiveSwitchActsOnTheRunningMachine) {
  for (const bool fromSettings : {false, true}) {
    SCOPED_TRACE(fromSettings);
    Rig rig;
    settings::SlotConfig config =
        fromSettings ? settings::SlotConfigOf(0) : settings::SlotConfig{};
    auto built = BuildMachine(rig.slot, config);
    ASSERT_TRUE(built) << built.error().message();
    rig.m = std::move(*built);
    const auto spare = settings::NewLiveCell(false);
    settings::Relaxed<bool>& live = fromSettings ? settings::SpeedLock[0] : *config.SpeedLock;
    settings::Relaxed<bool>& other = fromSettings ? *spare : settings::SpeedLock[0];
    auto store = [&](std::uint8_t v) {
      rig.CPU().UserWarpMode = false;
      rig.Poke(0xC06D, v);
      return rig.CPU().UserWarpMode;
    };
    EXPECT_TRUE(store(3));
    other = true;
    EXPECT_TRUE(store(3)) << "a cell the machine was not built with";
    live = true;
    EXPECT_FALSE(store(3)) << "locked while running";
    live = false;
    EXPECT_TRUE(store(3)) << "unlocked again";
    other = false;
  }
  settings::SpeedLock[0] = false;
}

TEST(Machine, AFailedBuildKeepsTheOldMachine) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto oldChip = rig.m.Chip;
  auto* oldCPU = rig.m.CPU;
  rig.Poke(0x1234, 0x5A);

  MachineSpec s;
  ASSERT_FALSE(LoadSpec("apple2e-en.yaml", s));
  struct Case {
    std::function<void(MachineSpec&)> change;
    std::string error;
  };
  const Case cases[] = {
      {[](MachineSpec& m) {
         for (auto& a : m.RAM)
           for (auto& r : a.Regions)
             if (r.Src == "data/apple2e_enhanced_aw.rom") r.Src = "data/apple2e_missing.rom";
       },
       "Asset data/apple2e_missing.rom not found"},
      {[](MachineSpec& m) { m.Components[1].Slots[4].Driver = "SmartPort"; },
       "Failed to create card SmartPort"},
      {[](MachineSpec& m) { m.Components[1].Slots[8].Driver = "parallel"; },
       "Card slot 8 out of range (1 to 7)"},
      {[](MachineSpec& m) { m.RAM[0].Regions[0].Mode = "x"; }, "invalid state: x for main.all"},
  };
  for (const auto& c : cases) {
    MachineSpec bad = s;
    c.change(bad);
    auto r = BuildMachineFromSpec(rig.slot, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(rig.Peek(0x1234), 0x5A);
    auto [dev, on] = rig.mm->InterpreterMappableAtAddress(0, 0xC000);
    EXPECT_EQ(dev, oldChip.get());
    EXPECT_EQ(apple2helpers::GetCPU(rig.slot), oldCPU);
  }
}

// What of a machine's devices the slot still reaches: its $C000 page, the
// unit's blocks and page tables.
bool Reaches(memory::MemoryMap& mm, const memory::Mappable* dev) {
  if (mm.InterpreterMappableAtAddress(0, 0xC000).first == dev) return true;
  for (const auto& [range, d] : mm.InterpreterMappings(0))
    if (d.get() == dev) return true;
  auto& mmu = mm.BlockMapper(0);
  for (const auto& b : mmu.Blocks())
    if (b->Device() == dev) return true;
  for (int p = 0; p < 256; ++p) {
    for (const memory::MemoryBlock* b : {mmu.PageRead(p), mmu.PageWrite(p)})
      if (b != nullptr && b->Device() == dev) return true;
    const auto* target = dynamic_cast<const memory::MemoryEventProcessor*>(dev);
    for (const memory::MemoryListener& l : mmu.Listeners(p))
      if (target != nullptr && l.Target == target) return true;
  }
  return false;
}

// A rebuild takes the old machine's devices out of the slot before it tells
// them they are done, and tells each once: a device told twice, or told
// while the slot still reaches it, is used after its machine has gone.
TEST(Machine, ARebuildUnmapsTheOldDevicesAndTellsEachItIsDoneOnce) {
  struct Spy : memory::MappedRegion {
    memory::MemoryMap* mm = nullptr;
    int done = 0;
    bool reachedWhenDone = false;
    void Done() override {
      ++done;
      reachedWhenDone = reachedWhenDone || Reaches(*mm, this);
    }
  };
  for (const char* next : {"apple2e-en.yaml", "zx-spectrum-48k.yaml"}) {
    SCOPED_TRACE(next);
    Rig rig;
    rig.mm->AllocateSlot(0);
    // An old machine's I/O chip, mapped as a build maps one.
    auto spy = std::make_shared<Spy>();
    spy->mm = rig.mm.get();
    memory::InitMappedRegion(*spy, *rig.mm, 0, 0, 0xC000, 256, "Apple2IOChip");
    rig.mm->MapInterpreterRegion(0, {0xC000, 256}, spy);
    auto& mmu = rig.mm->BlockMapper(0);
    mmu.Register(memory::NewMemoryBlockIO(*rig.mm, 0, 0xC000, 256, "apple2iochip", spy));
    mmu.SetPageRead(0xC0, mmu.Get("apple2iochip").get());
    ASSERT_TRUE(Reaches(*rig.mm, spy.get()));
    auto built = BuildMachine(rig.slot, next);
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(spy->done, 1);
    EXPECT_FALSE(spy->reachedWhenDone);
    EXPECT_FALSE(Reaches(*rig.mm, spy.get()));
    // The slot's $C000 page is the new machine's alone.
    EXPECT_EQ(rig.mm->InterpreterMappableAtAddress(0, 0xC000).first, built->Chip.get());
  }
}

// A Spectrum built over an Apple II leaves nothing of the Apple II for the
// slot to reach: no chip at $C000, in the unit's blocks or as a listener.
TEST(Machine, ASpectrumBuiltOverAnAppleIILeavesNoneOfItsDevices) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  std::vector<const memory::Mappable*> old;
  for (const auto& [range, d] : rig.mm->InterpreterMappings(0)) old.push_back(d.get());
  ASSERT_EQ(old.size(), 2u);  // the zero-page shim and the I/O chip
  auto spectrum = BuildMachine(rig.slot, "zx-spectrum-48k.yaml");
  ASSERT_TRUE(spectrum) << spectrum.error().message();
  for (const memory::Mappable* d : old) EXPECT_FALSE(Reaches(*rig.mm, d)) << d;
  EXPECT_EQ(rig.mm->InterpreterMappableAtAddress(0, 0xC000).first, nullptr);
  EXPECT_EQ(rig.mm->InterpreterMappableAtAddress(0, 0).first, nullptr);
}

// ---- booting our firmware

TEST(Boot, DisklessIIShowsTheBannerAndPrompt) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2.yaml"));
  rig.PowerOn();
  rig.Run(2 * 1020484);
  std::vector<std::string> want(24);
  want[0] = "STAND-IN ROM (NO BASIC)";
  want[1] = "APPLE ][";
  want[2] = "*";
  EXPECT_EQ(rig.Screen(), want);
  // The cursor flashes right of the prompt.
  EXPECT_EQ(rig.Peek(0x500 + 1) & 0xC0, 0x40);

  rig.Type("HELLO");
  EXPECT_EQ(rig.Line(2), "*HELLO");
  rig.Type("\x08\x08P");  // back over "LO": the screen keeps the O, the line does not
  EXPECT_EQ(rig.Line(2), "*HELPO");
  rig.Type("\x18");  // Ctrl-X: the line is given up, a new prompt follows
  EXPECT_EQ(rig.Line(2), "*HELP\\");
  EXPECT_EQ(rig.Line(3), "*");

  rig.Type("300:A9 C1 8D 28 04 60\r");
  EXPECT_EQ(rig.Line(4), "*");
  rig.Type("300G\r");
  EXPECT_EQ(rig.Peek(0x428), 0xC1);
  EXPECT_EQ(rig.Line(8), "A");  // $0428 is row 8, column 0
  EXPECT_EQ(rig.Line(5), "*");
  rig.Type("300\r");
  EXPECT_EQ(rig.Line(5), "*300");
  EXPECT_EQ(rig.Line(6), "0300- A9");
  EXPECT_EQ(rig.Line(7), "*");
  rig.Type("300Q\r");  // anything else rings the bell and prompts again
  rig.Run(200000);  // the bell takes a tenth of a second
  EXPECT_EQ(rig.Line(7), "*300Q");
  EXPECT_EQ(rig.Line(8), "*");
}

TEST(Boot, TheMonitorDumpsRangesAndListsCode) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2.yaml"));
  rig.PowerOn();
  rig.Run(2 * 1020484);
  rig.Type("300:A9 C1 8D 28 04 F0 FB 6C 34 12 B1 3C 60 FF\r");
  rig.Type("302.309\r");
  EXPECT_EQ(rig.Line(4), "*302.309");
  EXPECT_EQ(rig.Line(5), "0302- 8D 28 04 F0 FB 6C");
  EXPECT_EQ(rig.Line(6), "0308- 34 12");
  EXPECT_EQ(rig.Line(7), "*");
  // Twenty instructions from $0300; a bare L goes on after them.
  rig.Type("300L\r");
  rig.Run(1020484);  // twenty lines, each scrolling the screen
  std::vector<std::string> s = rig.Screen();
  auto shown = [&](const std::string& line) { return std::find(s.begin(), s.end(), line) != s.end(); };
  for (const char* line : {"0300-   A9 C1      LDA #$C1", "0302-   8D 28 04   STA $0428",
                           "0305-   F0 FB      BEQ $0302", "0307-   6C 34 12   JMP ($1234)",
                           "030A-   B1 3C      LDA ($3C),Y", "030C-   60         RTS",
                           "030D-   FF         ???"}) {
    EXPECT_TRUE(shown(line)) << line;
  }
  int listed = 0;
  for (const auto& line : s) listed += line.size() > 5 && line[4] == '-' && line[5] == ' ' && line[6] == ' ';
  EXPECT_EQ(listed, 20);
  EXPECT_EQ(s[23], "*");
  rig.Type("L\r");
  rig.Run(1020484);
  s = rig.Screen();
  EXPECT_EQ(s[23], "*");
  // The first of the next twenty follows the last listed one.
  int first = 0;
  for (int r = 0; r < 24; ++r) {
    if (s[static_cast<std::size_t>(r)] == "*L") first = r + 1;
  }
  ASSERT_GT(first, 0);
  EXPECT_EQ(s[static_cast<std::size_t>(first)].substr(0, 5), "031B-");
}

TEST(Boot, EnhancedIIeWarmStartsOnReset) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  rig.PowerOn();
  // Cold start: the slot scan reaches slot 6, whose boot PROM waits for a
  // disk, as the real one does.
  rig.Run(2 * 1020484);
  EXPECT_EQ(rig.Line(0), "STAND-IN ROM (NO BASIC)");
  EXPECT_EQ(rig.Line(1), "APPLE //E ENHANCED");
  EXPECT_EQ(rig.CPU().PC >> 8, 0xC6);
  // Ctrl-Reset: memory stays, the power-up byte is valid, so the soft
  // reset vector ($FF69, the monitor) runs.
  rig.CPU().ResetLine.store(true);
  rig.Run(1020484 / 2);
  EXPECT_EQ(rig.Line(0), "STAND-IN ROM (NO BASIC)");
  EXPECT_EQ(rig.Line(23), "*");
}

}  // namespace
}  // namespace ambrel::hardware
