#include "video/textlayer.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/memory/softregisters.h"
#include "video/korvel.h"
#include "video/testslot_test.h"

namespace ambrel::video {
namespace {

using accelimage::RGBA;
using testing::GreyPalette;
using testing::TestSlot;

constexpr int kText = 0x400;  // where the tests keep the 4096-word buffer

struct Text {
  TestSlot& t;
  std::unique_ptr<TextLayer> l;
  Text(TestSlot& slot, const std::string& id, int format, int sub, int w, int h,
       types::VideoPalette pal = GreyPalette(255, true))
      : t(slot) {
    auto spec = t.Descriptor(false, 0, id, format, sub, w, h, pal);
    l = std::make_unique<TextLayer>(t.ctx, w, h, t.Block(kText, 4096), spec, std::nullopt,
                                    1399.68f, 960);
  }
  void Frame() {
    l->Fetch();
    l->Update();
    l->Render();
  }
  void Put(int word, std::uint64_t v) { t.Poke(kText + word, v); }
  RGBA At(int x, int y) const { return accelimage::GetRGBA(l->Bitmap, x, y); }
};

// The colour every dot of a glyph cell should have: glyph dots `on`,
// ground dots `off`, dot size dw x dh from (x0, y0); odd texel rows dimmed.
void ExpectGlyph(const Text& text, const font::DecalFont& f, int code, int x0, int y0, int dw,
                 int dh, RGBA on, RGBA off, std::uint8_t oddAlpha, const std::string& what) {
  int wrong = 0;
  for (bool inverse : {false, true}) {
    const font::DotList* dots = f.Glyph(code, inverse);
    ASSERT_NE(dots, nullptr) << what;
    for (const types::DecalPoint& d : *dots)
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
          const int px = x0 + d.X * dw + x, py = y0 + d.Y * dh + y;
          RGBA want = inverse ? off : on;
          if (py % 2 == 1 && want.A == 255) want.A = oddAlpha;
          wrong += !(text.At(px, py) == want);
        }
  }
  EXPECT_EQ(wrong, 0) << what;
}

TEST(TextLayer40, NormalInverseAndFlashingA) {
  TestSlot t;
  t.ctx.switches.ScanLineIntensity = kDefaultPresentationScanLine;
  Text text(t, "TEXT", types::LF_TEXT_KORVEL, types::LSF_40X24, 80, 48);
  text.Put(0, 0xC1);
  text.Put(1, 0x01);
  text.Put(2, 0x41);
  text.Frame();
  const auto f = t.ctx.fonts.Slot(0);
  const RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};
  ExpectGlyph(text, *f, 'A', 0, 0, 4, 2, white, black, 198, "normal");
  ExpectGlyph(text, *f, 'A', 28, 0, 4, 2, black, white, 198, "inverse");
  ExpectGlyph(text, *f, 'A', 56, 0, 4, 2, white, black, 198, "flash, off phase");
  // The flash phase turns 500 ms into each 1,000 ms.
  t.nowNs += 600'000'000;
  text.Frame();
  ExpectGlyph(text, *f, 'A', 56, 0, 4, 2, black, white, 198, "flash, on phase");
  ExpectGlyph(text, *f, 'A', 0, 0, 4, 2, white, black, 198, "normal stays");
  // The alternate set turns $41 into the mouse-text glyph, drawn normal.
  t.Poke(memory::OAltChars, 1);
  text.l->NeedRefresh = true;
  text.Frame();
  ExpectGlyph(text, *f, 0x81, 56, 0, 4, 2, white, black, 198, "mouse text");
}

TEST(TextLayer40, PhasesFollowTheClock) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_KORVEL, 0, 40, 24);
  t.nowNs = 1'000'000'000'000;  // a whole second: both phases off
  EXPECT_FALSE(text.l->FlashChanged());
  EXPECT_FALSE(text.l->CursorChanged());
  t.nowNs += 300'000'000;
  EXPECT_TRUE(text.l->CursorChanged());
  EXPECT_FALSE(text.l->FlashChanged());
  t.nowNs += 300'000'000;
  EXPECT_TRUE(text.l->FlashChanged());
  EXPECT_TRUE(text.l->CursorChanged());  // 600 ms: off again
}

