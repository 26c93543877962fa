/*
 * Drives a memory map's per-slot block mapper together with the blocks, listeners, mapped regions,
 * control blocks and byte views that work with it. A typical test builds a fresh map, backs it
 * with RAM through MapRAM, takes a slot's mapper and makes accesses either through Do or through
 * ReadInterpreterMemory and WriteInterpreterMemory. Results are checked twice where it matters: in
 * the value handed back, and in the raw words of SlotWords, which show where an access landed. The
 * page setters take raw block pointers, so tests that call them keep the shared pointer in a local
 * for as long as the page may be used.
 */
#include "core/memory/mmu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/memory/memorymap.h"
#include "testsupport/memory.h"

namespace ambrel::memory {
namespace {

using ::testing::ElementsAre;
using testsupport::MapRAM;
using testsupport::MapRAM;

// Scripted listener. The first bool it returns lets later listeners on the page run, the second
// lets the access go on to the block. The mapper is given its address, so it must outlive its
// registration.
class Listener : public MemoryEventProcessor {
 public:
  Listener(bool cont, bool proceed, Word set) : cont_(cont), proceed_(proceed), set_(set) {}
  std::vector<int> seen;
  std::pair<bool, bool> ProcessEvent(const std::string&, int address, Word* value, int) override {
    // Records the address of each call, so a test can tell whether the listener ran at all. The
    // value is replaced on writes as well as on reads.
    seen.push_back(address);
    *value = set_;
    return {cont_, proceed_};
  }

 private:
  bool cont_, proceed_;
  Word set_;
};

// Reads answer 0x100 plus the offset, so the value proves which offset arrived: address 0xC610 in
// a block at 0xC600 must read 0x110. Writes are only recorded.
class FakeFirmware : public Firmware {
 public:
  std::vector<std::pair<int, Word>> writes;
  std::int64_t FirmwareExec(int, int*, int*, int*, int*, int*, int*) override { return 0; }
  Word FirmwareRead(int offset) override { return 0x100 + offset; }
  void FirmwareWrite(int offset, Word v) override { writes.push_back({offset, v}); }
  int GetID() override { return 6; }
};

// Counts how often it is told it is done. Reads and writes keep the behaviour of MappedRegion.
class CountingDevice : public MappedRegion {
 public:
  int done = 0;
  void Done() override { ++done; }
};

TEST(MMU, EmptyPagesAndSlotROMEntryPoints) {
  auto mm = NewMemoryMap();
  auto& mmu = mm->BlockMapper(0);
  struct Case {
    int address;
    Word want;
  };
  // No block is mapped. Card pages read 0xA0 over the whole page, as 0xC1FF shows, while 0xC000,
  // 0xC800 and 0xD000 read 0.
  for (const Case& c : {Case{0xC500, 0xA0}, Case{0xC1FF, 0xA0}, Case{0xD000, 0}, Case{0xC000, 0},
                        Case{0xC800, 0}}) {
    // Starts at a value no case expects, which proves that Do fills the value in even when it
    // returns false.
    Word v = 77;
    EXPECT_FALSE(mmu.Do(c.address, MA_READ, &v));
    EXPECT_EQ(v, c.want) << std::hex << c.address;
  }
  Word v = 5;
  EXPECT_FALSE(mmu.Do(0x300, MA_WRITE, &v)) << "no write block: the write is lost";
  // One past the last 16-bit address: it is refused, not wrapped to 0.
  EXPECT_FALSE(mmu.Do(0x10000, MA_READ, &v));

  // With the I/O chip present, a card page that reads 0 offers an RTS at
  // its entry point only.
  auto ram = MapRAM(*mm, 0, 0xC300, 0x100, "slot3.ram");
  // Registering this block is enough to change how card pages read; it is never set on a page.
  mmu.Register(NewMemoryBlockRAM(*mm, 0, 0, 0xC000, 0x100, true, "apple2iochip", 0, false, 0));
  // The fresh RAM holds 0 at both addresses. Only offset 0 of the page turns into 0x60, the RTS
  // opcode.
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0xC300), 0x60u);
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0xC301), 0u);
}

