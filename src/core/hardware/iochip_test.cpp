#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/testrig_test.h"
#include "core/memory/input_view.h"
#include "core/memory/softregisters.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"
#include "runestring/runestring.h"
#include "testsupport/source_dir.h"
#include "video/font/image.h"

namespace ambrel::hardware {
namespace {

using apple2::Apple2IOChip;
using testing::Rig;

// A chip's register access as the CPU sees it (page $C0 through the MMU).
std::uint8_t Read(Rig& r, int a) { return r.Peek(a); }
void Write(Rig& r, int a, std::uint8_t v) { r.Poke(a, v); }

TEST(SoftSwitches, LanguageCardTable) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  struct Case {
    int reg;
    bool highram, writeram, bank2;
  };
  const Case cases[] = {
      {0xC080, true, false, true},  {0xC081, false, true, true},  {0xC082, false, false, true},
      {0xC083, true, true, true},   {0xC088, true, false, false}, {0xC08B, true, true, false},
      {0xC08F, true, true, false},  {0xC08A, false, false, false},
  };
  for (const auto& c : cases) {
    Read(rig, c.reg);  // twice: an odd switch enables writing on its second read
    Read(rig, c.reg);
    const auto m = rig.Chip().memmode;
    EXPECT_EQ((m & apple2::MF_HIGHRAM) != 0, c.highram) << std::hex << c.reg;
    EXPECT_EQ((m & apple2::MF_WRITERAM) != 0, c.writeram) << std::hex << c.reg;
    EXPECT_EQ((m & apple2::MF_BANK2) != 0, c.bank2) << std::hex << c.reg;
    EXPECT_EQ(Read(rig, 0xC011) >> 7, c.bank2 ? 1 : 0);
    EXPECT_EQ(Read(rig, 0xC012) >> 7, c.highram ? 1 : 0);
  }
  // Two reads of $C081 write RAM under the ROM; $C083 reads it.
  const std::uint8_t rom = Read(rig, 0xD000);
  Read(rig, 0xC081);
  Read(rig, 0xC081);
  Write(rig, 0xD000, static_cast<std::uint8_t>(rom ^ 0xFF));
  EXPECT_EQ(Read(rig, 0xD000), rom);
  Read(rig, 0xC083);
  EXPECT_EQ(Read(rig, 0xD000), rom ^ 0xFF);
  // Bank 1 and bank 2 are different RAM at $D000.
  Read(rig, 0xC08B);
  Read(rig, 0xC08B);
  Write(rig, 0xD000, 0x11);
  Read(rig, 0xC083);
  EXPECT_EQ(Read(rig, 0xD000), rom ^ 0xFF);
  Read(rig, 0xC08B);
  EXPECT_EQ(Read(rig, 0xD000), 0x11);
}

// Writing is enabled by two reads in a row of an odd switch; an even
// switch write-protects; a write in between starts the count again, and
// an odd write leaves the enable as it was.
TEST(SoftSwitches, LanguageCardWriteEnableNeedsTwoReads) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  struct Step {
    int reg;
    bool write;
  };
  struct Case {
    std::vector<Step> steps;
    bool writeram;
  };
  const Case cases[] = {
      {{{0xC080, false}, {0xC083, false}}, false},
      {{{0xC080, false}, {0xC083, false}, {0xC083, false}}, true},
      {{{0xC080, false}, {0xC081, false}, {0xC083, false}}, true},
      {{{0xC080, false}, {0xC083, false}, {0xC083, true}, {0xC083, false}}, false},
      {{{0xC080, false}, {0xC083, true}, {0xC083, true}}, false},
      {{{0xC080, false}, {0xC08B, false}, {0xC08B, false}, {0xC08B, true}}, true},
      {{{0xC080, false}, {0xC08B, false}, {0xC08B, false}, {0xC088, true}}, false},
      {{{0xC080, false}, {0xC08B, false}, {0xC08A, false}, {0xC08B, false}}, false},
  };
  for (const auto& c : cases) {
    std::string seq;
    for (const auto& s : c.steps) {
      if (s.write) {
        Write(rig, s.reg, 0);
      } else {
        Read(rig, s.reg);
      }
      seq += (s.write ? " W" : " R") + std::to_string(s.reg & 15);
    }
    EXPECT_EQ((rig.Chip().memmode & apple2::MF_WRITERAM) != 0, c.writeram) << seq;
  }
}