TEST(TextLayer40, CursorBlinksAsABlock) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_KORVEL, 0, 40, 24);
  text.Put(0, 0xA0 | (15 << 16));  // a space, white on black
  text.Put(4094, 0);
  text.Put(4095, 0);
  t.nowNs = 1'000'000'000'000 + 300'000'000;  // cursor phase on
  text.Frame();
  EXPECT_EQ(text.At(5, 4), (RGBA{255, 255, 255, 255}));
  t.nowNs += 800'000'000;  // cursor off, flash phase as before
  text.Frame();
  EXPECT_EQ(text.At(5, 4).R, 0);
  // Hidden by bit 7 of the flags word.
  text.Put(4089, 0x80);
  t.nowNs += 200'000'000;
  text.Frame();
  EXPECT_EQ(text.At(5, 4).R, 0);
}

// A 40-column screen of plain words, drawn with the presentation's scan
// lines, and the slot font's white on black glyphs.
struct Screen40 {
  TestSlot t;
  Text text{t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24};
  std::shared_ptr<const font::DecalFont> f = t.ctx.fonts.Slot(0);
  RGBA white{255, 255, 255, 255}, black{0, 0, 0, 255};
  Screen40() { t.ctx.switches.ScanLineIntensity = kDefaultPresentationScanLine; }
};

TEST(TextLayer40, ACellRedrawsWhenItsWordChangesOrTheCursorLeavesIt) {
  Screen40 s;
  auto& [t, text, f, white, black] = s;
  const std::uint64_t whiteOnBlack = 15 << 16;
  text.Put(0, 0xC1 | whiteOnBlack);
  text.Put(1, 0xC1 | whiteOnBlack);
  text.Put(2, 0x41 | whiteOnBlack);  // flashing
  text.Put(4094, 0);
  text.Put(4095, 0);
  t.nowNs = 1'000'000'000'000 + 300'000'000;  // cursor phase on, flash phase off
  text.Frame();
  EXPECT_EQ(text.At(5, 4), white);  // the cursor's block over the first cell
  // The cursor moves on and the middle cell changes; the phases stay.
  text.Put(4094, 5);
  text.Put(1, 0xC2 | whiteOnBlack);
  text.Frame();
  ExpectGlyph(text, *f, 'A', 0, 0, 4, 2, white, black, 198, "the cell the cursor left");
  ExpectGlyph(text, *f, 'B', 28, 0, 4, 2, white, black, 198, "the changed cell");
  ExpectGlyph(text, *f, 'A', 56, 0, 4, 2, white, black, 198, "flashing, off phase");
  t.nowNs += 300'000'000;  // only the flash phase turns
  text.Frame();
  ExpectGlyph(text, *f, 'A', 56, 0, 4, 2, black, white, 198, "flashing, on phase");
  ExpectGlyph(text, *f, 'B', 28, 0, 4, 2, white, black, 198, "the changed cell stays");
}

// The layer reads and draws only after a store into its words, whichever
// path made it; a frame with no store reads no page and draws nothing.
TEST(TextLayer, RedrawsAfterAStoreFromEveryPathAndOnlyThen) {
  const std::uint64_t b = 0xC2 | 15 << 16;
  struct Path {
    const char* name;
    std::function<void(TestSlot&)> write;
    int pages = 1;  // of the buffer's 16 the store marks
  };
  const Path paths[] = {
      {"the processor", [&](TestSlot& t) { t.Poke(kText, b); }},
      {"the text buffer's output", [&](TestSlot& t) { t.Block(kText, 4096).Write(0, b); }},
      {"a block (playback, a loaded file)", [&](TestSlot& t) { t.mm.BlockWrite(0, kText, {b}); }},
      {"a freeze's restore", [&](TestSlot& t) { t.mm.WriteInterpreterMemorySilent(0, kText, b); }},
      {"a shared slot's peer",
       [&](TestSlot& t) {
         memory::MemoryChange c;
         c.Global = kText;
         c.Value = {b};
         t.mm.AddIncoming(0, {c});
         t.mm.WriteGlobal(0, 0x40000, 1);
       }},
      {"the reset's clearing", [&](TestSlot& t) { t.mm.Zero(0); }, 16},
  };
  for (const Path& p : paths) {
    TestSlot t;
    Text text(t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24);
    text.Put(0, 0xC1 | 15 << 16);
    text.Put(4094, 10);  // the cursor away from the cell
    text.Frame();
    const std::uint64_t draws = text.l->Draws, pages = text.l->watched_.PagesRead();
    text.Frame();
    text.Frame();
    EXPECT_EQ(text.l->Draws, draws) << p.name << ": no store, no drawing";
    EXPECT_EQ(text.l->watched_.PagesRead(), pages) << p.name << ": no store, nothing read";
    p.write(t);
    const std::uint64_t word = t.mm.ReadInterpreterMemory(0, kText);
    text.Frame();
    EXPECT_EQ(text.l->Draws, draws + 1) << p.name;
    EXPECT_EQ(text.l->framedata[0], word) << p.name;
    EXPECT_EQ(text.l->watched_.PagesRead(), pages + p.pages) << p.name << ": the pages written";
  }
}