TEST(MMU, ListenersInterceptAccesses) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  mm->W(0, 0xC340, 1);
  auto& mmu = mm->BlockMapper(0);
  Listener handles(true, false, 0x55);
  // The action decides which accesses are caught, not the label: MA_ANY covers the read and the
  // write below.
  mmu.AddListener({MA_ANY, 0xC100, 0xCFFF, "0xCXXX read", &handles});
  // RAM holds 1 here, but the listener puts in 0x55 and returns false for going on, so the block
  // is never asked.
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0xC340), 0x55u) << "the listener's value";
  mm->WriteInterpreterMemory(0, 0xC340, 9);
  EXPECT_EQ(mm->SlotWords(0)[0xC340], 1u) << "the block was not touched";
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0xB000), 0u) << "outside the range";

  // continue = false stops the listeners after it on the page.
  mmu.ClearListeners();
  Listener stop(false, true, 0x11), later(true, true, 0x22);
  mmu.AddListener({MA_READ, 0x2000, 0x20FF, "a", &stop});
  mmu.AddListener({MA_READ, 0x2000, 0x20FF, "b", &later});
  mmu.AddListener({MA_WRITE, 0x2000, 0x20FF, "w", &later});
  Word v = 0;
  // The access still reaches the RAM and succeeds, because stopping the other listeners and
  // stopping the access are separate answers.
  EXPECT_TRUE(mmu.Do(0x2010, MA_READ, &v));
  EXPECT_EQ(stop.seen.size(), 1u);
  EXPECT_TRUE(later.seen.empty());
  mmu.RemoveListeners("a");
  // Page 0x20 held three listeners, counting the write one; removing "a" leaves "b" and "w".
  EXPECT_EQ(mmu.Listeners(0x20).size(), 2u);
}

TEST(MMU, ListenerMayReachMemoryWithoutRecursing) {
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  // Reads the address it is being called for. If that inner read called listeners again, it would
  // never end. The inner read gets the 0 in RAM, the listener adds 1 and keeps the block out, so
  // the outer read returns 1 after a single call.
  struct Reentrant : MemoryEventProcessor {
    MemoryMap* mm;
    int calls = 0;
    std::pair<bool, bool> ProcessEvent(const std::string&, int a, Word* v, int) override {
      ++calls;
      *v = mm->ReadInterpreterMemory(0, a) + 1;  // same page again
      return {true, false};
    }
  } r;
  r.mm = mm.get();
  mm->BlockMapper(0).AddListener({MA_READ, 0x800, 0x8FF, "r", &r});
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0x800), 1u);
  EXPECT_EQ(r.calls, 1);
}

TEST(MMU, RegisterReplacesByLabelWithoutTouchingPageTables) {
  auto mm = NewMemoryMap();
  auto& mmu = mm->BlockMapper(0);
  auto dev = std::make_shared<CountingDevice>();
  auto first = NewMemoryBlockROM(*mm, 0, 0, 0xD000, 0x3000, true, "rom.basic", {1});
  auto io = NewMemoryBlockIO(*mm, 0, 0xC000, 0x100, "main.io", dev);
  mmu.Register(first).Register(io);
  // Pages are set by hand, since Register only updates the block list and the per-page cache of
  // candidates.
  mmu.SetPageRead(0xD0, first.get());
  auto second = NewMemoryBlockROM(*mm, 0, 0, 0xD000, 0x3000, true, "rom.basic", {2});
  mmu.Register(second);
  ASSERT_EQ(mmu.Blocks().size(), 2u);
  EXPECT_EQ(mmu.Blocks()[0], second) << "replaced in place";
  // The block spans 0x3000 words, pages 0xD0 to 0xFF, so both ends of the cache must have dropped
  // the old block.
  EXPECT_THAT(mmu.Cache(0xD0), ElementsAre(second.get()));
  EXPECT_THAT(mmu.Cache(0xFF), ElementsAre(second.get()));
  // The page table still names the replaced block. Whoever replaces a block has to set its pages
  // again before letting go of the old one; here the local keeps it alive.
  EXPECT_EQ(mmu.PageRead(0xD0), first.get());
  EXPECT_EQ(mmu.Get("rom.basic"), second);
  EXPECT_EQ(mmu.Get("none"), nullptr);

  // Both I/O blocks wrap the same device, so its count goes to 1 when the first is replaced and to
  // 2 when the mapper itself is done.
  mmu.Register(NewMemoryBlockIO(*mm, 0, 0xC000, 0x100, "main.io", dev));
  EXPECT_EQ(dev->done, 1) << "a replaced device is told it is done";
  mmu.Done();
  EXPECT_EQ(dev->done, 2);
}

