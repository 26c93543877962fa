#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/hardware/apple2/scanrenderer.h"
#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/apple2/videoflags.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"

namespace ambrel::apple2 {
namespace {

TEST(ResolveString, Conditions) {
  struct Case {
    bool sectors13;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {true, "@{diskii.sectors==13,A,B}", "A"},   {false, "@{diskii.sectors==13,A,B}", "B"},
      {true, "@{diskii.sectors!=13,A,B}", "B"},   {false, "@{diskii.sectors!=13,A,B}", "A"},
      {false, "@{X}", "X"},                       {false, "@{X", "X"},
      {false, "@{C,A}", "A"},                     {false, "@{L==R,A}", ""},
      {true, "@{diskii.sectors == 13,A,B}", "B"}, {false, "data/plain.rom", "data/plain.rom"},
      {false, "@", "@"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveString(c.sectors13, c.in), c.out) << c.in;
}

class MapSlot : public testsupport::SlotHandle {
 public:
  explicit MapSlot(memory::MemoryMap* mm) : mm_(mm) {}
  memory::MemoryMap* GetMemoryMap() override { return mm_; }

 private:
  memory::MemoryMap* mm_;
};

TEST(CardFactory, DriversCardsAndTheirBlocks) {
  memory::MemoryMap mm;
  MapSlot e(&mm);
  const std::pair<const char*, bool> fw[] = {{"parallel", false},   {"softcard", true},
                                             {"uthernet", false},   {"mousecard", true},
                                             {"smartport", true},   {"diskiicard", false},
                                             {"slot3dummy", false}, {"mockingboard", true},
                                             {"superserialcard", false}};
  for (auto [driver, isFW] : fw) {
    auto card = CardFactory(driver, mm, 0, nullptr, e);
    ASSERT_TRUE(card) << driver;
    EXPECT_EQ(card->IsFW(), isFW) << driver;
  }
  EXPECT_FALSE(CardFactory("SmartPort", mm, 0, nullptr, e));
  EXPECT_EQ(std::static_pointer_cast<IOCard>(CardFactory("softcard", mm, 0, nullptr, e))->ROM[7],
            255u);

  auto card = CardFactory("parallel", mm, 0, nullptr, e);
  card->SetROM(std::vector<memory::Word>(300, 0x42));
  card->LoadROM(e, 0xC300);
  auto b = mm.BlockMapper(0).Get("slot3.rom");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->ReadOk.load());
  EXPECT_FALSE(b->WriteOk.load());
  card->LoadExpROM(e, 0xC800, 3);
  EXPECT_FALSE(mm.BlockMapper(0).Get("slotexp3.rom"));  // no SetC8ROM, no block
  card->SetC8ROM({1, 2, 3});
  card->LoadExpROM(e, 0xC800, 3);
  EXPECT_TRUE(mm.BlockMapper(0).Get("slotexp3.rom"));
  memory::Word v = 7;
  card->HandleIO(0, &v, IOT_READ);
  EXPECT_EQ(v, 7u);  // a card that ignores a read leaves the chip's 0
  EXPECT_EQ(IOTypeString(0), "READ");
  EXPECT_EQ(IOTypeString(3), "WRITE");
}

TEST(VideoFlags, Names) {
  EXPECT_EQ(std::get<0>(GetMemoryFlagMask("RAMRD")), MF_AUXREAD);
  EXPECT_TRUE(std::get<2>(GetMemoryFlagMask("INTCXROM")));
  EXPECT_FALSE(std::get<1>(GetMemoryFlagMask("NOPE")));
  EXPECT_EQ(VideoFlagString(VF_80COL | VF_HIRES), "80COL|GRAPHICS|HIRES");
  EXPECT_EQ(VideoFlagMask("DBLRES"), VF_DHIRES);
  EXPECT_EQ(String(static_cast<ScanMode>(6)), "");
  EXPECT_EQ(String(SM_DHIRES), "DHIRES");
}

TEST(ScanRenderer, LineRoutines) {
  auto mono = ScanRenderer::ColorsForScanLineDHGR(std::vector<std::uint8_t>(80, 0x7F), true);
  for (auto v : mono) ASSERT_EQ(v, 15);
  auto black = ScanRenderer::ColorsForScanLineDHGR(std::vector<std::uint8_t>(80, 0), false);
  for (auto v : black) ASSERT_EQ(v, 0);
  EXPECT_EQ(ColourCodeMap(2), 8);
  EXPECT_EQ(ColourCodeMap(6), 12);
  // Doubling: each dot of a byte becomes two.
  auto d = ScanRenderer::ConvertHGRToDHGRPattern({0x01, 0x00}, true);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], 0x03);
  EXPECT_EQ(ScanRenderer::ScanBitsLoRES(0, {0xFF, 0xFF}, 2).size(), 4u);
}