// A layer not fetched for a while (its slot drawn from the beam) draws at
// its first frame back every store made meanwhile, not the screen it last
// showed.
TEST(TextLayer40, AFirstFrameBackShowsTheStoresMadeWhileItWasNotDrawn) {
  Screen40 s;
  auto& [t, text, f, white, black] = s;
  text.Put(4094, 10);
  text.Put(0, 0xC1 | 15 << 16);
  text.Frame();
  ExpectGlyph(text, *f, 'A', 0, 0, 4, 2, white, black, 198, "before");
  text.Put(0, 0xC2 | 15 << 16);
  text.Put(1, 0xC3 | 15 << 16);
  text.Put(1000, 0xC4 | 15 << 16);  // another page
  // Another reader of the same pages (a lo-res layer over them) takes no
  // mark from the text layer.
  WatchedWords other(t.Block(kText, 4096), 4096);
  std::vector<std::uint64_t> copy;
  other.Refresh(copy);
  text.Frame();
  ExpectGlyph(text, *f, 'B', 0, 0, 4, 2, white, black, 198, "the first frame back");
  ExpectGlyph(text, *f, 'C', 28, 0, 4, 2, white, black, 198, "the next cell");
  EXPECT_EQ(text.l->framedata[1000], 0xC4u | 15 << 16);
}

TEST(TextLayer, RefreshBitRedrawsAndReadsBackClear) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_KORVEL, types::LSF_40X24, 80, 48);
  text.Put(0, 0xC1);
  text.Frame();
  accelimage::FillRGBA(text.l->Bitmap, 0, 0, 28, 16, {1, 2, 3, 4});
  text.Frame();
  EXPECT_EQ(text.At(0, 0), (RGBA{1, 2, 3, 4}));  // unchanged word: not redrawn
  text.Put(4089, 0x100);
  text.Frame();
  EXPECT_NE(text.At(0, 0), (RGBA{1, 2, 3, 4}));
  EXPECT_EQ(t.mm.ReadInterpreterMemory(0, kText + 4089), 0u);
}

TEST(TextLayer, EmptyWordsShadesAndFillers) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24);
  // Frames of empty words only (an on-screen display with no message), a
  // whole redraw among them, plot nothing: no image, texture or draw yet.
  const std::size_t textures = t.gl.textures.size();
  t.gl.draws.clear();
  text.Frame();
  text.l->NeedRefresh = true;
  text.Frame();
  EXPECT_EQ(text.l->Bitmap.Width, 0);
  EXPECT_EQ(text.l->ScreenTex.id, 0u);
  EXPECT_EQ(t.gl.textures.size(), textures);
  EXPECT_TRUE(t.gl.draws.empty());
  text.Put(1, 0xC1 | (15 << 16) | (7u << 28));  // shade 7
  text.Frame();  // the first character makes them
  ASSERT_EQ(text.l->Bitmap.Width, 1120);
  accelimage::FillRGBA(text.l->Bitmap, 0, 0, 28, 16, {9, 9, 9, 9});
  text.l->NeedRefresh = true;
  text.Frame();
  EXPECT_EQ(text.At(0, 0), (RGBA{9, 9, 9, 9}));  // word 0 in free form: untouched
  const auto f = t.ctx.fonts.Slot(0);
  const std::uint8_t dim = static_cast<std::uint8_t>(255 * 31 / 255.0f);
  ExpectGlyph(text, *f, 'A', 28, 0, 4, 2, {dim, dim, dim, 255}, {0, 0, 0, 255}, 224, "shade 7");
  // A 2 x 2 glyph and its fillers: drawn once over four cells.
  text.Put(2, 0xC2 | (15 << 16) | (1u << 24) | (1u << 26));
  text.Put(3, 0xFFFFFFFF);
  text.Put(42, 0xFFFFFFFF);
  text.Put(43, 0xFFFFFFFF);
  text.Frame();
  ExpectGlyph(text, *f, 'B', 56, 0, 8, 4, {255, 255, 255, 255}, {0, 0, 0, 255}, 224, "2x2");
}