TEST(MMU, BlockKinds) {
  auto mm = NewMemoryMap();
  auto& mmu = mm->BlockMapper(0);

  // ROM: data cut at its size, read-only, reported at its nominal offset.
  auto rom = NewMemoryBlockROM(*mm, 0, 0x30000, 0xF800, 2, true, "rom.f8", {7, 8, 9});
  Word v = 0;
  EXPECT_TRUE(rom->Do(0xF801, MA_READ, &v));
  EXPECT_EQ(v, 8u);
  EXPECT_FALSE(rom->Do(0xF800, MA_WRITE, &v));
  EXPECT_FALSE(rom->Do(0xF802, MA_READ, &v));
  // The result is 0x3F801: base 0x30000, plus the block's address 0xF800, plus offset 1.
  EXPECT_EQ(rom->Absolute(0xF801, MA_READ), (std::pair<int, bool>{(0x30000 + 0xF800) + 1, true}));
  EXPECT_EQ(rom->Absolute(0xF801, MA_WRITE).second, false);

  // RAM, multiplexed: the storage starts at area base + mux base.
  auto aux = NewMemoryBlockRAM(*mm, 0, 0x10000, 0x0400, 0x400, true, "aux.text", 0x800, false, 1);
  EXPECT_EQ(aux->Absolute(0x0401, MA_WRITE), (std::pair<int, bool>{0x10801, true}));
  v = 5;
  EXPECT_TRUE(aux->Do(0x401, MA_WRITE, &v));
  EXPECT_EQ(mm->SlotWords(0)[0x10801], 5u);

  // Firmware: remembered as the last reader, forgotten on the next access.
  auto fw = std::make_shared<FakeFirmware>();
  auto fb = NewMemoryBlockFirmware(*mm, 0, 0xC600, "slot6.fw", fw);
  // A firmware block starts out inactive, yet a direct Do on it is still answered.
  EXPECT_FALSE(fb->Active.load());
  EXPECT_TRUE(fb->Do(0xC610, MA_READ, &v));
  EXPECT_EQ(v, 0x110u);
  EXPECT_EQ(mmu.FirmwareLastRead(), fw.get());
  v = 3;
  EXPECT_TRUE(fb->Do(0xC611, MA_WRITE, &v));
  EXPECT_EQ(mmu.FirmwareLastRead(), nullptr);
  EXPECT_THAT(fw->writes, ElementsAre(std::pair<int, Word>{0x11, 3}));
  EXPECT_EQ(fb->Absolute(0xC610, MA_READ), (std::pair<int, bool>{0xC610, true}));

  // Device: offsets within the block.
  auto dev = std::make_shared<CountingDevice>();
  // The region's words start at 0x50000, so a write to 0xC010, offset 0x10 in the block, shows up
  // at 0x50010.
  InitMappedRegion(*dev, *mm, 0, 0x50000, 0, 0x100, "dev");
  auto db = NewMemoryBlockIO(*mm, 0, 0xC000, 0x100, "dev", dev);
  v = 4;
  EXPECT_TRUE(db->Do(0xC010, MA_WRITE, &v));
  EXPECT_EQ(mm->SlotWords(0)[0x50010], 4u);
  EXPECT_EQ(db->String(), "dev@$c000:$c0ff (read: true, write true, active: true)");
  EXPECT_EQ(MemoryActionString(1), "READ");
  EXPECT_EQ(MemoryActionString(7), "WRITE");
}

// Read-only blocks of one image (the machines of one profile in two slots)
// hold one copy of it; each still reads as its own, and one made writable
// stores into a copy of its own, which the others never see.
TEST(MMU, ROMBlocksOfOneImageShareItUntilOneIsWritable) {
  auto mm = NewMemoryMap();
  mm->AllocateSlot(1);
  const std::vector<Word> image{0xA9, 0x00, 0x60};
  auto a = NewMemoryBlockROM(*mm, 0, 0x30000, 0xF800, 4, true, "rom.a", image);
  auto b = NewMemoryBlockROM(*mm, 1, 0x30000, 0xF800, 4, true, "rom.b", image);
  auto cut = NewMemoryBlockROM(*mm, 1, 0x30000, 0xF800, 2, true, "rom.cut", image);
  auto other = NewMemoryBlockROM(*mm, 1, 0x30000, 0xF800, 4, true, "rom.other", {0xA9, 0x01, 0x60});
  auto read = [](MemoryBlock& r, int address) {
    Word v = 0;
    EXPECT_TRUE(r.Do(address, MA_READ, &v)) << r.Label << " $" << std::hex << address;
    return v;
  };
  for (MemoryBlock* r : {a.get(), b.get(), cut.get(), other.get()})
    EXPECT_EQ(read(*r, 0xF800), 0xA9u) << r->Label;
  // GetRef gives the address of a word's storage, so equal pointers mean shared storage, not just
  // equal contents.
  EXPECT_EQ(a->MCB().GetRef(0), b->MCB().GetRef(0)) << "one copy";
  EXPECT_NE(a->MCB().GetRef(0), cut->MCB().GetRef(0)) << "another size";
  EXPECT_NE(a->MCB().GetRef(0), other->MCB().GetRef(0)) << "another image";
  // The image has three words and the block four; the last one reads 0.
  EXPECT_EQ(read(*b, 0xF803), 0u) << "filled to its size";
  EXPECT_EQ(read(*other, 0xF801), 1u);

  // A bank enabled for writes (a program's own banking) patches its ROM.
  b->WriteOk = true;
  // Storage is already separate before any write is made, so the write below cannot reach the copy
  // that the other block reads.
  EXPECT_NE(a->MCB().GetRef(0), b->MCB().GetRef(0));
  Word v = 0xEA;
  EXPECT_TRUE(b->Do(0xF801, MA_WRITE, &v));
  EXPECT_EQ(read(*b, 0xF801), 0xEAu);
  EXPECT_EQ(read(*b, 0xF800), 0xA9u) << "the copy holds the image";
  EXPECT_EQ(read(*a, 0xF801), 0u) << "the other block keeps the image";
  // A block made after the patch still joins the shared image, not the patched copy.
  auto again = NewMemoryBlockROM(*mm, 1, 0x30000, 0xF800, 4, true, "rom.again", image);
  EXPECT_EQ(again->MCB().GetRef(0), a->MCB().GetRef(0));
  EXPECT_EQ(read(*again, 0xF801), 0u);
}