// Hi-res doubling pair by pair, plain and delayed (bit 7), with and
// without the dot carried from the pair before, against the rule worked
// out for the whole pair at once.
std::vector<std::uint8_t> DoubledByRule(const std::vector<std::uint8_t>& bytes, bool plain) {
  auto expand = [](std::uint32_t v) {
    std::uint32_t r = 0;
    for (int k = 0; k < 7; ++k)
      if (v & (1u << k)) r |= 3u << (2 * k);
    return r;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t prev = 0;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t x = bytes[i];
    const std::uint32_t y = i + 1 < bytes.size() ? bytes[i + 1] : 0;
    std::uint32_t w;
    if (plain) {
      w = expand(x) + (expand(y) << 14);
    } else {
      if (i > 0 && (prev & (1u << 28))) x |= 0x100;
      std::uint32_t X = (x & 0x80) ? expand(x) << 1 : expand(x);
      std::uint32_t Y = (y & 0x80) ? expand(y) << 1 : expand(y);
      if ((x & 0x40) && (y & 1)) Y |= 1;
      const std::uint32_t C = ((x & 0x100) && (x & 0x81)) ? 1 : 0;
      const std::uint32_t K = (y & 0x40) ? (1u << 28) : 0;
      w = X | (Y << 14) | C | K;
    }
    prev = w;
    out.push_back(static_cast<std::uint8_t>(w & 0x7F));
    out.push_back(static_cast<std::uint8_t>((w >> 7) & 0x7F));
    if (i + 1 < bytes.size()) {
      out.push_back(static_cast<std::uint8_t>((w >> 14) & 0x7F));
      out.push_back(static_cast<std::uint8_t>((w >> 21) & 0x7F));
    }
  }
  return out;
}

TEST(ScanRenderer, HiresDoublingOfEveryBytePair) {
  // The lead pair sets the carry into the second pair (0x40) or not.
  for (const std::uint8_t lead : {0x00, 0x40, 0xC0})
    for (const bool plain : {true, false})
      for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
          const std::vector<std::uint8_t> bytes = {0x2A, lead, static_cast<std::uint8_t>(x),
                                                   static_cast<std::uint8_t>(y), 0x81};
          ASSERT_EQ(ScanRenderer::ConvertHGRToDHGRPattern(bytes, plain), DoubledByRule(bytes, plain))
              << "lead " << int(lead) << " x " << x << " y " << y << " plain " << plain;
        }
}

TEST(ScanRenderer, BeamTiming) {
  memory::MemoryMap mm;
  ScanRenderer r(mm, 0, 1020484, 12480, 4550, 65, 60);
  r.SetMemory(0, 0xC000, 0x10000, 0);
  // Where the beam reads at a line's cycle: the visible bytes at cycles
  // 25-64; in the blanking before them the 24 bytes before the first, in
  // the line's 128-byte block (cycle 0 reads what cycle 1 does), $1000
  // higher in text and lo-res; past line 191 the count runs on (line 192
  // reads as the fourth third of row 0) and the frame's last six lines
  // read as lines 250-255.
  const struct {
    std::uint64_t flags;
    int line, h, address;
  } reads[] = {{VF_TEXT, 0, 25, 0x400},  {VF_TEXT, 0, 64, 0x427},   {VF_TEXT, 0, 0, 0x1468},
               {VF_TEXT, 0, 1, 0x1468},  {VF_TEXT, 0, 24, 0x147F},  {0, 64, 2, 0x1411},
               {VF_TEXT, 130, 10, 0x1441}, {VF_HIRES, 0, 0, 0x2068}, {VF_HIRES, 9, 30, 0x2485},
               {VF_HIRES | VF_PAGE2, 200, 25, 0x40F8}, {VF_TEXT, 192, 33, 0x400},
               {VF_TEXT, 261, 25, 0x7F8}};
  for (const auto& c : reads) {
    mm.WriteInterpreterMemorySilent(0, c.address, 0x5A);
    r.CaptureMem(c.flags, c.line, c.h);
    EXPECT_EQ(r.FloatingBus, 0x5A) << c.line << " " << c.h;
    mm.WriteInterpreterMemorySilent(0, c.address, 0);
  }
  // Hi-res page 2, line 65 starts at $4428.
  mm.WriteInterpreterMemorySilent(0, 0x4428, 0x33);
  r.CaptureMem(VF_HIRES | VF_PAGE2, 65, 25);
  EXPECT_EQ(r.FloatingBus, 0x33);
  // HIRES with the DHIRES bit but no 80COL still gives DHIRES cells.
  r.CaptureMem(VF_HIRES | VF_DHIRES, 10, 30);
  EXPECT_EQ(r.ScanData.ModeState[10][5], SM_DHIRES);
  // One pass of 17030 cycles begins exactly one new frame.
  ScanRenderer t(mm, 0, 1020484, 12480, 4550, 65, 60);
  for (int i = 0; i < 17030 * 2 + 1; ++i)
    if (t.Tick()) t.Advance(VF_TEXT);
  EXPECT_EQ(t.FrameCount, 2);
}