// A changed cell sends only the texel rows of its cell row, a call a run
// of rows; the texture still holds the whole picture.
TEST(TextLayer40, AChangedCellUploadsOnlyItsRows) {
  Screen40 s;
  auto& [t, text, f, white, black] = s;
  const std::uint64_t whiteOnBlack = 15 << 16;
  text.Put(4089, 0x80);  // no cursor
  for (int i = 0; i < 40 * 24; ++i) text.Put(i, (0xC1 + i % 25) | whiteOnBlack);  // no Z
  text.Frame();
  const RecordedTexture& tex = t.gl.textures.at(text.l->ScreenTex.id);
  EXPECT_EQ(tex.texels, text.l->Bitmap.Pix);
  for (int row : {0, 5, 23}) {
    const int word = 7 + 40 * row;
    text.Put(word, 0xDA | whiteOnBlack);
    const std::size_t calls = t.gl.calls.size();
    text.Frame();
    // The cursor's cell (0, 0) is drawn on every update as well.
    const int id = static_cast<int>(text.l->ScreenTex.id);
    std::vector<std::string> want = {fmt::Sprintf("upload %d 1120x384 rows 0-16", id)};
    if (row > 0)
      want.push_back(fmt::Sprintf("upload %d 1120x384 rows %d-%d", id, row * 16, row * 16 + 16));
    EXPECT_EQ(testing::UploadsSince(t.gl, calls), want);
    ExpectGlyph(text, *f, 'Z', 7 * 28, row * 16, 4, 2, white, black, 198, "the changed cell");
    EXPECT_EQ(tex.texels, text.l->Bitmap.Pix) << row;
  }
}

// A picture whose every texel is clear would let no fragment through the
// alpha test, so its quad is not drawn; a cell that shows brings it back
// and clearing the cell again drops it.
TEST(TextLayer, APictureWithNothingShowingIsNotDrawn) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24, GreyPalette());  // colour 0 clear
  text.Put(4089, 0x80);  // no cursor
  const struct {
    const char* what;
    std::uint64_t word;
    std::size_t draws;
  } steps[] = {{"all clear", 0, 0},
               {"an A", 0xC1 | (15 << 16), 1},
               {"a space on clear ground", 0xA0 | (15 << 16), 0}};
  for (const auto& st : steps) {
    text.Put(85, st.word);
    t.gl.draws.clear();
    text.Frame();
    EXPECT_EQ(t.gl.draws.size(), st.draws) << st.what;
  }
}

TEST(TextLayer, TheScreenImageAndTextureAreMadeAtTheFirstCharacter) {
  TestSlot t;
  const std::size_t before = t.gl.textures.size();
  Text text(t, "TEXT", types::LF_TEXT_KORVEL, types::LSF_40X24, 80, 48);
  EXPECT_EQ(text.l->Bitmap.Width, 0);
  EXPECT_EQ(text.l->ScreenTex.id, 0u);
  EXPECT_EQ(t.gl.textures.size(), before);
  text.Put(0, 0xC1);
  text.Frame();
  ASSERT_NE(text.l->ScreenTex.id, 0u);
  EXPECT_EQ(text.l->Bitmap.Width, 1120);
  EXPECT_EQ(text.l->Bitmap.Height, 384);
  // The first draw shows the words already written.
  EXPECT_EQ(t.gl.textures.at(text.l->ScreenTex.id).texels, text.l->Bitmap.Pix);
  EXPECT_EQ(text.At(0, 0).A, 255);
}