// Each count byte holds two counters of four bits: reads in the low half, writes in the high half.
// One read and one write therefore give 0x11.
TEST(MMU, HeatMapModes) {
  struct Case {
    int mode, blockType, address;
    int byte;
    std::uint8_t want;  // after one read and one write
  };
  // Modes 1 and 2 index the map by page, so 0x2010 counts at 0x20; modes 3 and 4 index it by the
  // offset within HeatMapBank, so it counts at 0x10. Modes 1 and 3 count block type 0, modes 2 and
  // 4 type 1. Address 0x3010 lies outside bank 0x20 and leaves no mark.
  const Case cases[] = {
      {1, 0, 0x2010, 0x20, 0x11}, {1, 1, 0x2010, 0x20, 0x00}, {2, 1, 0x2010, 0x20, 0x11},
      {3, 0, 0x2010, 0x10, 0x11}, {4, 1, 0x2010, 0x10, 0x11}, {3, 0, 0x3010, 0x10, 0x00},
      {0, 0, 0x2010, 0x20, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto mm = NewMemoryMap();
    MapRAM(*mm, 0, 0, 0x10000, "ram", c.blockType);
    auto& mmu = mm->BlockMapper(0);
    mmu.HeatMapMode = c.mode;
    mmu.HeatMapBank = 0x20;
    mm->ReadInterpreterMemory(0, c.address);
    mm->WriteInterpreterMemory(0, c.address, 1);
    EXPECT_EQ(mmu.HeatMap(c.byte), c.want);
  }
  auto mm = NewMemoryMap();
  MapRAM(*mm, 0);
  auto& mmu = mm->BlockMapper(0);
  mmu.HeatMapMode = 1;
  // A sixteenth read would carry into the write counter if the low half did not stop at 15.
  for (int i = 0; i < 17; ++i) mm->ReadInterpreterMemory(0, 0x2000);
  EXPECT_EQ(mmu.HeatMap(0x20), 0x0F) << "saturates at 15";
  // This setting is shared by the whole program, so it is turned back on before anything else
  // counts. Had the write been counted, the byte would be 0x1F.
  settings::DebuggerEnabled = false;
  mm->WriteInterpreterMemory(0, 0x2000, 1);
  settings::DebuggerEnabled = true;
  EXPECT_EQ(mmu.HeatMap(0x20), 0x0F) << "nothing counts with the debugger off";
  // Mode 5 counts CPU reads by bank, reads only.
  mmu.ClearHeatMap();
  mmu.HeatMapMode = 5;
  mm->ReadInterpreterMemory(0, 0x2000);
  // The read just before this ran without the flag and must not count; only the next one does,
  // which gives 1 and not 2.
  mmu.CPURead = true;
  mm->ReadInterpreterMemory(0, 0x2000);
  EXPECT_EQ(mmu.HeatMap(0x20), 0x01);
  int resets = 0;
  mmu.ResetFunc = [&](bool) { ++resets; };
  // Reset both calls the hook and clears the counts: the 1 left by mode 5 is gone afterwards.
  mmu.Reset(true);
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(mmu.HeatMap(0x20), 0);
}

// The plain-page tables name a page's words only while an access of it
// does nothing but move a word; each change that could make it do more
// sends the next access back through Do.
TEST(MMU, PlainPagesFollowEveryChangeThatMatters) {
  auto mm = NewMemoryMap();
  auto ram = MapRAM(*mm, 0);
  auto& mmu = mm->BlockMapper(0);
  Word* words = mm->SlotWords(0);
  // Page 0x30 begins at word 0x30 * 0x100 = 0x3000 of the slot, as this RAM is mapped from 0.
  EXPECT_EQ(mmu.PlainReadPage(0x30), words + 0x3000);
  EXPECT_EQ(mmu.PlainWritePage(0x30), words + 0x3000);
  EXPECT_EQ(mmu.PlainReadPage(0xC3), nullptr) << "a card page may read an RTS";
  EXPECT_NE(mmu.PlainWritePage(0xC3), nullptr);
  EXPECT_EQ(mmu.PlainWritePage(0xC0), nullptr) << "soft switches see equal writes";
  EXPECT_NE(mmu.PlainReadPage(0xC0), nullptr);

  Listener l(true, true, 9);
  // The range covers only the upper half of page 0x30 and the start of 0x31, and only writes. Both
  // pages still lose both of their plain entries, because the tables work by whole pages and any
  // listener counts.
  mmu.AddListener({MA_WRITE, 0x3080, 0x3180, "l", &l});
  for (int page : {0x30, 0x31}) {
    EXPECT_EQ(mmu.PlainReadPage(page), nullptr) << page;
    EXPECT_EQ(mmu.PlainWritePage(page), nullptr) << page;
  }
  EXPECT_NE(mmu.PlainReadPage(0x32), nullptr);
  mmu.RemoveListeners("l");
  EXPECT_NE(mmu.PlainReadPage(0x30), nullptr);
  mmu.AddListener({MA_ANY, 0x3000, 0x3000, "l", &l});
  mmu.ClearListeners();
  EXPECT_NE(mmu.PlainWritePage(0x30), nullptr);

  mmu.HeatMapMode = 2;
  EXPECT_EQ(mmu.PlainReadPage(0x30), nullptr);
  EXPECT_EQ(mmu.PlainWritePage(0x30), nullptr);
  mmu.HeatMapMode = 0;

  // Changing a flag on the block updates the tables at once, with no call to the mapper. Each flag
  // affects its own direction only.
  ram->WriteOk = false;
  EXPECT_EQ(mmu.PlainWritePage(0x30), nullptr);
  EXPECT_NE(mmu.PlainReadPage(0x30), nullptr);
  ram->WriteOk = true;
  ram->ReadOk = false;
  EXPECT_EQ(mmu.PlainReadPage(0x30), nullptr);
  ram->ReadOk = true;

  // A ROM page reads from its own array and is never written directly.
  auto rom = NewMemoryBlockROM(*mm, 0, 0, 0xD000, 0x100, true, "rom", {7});
  mmu.Register(rom);
  mmu.SetPageRead(0xD0, rom.get());
  // Setting the ROM as the write page is allowed, but gives no plain entry while its WriteOk is
  // false.
  mmu.SetPageWrite(0xD0, rom.get());
  ASSERT_NE(mmu.PlainReadPage(0xD0), nullptr);
  EXPECT_EQ(LoadWord(mmu.PlainReadPage(0xD0)[0]), 7u);
  EXPECT_EQ(mmu.PlainWritePage(0xD0), nullptr);
  // InitROM may move the words, so the page is asked for again and no earlier pointer is reused.
  rom->InitROM({8});
  EXPECT_EQ(LoadWord(mmu.PlainReadPage(0xD0)[0]), 8u) << "new storage is picked up";

  // Devices, firmware, a page only partly covered and another slot's block.
  auto fw = NewMemoryBlockFirmware(*mm, 0, 0xC600, "fw", std::make_shared<FakeFirmware>());
  auto dev = NewMemoryBlockIO(*mm, 0, 0x4000, 0x100, "dev", std::make_shared<CountingDevice>());
  // Only 0x5000 to 0x507F belong to this block. A plain entry would also serve 0x5080 and up,
  // which it does not cover.
  auto half = NewMemoryBlockRAM(*mm, 0, 0, 0x5000, 0x80, true, "half", 0, false, 0);
  mm->AllocateSlot(1);
  // This block belongs to slot 1 but is set on slot 0's mapper below, which must not hand out
  // another slot's words as its own.
  auto other = NewMemoryBlockRAM(*mm, 1, 0, 0x6000, 0x100, true, "other", 0, false, 0);
  for (auto& [page, b] : {std::pair{0xC6, fw.get()}, std::pair{0x40, dev.get()},
                          std::pair{0x50, half.get()}, std::pair{0x60, other.get()}}) {
    mmu.SetPageRead(page, b);
    mmu.SetPageWrite(page, b);
    EXPECT_EQ(mmu.PlainReadPage(page), nullptr) << page;
    EXPECT_EQ(mmu.PlainWritePage(page), nullptr) << page;
  }
  mmu.SetPageRead(0x30, nullptr);
  EXPECT_EQ(mmu.PlainReadPage(0x30), nullptr);
}

// A card's boot ROM page, watched by its owner's read listener: plain for
// reads only while the owner reads it through, the owner is its only
// watcher, nothing counts heat, the ROM cannot be written and its first
// byte is no 0 (which reads as an RTS).
TEST(MMU, ReadThroughCardPageIsPlainOnlyWhileNothingElseCouldHappen) {
  auto mm = NewMemoryMap();
  auto ram = MapRAM(*mm, 0);
  auto& mmu = mm->BlockMapper(0);
  auto rom = NewMemoryBlockROM(*mm, 0, 0, 0xC600, 0x100, true, "slot6.rom", {0xA2, 0x20});
  mmu.Register(rom);
  mmu.SetPageRead(0xC6, rom.get());
  // This test only asks for table entries and makes no access through the mapper, so what these
  // listeners would answer plays no part.
  Listener chip(false, false, 0), debugger(true, true, 0);
  mmu.AddListener({MA_READ, 0xC100, 0xCFFF, "chip", &chip});
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr) << "not read through yet";
  mmu.SetReadsThrough(0xC6, &chip);
  ASSERT_NE(mmu.PlainReadPage(0xC6), nullptr);
  EXPECT_EQ(LoadWord(mmu.PlainReadPage(0xC6)[1]), 0x20u);
  // The chip's listener covers page 0xC5 too, but reading through was granted for 0xC6 alone.
  EXPECT_EQ(mmu.PlainReadPage(0xC5), nullptr) << "only the page named";

  // A write listener on a single address is enough to end plain reads of the whole page.
  mmu.AddListener({MA_WRITE, 0xC600, 0xC600, "dbg", &debugger});
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr) << "another watcher";
  mmu.RemoveListeners("dbg");
  EXPECT_NE(mmu.PlainReadPage(0xC6), nullptr);
  mmu.HeatMapMode = 1;
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr) << "heat map";
  mmu.HeatMapMode = 0;
  rom->WriteOk = true;
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr) << "a writable ROM";
  rom->WriteOk = false;
  // A plain read would hand out the stored 0, whereas an access through Do can turn it into the
  // RTS.
  rom->InitROM({0x00, 0x20});
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr) << "byte 0 reads as an RTS";
  rom->InitROM({0xA2, 0x20});
  EXPECT_NE(mmu.PlainReadPage(0xC6), nullptr);
  // The first word of RAM can become 0 with any write, so the check made on a ROM's first word
  // would not hold for it.
  mmu.SetPageRead(0xC6, ram.get());
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr) << "RAM on a card page";
  mmu.SetPageRead(0xC6, rom.get());
  // The chip is still the only listener on the page, but permission now names another one, so the
  // two no longer match.
  mmu.SetReadsThrough(0xC6, &debugger);
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr) << "the listener is not the one named";
  mmu.SetReadsThrough(0xC6, nullptr);
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr);
}