TEST(SoftSwitches, AuxiliaryMemoryAndDisplayPages) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  Write(rig, 0x0010, 0x01);
  Write(rig, 0xC009, 0);  // ALTZP: page 0 from aux
  EXPECT_EQ(Read(rig, 0xC016) >> 7, 1);
  Write(rig, 0x0010, 0x02);
  Write(rig, 0xC008, 0);
  EXPECT_EQ(Read(rig, 0x0010), 0x01);
  EXPECT_EQ(rig.mm->ReadInterpreterMemory(0, 0x10010), 0x02u);
  // RAMWRT then RAMRD.
  Write(rig, 0xC005, 0);
  Write(rig, 0x2000, 0x77);
  Write(rig, 0xC004, 0);
  EXPECT_EQ(Read(rig, 0x2000), 0x00);
  Write(rig, 0xC003, 0);
  EXPECT_EQ(Read(rig, 0x2000), 0x77);
  Write(rig, 0xC002, 0);
  // 80STORE with HIRES: $C055 pages $2000 from aux memory and leaves the
  // display page alone.
  Write(rig, 0xC001, 0);
  Read(rig, 0xC057);
  Read(rig, 0xC055);
  EXPECT_EQ(Read(rig, 0x2000), 0x77);
  EXPECT_EQ(rig.Chip().vidmode & apple2::VF_PAGE2, 0u);
  Read(rig, 0xC054);
  Write(rig, 0xC000, 0);
  // The super hi-res control byte reads back; TEXT's $C051 turns super
  // hi-res off.
  for (int v : {192, 128, 0}) {
    Write(rig, 0xC029, v);
    EXPECT_EQ(Read(rig, 0xC029), v);
  }
  Write(rig, 0xC029, 192);
  Read(rig, 0xC051);
  EXPECT_EQ(Read(rig, 0xC029) & 0x80, 0);
  // Without 80STORE, $C055 switches the display page, not memory; turning
  // 80STORE on afterwards leaves PAGE2 clear in the memory flags.
  Read(rig, 0xC055);
  EXPECT_NE(rig.Chip().vidmode & apple2::VF_PAGE2, 0u);
  Write(rig, 0xC001, 0);
  EXPECT_EQ(rig.Chip().memmode & apple2::MF_PAGE2, 0u);
  EXPECT_EQ(apple2::MemoryFlagString(apple2::kMemoryFlagsAtReset), "BANK2|WRITERAM");
  EXPECT_EQ(apple2::MemoryFlagString(0x0001), "80STORE|INTCXROM");
}

// Booting the firmware switches the zero-page shim's block off; after the
// memory reset page 0 is plain main RAM, on the fast path.
TEST(SoftSwitches, ZeroPageBlockSwitchedOffIsPlainRAM) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& mmu = rig.mm->BlockMapper(0);
  const memory::MemoryBlock* shim = mmu.Get("apple2iozeropage").get();
  EXPECT_EQ(mmu.PageRead(0), shim);
  mmu.Get("apple2iozeropage")->Active = false;
  mmu.Reset(false);
  EXPECT_NE(mmu.PageRead(0), shim);
  EXPECT_NE(mmu.PlainReadPage(0), nullptr);
  Write(rig, 0x0010, 0x5A);
  EXPECT_EQ(rig.mm->ReadInterpreterMemory(0, 0x10), 0x5Au);
}

TEST(SoftSwitches, ProfileOptionsRemoveSwitchGroups) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2-plus.yaml"));
  auto& chip = rig.Chip();
  EXPECT_TRUE(chip.DisableSW80 && chip.DisableSWAux && chip.DisableSWDbl && chip.DisableSWAlt);
  Write(rig, 0xC009, 0);
  Write(rig, 0x0010, 0x42);
  EXPECT_EQ(Read(rig, 0xC016) >> 7, 0);  // ALTZP reads off
  EXPECT_EQ(rig.mm->ReadInterpreterMemory(0, 0x10), 0x42u);
  Write(rig, 0xC00D, 0);
  EXPECT_EQ(Read(rig, 0xC01F) >> 7, 0);  // 80COL has no effect
  EXPECT_FALSE(chip.ss.COL80);
}

TEST(SoftSwitches, SlotROMsAndTheC800Space) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  // Slot 6 (no expansion ROM) gives $C800 nothing.
  EXPECT_EQ(Read(rig, 0xC601), 0x20);
  EXPECT_EQ(Read(rig, 0xC800), 0x00);
  // Slot 2's expansion ROM arrives with a $C2xx read, leaves at $CFFF.
  Read(rig, 0xC200);
  Read(rig, 0xC800);
  EXPECT_EQ(rig.Chip().GetRegC8ROMType(), 2u);
  EXPECT_EQ(rig.mm->ReadInterpreterMemory(0, memory::OIOPeripheralROMSlot), 2u);
  Read(rig, 0xCFFF);
  EXPECT_EQ(rig.Chip().GetRegC8ROMType(), 0u);
  EXPECT_EQ(Read(rig, 0xC800), 0x00);
  // A store to $CFFF (a page with no RAM to take it) releases it too.
  Read(rig, 0xC200);
  Read(rig, 0xC800);
  ASSERT_EQ(rig.Chip().GetRegC8ROMType(), 2u);
  Write(rig, 0xCFFF, 0);
  EXPECT_EQ(rig.Chip().GetRegC8ROMType(), 0u);
  // The slot-3 page is the internal ROM: PR#3 stub sets CSW.
  EXPECT_EQ(Read(rig, 0xC300), 0xA9);
  // Slot ROMs off: every page shows the internal ROM.
  Write(rig, 0xC007, 0);
  EXPECT_EQ(Read(rig, 0xC015) >> 7, 1);
  EXPECT_EQ(Read(rig, 0xC601), 0x00);
  Write(rig, 0xC006, 0);
  EXPECT_EQ(Read(rig, 0xC601), 0x20);
  // A firmware-served page answers through its card: the mouse card's
  // first identification byte.
  EXPECT_EQ(Read(rig, 0xC500), 0x24);
}