TEST(TextLayer, DecodesPackedWords) {
  const PackedChar p = DecodePackedCharLegacy(0xC1 | (3 << 16) | (4 << 20) | (2u << 24) | (3u << 26) | (5u << 28), false, false, false);
  EXPECT_EQ(p.ch, 'A');
  EXPECT_EQ(p.mode, TM_NORMAL);
  EXPECT_EQ(p.fg, 3);
  EXPECT_EQ(p.bg, 4);
  EXPECT_EQ(p.h, 4);
  EXPECT_EQ(p.w, 8);
  EXPECT_EQ(p.shade, 5);
  EXPECT_EQ(DecodePackedCharLegacy(0x01, false, false, false).mode, TM_INVERSE);
  EXPECT_EQ(DecodePackedCharLegacy(0x41, false, false, false).mode, TM_FLASH);
  EXPECT_EQ(DecodePackedCharLegacy(0x41, true, false, false).mode, TM_NORMAL);
  EXPECT_EQ(DecodePackedCharLegacy(0x61, true, false, false).mode, TM_INVERSE);
  const PackedChar hc = DecodePackedCharLegacy(0xC1 | (3 << 16) | (4 << 20), false, false, true);
  EXPECT_EQ(hc.fg, 15);
  EXPECT_EQ(hc.bg, 15);
}

// ---- teletext

TEST(Teletext, ColourCodesAndConcealment) {
  TestSlot t;
  types::VideoPalette pal;
  for (int i = 0; i < 8; ++i)
    pal.Items.push_back({static_cast<std::uint8_t>(i * 30), static_cast<std::uint8_t>(i * 20), 7, 255, 0, 0});
  Text text(t, "TTXT", 13, 0, 40, 25, pal);
  text.Put(0, 0x83);
  text.Put(1, 'H');
  text.Put(2, 0x100 | 'I');  // only the low 8 bits count
  text.Put(3, 0x98);
  text.Put(4, 'X');
  text.Put(40, 'W');
  text.Frame();
  EXPECT_EQ(text.l->Bitmap.Width, 800);
  EXPECT_EQ(text.l->Bitmap.Height, 500);
  const auto f = t.ctx.fonts.Teletext();
  const RGBA c0{0, 0, 7, 255}, c3{90, 60, 7, 255}, c7{210, 140, 7, 255};
  // Teletext layers draw glyphs with the scan-line filter (odd rows 224).
  ExpectGlyph(text, *f, 32, 0, 0, 1, 1, c0, c0, 224, "control code cell");
  ExpectGlyph(text, *f, 'H', 20, 0, 1, 1, c3, c0, 224, "H");
  ExpectGlyph(text, *f, 'I', 40, 0, 1, 1, c3, c0, 224, "I");
  ExpectGlyph(text, *f, 32, 80, 0, 1, 1, c0, c0, 224, "concealed");
  ExpectGlyph(text, *f, 'W', 0, 20, 1, 1, c7, c0, 224, "next row white");
}

TEST(Teletext, ProcessorRules) {
  TeleTextProcessor p;
  std::vector<std::uint64_t> page(1000, ' ');
  page[0] = 0x91, page[1] = 0x41, page[40] = 0x91, page[41] = 0x9A, page[42] = 0x41;
  page[80] = 0x84, page[81] = 0x9D, page[82] = 'a';
  std::vector<TeleTextCell> out;
  EXPECT_EQ(p.ProcessBuffer(page, out), 25);
  EXPECT_EQ(out[1].ch, 0x241);
  EXPECT_EQ(out[42].ch, 0x341);
  EXPECT_EQ(out[82].bcolidx, 0);
  EXPECT_EQ(out[82].colidx, 4);
  // A short buffer leaves the page as it was.
  std::vector<TeleTextCell> again;
  EXPECT_EQ(p.ProcessBuffer(std::vector<std::uint64_t>(999, 'Z'), again), 0);
  EXPECT_EQ(again, out);
}

// ---- selection and copying

// What the layer puts on the clipboard.
struct CopyRecorder final : Clipboard {
  void SetText(const std::string& s) override { got.push_back(s); }
  std::vector<std::string> got;
};