// The machine's thread switches a page while another thread adds and
// removes listeners and the heat map: the plain tables end as the last
// state says, and no access races.
TEST(MemoryMapConcurrency, PlainPagesEndAsTheLastChangeSays) {
  auto mm = NewMemoryMap();
  auto ram = MapRAM(*mm, 0);
  auto& mmu = mm->BlockMapper(0);
  Listener l(true, true, 0);
  constexpr int kRounds = 2000;
  // Each round ends where it began, with no listener and the heat map off; only the call after the
  // loop leaves a lasting change. The listener's own record is touched by the main thread alone,
  // since only that thread makes accesses.
  std::thread debugger([&] {
    for (int i = 0; i < kRounds; ++i) {
      mmu.AddListener({MA_READ, 0x3000, 0x30FF, "l", &l});
      mmu.HeatMapMode = 1;
      mmu.HeatMapMode = 0;
      mmu.RemoveListeners("l");
    }
    mmu.AddListener({MA_READ, 0x3000, 0x30FF, "l", &l});
  });
  for (int i = 0; i < kRounds; ++i) {
    // Odd rounds unmap the page for reads. The last round, 1999, is odd, so the page has to be
    // mapped again after the loop.
    mmu.SetPageRead(0x30, (i & 1) ? nullptr : ram.get());
    mmu.SetPageWrite(0x30, ram.get());
    // The write page stays mapped in every round and the listener watches reads only, so each of
    // these writes must land. The read's result is dropped, as it depends on how the threads
    // interleave.
    mm->WriteInterpreterMemory(0, 0x3000 + (i & 0xFF), static_cast<Word>(i));
    (void)mm->ReadInterpreterMemory(0, 0x3000 + (i & 0xFF));
  }
  mmu.SetPageRead(0x30, ram.get());
  // Only after the join is it settled that the listener added last is in place, which is why both
  // entries must be null.
  debugger.join();
  EXPECT_EQ(mmu.PlainReadPage(0x30), nullptr);
  EXPECT_EQ(mmu.PlainWritePage(0x30), nullptr);
  mmu.RemoveListeners("l");
  EXPECT_NE(mmu.PlainReadPage(0x30), nullptr);
  // The last round wrote 1999 (0x7CF) at offset 0xCF, and no later round could overwrite it.
  EXPECT_EQ(mm->ReadInterpreterMemory(0, 0x3000 + ((kRounds - 1) & 0xFF)),
            static_cast<Word>(kRounds - 1));
}