// The //c's internal ROM holds $C800-$CFFF from the start (its ports'
// firmware is its own); the //e's space is empty until a card claims it.
TEST(SoftSwitches, TheIIcStartsWithItsInternalC800ROM) {
  for (const auto& [profile, type] : {std::pair{"apple2c.yaml", 1u}, {"apple2e-en.yaml", 0u}}) {
    Rig rig;
    ASSERT_FALSE(rig.Build(profile));
    EXPECT_EQ(rig.Chip().GetRegC8ROMType(), type) << profile;
    auto& mmu = rig.mm->BlockMapper(0);
    EXPECT_EQ(mmu.PageRead(0xC8) == mmu.Get("rom.intcxrom").get(), type == 1) << profile;
  }
}

// The boot PROM's page is read directly while the slot ROMs show (the
// processor fetches the boot code from it), with the bytes the listener's
// read gives; a page with an expansion ROM to select, the slot-3 page and
// the internal ROM take the full path.
TEST(SoftSwitches, ABootROMPageIsReadDirectlyWhileTheSlotROMsShow) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& mmu = rig.mm->BlockMapper(0);
  const memory::Word* page = mmu.PlainReadPage(0xC6);
  ASSERT_NE(page, nullptr);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(memory::LoadWord(page[i]) & 0xFF, Read(rig, 0xC600 + i)) << i;
  EXPECT_EQ(mmu.PlainReadPage(0xC2), nullptr) << "the serial card's expansion ROM";
  EXPECT_EQ(mmu.PlainReadPage(0xC3), nullptr);
  Write(rig, 0xC007, 0);
  EXPECT_EQ(mmu.PlainReadPage(0xC6), nullptr);
  EXPECT_EQ(Read(rig, 0xC601), 0x00);
  Write(rig, 0xC006, 0);
  EXPECT_EQ(mmu.PlainReadPage(0xC6), page);
  EXPECT_EQ(Read(rig, 0xC601), 0x20);
}

// Keys typed faster than the program reads them wait in the slot's queue:
// the latch takes the next one once the program has cleared the strobe, so
// none is lost. A latched key left uncleared for a frame gives way to the
// next, as a new key press overwrites the latch.
TEST(SoftSwitches, KeyboardLatchTakesQueuedKeysInOrder) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  for (char c : std::string("ABC"))
    memory::InputView(*rig.mm).KeyBufferAdd(0, static_cast<unsigned char>(c));
  for (int c : {0xC1, 0xC2, 0xC3}) {
    EXPECT_EQ(Read(rig, 0xC000), c) << "the oldest key, the strobe set";
    EXPECT_EQ(Read(rig, 0xC000), c) << "read again: the same key";
    EXPECT_EQ(Read(rig, 0xC010), c);
  }
  EXPECT_EQ(Read(rig, 0xC000), 0x43);
  EXPECT_EQ(memory::InputView(*rig.mm).KeyBufferSize(0), 0);

  // Clearing the strobe while a key waits takes that key (and clears it).
  memory::InputView(*rig.mm).KeyBufferAdd(0, 'D');
  EXPECT_EQ(Read(rig, 0xC010), 0xC4);
  EXPECT_EQ(Read(rig, 0xC000), 0x44);

  memory::InputView(*rig.mm).KeyBufferAdd(0, 'X');
  EXPECT_EQ(Read(rig, 0xC000), 0xD8);
  memory::InputView(*rig.mm).KeyBufferAdd(0, 'Y');
  rig.CPU().GlobalCycles += 1000;
  EXPECT_EQ(Read(rig, 0xC000), 0xD8) << "the program is still to clear X";
  rig.CPU().GlobalCycles += 17030;
  EXPECT_EQ(Read(rig, 0xC000), 0xD9) << "X was left a frame: Y overwrites it";
}

// The firmware reads the latch twice per key before it clears the strobe: a
// whole line queued at once still arrives whole.
TEST(SoftSwitches, ALineTypedAheadReachesTheFirmwareWhole) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2.yaml"));
  rig.PowerOn();
  rig.Run(2 * 1020484);
  for (char c : std::string("HELLO 12345"))
    memory::InputView(*rig.mm).KeyBufferAdd(0, static_cast<unsigned char>(c));
  for (int i = 0; i < 400 && memory::InputView(*rig.mm).KeyBufferSize(0) > 0; ++i) rig.Run(1000);
  rig.Run(20000);
  EXPECT_EQ(rig.Line(2), "*HELLO 12345");
}