// Lazy capture against a cycle-by-cycle reference: flags switched at odd
// cycles (mid-line, in the blank, across lines) land in exactly the cells
// the beam saw them in, and the floating bus is the byte of the last
// ticked cycle with the flags that cycle ran with.
TEST(ScanRenderer, LazyCaptureMatchesTheBeam) {
  memory::MemoryMap mm;
  for (int a = 0; a < 0x6000; ++a)
    mm.WriteInterpreterMemorySilent(0, a, static_cast<memory::Word>((a * 7 + a / 256) & 0xFF));
  const std::uint64_t text = VF_TEXT, hgr = VF_HIRES, page2 = VF_HIRES | VF_PAGE2,
                      mixed = VF_HIRES | VF_MIXED | VF_ALTCHAR;
  // (cycle of the switch access, flags from the next cycle on)
  const std::vector<std::pair<std::int64_t, std::uint64_t>> switches = {
      {30, hgr}, {65 * 3 + 40, page2}, {65 * 3 + 41, text}, {65 * 100 + 10, mixed},
      {65 * 195, hgr}, {17030 + 65 * 7 + 63, text}};
  ScanRenderer lazy(mm, 0, 1020484, 12480, 4550, 65, 60), ref(mm, 0, 1020484, 12480, 4550, 65, 60);
  lazy.SetMemory(0, 0xC000, 0x10000, 0);
  ref.SetMemory(0, 0xC000, 0x10000, 0);
  std::uint64_t flags = text, refFlags = text;
  size_t next = 0;
  for (std::int64_t k = 0; k < 17030 + 12480; ++k) {
    if (next < switches.size() && switches[next].first == k) {
      // The switch's own cycle still runs with the old flags.
      lazy.CatchUpThroughCurrent(flags);
      EXPECT_EQ(lazy.FloatingBusNow(flags), ref.FloatingBus) << k;
      flags = switches[next++].second;
    }
    const int pos = static_cast<int>(k % 17030);
    ref.CaptureMem(refFlags, pos / 65, pos % 65);
    refFlags = flags;
    if (lazy.Tick()) lazy.Advance(flags);
    if (k % 997 == 0) {
      EXPECT_EQ(lazy.FloatingBusNow(flags), ref.FloatingBus) << k;
    }
  }
  EXPECT_EQ(lazy.FrameCount, 1);
  EXPECT_EQ(lazy.ScanData.Pack(), ref.ScanData.Pack());
  // In the second frame text starts at the last cell of line 7.
  EXPECT_EQ(lazy.ScanData.ModeState[7][38], SM_HIRES);
  EXPECT_EQ(lazy.ScanData.ModeState[7][39], SM_TEXT40);
}