TEST(MappedRegion, HooksAndBounds) {
  auto mm = NewMemoryMap();
  RegionHooks hooks;
  std::vector<std::pair<int, Word>> wrote;
  // A read hook supplies the value in place of the stored word. A write hook runs in addition to
  // the store: offset 4 ends up both in the list and in memory at 0x60000 + 0x100 + 4.
  hooks.Read[3] = [](MappedRegion&, int) { return Word{0xEE}; };
  hooks.Write[4] = [&](MappedRegion&, int o, Word v) { wrote.push_back({o, v}); };
  auto r = NewMappedRegion(*mm, 0, 0x60000, 0x100, 256, "card", hooks);
  EXPECT_TRUE(r->IsDirty());
  // A new region starts out dirty, so the flag is cleared first to show that a write sets it.
  r->SetDirty(false);
  r->RelativeWrite(4, 9);
  r->RelativeWrite(300, 9);  // beyond the region: ignored
  EXPECT_TRUE(r->IsDirty());
  EXPECT_EQ(mm->SlotWords(0)[0x60104], 9u);
  EXPECT_THAT(wrote, ElementsAre(std::pair<int, Word>{4, 9}));
  EXPECT_EQ(r->RelativeRead(3), 0xEEu);
  EXPECT_EQ(r->RelativeRead(4), 9u);
  EXPECT_EQ(r->RelativeRead(300), 0u);
  EXPECT_EQ(r->RelativeRead(-1), 0u);

  mm->CreateMemoryHint(2, "TEXT", {{0x400, 0x400}});
  mm->AllocateSlot(2);
  // The address is global: each slot spans 0x100000 words, so twice that selects slot 2. The
  // region takes its place from the "TEXT" hint made above.
  auto h = NewMappedRegionFromHint(*mm, 2 * 0x100000, 0x400, 0x400, "text", "TEXT");
  h->RelativeWrite(1, 0xC1);
  EXPECT_EQ(mm->SlotWords(2)[0x401], 0xC1u);
  EXPECT_EQ(h->Data.Index(), 2);
}