TEST(SoftSwitches, KeyboardPaddlesSpeedAndMisc) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  memory::InputView(*rig.mm).KeyBufferAdd(0, 'Q');
  EXPECT_EQ(Read(rig, 0xC000), 0xD1);
  EXPECT_EQ(Read(rig, 0xC000), 0xD1);
  EXPECT_EQ(Read(rig, 0xC010), 0xD1);
  EXPECT_EQ(Read(rig, 0xC000), 0x51);
  memory::InputView(*rig.mm).KeyBufferAdd(0, 0xE000);  // left arrow
  EXPECT_EQ(Read(rig, 0xC000), 0x88);
  // Paddle 0 at 0 ends at once; at 255 it runs 2816 cycles.
  memory::InputView(*rig.mm).IntSetPaddleValue(0, 0, 0);
  memory::InputView(*rig.mm).IntSetPaddleValue(0, 1, 255);
  Read(rig, 0xC070);
  EXPECT_EQ(Read(rig, 0xC064), 0);
  EXPECT_EQ(Read(rig, 0xC065), 128);
  rig.CPU().GlobalCycles += 2817;
  EXPECT_EQ(Read(rig, 0xC065), 0);
  EXPECT_EQ(Read(rig, 0xC04F), 0x2E);
  // Speed register: 50 mod 41 = 9, factor 1.0, user warp off.
  Write(rig, 0xC06D, 3);
  EXPECT_TRUE(rig.CPU().UserWarpMode);
  EXPECT_EQ(Read(rig, 0xC06D), 3);
  Write(rig, 0xC06D, 50);
  EXPECT_FALSE(rig.CPU().UserWarpMode);
  EXPECT_EQ(rig.CPU().Warp, 1.0);
}

// The unenhanced //e has the alternate character set too, without
// MouseText: its $40-$5F show the inverse capitals of $00-$1F.
TEST(SoftSwitches, UnenhancedIIeAltCharSetHasNoMouseText) {
  for (const char* profile : {"apple2e.yaml", "apple2e-en.yaml"}) {
    SCOPED_TRACE(profile);
    Rig rig;
    ASSERT_FALSE(rig.Build(profile));
    Write(rig, 0xC00F, 0);
    EXPECT_EQ(Read(rig, 0xC01E) & 0x80, 0x80);
    auto& r = rig.Chip().Renderer();
    bool same = true;
    for (int line = 0; line < 8; ++line)
      same &= r.ScanBitsText(line, {0x41}, 1, true, true) == r.ScanBitsText(line, {0x01}, 1, true, true);
    EXPECT_EQ(same, std::string(profile) == "apple2e.yaml");
  }
}

// ALTCHARSET's switches set the character set the text screen is drawn
// with; while pasted text waits, key reads run the processor at 800 %.
TEST(SoftSwitches, AltCharSetAndPasteWarp) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  Write(rig, 0xC00F, 0);
  EXPECT_EQ(rig.mm->ReadInterpreterMemory(0, memory::OAltChars), 1u);
  EXPECT_EQ(Read(rig, 0xC01E) & 0x80, 0x80);
  Write(rig, 0xC00E, 0);
  EXPECT_EQ(rig.mm->ReadInterpreterMemory(0, memory::OAltChars), 0u);
  EXPECT_EQ(Read(rig, 0xC01E) & 0x80, 0);

  settings::PasteWarp = true;
  rig.slot.paste = runestring::Cast("RUN\r");
  Read(rig, 0xC000);
  EXPECT_EQ(rig.CPU().Warp, 8.0) << "a waiting paste warps the processor";
  rig.slot.paste = {};
  Read(rig, 0xC000);
  EXPECT_EQ(rig.CPU().Warp, 1.0) << "and the paste's end puts it back";
}

TEST(SoftSwitches, FollowAFreshCoreOfTheSlot) {
  // RUN replaces the slot's core; the chip must reach the new one, never
  // the one it was built with.
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  apple2helpers::TrashCPU(rig.slot);
  rig.m.CPU = apple2helpers::GetCPU(rig.slot);
  Write(rig, 0xC06D, 3);
  EXPECT_TRUE(rig.CPU().UserWarpMode);
  EXPECT_TRUE(rig.CPU().ResetFunc) << "the fresh core resets the chip";
  memory::InputView(*rig.mm).IntSetPaddleValue(0, 0, 255);
  Read(rig, 0xC070);
  EXPECT_EQ(Read(rig, 0xC064), 128);
  rig.CPU().GlobalCycles += 2817;
  EXPECT_EQ(Read(rig, 0xC064), 0);
}

TEST(Video, VerticalBlankAndSwitchStatus) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& chip = rig.Chip();
  // $C019: high through positions 0..12480, low through the blank.
  std::int64_t high = 0, lows = 0;
  int prev = -1, rises = 0;
  std::int64_t firstRise = -1, secondRise = -1;
  for (std::int64_t i = 0; i < 3 * 17030; ++i) {
    const int v = Read(rig, 0xC019) >> 7;
    if (i >= 17030 && i < 2 * 17030) (v ? high : lows) += 1;
    if (prev == 0 && v == 1) {
      ++rises;
      (firstRise < 0 ? firstRise : secondRise) = i;
    }
    prev = v;
    chip.Increment(1);
  }
  EXPECT_EQ(high, 12481);
  EXPECT_EQ(secondRise - firstRise, 17030);
  Read(rig, 0xC050);
  Read(rig, 0xC053);
  EXPECT_EQ(Read(rig, 0xC01A) >> 7, 0);
  EXPECT_EQ(Read(rig, 0xC01B) >> 7, 1);
  EXPECT_EQ(apple2::VideoFlagString(chip.vidmode), "GRAPHICS|MIXED");
  // $C01C reads the page-2 switch whether it shows page 2 (80STORE off) or
  // pages the display memory (80STORE on).
  struct PageCase {
    int store80, page, page2;
  } pages[] = {{0xC000, 0xC055, 1}, {0xC000, 0xC054, 0}, {0xC001, 0xC055, 1}, {0xC001, 0xC054, 0}};
  for (const auto& c : pages) {
    Write(rig, c.store80, 0);
    Read(rig, c.page);
    EXPECT_EQ(Read(rig, 0xC01C) >> 7, c.page2) << std::hex << c.store80 << " " << c.page;
  }
  Write(rig, 0xC000, 0);
  // The DHGR mode-sequence detector.
  settings::DHGRMixedMode[0] = false;
  for (int a : {0xC00D, 0xC05E, 0xC05F, 0xC05E}) Write(rig, a, 0);
  EXPECT_TRUE(settings::DHGRMixedMode[0].load());
}