TEST(Selection, StreamSelectionCopiesWithCRLF) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24);
  CopyRecorder clip;
  t.ctx.clipboard = &clip;
  for (int r = 2; r <= 4; ++r)
    for (int c = 0; c < 8; ++c) text.Put(r * 40 + c, 0xC1 + c);  // "ABCDEFGH", then spaces
  text.Put(4089, 0x10);
  text.l->StartSelect(5, 2);
  text.l->DragSelect(3, 4);
  text.l->DoneSelect();
  ASSERT_EQ(clip.got.size(), 1u);
  EXPECT_EQ(clip.got[0], "FGH\r\nABCDEFGH\r\nABCD");
  EXPECT_EQ(t.mm.ReadInterpreterMemory(0, kText + 3068), 0u);
  EXPECT_TRUE(t.mm.ReadInterpreterMemory(0, kText + 4089) & 0x100);
  // One row, dragged leftwards: the cells between.
  EXPECT_EQ(text.l->GetText(6, 3, 2, 3), "CDEFG");
  // Empty rows between two selected rows are dropped.
  EXPECT_EQ(text.l->GetText(0, 4, 1, 6), "ABCDEFGH");
  // Private code 1024.
  text.Put(10 * 40, 1024);
  EXPECT_EQ(text.l->GetText(0, 10, 0, 10), "\u263B");
}

TEST(Selection, RefusedWithoutCopyBitAndClampedToTheLastRow) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24);
  text.l->StartSelect(1, 1);
  text.l->DragSelect(2, 2);
  EXPECT_EQ(t.mm.ReadInterpreterMemory(0, kText + 3068), 0u);
  EXPECT_EQ(text.l->GetText(0, 0, 39, 23), "");
  text.Put(4089, 0x10);
  text.l->StartSelect(1, 1);
  text.l->DragSelect(2, 99);
  EXPECT_EQ(t.mm.ReadInterpreterMemory(0, kText + 3071), 23u);
}

TEST(Selection, ADragFromTheTopLeftCellKeepsItsStart) {
  TestSlot t;
  Text text(t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24);
  CopyRecorder clip;
  t.ctx.clipboard = &clip;
  for (int c = 0; c < 6; ++c) text.Put(c, 0xC1 + c);  // "ABCDEF" on row 0
  text.Put(4089, 0x10);
  text.l->StartSelect(0, 0);
  text.l->DragSelect(1, 0);
  text.l->DragSelect(3, 0);
  text.l->DoneSelect();
  ASSERT_EQ(clip.got.size(), 1u);
  EXPECT_EQ(clip.got[0], "ABCD");
}

// A screen switched to the 80-column interleave (the monitor's, as it
// opens) is copied in that interleave before the layer draws a frame of it.
TEST(Selection, CopiesInTheInterleaveTheBufferHasNow) {
  TestSlot t;
  Text text(t, "MONI", types::LF_TEXT_KORVEL, 0, 80, 48);
  text.Frame();  // drawn once in the normal interleave
  const std::string typed = "ATTACHED.";
  for (int c = 0; c < static_cast<int>(typed.size()); ++c)
    text.Put(static_cast<int>(baseOffsetKrvAlt(c, 2)), 0x80 + static_cast<unsigned char>(typed[c]));
  text.Put(4089, 0x10 | 0x20);  // copy on, switched interleave
  EXPECT_EQ(text.l->GetText(0, 2, 79, 2), typed);
}

// ---- inline pictures

TEST(InlineImages, PicturesAreCachedBySizeAndMissingOnesAreYellow) {
  TestSlot t;
  int reads = 0;
  font::RGBAImage pic(2, 2);
  for (int i = 0; i < 16; ++i) pic.Pix[i] = 255;
  t.ctx.readFile = [&](const std::string& path) -> Result<std::vector<std::uint8_t>> {
    ++reads;
    if (path == "/local/pic.png") return font::EncodePNG(pic);
    return Error("no such file");
  };
  types::InlineImageManager im(t.words);
  im.Add(U'Z', "/local/pic.png");
  im.Add(U'Y', "/local/gone.png");
  Text text(t, "TEXT", types::LF_TEXT_LINEAR, 0, 40, 24);
  text.Put(0, 0xDA);  // Z
  text.Put(1, 0xD9);  // Y
  text.Frame();
  EXPECT_EQ(text.At(3, 3), (RGBA{255, 255, 255, 255}));  // white, dithered to white
  EXPECT_EQ(text.At(28 + 3, 3), (RGBA{255, 255, 0, 255}));
  text.l->GetInlineImageByRune(U'Z', 10, 10);
  text.l->GetInlineImageByRune(U'Z', 20, 10);
  text.l->GetInlineImageByRune(U'Z', 20, 10);
  EXPECT_EQ(reads, 4);  // two at their cell size, and two new sizes
}

}  // namespace
}  // namespace ambrel::video