// ---- control blocks and byte views

TEST(MemoryControlBlock, SegmentsReadAsOneRun) {
  auto mm = NewMemoryMap();
  auto mcb = NewMemoryControlBlock(*mm, 0, false);
  mcb.Add(0x40000, 40);
  mcb.Add(0x50000, 40);
  mm->W(0, 0x50005, 55);
  EXPECT_EQ(mcb.Size(), 80);
  // Index 45 is past the 40 words of the first segment, so it is word 5 of the second, 0x50005.
  EXPECT_EQ(mcb.Read(45), 55u);
  EXPECT_EQ(mcb.Read(80), 0u);
  EXPECT_EQ(mcb.Read(-1), 0u);
  EXPECT_EQ(mcb.GetRef(80), nullptr);
  EXPECT_EQ(mcb.GetRef(45), &mm->SlotWords(0)[0x50005]);
  // The end is exclusive and the slice crosses the seam between segments at 40. An end past the
  // last word is cut back, so 44 to 1000 gives 80 - 44 = 36 words.
  EXPECT_THAT(mcb.ReadSlice(38, 42), ElementsAre(0u, 0u, 0u, 0u));
  EXPECT_EQ(mcb.ReadSlice(44, 1000).size(), 36u);
  EXPECT_TRUE(mcb.ReadSlice(80, 90).empty());
  EXPECT_TRUE(mcb.ReadSlice(10, 5).empty());
  mcb.Write(45, 66);
  mcb.Write(80, 1);
  EXPECT_EQ(mm->SlotWords(0)[0x50005], 66u);
}

TEST(MemoryControlBlock, EqualWritesAreSkippedExceptOnTheIOPage) {
  auto mm = NewMemoryMap();
  auto mcb = NewMemoryControlBlock(*mm, 0, false);
  mcb.Add(0xC000, 0x100);
  mcb.Add(0x40000, 0x10);
  std::vector<int> logged;
  mm->SetCallback(0, [&](int, int o, Word) { logged.push_back(o); });
  // Index 0x30 is address 0xC030 on the I/O page, where writing the 0 already there is still
  // reported. Index 0x105 is word 5 of the second segment: its first write changes nothing and is
  // skipped, the second is logged.
  mcb.Write(0x30, 0);
  mcb.Write(0x105, 0);
  mcb.Write(0x105, 1);
  EXPECT_THAT(logged, ElementsAre(0xC030, 0x40005));
}

TEST(MemoryControlBlock, UseMMWritesAsTheMachine) {
  auto mm = NewMemoryMap();
  mm->AllocateSlot(1);
  // Slot 1's $2000 page is stored at 0x12000, so only a machine write lands there.
  auto b = NewMemoryBlockRAM(*mm, 1, 0x10000, 0x2000, 0x100, true, "aux", 0, false, 1);
  mm->BlockMapper(1).SetPageWrite(0x20, b.get());
  auto mcb = NewMemoryControlBlock(*mm, 1, true);
  mcb.Add(0x2000, 0x100);
  // Index 3 stands for address 0x2003. The write page sends it to 0x12003 of slot 1; neither the
  // slot's own word 0x2003 nor slot 0 changes.
  mcb.Write(3, 7);
  EXPECT_EQ(mm->SlotWords(1)[0x12003], 7u);
  EXPECT_EQ(mm->SlotWords(1)[0x2003], 0u);
  EXPECT_EQ(mm->SlotWords(0)[0x12003], 0u);
}