// Clocks the chip through n whole frames, one cycle at a time.
void Frames(Apple2IOChip& chip, int n) {
  for (int i = 0; i < n * 17030; ++i) chip.Increment(1);
}

TEST(Video, ComposedFrames) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& chip = rig.Chip();
  auto& r = chip.Renderer();
  auto frames = [&](int n) { Frames(chip, n); };
  // Hi-res page 1, all dots on: the frame's interior is white.
  for (int a = 0x2000; a < 0x4000; ++a) rig.Poke(a, 0x7F);
  for (int a : {0xC050, 0xC052, 0xC054, 0xC057}) Read(rig, a);
  frames(2);
  font::RGBAImage img;
  ASSERT_TRUE(r.LatestFrame(img));
  ASSERT_EQ(img.Width, 560);
  for (auto [x, y] : {std::pair{280, 96}, {20, 10}, {540, 180}}) {
    const auto* p = img.At(x, y);
    EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << x << "," << y;
  }
  // Mixed: graphics through line 159, text from line 160.
  Read(rig, 0xC053);
  frames(2);
  EXPECT_EQ(r.ScanData.ModeState[159][0], apple2::SM_HIRES);
  EXPECT_EQ(r.ScanData.ModeState[160][0], apple2::SM_TEXT40);
  // Text with $C1 at $0400: the first cell shows the font's "A".
  for (int a = 0x400; a < 0x800; ++a) rig.Poke(a, 0xA0);
  rig.Poke(0x400, 0xC1);
  Read(rig, 0xC051);
  frames(2);
  ASSERT_TRUE(r.LatestFrame(img));
  const auto glyph = apple2::DefaultFont().Glyph('A', false);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool lit = (glyph[static_cast<size_t>(y)] >> x) & 1;
      const auto* p = img.At(2 * x + 1, y);
      EXPECT_EQ(p[0] > 128, lit) << "dot " << x << "," << y;
    }
  }
  EXPECT_NE(glyph, (std::array<std::uint8_t, 8>{}));
  // A screen of identical frames (once the colour burst of the mode switch
  // has gone by) publishes nothing new.
  frames(1);
  EXPECT_FALSE(r.GenerateUnifiedFrame());
  // The packed capture for recordings.
  auto packed = r.ScanData.Pack();
  EXPECT_EQ(packed.size(), 23040u);
  EXPECT_FALSE(r.ScanData.Unpack(std::vector<std::uint8_t>(23039)));
}