// The lazy capture keeps its place in the frame as it goes rather than
// dividing the clock: over three frames, with switches mid-line, at line
// ends, deep in the blank and on a frame's last and first cycles, every
// catch-up leaves the beam's description (line, position, mode, page, the
// floating bus, the blank) where the cycle-by-cycle reference has it, and
// each frame's cells are the reference's.
TEST(ScanRenderer, LazyCaptureKeepsItsPlaceAcrossFrames) {
  memory::MemoryMap mm;
  for (int a = 0; a < 0x6000; ++a)
    mm.WriteInterpreterMemorySilent(0, a, static_cast<memory::Word>((a * 5 + a / 128) & 0xFF));
  constexpr std::int64_t kFrame = 17030;
  const std::uint64_t text = VF_TEXT, text80 = VF_TEXT | VF_80COL | VF_ALTCHAR, hgr = VF_HIRES,
                      mixed = VF_HIRES | VF_MIXED | VF_PAGE2, lores = 0, dlores = VF_DHIRES | VF_80COL;
  const std::vector<std::pair<std::int64_t, std::uint64_t>> switches = {
      {64, hgr},          {65, mixed},         {65 * 159 + 20, text80}, {65 * 161, mixed},
      {65 * 191 + 64, lores}, {65 * 200 + 3, text}, {kFrame - 1, hgr},  {kFrame, dlores},
      {kFrame + 65 * 192, mixed}, {kFrame + 65 * 261 + 64, text}, {2 * kFrame + 65 * 80 + 39, lores},
      {2 * kFrame + 65 * 230, hgr}};
  ScanRenderer lazy(mm, 0, 1020484, 12480, 4550, 65, 60), ref(mm, 0, 1020484, 12480, 4550, 65, 60);
  lazy.SetMemory(0, 0xC000, 0x10000, 0);
  ref.SetMemory(0, 0xC000, 0x10000, 0);
  std::uint64_t flags = text, refFlags = text;
  size_t next = 0;
  for (std::int64_t k = 0; k < 3 * kFrame; ++k) {
    const bool switching = next < switches.size() && switches[next].first == k;
    if (switching) lazy.CatchUpThroughCurrent(flags);
    const int pos = static_cast<int>(k % kFrame);
    ref.CaptureMem(refFlags, pos / 65, pos % 65);
    if (switching) {
      SCOPED_TRACE(k);
      EXPECT_EQ(lazy.ScanLine, ref.ScanLine);
      EXPECT_EQ(lazy.ScanHPOS, ref.ScanHPOS);
      EXPECT_EQ(lazy.LastScanMode, ref.LastScanMode);
      EXPECT_EQ(lazy.LastScanPage, ref.LastScanPage);
      EXPECT_EQ(lazy.FloatingBus, ref.FloatingBus);
      EXPECT_EQ(lazy.InVBlank, pos >= 12480);
      flags = switches[next++].second;
    }
    refFlags = flags;
    if (lazy.Tick()) {
      lazy.Advance(flags);
      if (pos == kFrame - 1) {
        EXPECT_EQ(lazy.ScanData.Pack(), ref.ScanData.Pack()) << k;
      }
    }
  }
  EXPECT_EQ(next, switches.size());
  EXPECT_EQ(lazy.FrameCount, 3);
}