TEST(MemBytes, AmbrelPacksEightBytesAWord) {
  auto mm = NewMemoryMap();
  mm->W(0, 0x40000, 0x0807060504030201);
  auto mcb = NewMemoryControlBlock(*mm, 0, false);
  mcb.Add(0x40000, 1);
  auto v = NewMemAmbrel(*mm, 0, mcb);
  EXPECT_EQ(v->Len(), 8);
  EXPECT_EQ(v->Get(0), 1);
  EXPECT_EQ(v->Get(7), 8);
  EXPECT_EQ(v->Get(8), 0);
  // Byte 0 is the lowest eight bits of the word, so byte 1 replaces 0x02 and leaves its neighbours
  // alone.
  v->Set(1, 0xFF);
  EXPECT_EQ(mm->SlotWords(0)[0x40000], 0x080706050403FF01u);
  // An end of -1 means up to the end, here 8 - 2 = 6 bytes. Slice returns the base type, so the
  // cast is needed to reach Base and Size.
  auto s = std::static_pointer_cast<MemAmbrel>(v->Slice(2, -1));
  EXPECT_EQ(s->Base(), 2);
  EXPECT_EQ(s->Size(), 6);
  EXPECT_EQ(s->Get(0), 3);
  EXPECT_THAT(v->ByteSlice(5, -1), ElementsAre(6, 7, 8));
  // Only bytes 6 and 7 are left in the view, so the third value is dropped. The negative start
  // below is moved up to 0.
  v->Write(6, {1, 2, 3});
  EXPECT_THAT(v->ByteSlice(-4, -1), ElementsAre(1, 0xFF, 3, 4, 5, 6, 1, 2));
}

TEST(MemBytes, ByteSliceSharesItsArray) {
  auto b = NewMemByteSlice({1, 2, 3, 4});
  auto s = b->Slice(1, -1);
  EXPECT_EQ(s->Len(), 3);
  s->Set(0, 9);
  EXPECT_EQ(b->Get(1), 9);
  EXPECT_THAT(b->ByteSlice(-2, 2), ElementsAre(1, 9));
  // Offset 2 of the slice is byte 3 of the parent, its last. The 7 fits, the 8 is dropped and the
  // array does not grow.
  s->Write(2, {7, 8});
  EXPECT_THAT(b->Bytes(), ElementsAre(1, 9, 3, 7));
  EXPECT_EQ(b->Get(10), 0);
}

// The bulk copy reads what Get reads, byte for byte, wherever the window
// lies: across words and segments, at an offset view, partly or wholly
// outside.
TEST(MemBytes, CopyOutReadsAsGetDoes) {
  auto mm = NewMemoryMap();
  mm->W(0, 0x40000, 0x0807060504030201);
  mm->W(0, 0x40001, 0x100F0E0D0C0B0A09);
  mm->W(0, 0x40010, 0x1817161514131211);
  auto mcb = NewMemoryControlBlock(*mm, 0, false);
  mcb.Add(0x40000, 2);
  mcb.Add(0x40010, 1);
  // The bytes are all different and none is 0, so a shifted or missing byte shows up.
  std::vector<std::uint8_t> bytes(21);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  const std::shared_ptr<MemBytes> whole = NewMemAmbrel(*mm, 0, mcb);
  const std::vector<std::shared_ptr<MemBytes>> views = {
      whole, whole->Slice(3, -1), whole->Slice(5, 13), NewMemByteSlice(bytes),
      NewMemByteSlice(bytes)->Slice(4, 17)};
  // The whole view has 24 bytes, with word seams at 8 and 16, the second also a segment seam.
  // Window {6, 12} covers bytes 6 to 17 and crosses both; {15, 12} runs off the end, {-3, 6}
  // starts before the view, {30, 4} misses it and {0, 0} is empty.
  const std::pair<int, int> windows[] = {{0, 24}, {1, 7}, {7, 2}, {6, 12}, {15, 12}, {-3, 6}, {30, 4}, {0, 0}};
  for (size_t v = 0; v < views.size(); ++v) {
    for (auto [from, n] : windows) {
      // The output is filled with 0x5A beforehand. Get reads 0 outside the view, so CopyOut has to
      // write zeros there; skipping those bytes would leave 0x5A and fail.
      std::vector<std::uint8_t> want(static_cast<size_t>(n)), got(static_cast<size_t>(n), 0x5A);
      for (int i = 0; i < n; ++i) want[static_cast<size_t>(i)] = views[v]->Get(from + i);
      views[v]->CopyOut(from, n, got.data());
      EXPECT_EQ(got, want) << "view " << v << ", from " << from << ", " << n << " bytes";
    }
  }
}

}  // namespace
}  // namespace ambrel::memory