// A row captured again with its memory and mode unchanged keeps its cells;
// every store between frames, in either bank, and every mode change still
// reaches the captured rows and the composed picture, and so does memory
// over a row written from outside (playback writes rows through Renderer()).
TEST(Video, CapturedRowsFollowEveryStoreBetweenFrames) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& chip = rig.Chip();
  auto frames = [&](int n) { Frames(chip, n); };
  auto& scan = chip.Renderer().ScanData;
  for (int a = 0x400; a < 0x800; ++a) rig.Poke(a, 0xA0);
  for (int a : {0xC051, 0xC054, 0xC00C}) Write(rig, a, 0);
  frames(2);
  struct Case {
    const char* what;
    std::vector<int> switches;  // written before the store
    int addr;                   // the store, by the processor's view
    std::uint8_t value;
    int line, col;
    bool aux;
    int mode;
  };
  const std::vector<Case> cases = {
      {"text, row 0", {}, 0x405, 0xC2, 0, 5, false, apple2::SM_TEXT40},
      {"the same cell again", {}, 0x405, 0xC3, 7, 5, false, apple2::SM_TEXT40},
      {"text, last row", {}, 0x7D0 + 39, 0xC4, 191, 39, false, apple2::SM_TEXT40},
      {"80 columns, auxiliary bank", {0xC00D, 0xC005}, 0x403, 0xC5, 0, 3, true, apple2::SM_TEXT80},
      {"80 columns, main bank", {0xC004}, 0x403, 0xC6, 0, 3, false, apple2::SM_TEXT80},
      {"lo-res over the same memory", {0xC00C, 0xC050, 0xC056, 0xC052}, 0x406, 0x1E, 3, 6, false,
       apple2::SM_LORES},
      {"hi-res", {0xC057}, 0x2007, 0x2A, 0, 7, false, apple2::SM_HIRES},
      {"hi-res, a later line", {}, 0x2000 + 1024 * 3 + 128 * 2 + 9, 0x55, 19, 9, false,
       apple2::SM_HIRES},
      {"text again", {0xC051}, 0x428, 0xC7, 64, 0, false, apple2::SM_TEXT40},
      {"mixed switched on over text, which keeps the rows", {0xC053}, 0x429, 0xC8, 65, 1, false,
       apple2::SM_TEXT40},
      {"and off again", {0xC052}, 0x42A, 0xC9, 71, 2, false, apple2::SM_TEXT40},
      {"hi-res again", {0xC050}, 0x2007, 0x2A, 0, 7, false, apple2::SM_HIRES},
  };
  for (const auto& c : cases) {
    for (int a : c.switches) Write(rig, a, 0);
    rig.Poke(c.addr, c.value);
    frames(1);
    const auto l = static_cast<std::size_t>(c.line), k = static_cast<std::size_t>(c.col);
    EXPECT_EQ(c.aux ? scan.Aux[l][k] : scan.Main[l][k], c.value) << c.what;
    EXPECT_EQ(scan.ModeState[l][k], c.mode) << c.what;
  }
  // A row written from outside is read from memory again.
  chip.Renderer().ScanData.Main[0][7] = 0x11;
  frames(1);
  EXPECT_EQ(scan.Main[0][7], 0x2A);
  // A stored row reaches the composed picture, and so does its erasure.
  font::RGBAImage img;
  for (std::uint8_t v : {0x7F, 0x00}) {
    for (int c = 10; c < 13; ++c) rig.Poke(0x2000 + 1024 * 5 + c, v);
    frames(2);
    ASSERT_TRUE(chip.Renderer().LatestFrame(img));
    const auto* p = img.At(2 * 7 * 11 + 7, 5);
    EXPECT_EQ(p[0] + p[1] + p[2], v ? 3 * 255 : 0) << "dots " << int{v};
  }
}

// Only a processor that runs the machine composes: the same chip clocked
// by an interpreter's call into machine code composes no frame, and its
// first frame once the machine runs is published, blank or not.
TEST(Video, OnlyAMachineComposesFrames) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& chip = rig.Chip();
  auto frames = [&](int n) { Frames(chip, n); };
  rig.CPU().MachineMode = false;
  const std::uint64_t composed = apple2::BeamFramesComposed(0);
  const std::uint64_t published = apple2::BeamFramesPublished(0);
  frames(3);
  EXPECT_EQ(apple2::BeamFramesComposed(0), composed);
  EXPECT_EQ(apple2::BeamFramesPublished(0), published);
  font::RGBAImage img;
  EXPECT_FALSE(chip.Renderer().LatestFrame(img));
  rig.CPU().MachineMode = true;
  frames(3);
  EXPECT_EQ(apple2::BeamFramesComposed(0), composed + 3);
  EXPECT_GT(apple2::BeamFramesPublished(0), published);
  ASSERT_TRUE(apple2::BeamFrame(0, img));
  EXPECT_EQ(img.Width, 560);
  // A machine the window does not show composes nothing either; shown
  // again, its first frame is published even when it is the same.
  struct Shown {
    ~Shown() { apple2::ShowBeam(0, true); }
  } shown;
  apple2::ShowBeam(0, false);
  EXPECT_FALSE(apple2::BeamShown(0));
  const std::uint64_t hidden = apple2::BeamFramesComposed(0);
  frames(3);
  EXPECT_EQ(apple2::BeamFramesComposed(0), hidden);
  const std::uint64_t before = apple2::BeamFramesPublished(0);
  apple2::ShowBeam(0, true);
  frames(1);
  EXPECT_EQ(apple2::BeamFramesComposed(0), hidden + 1);
  EXPECT_EQ(apple2::BeamFramesPublished(0), before + 1);
}

TEST(Video, PromptFrameArtefact) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2.yaml"));
  rig.PowerOn();
  rig.Run(2 * 1020484);
  font::RGBAImage img;
  ASSERT_TRUE(rig.Chip().Renderer().LatestFrame(img));
  const std::string artefacts = std::string(AMBREL_BUILD_DIR) + "/artefacts";
  std::filesystem::create_directories(artefacts);
  const auto png = font::EncodePNG(img);
  std::ofstream(artefacts + "/apple2_prompt.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Something is drawn on the banner's line and nothing below the prompt.
  int lit = 0, below = 0;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 560; ++x) {
      const bool on = img.At(x, y)[0] > 128;
      if (y < 8) lit += on;
      if (y >= 24) below += on;
    }
  EXPECT_GT(lit, 100);
  EXPECT_EQ(below, 0);
}

// ---- speaker and cassette