// Rows kept from their last capture against a renderer that forgets them
// before every capture, so reads each line whole: with stores landing all
// through the frames (rows the beam passed, the row under it, rows ahead,
// both banks and both pages) and switches that change the mode or only
// flags that leave a row as it was, every frame's cells and the beam's
// description after each line are the same.
TEST(ScanRenderer, KeptRowsMatchRowsReadAtEveryLine) {
  memory::MemoryMap mm;
  for (int a = 0; a < 0x6000; ++a) {
    mm.WriteInterpreterMemorySilent(0, a, static_cast<memory::Word>((a * 3 + a / 256) & 0xFF));
    mm.WriteInterpreterMemorySilent(0, 0x10000 + a, static_cast<memory::Word>((a * 11) & 0xFF));
  }
  constexpr std::int64_t kFrame = 17030;
  const std::uint64_t text = VF_TEXT, text80 = VF_TEXT | VF_80COL, dhgr = VF_HIRES | VF_DHIRES | VF_80COL,
                      hgr2 = VF_HIRES | VF_PAGE2, mixed = VF_HIRES | VF_MIXED;
  // (cycle of the switch access, flags from the next cycle on); VF_MIXED
  // over text changes no row.
  const std::vector<std::pair<std::int64_t, std::uint64_t>> switches = {
      {kFrame + 65 * 20 + 30, text | VF_MIXED}, {2 * kFrame, text80}, {3 * kFrame + 65 * 100, dhgr},
      {4 * kFrame, hgr2}, {5 * kFrame + 65 * 150 + 64, mixed}, {6 * kFrame, text}};
  // The stores' addresses, one every 61 cycles in turn (main bank, then
  // the auxiliary one at 0x10000 up).
  const std::vector<int> addrs = {0x400, 0x427, 0x7F8, 0x450, 0x10400, 0x10428, 0x2000, 0x2028,
                                  0x3FF7, 0x4000, 0x4400, 0x12000, 0x13FD0, 0x5FF7, 0x0800, 0x0BF7};
  ScanRenderer kept(mm, 0, 1020484, 12480, 4550, 65, 60), read(mm, 0, 1020484, 12480, 4550, 65, 60);
  kept.SetMemory(0, 0xC000, 0x10000, 0xC000);
  read.SetMemory(0, 0xC000, 0x10000, 0xC000);
  std::uint64_t flags = text;
  size_t next = 0;
  int stores = 0;
  for (std::int64_t k = 0; k < 7 * kFrame; ++k) {
    if (next < switches.size() && switches[next].first == k) {
      kept.CatchUpThroughCurrent(flags);
      read.CatchUpThroughCurrent(flags);
      flags = switches[next++].second;
    }
    if (k % 61 == 0) {
      const int a = addrs[static_cast<size_t>(stores) % addrs.size()];
      mm.WriteInterpreterMemorySilent(0, a, static_cast<memory::Word>((stores * 37 + 1) & 0xFF));
      ++stores;
    }
    const bool due = kept.Tick();
    ASSERT_EQ(read.Tick(), due) << k;
    if (!due) continue;
    kept.Advance(flags);
    read.ForgetRows();
    read.Advance(flags);
    ASSERT_EQ(kept.ScanLine, read.ScanLine) << k;
    ASSERT_EQ(kept.ScanLineStart64k, read.ScanLineStart64k) << k;
    ASSERT_EQ(kept.LastScanMode, read.LastScanMode) << k;
    ASSERT_EQ(kept.LastScanPage, read.LastScanPage) << k;
    ASSERT_EQ(kept.FloatingBus, read.FloatingBus) << k;
    if (k % kFrame == kFrame - 1) {
      ASSERT_EQ(kept.ScanData.Pack(), read.ScanData.Pack()) << "frame " << k / kFrame;
    }
  }
  EXPECT_EQ(next, switches.size());
  EXPECT_EQ(kept.FrameCount, 7);
}

// A still frame is composed from memory with no beam ticked, and leaves the
// renderer it was asked of as it was.
TEST(ScanRenderer, AStillFrameIsComposedFromMemoryWithoutTheBeam) {
  memory::MemoryMap mm;
  ScanRenderer r(mm, 0, 1020484, 12480, 4550, 65, 60);
  r.SetMemory(0, 0xC000, 0x10000, 0);
  mm.WriteInterpreterMemorySilent(0, 0x2000, 0x7F);  // seven white dots, top left
  const RGBAImage still = r.ComposeStill(VF_HIRES);
  ASSERT_EQ(still.Width, kFrameWidth);
  ASSERT_EQ(still.Height, kFrameHeight);
  auto pixel = [&](int x, int y) { return still.Pix[static_cast<std::size_t>((y * still.Width + x) * 4)]; };
  EXPECT_GT(pixel(4, 0), 200) << "the byte's dots are lit";
  EXPECT_EQ(pixel(40, 0), 0) << "the next byte is black";
  EXPECT_EQ(pixel(4, 1), 0) << "the next line is black";
  RGBAImage published;
  EXPECT_FALSE(r.LatestFrame(published)) << "nothing was published";
  EXPECT_EQ(r.FrameCount, 0);
}

// The window thread copies published frames while the machine composes.
TEST(FrameConcurrency, PublishedFramesAreReadWithoutARace) {
  memory::MemoryMap mm;
  ScanRenderer r(mm, 0, 1020484, 12480, 4550, 65, 60);
  r.SetMemory(0, 0xC000, 0x10000, 0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    RGBAImage img;
    while (!done.load()) r.LatestFrame(img);
  });
  for (int f = 0; f < 20; ++f) {
    mm.WriteInterpreterMemorySilent(0, 0x400, static_cast<memory::Word>(0xC1 + f));
    for (int i = 0; i < 17030; ++i) {
      if (r.Tick()) r.Advance(VF_TEXT);
    }
  }
  done = true;
  reader.join();
  RGBAImage img;
  EXPECT_TRUE(r.LatestFrame(img));
}

}  // namespace
}  // namespace ambrel::apple2