class Recorder final : public apple2::SampleSink {
 public:
  void PassWaveBufferNB(int, const std::vector<float>& s, bool, int rate) override {
    samples.insert(samples.end(), s.begin(), s.end());
    this->rate = rate;
  }
  void PassWaveBuffer(int, const std::vector<float>& s, bool, int) override {
    samples.insert(samples.end(), s.begin(), s.end());
  }
  void PassWaveBufferCompressed(int, const std::vector<std::uint64_t>& w, bool, int,
                                bool) override {
    ++packedBlocks;
    if (!w.empty()) packedBits += static_cast<std::int64_t>(w[0]);
  }
  std::vector<float> samples;
  int rate = 0;
  int packedBlocks = 0;
  std::int64_t packedBits = 0;
};

TEST(Audio, SpeakerToggledEvery230CyclesGives2218Hz) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  Recorder rec;
  rig.Chip().SetSampleSink(&rec);
  const auto code = testing::Fixture("speaker230.bin");
  ASSERT_FALSE(code.empty());
  for (size_t i = 0; i < code.size(); ++i) rig.Poke(0x300 + static_cast<int>(i), code[i]);
  rig.CPU().PC = 0x300;
  rig.Run(1020484);
  rig.Chip().FlushAudio();
  ASSERT_GT(rec.samples.size(), 20000u);
  EXPECT_EQ(rec.rate, 22050);
  EXPECT_GT(rec.packedBlocks, 0);
  int rises = 0;
  for (size_t i = 1; i < rec.samples.size(); ++i)
    if (rec.samples[i - 1] == 0 && rec.samples[i] > 0) ++rises;
  // One sample per 46 cycles: the samples' time base.
  const double seconds = static_cast<double>(rec.samples.size()) * 46 / 1020484.0;
  EXPECT_NEAR(rises / seconds, 2218.4, 2218.4 * 0.01);
}

TEST(Audio, StandardSamplerLevelsAndIdleFade) {
  Recorder rec;
  apple2::AppleSpeaker s(&rec, "OUT", 0, 22050, 1020484, 384);
  EXPECT_EQ(s.TicksPerSample(), 46);
  EXPECT_EQ(s.ImA(), "SPEAKER-OUT");
  // Read every 23 cycles: 23 of each 46 cycles on, level 23 / 8 = 2.
  for (int i = 0; i < 46 * 4096; ++i) {
    if (i % 23 == 0) s.Toggle(false);
    s.Tick();
  }
  s.Flush();
  ASSERT_GE(rec.samples.size(), 4000u);
  EXPECT_FLOAT_EQ(rec.samples[100], 0.5f);  // 0.25 x level 2
  rec.samples.clear();
  // No toggle for 8192 cycles: the float samples fade out, the bit drops.
  s.Toggle(false);
  for (int i = 0; i < 8192 + 46 * 12; ++i) s.Tick();
  EXPECT_FALSE(s.SpeakerState);
}

// Every block a sampler sends, in order, with its words or samples.
class BlockLog final : public apple2::SampleSink {
 public:
  void PassWaveBufferNB(int c, const std::vector<float>& s, bool, int r) override { Add('N', c, r, s); }
  void PassWaveBuffer(int c, const std::vector<float>& s, bool, int r) override { Add('F', c, r, s); }
  void PassWaveBufferCompressed(int c, const std::vector<std::uint64_t>& w, bool, int r,
                                bool raw) override {
    blocks.push_back({raw ? 'R' : 'P', c, r, {}, w});
  }
  struct Block {
    char kind;
    int channel, rate;
    std::vector<float> samples;
    std::vector<std::uint64_t> words;
    bool operator==(const Block&) const = default;
  };
  std::vector<Block> blocks;

 private:
  void Add(char k, int c, int r, const std::vector<float>& s) { blocks.push_back({k, c, r, s, {}}); }
};

// Cycles given in runs (silent ones written in one go) send the blocks, and
// keep the counts, that one Tick a cycle gives: through bursts of tone,
// fades, silences longer than a block, runs that end mid-sample and clock
// changes.
TEST(Audio, IncrementInRunsSendsWhatTicksSend) {
  for (const int words : {12, 384}) {
    BlockLog ticked, run;
    apple2::AppleSpeaker a(&ticked, "OUT", 0, 22050, 1020484, words);
    apple2::AppleSpeaker b(&run, "OUT", 0, 22050, 1020484, words);
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t mod) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % mod;
    };
    for (int phase = 0; phase < 60; ++phase) {
      // A tone of a few hundred toggles, then a silence up to 400,000 cycles.
      const int toggles = phase % 3 == 0 ? 0 : static_cast<int>(next(300));
      std::vector<std::int64_t> gaps;
      for (int t = 0; t < toggles; ++t) gaps.push_back(1 + next(200));
      gaps.push_back(1 + next(400000));
      for (const std::int64_t gap : gaps) {
        for (std::int64_t i = 0; i < gap; ++i) a.Tick();
        for (std::int64_t left = gap; left > 0;) {
          const std::int64_t k = std::min<std::int64_t>(left, 1 + next(3000));
          b.Increment(k);
          left -= k;
        }
        ASSERT_EQ(a.SampleCounter(), b.SampleCounter());
        ASSERT_EQ(a.SpeakerState, b.SpeakerState);
        ASSERT_EQ(a.HQLevel, b.HQLevel);
        a.Toggle(phase % 2 == 0);
        b.Toggle(phase % 2 == 0);
      }
      // A clock change now and then, down to a quarter of the clock, may
      // leave the sample under way overdue.
      if (phase % 7 == 3) {
        const std::int64_t clock = phase % 2 == 0 ? 1020484 : 255121;
        a.AdjustClock(clock);
        b.AdjustClock(clock);
      }
    }
    a.Flush();
    b.Flush();
    ASSERT_GT(ticked.blocks.size(), 10u);
    EXPECT_TRUE(ticked.blocks == run.blocks) << words << " words: " << ticked.blocks.size()
                                             << " blocks ticked, " << run.blocks.size() << " run";
  }
}

// 42 bytes: the FLAC marker and a stream header that claims 2^36 frames of
// eight channels (two terabytes of floats), and no audio.
std::vector<std::uint8_t> HostileFLAC() {
  std::vector<std::uint8_t> f{'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0};
  // 44100 Hz (20 bits), 8 channels (3 bits: 7), 16 bits (5 bits: 15), 2^36 - 1 frames (36 bits).
  const std::uint64_t packed = (std::uint64_t{44100} << 44) | (std::uint64_t{7} << 41) |
                               (std::uint64_t{15} << 36) | ((std::uint64_t{1} << 36) - 1);
  for (int i = 7; i >= 0; --i) f.push_back(static_cast<std::uint8_t>(packed >> (i * 8)));
  f.resize(42, 0);  // the MD5 sum
  return f;
}

// An RF64 file whose 64-bit sizes claim 2^40 frames of 16-bit mono, and no audio.
std::vector<std::uint8_t> HostileRF64() {
  std::vector<std::uint8_t> f;
  auto put = [&f](std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<std::uint8_t>(v >> (i * 8)));
  };
  auto tag = [&f](const char* t) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<std::uint8_t>(t[i]));
  };
  const std::uint64_t frames = std::uint64_t{1} << 40;
  tag("RF64"), put(0xFFFFFFFF, 4), tag("WAVE");
  tag("ds64"), put(28, 4), put(frames * 2 + 36, 8), put(frames * 2, 8), put(frames, 8), put(0, 4);
  tag("fmt "), put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
  tag("data"), put(0xFFFFFFFF, 4);
  return f;
}

TEST(Audio, TapePlaysIntoC060) {
  Rig rig;
  ASSERT_FALSE(rig.Build("apple2e-en.yaml"));
  auto& chip = rig.Chip();
  ASSERT_FALSE(chip.TapeAttach(testing::Fixture("square1k.wav")));
  int transitions = 0, prev = -1;
  for (int i = 0; i < 1020484; ++i) {
    if (i % 8 == 0) {
      const int bit = Read(rig, 0xC060) >> 7;
      if (prev >= 0 && bit != prev) ++transitions;
      prev = bit;
    }
    chip.Increment(1);
  }
  EXPECT_NEAR(transitions, 2000, 40);
  // The stereo recording plays its left channel the same way.
  ASSERT_FALSE(chip.TapeAttach(testing::Fixture("square1k_stereo.wav")));
  EXPECT_EQ(chip.Tape()->Samples.size(), 44100u);
  // No channels: refused, no tape attached.
  EXPECT_TRUE(chip.TapeAttach(testing::Fixture("nochannels.wav")));
  EXPECT_EQ(chip.Tape(), nullptr);
  EXPECT_TRUE(chip.TapeAttach({1, 2, 3}));
  // Headers that claim more than the file holds: refused without taking
  // the memory they claim (the tape is read a chunk at a time).
  for (const auto& [name, bytes] : {std::pair{"FLAC of 2^36 frames in 8 channels", HostileFLAC()},
                                    std::pair{"RF64 of 2^40 frames", HostileRF64()}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(chip.TapeAttach(bytes));
    EXPECT_EQ(chip.Tape(), nullptr);
  }
}

TEST(Audio, CleanupWAVE) {
  // All samples between 0.5 and 0.9: the centre is 0.45.
  auto s = apple2::CleanupWAVE({0.5f, 0.9f}, false, false, 44100, 1.0f, 0.05);
  EXPECT_NEAR(s[0], 0.05f, 1e-6);
  EXPECT_NEAR(s[1], 0.45f, 1e-6);
  // 3000 equal samples: the repeats become 0; 2000 stay.
  std::vector<float> flat(1, -1.0f);
  flat.insert(flat.end(), 3000, 0.5f);
  flat.push_back(-1.0f);
  flat.insert(flat.end(), 2000, 0.25f);
  flat.push_back(-1.0f);
  auto f = apple2::CleanupWAVE(flat, false, true, 44100, 1.0f, 0.05);
  EXPECT_NE(f[1], 0.0f);
  EXPECT_EQ(f[2], 0.0f);
  EXPECT_EQ(f[3000], 0.0f);
  EXPECT_NE(f[3003], 0.0f);
  EXPECT_EQ(apple2::CleanupWAVE(std::vector<float>(10, 0.0f), true, true, 44100, 1.0f, 0.05),
            std::vector<float>(10, 0.0f));
}

}  // namespace
}  // namespace ambrel::hardware
