#include "video/graphicslayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "core/memory/softregisters.h"
#include "core/settings/settings.h"
#include "video/testslot_test.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace ambrel::video {
namespace {

using testing::Fixture;
using testing::GreyPalette;
using testing::TestSlot;
using testing::Texel;

constexpr float kGLW = 1399.68f, kGLH = 960;

struct Layer {
  TestSlot& t;
  std::unique_ptr<GraphicsLayer> l;
  Layer(TestSlot& slot, const std::string& id, int format, int sub, int w, int h, int start,
        int length, bool mono = false, types::VideoPalette pal = GreyPalette(),
        int start2 = -1, int length2 = 0)
      : t(slot) {
    auto spec = t.Descriptor(true, 0, id, format, sub, w, h, pal);
    spec.SetMono(mono);
    auto block = t.Block(start, length);
    if (start2 >= 0) block.Add(start2, length2);
    l = NewGraphicsLayer(t.ctx, w, h, static_cast<types::LayerFormat>(format), block, spec, kGLW,
                         kGLH);
  }
  void Frame() {
    l->Fetch();
    l->Update();
    l->Render();
  }
  const RecordedTexture& Tex() { return t.gl.textures.at(l->d.at(0).tex.id); }
};

// ---- the hi-res raster picture

TEST(HiresRaster, FirstByteShowsSevenMonoDots) {
  TestSlot t;
  t.ctx.switches.ScanLineIntensity = kDefaultPresentationScanLine;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
  t.Poke(8192, 127);
  hgr.Frame();
  const RecordedTexture& tex = hgr.Tex();
  ASSERT_EQ(tex.w, 1122);
  ASSERT_EQ(tex.h, 384);
  for (int x = 0; x < 28; ++x) {
    EXPECT_EQ(Texel(tex, x, 0), (accelimage::RGBA{232, 232, 232, 255})) << x;
    EXPECT_EQ(Texel(tex, x, 1), (accelimage::RGBA{232, 232, 232, 198})) << x;
  }
  for (int x = 28; x < 32; ++x) EXPECT_EQ(Texel(tex, x, 0), (accelimage::RGBA{0, 0, 0, 0}));
  // One upload a frame, and a quad textured with it.
  EXPECT_EQ(tex.uploads, 2);  // the blank one at creation, then the frame
  ASSERT_FALSE(t.gl.draws.empty());
  EXPECT_EQ(t.gl.draws.back().count, 6);
  EXPECT_EQ(t.gl.draws.back().texture, hgr.l->d[0].tex.id);
}

TEST(HiresRaster, MatchesTheIndependentDecoder) {
  TestSlot t;
  const auto page = Fixture("hgr.bin"), dots = Fixture("hgr_dots.bin");
  ASSERT_EQ(page.size(), 8192u);
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
  for (int i = 0; i < 8192; ++i) t.Poke(0x2000 + i, page[i]);
  hgr.Frame();
  const RecordedTexture& tex = hgr.Tex();
  int wrong = 0;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 280; ++x) {
      const bool lit = dots[y * 280 + x] != 0;
      wrong += Texel(tex, 4 * x + 3, 2 * y).A != (lit ? 255 : 0);
      wrong += Texel(tex, 4 * x, 2 * y + 1).A != (lit ? 224 : 0);  // 255 x 0.88
      wrong += hgr.l->PixelData[y * 280 + x] != (lit ? 15 : 0);
    }
  EXPECT_EQ(wrong, 0);
}

// Only the texel rows of the lines drawn again cross to the texture, and
// the texture ends as the whole picture.
TEST(HiresRaster, AWrittenLineUploadsOnlyItsRows) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
  for (int i = 0; i < 8192; ++i) t.Poke(0x2000 + i, (i * 37 + 11) & 0xFF);
  hgr.Frame();
  EXPECT_EQ(hgr.Tex().texels, hgr.l->BitmapLayers[0].Pix);
  // Line 8 starts at offset 128, line 191 at 0x1FD0; a line is two texel rows.
  for (auto [offset, line] : {std::pair{128, 8}, {0x1FD0, 191}}) {
    t.Poke(0x2000 + offset, 0x2A);
    const std::size_t calls = t.gl.calls.size();
    hgr.Frame();
    const auto uploads = testing::UploadsSince(t.gl, calls);
    ASSERT_EQ(uploads.size(), 1u) << line;
    EXPECT_TRUE(uploads[0].ends_with(fmt::Sprintf("rows %d-%d", 2 * line, 2 * line + 2)))
        << uploads[0];
    EXPECT_EQ(hgr.Tex().texels, hgr.l->BitmapLayers[0].Pix) << line;
  }
  // A frame with no write sends nothing.
  const int uploads = hgr.Tex().uploads;
  hgr.Frame();
  EXPECT_EQ(hgr.Tex().uploads, uploads);
}

TEST(HiresRaster, OnlyWrittenLinesAreDecodedAgain) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
  hgr.Frame();
  // A write to a screen hole (offset mod 128 >= 120) marks no line.
  t.Poke(0x2000 + 120, 0x7F);
  EXPECT_FALSE(hgr.l->flags->lines[0].load() || hgr.l->flags->lines[128].load());
  // Line 8 starts at offset 128.
  t.Poke(0x2000 + 128, 0x01);
  EXPECT_TRUE(hgr.l->flags->lines[8].load());
  hgr.Frame();
  EXPECT_EQ(hgr.l->PixelData[8 * 280], 15);
  EXPECT_EQ(hgr.l->PixelData[8 * 280 + 1], 0);
}

TEST(HiresRaster, BoundsBlankThePicture) {
  for (auto [x0, x1] : {std::pair{2, 279}, std::pair{0, 0}}) {
    TestSlot t;
    Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
    t.Poke(0x2000, 0x7F);
    hgr.l->Spec.SetBounds(x0, 0, x1, 191);
    hgr.Frame();
    EXPECT_EQ(hgr.l->PixelData[0], 0) << x0 << " " << x1;
  }
}

TEST(HiresRaster, VerticalBlendLeavesBlackAndWhiteAlone) {
  TestSlot t;
  t.ctx.switches.VertBlend[0] = true;
  types::VideoPalette pal = GreyPalette();
  pal.Items[1] = {200, 0, 0, 255, 0, 0};
  pal.Items[2] = {0, 100, 0, 255, 0, 0};
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, false, pal);
  // Row 0 colour, row 1 another colour: row 0 averages with its lower row.
  t.Poke(0x2000, 0x55);
  t.Poke(0x2400, 0x2A);
  hgr.Frame();
  const int c0 = hgr.l->PixelData[0], c1 = hgr.l->PixelData[280];
  ASSERT_NE(c0, c1);
  const auto a = *pal.Get(c0), b = *pal.Get(c1);
  if (c0 != 0 && c0 != 4 && c0 != 3 && c0 != 7 && c1 != 0 && c1 != 4 && c1 != 3 && c1 != 7) {
    EXPECT_EQ(Texel(hgr.Tex(), 0, 0).R, (a.Red + b.Red) / 2);
  }
  // A white pixel (3 or 7) keeps its own colour.
  t.Poke(0x2800, 0x7F);
  hgr.Frame();
  EXPECT_EQ(Texel(hgr.Tex(), 4, 4).R, pal.Items[hgr.l->PixelData[2 * 280 + 1]].Red);
}

TEST(HiresNTSC, LayerIsDoubleWidthAndShiftsHighBitBytes) {
  TestSlot t;
  t.ctx.switches.HGRNTSC[0] = true;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192);
  EXPECT_EQ(hgr.l->Width, 560);
  const std::vector<std::uint64_t> plain(40, 0x01), high(40, 0x81);
  const auto a = GraphicsLayer::ConvertHGRToDHGRPattern(plain, false);
  const auto b = GraphicsLayer::ConvertHGRToDHGRPattern(high, false);
  ASSERT_EQ(a.size(), 80u);
  EXPECT_EQ(a[0] & 0x7F, 0x03);  // dot 0 doubled
  EXPECT_EQ(b[0] & 0x7F, 0x06);  // shifted one double-resolution dot right
  const auto m = GraphicsLayer::ConvertHGRToDHGRPattern(high, true);
  EXPECT_EQ(m[0] & 0x7F, 0x03);  // mono: no shift
  t.Poke(0x2000, 0x7F);
  hgr.Frame();
  for (int x = 0; x < 14; ++x) EXPECT_GE(hgr.l->PixelData[x], 8) << x;  // entries 8..23
}

// ---- double hi-res, super hi-res, Spectrum against independent decoders

TEST(DoubleHires, MonoMatchesTheIndependentDecoder) {
  TestSlot t;
  const auto main = Fixture("dhgr_main.bin"), aux = Fixture("dhgr_aux.bin"),
             dots = Fixture("dhgr_dots.bin");
  for (int i = 0; i < 8192; ++i) {
    t.Poke(0x2000 + i, main[i]);
    t.mm.WriteInterpreterMemory(0, 0x12000 + i, aux[i]);
  }
  Layer dhr(t, "DHR1", types::LF_DHIRES_KORVEL, types::LSF_RASTER, 560, 192, 0x2000, 8192, true,
            GreyPalette(), 0x12000, 8192);
  dhr.Frame();
  int wrong = 0;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 560; ++x) {
      const bool lit = dots[y * 560 + x] != 0;
      wrong += dhr.l->PixelData[y * 560 + x] != (lit ? 15 : 0);
      wrong += Texel(dhr.Tex(), 2 * x + 1, 2 * y).A != (lit ? 255 : 0);
    }
  EXPECT_EQ(wrong, 0);
}

TEST(DoubleHires, HighBitModeChangeRedecodesEveryLine) {
  TestSlot t;
  Layer dhr(t, "DHR1", types::LF_DHIRES_KORVEL, types::LSF_RASTER, 560, 192, 0x2000, 8192, true,
            GreyPalette(), 0x12000, 8192);
  dhr.Frame();
  // A write the listener never saw (straight into the words), then a mode change.
  t.mm.WriteInterpreterMemorySilent(0, 0x2000 + 0x400 * 3, 0x7F);
  dhr.Frame();
  EXPECT_EQ(dhr.l->PixelData[3 * 560 + 8], 0);
  t.ctx.switches.DHGRHighBit[0] = 1;
  dhr.Frame();
  EXPECT_EQ(dhr.l->PixelData[3 * 560 + 8], 15);
}

TEST(DoubleHires, CombinedLayerHasNoDecoder) {
  TestSlot t;
  Layer comb(t, "COMB", types::LF_DHIRES_KORVEL, types::LSF_RASTER, 560, 192, 0x2000, 8192);
  EXPECT_EQ(comb.l->HControl, nullptr);
  EXPECT_TRUE(t.mm.BlockMapper(0).Listeners(0x20).empty());
}

TEST(SuperHires, MatchesTheIndependentDecoder) {
  TestSlot t;
  const auto screen = Fixture("shr.bin"), rgb = Fixture("shr_rgb.bin");
  for (int i = 0; i < 32768; ++i) t.mm.WriteInterpreterMemory(0, 0x12000 + i, screen[i]);
  Layer shr(t, "SHR1", types::LF_SUPER_HIRES, types::LSF_RASTER, 640, 200, 0x12000, 32768);
  shr.Frame();
  int wrong = 0;
  for (int i = 0; i < 640 * 200; ++i) {
    const int want = rgb[2 * i] | (rgb[2 * i + 1] << 8);
    wrong += shr.l->PixelData[i] != want;
  }
  EXPECT_EQ(wrong, 0);
  const int v = shr.l->PixelData[0];
  EXPECT_EQ(Texel(shr.Tex(), 0, 0),
            (accelimage::RGBA{static_cast<std::uint8_t>((v >> 8) * 16 + 15),
                              static_cast<std::uint8_t>(((v >> 4) & 15) * 16 + 15),
                              static_cast<std::uint8_t>((v & 15) * 16 + 15), 255}));
}

TEST(SuperHires, WritesMarkLinesAndPaletteWritesForceAll) {
  TestSlot t;
  Layer shr(t, "SHR1", types::LF_SUPER_HIRES, types::LSF_RASTER, 640, 200, 0x12000, 32768);
  shr.Frame();
  t.mm.WriteInterpreterMemory(0, 0x12000 + 32000 + 5, 0);  // control byte of line 5
  for (int y = 0; y < 200; ++y) EXPECT_EQ(shr.l->flags->lines[y].load(), y == 5) << y;
  // Colour 1 of palette 0 becomes 0x00F; pixel byte 0x11 on line 9.
  t.mm.WriteInterpreterMemory(0, 0x12000 + 9 * 160, 0x11);
  shr.Frame();
  t.mm.WriteInterpreterMemory(0, 0x12000 + 0x7E02, 0x0F);
  EXPECT_TRUE(shr.l->flags->force.load());
  shr.Frame();
  EXPECT_EQ(shr.l->PixelData[9 * 640], 0x00F);
  EXPECT_EQ(Texel(shr.Tex(), 0, 18), (accelimage::RGBA{15, 15, 255, 255}));
  EXPECT_EQ(Texel(shr.Tex(), 0, 2 * 20).A, 0);  // value 0x000 is transparent
}

TEST(Spectrum, MatchesTheIndependentDecoder) {
  TestSlot t;
  const auto screen = Fixture("zx.bin"), index = Fixture("zx_index.bin");
  Layer zx(t, "ZXS1", types::LF_SPECTRUM, types::LSF_RASTER, 256, 192, 0x4000, 6912);
  for (int i = 0; i < 6912; ++i) t.Poke(0x4000 + i, screen[i]);
  zx.Frame();
  int wrong = 0;
  for (int i = 0; i < 256 * 192; ++i) wrong += zx.l->PixelData[i] != index[i];
  EXPECT_EQ(wrong, 0);
}

TEST(Spectrum, FlashSwapsInkAndPaperInTheSecondHalfOfEachSecond) {
  TestSlot t;
  Layer zx(t, "ZXS1", types::LF_SPECTRUM, types::LSF_RASTER, 256, 192, 0x4000, 6912);
  t.Poke(0x4000, 0xF0);               // left four dots ink
  t.Poke(0x4000 + 6144, 0x80 | 0x40 | (2 << 3) | 1);  // flash, bright, paper 2, ink 1
  t.nowNs = 5'000'000'000 + 100'000'000;
  zx.Frame();
  EXPECT_EQ(zx.l->PixelData[0], 9);
  EXPECT_EQ(zx.l->PixelData[4], 10);
  t.nowNs = 5'000'000'000 + 600'000'000;
  zx.Frame();
  EXPECT_EQ(zx.l->PixelData[0], 10);
  // Bright black is its own index; the line past the screen reads nothing.
  t.Poke(0x4000 + 6144 + 1, 0x40);
  zx.Frame();
  EXPECT_EQ(zx.l->PixelData[8], 8);
  const std::vector<std::uint64_t> words(6912, 0xFF);
  EXPECT_EQ(zx.l->ZXColorsForScanline(words, 192), std::vector<int>(256, 0));
}

// A grid larger than the paper draws the border around it, each line in
// the colour the words after the screen bytes give for its line of the
// picture (48 lines above the paper), and the paper in the middle.
TEST(Spectrum, TheBorderSurroundsThePaperLineByLine) {
  TestSlot t;
  Layer zx(t, "ZXS1", types::LF_SPECTRUM, types::LSF_RASTER, 352, 288, 0x4000, 6912,
           false, GreyPalette(), 0x42000, 288);
  for (int y = 0; y < 288; ++y) t.Poke(0x42000 + y, y < 100 ? 2 : 5);
  t.Poke(0x4000, 0xFF);           // the paper's first eight dots ink
  for (int a = 0; a < 768; ++a) t.Poke(0x4000 + 6144 + a, 7 << 3);  // paper 7, ink 0
  zx.Frame();
  auto at = [&](int x, int y) { return zx.l->PixelData[std::size_t(y) * 352 + x]; };
  EXPECT_EQ(at(0, 0), 2);
  EXPECT_EQ(at(351, 99), 2);
  EXPECT_EQ(at(0, 100), 5) << "the line where the colour changed";
  EXPECT_EQ(at(351, 287), 5);
  EXPECT_EQ(at(47, 48), 2) << "left of the paper";
  EXPECT_EQ(at(48, 48), 0) << "the paper's first dot, ink";
  EXPECT_EQ(at(56, 48), 7) << "the paper beside it";
  EXPECT_EQ(at(304, 239), 5) << "right of the paper";
  EXPECT_EQ(at(303, 239), 7);
  // The next frame shows a colour written since.
  for (int y = 0; y < 288; ++y) t.Poke(0x42000 + y, 0);
  zx.Frame();
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(351, 287), 0);
  EXPECT_EQ(at(48, 48), 0);
  EXPECT_EQ(at(56, 48), 7);
}

// ---- lo-res

TEST(Lores, DecodesNibblesAndSkipsUnchangedWords) {
  TestSlot t;
  Layer gr(t, "GR01", types::LF_LORES_KORVEL, types::LSF_RASTER, 40, 48, 0x400, 4096);
  t.Poke(0x400, 0x2A);  // column 0, rows 0 and 1
  gr.Frame();
  EXPECT_EQ(gr.l->PixelData[0], 0xA);
  EXPECT_EQ(gr.l->PixelData[40], 0x2);
  // An unchanged word is not redecoded: scribbling over the grid sticks.
  gr.l->PixelData[0] = 7;
  gr.Frame();
  EXPECT_EQ(gr.l->PixelData[0], 7);
  EXPECT_FALSE(gr.l->Changed);
}

TEST(Lores, DoubleLoresRotatesEvenColumns) {
  TestSlot t;
  Layer gr(t, "DGR1", types::LF_LORES_KORVEL, types::LSF_VOXELS, 80, 48, 0x400, 4096);
  EXPECT_TRUE(gr.l->DoubleRes);
  t.Poke(0x400 + 1024, 0x81);  // even column 0 comes from the second half
  t.Poke(0x400, 0x81);         // odd column 1 from the first
  gr.Frame();
  EXPECT_EQ(gr.l->PixelData[0], 2);   // 1 rotated left
  EXPECT_EQ(gr.l->PixelData[80], 1);  // 8 rotated left
  EXPECT_EQ(gr.l->PixelData[1], 1);
  EXPECT_EQ(gr.l->PixelData[81], 8);
}

// ---- sub-formats and the raster image

TEST(SubFormat, SwitchingBuildsAndDeletesTheRasterTexture) {
  TestSlot t;
  const std::size_t before = t.gl.textures.size();
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
  // A layer that has not drawn holds no image, no texture and no grid.
  EXPECT_EQ(hgr.l->NumTextures, 0);
  EXPECT_TRUE(hgr.l->BitmapLayers.empty());
  EXPECT_TRUE(hgr.l->PixelData.empty());
  EXPECT_EQ(t.gl.textures.size(), before);
  hgr.Frame();
  ASSERT_EQ(hgr.l->NumTextures, 1);
  EXPECT_EQ(hgr.l->PixelData.size(), 280u * 192u);
  const TextureID first = hgr.l->d[0].tex.id;
  const std::size_t calls = t.gl.calls.size();
  hgr.l->SetSubFormat(types::LSF_RASTER, false);
  EXPECT_EQ(t.gl.calls.size(), calls);  // the current one, not forced: nothing
  hgr.l->SetSubFormat(types::LSF_FREEFORM, false);
  EXPECT_EQ(hgr.l->NumTextures, 0);
  EXPECT_FALSE(t.gl.textures.count(first));
  hgr.Frame();  // as points: no raster is made
  EXPECT_EQ(hgr.l->NumTextures, 0);
  hgr.l->SetSubFormat(types::LSF_RASTER, true);
  EXPECT_TRUE(hgr.l->flags->force.load());
  hgr.Frame();
  ASSERT_EQ(hgr.l->NumTextures, 1);
  const auto& tex = t.gl.textures.at(hgr.l->d[0].tex.id);
  EXPECT_TRUE(std::all_of(tex.texels.begin(), tex.texels.end(), [](auto b) { return b == 0; }));
}

TEST(SubFormat, ScanLinesOffGiveFullAlpha) {
  TestSlot t;
  t.ctx.switches.ScanLinesDisabled = true;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
  t.Poke(0x2000, 1);
  hgr.Frame();
  EXPECT_EQ(Texel(hgr.Tex(), 0, 1).A, 255);
}

TEST(SubFormat, TransparentEntryStaysTransparentUnderAZone) {
  TestSlot t;
  types::VideoPalette pal = GreyPalette();
  pal.Items[15].Alpha = 0;
  auto zonePal = settings::NewVideoPalette();
  for (int i = 0; i < 16; ++i) zonePal->Add(std::make_shared<settings::VideoColor>(settings::VideoColor{9, 9, 9, 255, 0, 0}));
  auto cfg = settings::NewVideoPaletteZoneConfig(280, 192, {});
  auto zone = std::make_shared<settings::VideoPaletteZone>();
  zone->X0 = 0, zone->Y0 = 0, zone->X1 = 279, zone->Y1 = 191, zone->Palette = zonePal;
  cfg->SetZone(0, zone);
  auto all = settings::SlotZoneConfigs[0].Get();
  all[types::LF_HIRES_KORVEL] = cfg;
  settings::SlotZoneConfigs[0].Set(all);
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true, pal);
  t.Poke(0x2000, 3);
  hgr.Frame();
  EXPECT_EQ(Texel(hgr.Tex(), 0, 0), (accelimage::RGBA{0, 0, 0, 0}));
  settings::InitSlotZones(0);
}

TEST(TransparentIndex, ListedColoursAreLeftOutInEveryStyle) {
  for (int sub : {types::LSF_RASTER, types::LSF_VOXELS, types::LSF_FREEFORM}) {
    for (bool listed : {false, true}) {
      TestSlot t;
      Layer gr(t, "LOGR", types::LF_LORES_KORVEL, sub, 40, 48, 0x400, 4096);
      if (listed) gr.l->TransparentIndex = {0, 3};
      t.Poke(0x400, 0x3F);  // column 0: top 15, bottom 3
      gr.Frame();
      const std::string what = "sub-format " + std::to_string(sub) + (listed ? " listed" : "");
      if (sub == types::LSF_RASTER) {
        const auto top = gr.l->GetPixelBox(0, 0), bottom = gr.l->GetPixelBox(0, 1);
        EXPECT_EQ(Texel(gr.Tex(), top.x0, top.y0).A, 255) << what;
        EXPECT_EQ(Texel(gr.Tex(), bottom.x0, bottom.y0).A, listed ? 0 : 255) << what;
        continue;
      }
      // Lo-res draws its free-form style as voxels too: a box of six quads;
      // two boxes one on the other leave out the two faces between them.
      int drawn = 0;
      for (const RecordedDraw& d : t.gl.draws) drawn += d.count;
      EXPECT_EQ(drawn, listed ? 6 * 4 : (2 * 6 - 2) * 4) << what;
    }
  }
  // Hi-res dots: the second black (4) is a point unless listed.
  for (bool listed : {false, true}) {
    TestSlot t;
    Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_FREEFORM, 280, 192, 0x2000, 8192);
    if (listed) hgr.l->TransparentIndex = {0, 4};
    hgr.l->Update();
    hgr.l->Plot(0, 0, 5);
    hgr.l->Plot(2, 0, 4);
    t.gl.Clear();
    hgr.l->Render();
    ASSERT_EQ(t.gl.draws.size(), 1u);
    EXPECT_EQ(t.gl.draws[0].count, listed ? 1 : 2) << listed;
  }
}

TEST(Layers, FormatsWithoutADecoderDrawNothing) {
  for (int f : {0, 1, 4, 10, 11, 12, 13}) {
    TestSlot t;
    Layer l(t, "XXXX", f, types::LSF_RASTER, 40, 24, 0x400, 4096);
    t.gl.Clear();
    l.Frame();
    EXPECT_TRUE(t.gl.draws.empty()) << f;
  }
}

TEST(Layers, ReplacedLayerTakesItsListenerAlong) {
  TestSlot t;
  {
    Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192);
    EXPECT_EQ(t.mm.BlockMapper(0).Listeners(0x20).size(), 1u);
  }
  EXPECT_TRUE(t.mm.BlockMapper(0).Listeners(0x20).empty());
  t.Poke(0x2000, 1);  // nothing to call into
}

TEST(Layers, PixelBoxes) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192);
  auto b = hgr.l->GetPixelBox(1, 1);
  EXPECT_EQ(b.x1 - b.x0, 4);
  EXPECT_EQ(b.y1 - b.y0, 2);
  Layer gr(t, "GR01", types::LF_LORES_KORVEL, types::LSF_RASTER, 40, 48, 0x400, 4096);
  b = gr.l->GetPixelBox(0, 0);
  EXPECT_EQ(b.x1 - b.x0, 28);
  EXPECT_EQ(b.y1 - b.y0, 8);
}

// ---- sprites

struct SpriteCase {
  std::string id;
  int format, w, scale, bx, by, size;
  std::vector<std::array<int, 3>> expect;  // x, y, value
  int lastLine;                            // the lowest line marked
};

TEST(Sprites, PaintOverTheGridAndMarkTheirLines) {
  // Sprite 1 at (10, 20), colour 6, pixel (4, 4) of its data transparent.
  const SpriteCase cases[] = {
      // an 8 x 8 inner square from (4, 4): its first pixel is the transparent one
      {"HGR1", types::LF_HIRES_KORVEL, 280, 0, 4, 4, 8,
       {{10, 20, 0}, {11, 20, 6}, {17, 27, 6}, {18, 20, 0}, {10, 28, 0}}, 27},
      // scale 3: every pixel a 4 x 4 block
      {"HGR1", types::LF_HIRES_KORVEL, 280, 3, 0, 0, 0,
       {{9, 20, 0}, {10, 20, 6}, {13, 23, 6}, {14, 20, 6}}, 20 + 96 - 1},
      // double hi-res: twice as wide, starting at column 20
      {"DHR1", types::LF_DHIRES_KORVEL, 560, 0, 0, 0, 0,
       {{19, 20, 0}, {20, 20, 6}, {21, 20, 6}, {67, 20, 6}, {68, 20, 0}}, 43},
  };
  for (const SpriteCase& c : cases) {
    TestSlot t;
    settings::SpritesEnabled[0] = true;
    Layer l(t, c.id, c.format, types::LSF_RASTER, c.w, 192, 0x2000, 8192, false, GreyPalette(),
            c.format == types::LF_DHIRES_KORVEL ? 0x12000 : -1, 8192);
    types::SpriteController sc(t.words);
    types::SpriteData data{};
    for (auto& col : data) col.fill(5);
    data[4][4] = 0;  // transparent even with a sprite colour
    sc.SetSpriteData(1, data);
    sc.SetSpriteAttr(1, 10, 20, 0, 0, c.scale, 6, c.bx, c.by, c.size);
    sc.SetEnabled(1, true);
    l.Frame();
    for (const auto& [x, y, v] : c.expect)
      EXPECT_EQ(l.l->PixelData[y * c.w + x], v) << c.id << " scale " << c.scale << " at " << x << "," << y;
    EXPECT_TRUE(l.l->sscanchanged[c.lastLine]);
    EXPECT_FALSE(l.l->sscanchanged[c.lastLine + 1]);
  }
}

TEST(Sprites, SwitchOffDrawsNothing) {
  TestSlot t;
  settings::SpritesEnabled[0] = false;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192);
  types::SpriteController sc(t.words);
  types::SpriteData data{};
  for (auto& col : data) col.fill(5);
  sc.SetSpriteData(0, data);
  sc.SetEnabled(0, true);
  hgr.Frame();
  EXPECT_EQ(hgr.l->PixelData[0], 0);
  EXPECT_FALSE(hgr.l->sscanchanged[0]);
  settings::SpritesEnabled[0] = true;
}

// ---- voxels and dots

TEST(Voxels, RunsOfEqualPixelsBecomeBoxesOfTwentyAtMost) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_VOXELS, 280, 192, 0x2000, 8192, true);
  hgr.l->Update();
  for (int x = 0; x < 45; ++x) hgr.l->Plot(10 + x, 5, 15);
  t.gl.Clear();
  hgr.l->Render();
  // Each box keeps its front face (a quad, normal +z), whose x extent is
  // the box's width; the faces where two boxes meet are left out.
  std::vector<float> widths;
  int vertices = 0;
  for (const RecordedDraw& d : t.gl.draws) {
    EXPECT_EQ(d.prim, Prim::Quads);
    vertices += d.count;
    for (int f = 0; f < d.count / 4; ++f) {
      if (d.normals[f * 12 + 2] != 1) continue;
      float lo = 1e9f, hi = -1e9f;
      for (int v = 0; v < 4; ++v) {
        lo = std::min(lo, d.vertices[(f * 4 + v) * 3]);
        hi = std::max(hi, d.vertices[(f * 4 + v) * 3]);
      }
      widths.push_back(std::round((hi - lo) / hgr.l->UnitWidth));
    }
  }
  EXPECT_EQ(widths, (std::vector<float>{20, 20, 5}));
  EXPECT_EQ(vertices, (3 * 6 - 4) * 4);
  // Unchanged: drawn again without a rebuild, the same vertices.
  const auto before = t.gl.draws;
  t.gl.Clear();
  hgr.l->Render();
  ASSERT_EQ(t.gl.draws.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(t.gl.draws[i].vertices, before[i].vertices);
}

// A face that repeats in the row below, with the same corners and colour,
// goes on down as one quad, over the edges of the bands of rows made
// again together too; every pixel's face is still drawn exactly once.
TEST(Voxels, FacesTheRowsBelowRepeatAreOneQuad) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_VOXELS, 280, 192, 0x2000, 8192, true);
  hgr.l->Update();
  // x from, width, rows from, to (inclusive), colour
  const int runs[][5] = {{10, 5, 0, 4, 15},  {20, 3, 2, 3, 15}, {10, 6, 5, 5, 15},
                         {10, 5, 6, 17, 15}, {30, 4, 0, 3, 15}, {30, 4, 4, 5, 3},
                         {40, 2, 1, 2, 15}};
  for (const auto& r : runs)
    for (int y = r[2]; y <= r[3]; ++y)
      for (int x = r[0]; x < r[0] + r[1]; ++x) hgr.l->Plot(x, y, r[4]);
  t.gl.Clear();
  hgr.l->Render();
  // The front faces as (x, width, first row, rows) in pixels, from the
  // top left corner of pixel (10, 0), and how often each pixel's is drawn.
  const float uw = hgr.l->UnitWidth, uh = hgr.l->UnitHeight;
  float left = 1e9f, top = -1e9f;
  for (const RecordedDraw& d : t.gl.draws)
    for (int v = 0; v < d.count; ++v)
      left = std::min(left, d.vertices[v * 3]), top = std::max(top, d.vertices[v * 3 + 1]);
  std::vector<std::array<int, 4>> fronts;
  std::map<std::pair<int, int>, int> drawn;
  int sides = 0;
  for (const RecordedDraw& d : t.gl.draws)
    for (int f = 0; f < d.count / 4; ++f) {
      float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
      for (int v = 0; v < 4; ++v) {
        const float* p = &d.vertices[(f * 4 + v) * 3];
        x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
      }
      const int px = static_cast<int>(std::lround((x0 - left) / uw)) + 10;
      const int row = static_cast<int>(std::lround((top - y1) / uh));
      const int rows = static_cast<int>(std::lround((y1 - y0) / uh));
      if (d.normals[f * 12] != 0) sides += rows;
      if (d.normals[f * 12 + 2] != 1) continue;
      const int width = static_cast<int>(std::lround((x1 - x0) / uw));
      fronts.push_back({px, width, row, rows});
      for (int y = row; y < row + rows; ++y)
        for (int x = px; x < px + width; ++x) ++drawn[{x, y}];
    }
  std::sort(fronts.begin(), fronts.end());
  const std::vector<std::array<int, 4>> want = {
      {10, 5, 0, 5}, {10, 5, 6, 12}, {10, 6, 5, 1}, {20, 3, 2, 2},
      {30, 4, 0, 4}, {30, 4, 4, 2}, {40, 2, 1, 2}};
  EXPECT_EQ(fronts, want);
  std::map<std::pair<int, int>, int> pixels;
  for (const auto& r : runs)
    for (int y = r[2]; y <= r[3]; ++y)
      for (int x = r[0]; x < r[0] + r[1]; ++x) pixels[{x, y}] = 1;
  EXPECT_EQ(drawn, pixels);
  // Each row's run shows a left and a right face; two runs side by side
  // share none (none here), so the side faces cover two rows a row's run.
  int runRows = 0;
  for (const auto& r : runs) runRows += r[3] - r[2] + 1;
  EXPECT_EQ(sides, 2 * runRows);
}

// The boxes of every draw, in draw order: vertices and colours.
std::pair<std::vector<float>, std::vector<float>> Boxes(const RecordingGL& gl) {
  std::pair<std::vector<float>, std::vector<float>> out;
  for (const RecordedDraw& d : gl.draws) {
    out.first.insert(out.first.end(), d.vertices.begin(), d.vertices.end());
    out.second.insert(out.second.end(), d.colors.begin(), d.colors.end());
  }
  return out;
}

int BufferStores(const RecordingGL& gl) {
  return static_cast<int>(std::count_if(gl.calls.begin(), gl.calls.end(), [](const std::string& c) {
    return c.rfind("store buffer", 0) == 0;
  }));
}

TEST(Voxels, ChangedRowsAreMadeAgainAndTheBoxesMatchAWholeBuild) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_VOXELS, 280, 192, 0x2000, 8192, true);
  // Rows 0, 1, 16 and 100 (hi-res rows are interleaved in memory): rows 0
  // and 1 are in one band of rows, made again together.
  const int row0 = 0x2000, row1 = 0x2400, row16 = 0x2100, row100 = 0x3228;
  for (int a : {row0, row1, row16, row100}) t.Poke(a, 0x7F), t.Poke(a + 7, 0x0F);
  hgr.Frame();
  EXPECT_EQ(BufferStores(t.gl), 1);

  // Each case changes the screen or what boxes are made from; the frame
  // stores the layer's one buffer again when anything changed and ends
  // with the boxes a new layer makes.
  struct Case {
    const char* what;
    std::function<void()> change;
    int stores;
  } cases[] = {
      {"nothing", [] {}, 0},
      {"a byte of row 1", [&] { t.Poke(row1 + 3, 0x33); }, 1},
      // A band's last row changed: the next band's faces towards it may
      // now show (the fresh build compared below has them).
      {"a byte of row 15", [&] { t.Poke(0x3C80, 0x0F); }, 1},
      {"row 100 cleared", [&] { t.Poke(row100, 0), t.Poke(row100 + 7, 0); }, 1},
      {"a colour's depth",
       [&] {
         types::VideoPalette pal = GreyPalette();
         for (auto& c : pal.Items) c.Depth = 30;
         hgr.l->Spec.SetPalette(pal);
       },
       1},
      {"the layer moved", [&] { hgr.l->Spec.SetPos(5, 0, 0); }, 1},
  };
  for (const Case& c : cases) {
    c.change();
    t.gl.Clear();
    hgr.Frame();
    EXPECT_EQ(BufferStores(t.gl), c.stores) << c.what;
    const auto incremental = Boxes(t.gl);
    // The new layer writes the slot's one descriptor: it is given back what
    // the case set.
    const types::VideoPalette pal = hgr.l->Spec.GetPalette();
    const auto pos = hgr.l->Spec.GetPos();
    Layer fresh(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_VOXELS, 280, 192, 0x2000, 8192, true);
    fresh.l->Spec.SetPalette(pal);
    fresh.l->Spec.SetPos(pos.X, pos.Y, pos.Z);
    t.gl.Clear();
    fresh.Frame();
    const auto whole = Boxes(t.gl);
    EXPECT_FALSE(whole.first.empty()) << c.what;
    EXPECT_EQ(incremental.first, whole.first) << c.what;
    EXPECT_EQ(incremental.second, whole.second) << c.what;
  }
  // A freed layer gives its buffers back, and draws the same again after.
  const auto before = Boxes(t.gl);
  ASSERT_FALSE(t.gl.buffers.empty());
  hgr.l->Free();
  EXPECT_TRUE(t.gl.buffers.empty());
  t.gl.Clear();
  hgr.l->Render();
  EXPECT_EQ(Boxes(t.gl), before);
}

// A picture whose faces outgrow one buffer goes on in more, each drawn
// from its own store: no face is drawn from client arrays, none is lost,
// and an unchanged picture is drawn again without storing anything.
TEST(Voxels, FacesBeyondOneBufferGoOnInMore) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_VOXELS, 280, 192, 0x2000, 8192, true);
  hgr.l->Update();
  // A checkerboard: no box covers a face of another, so every box keeps
  // its six (the identity matrices are a parallel view).
  for (int y = 0; y < 192; ++y)
    for (int x = y % 2; x < 280; x += 2) hgr.l->Plot(x, y, 15);
  for (int frame = 0; frame < 2; ++frame) {
    t.gl.Clear();
    if (frame == 0)
      hgr.l->Render();
    else
      hgr.Frame();  // the screen memory unchanged: the plotted picture stays
    int vertices = 0;
    for (const RecordedDraw& d : t.gl.draws) {
      EXPECT_EQ(d.prim, Prim::Quads);
      EXPECT_LT(d.count, MeshBuffer::kCapacity);
      vertices += d.count;
    }
    EXPECT_EQ(vertices, 280 * 192 / 2 * 6 * kQuadVertices) << frame;
    EXPECT_GT(t.gl.draws.size(), 1u);
    const int draws = static_cast<int>(t.gl.draws.size());
    EXPECT_EQ(BufferStores(t.gl), frame == 0 ? draws : 0) << frame;
  }
}

TEST(Voxels, DepthFollowsSettingAndColour) {
  TestSlot t;
  types::VideoPalette pal = GreyPalette();
  pal.Items[3].Depth = 30;
  Layer gr(t, "GR01", types::LF_LORES_KORVEL, types::LSF_VOXELS, 40, 48, 0x400, 4096, false, pal);
  t.Poke(0x400, 0x3F);  // column 0: top 15, bottom 3
  gr.Frame();
  // The z extent of the vertices of a colour's box.
  auto depthOf = [&](int colour) {
    float lo = 1e9f, hi = -1e9f;
    for (const RecordedDraw& d : t.gl.draws)
      for (int v = 0; v < d.count; ++v)
        if (std::round(d.colors[v * 4] * 255) == pal.Items[colour].Red) {
          lo = std::min(lo, d.vertices[v * 3 + 2]);
          hi = std::max(hi, d.vertices[v * 3 + 2]);
        }
    return hi >= lo ? (hi - lo) / gr.l->BoxHeight : -1.0f;
  };
  // Setting 0 ("1x"): one box height; Depth 30: three; lo-res layers are not doubled.
  EXPECT_NEAR(depthOf(15), 1.0f, 1e-3);
  EXPECT_NEAR(depthOf(3), 3.0f, 1e-3);
}

// A face is left out where a neighbouring box at least as deep covers it
// whole: beside it in the row, above or below it; never on a diagonal.
TEST(Voxels, FacesANeighbourCoversAreLeftOut) {
  struct Case {
    const char* what;
    int byte0, byte1;  // lo-res bytes of columns 0 and 1: low nibble row 0
    int depth3;        // colour 3's depth (0: the setting's)
    int vertices15, vertices3;
  } cases[] = {
      {"side by side", 0x0F, 0x03, 0, 20, 20},
      {"beside a deeper one", 0x0F, 0x03, 30, 20, 24},
      {"one on the other", 0x3F, 0x00, 0, 20, 20},
      {"on a deeper one", 0x3F, 0x00, 30, 20, 24},
      {"diagonal", 0x0F, 0x30, 0, 24, 24},
  };
  for (const Case& c : cases) {
    TestSlot t;
    types::VideoPalette pal = GreyPalette();
    pal.Items[3].Depth = static_cast<std::uint8_t>(c.depth3);
    Layer gr(t, "GR01", types::LF_LORES_KORVEL, types::LSF_VOXELS, 40, 48, 0x400, 4096, false, pal);
    t.Poke(0x400, c.byte0);
    t.Poke(0x401, c.byte1);
    gr.Frame();
    int v15 = 0, v3 = 0;
    for (const RecordedDraw& d : t.gl.draws)
      for (int v = 0; v < d.count; ++v) {
        const auto red = std::round(d.colors[v * 4] * 255);
        v15 += red == pal.Items[15].Red;
        v3 += red == pal.Items[3].Red;
      }
    EXPECT_EQ(v15, c.vertices15) << c.what;
    EXPECT_EQ(v3, c.vertices3) << c.what;
  }
}

// Under a perspective view a box's faces turned from the eye are left
// out: each one is wound clockwise in the window, so the culling would
// drop it anyway; every face drawn is one the whole box has. When the eye
// moves round, the rows are made again with the faces it now sees.
TEST(Voxels, FacesTurnedFromTheEyeAreLeftOutTillItSeesThem) {
  struct Face {
    glm::vec3 n, centre;
    std::array<glm::vec3, 3> tri;
  };
  auto faces = [](const RecordingGL& gl) {
    std::vector<Face> out;
    for (const RecordedDraw& d : gl.draws)
      for (int f = 0; f < d.count / 4; ++f) {
        Face face{{d.normals[f * 12], d.normals[f * 12 + 1], d.normals[f * 12 + 2]}, {}, {}};
        for (int v = 0; v < 4; ++v) {
          const glm::vec3 p{d.vertices[(f * 4 + v) * 3], d.vertices[(f * 4 + v) * 3 + 1],
                            d.vertices[(f * 4 + v) * 3 + 2]};
          face.centre += p / 4.0f;
          if (v < 3) face.tri[static_cast<std::size_t>(v)] = p;
        }
        out.push_back(face);
      }
    return out;
  };
  auto frontOn = [](const glm::mat4& mvp, const Face& f) {
    glm::vec2 w[3];
    for (int k = 0; k < 3; ++k) {
      const glm::vec4 c = mvp * glm::vec4(f.tri[static_cast<std::size_t>(k)], 1);
      w[k] = {c.x / c.w, c.y / c.w};
    }
    return (w[1].x - w[0].x) * (w[2].y - w[0].y) - (w[2].x - w[0].x) * (w[1].y - w[0].y) > 0;
  };
  auto same = [](const Face& a, const Face& b) {
    return a.n == b.n && glm::length(a.centre - b.centre) < 1e-3f;
  };
  TestSlot t;
  Layer gr(t, "GR01", types::LF_LORES_KORVEL, types::LSF_VOXELS, 40, 48, 0x400, 4096);
  for (int a : {0x400, 0x405, 0x427}) t.Poke(a, 0x0F);  // boxes apart in rows 0 and 1
  gr.Frame();  // the identity matrices are a parallel view: every face
  const std::vector<Face> whole = faces(t.gl);
  ASSERT_EQ(whole.size(), 3u * 6);
  const glm::mat4 proj = glm::perspective(glm::radians(60.0f), 1.46f, 800.0f, 30000.0f);
  struct Case {
    const char* what;
    glm::vec3 eye;
  } cases[] = {{"in front", {699.84f, 480, 13664}},
               {"behind, to the left", {-3000, 480, -9000}},
               {"in front again", {699.84f, 480, 13664}}};
  for (const Case& c : cases) {
    const glm::mat4 model = glm::lookAt(c.eye, {699.84f, 480, 0}, {0, 1, 0});
    t.gl.MatrixMode(MatrixStack::Projection);
    t.gl.LoadIdentity();
    t.gl.MultMatrix(glm::value_ptr(glm::dmat4(proj)));
    t.gl.MatrixMode(MatrixStack::ModelView);
    t.gl.LoadIdentity();
    t.gl.MultMatrix(glm::value_ptr(glm::dmat4(model)));
    t.gl.draws.clear();
    gr.l->Render();
    const std::vector<Face> drawn = faces(t.gl);
    const glm::mat4 mvp = proj * model;
    for (const Face& f : whole) {
      const bool kept =
          std::any_of(drawn.begin(), drawn.end(), [&](const Face& d) { return same(d, f); });
      EXPECT_EQ(kept, frontOn(mvp, f))
          << c.what << ": face " << f.n.x << "," << f.n.y << "," << f.n.z;
    }
    EXPECT_EQ(drawn.size(), 3u * 3) << c.what;  // front or back, a side, top or bottom
  }
}

TEST(Voxels, LayersInTwoSlotsKeepTheirOwnGeometry) {
  TestSlot t;
  t.mm.AllocateSlot(1);
  testsupport::MapRAM(t.mm, 1);
  auto w1 = types::NewSlotWords(t.mm, 1);
  Layer a(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_VOXELS, 280, 192, 0x2000, 8192, true);
  auto spec = types::NewLayerSpecMapped(w1, true, 0);
  spec.SetID("HGR1");
  spec.SetFormat(types::LF_HIRES_KORVEL);
  spec.SetSubFormat(types::LSF_VOXELS);
  spec.SetBounds(0, 0, 279, 191);
  spec.SetPaletteSize(16);
  spec.SetPalette(GreyPalette());
  spec.SetMono(true);
  memory::MemoryControlBlock blk(&t.mm, 1, false);
  blk.Add(0x2000, 8192);
  auto b = NewGraphicsLayer(t.ctx, 280, 192, types::LF_HIRES_KORVEL, blk, spec, kGLW, kGLH);
  t.Poke(0x2000, 1);
  a.Frame();
  b->Fetch(), b->Update(), b->Render();
  a.Frame();
  b->Fetch(), b->Update(), b->Render();
  // Neither layer changed, so neither rebuilt: both say so by staying unchanged.
  EXPECT_FALSE(a.l->Changed);
  EXPECT_FALSE(b->Changed);
  t.gl.Clear();
  a.l->Render();
  std::size_t verts = 0;
  for (const RecordedDraw& d : t.gl.draws) verts += d.count;
  EXPECT_EQ(verts, 6u * 4);  // slot 0's one box, not slot 1's empty picture
}

TEST(Dots, SkipIndexZeroOddColumnsAndShiftHighBitColours) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_FREEFORM, 280, 192, 0x2000, 8192);
  hgr.l->Update();
  hgr.l->Plot(0, 0, 1);
  hgr.l->Plot(1, 0, 5);
  hgr.l->Plot(2, 0, 0);
  t.gl.Clear();
  hgr.l->Render();
  ASSERT_EQ(t.gl.draws.size(), 1u);
  const RecordedDraw& d = t.gl.draws[0];
  EXPECT_EQ(d.prim, Prim::Points);
  ASSERT_EQ(d.count, 2);
  EXPECT_NEAR(d.vertices[3] - d.vertices[0], 1.5f * hgr.l->UnitWidth, 1e-3);

  Layer dhr(t, "DHR1", types::LF_DHIRES_KORVEL, types::LSF_FREEFORM, 560, 192, 0x2000, 8192,
            false, GreyPalette(), 0x12000, 8192);
  dhr.l->Update();
  dhr.l->Plot(0, 0, 3);
  dhr.l->Plot(1, 0, 3);
  t.gl.Clear();
  dhr.l->Render();
  ASSERT_EQ(t.gl.draws.size(), 1u);
  EXPECT_EQ(t.gl.draws[0].count, 1);
}

TEST(CubeScreen, KeepsItsVoxelsUntilCountOrFlagChange) {
  TestSlot t;
  const int base = 0x8000;
  t.Poke(base + 0, 1);
  t.Poke(base + 1, 1);
  t.Poke(base + 2, (std::uint64_t{0x01020305} << 32) | 0x04050607);
  Layer cube(t, "CUBE", types::LF_CUBE, 0, 40, 48, base, 0x1000);
  cube.Frame();
  EXPECT_EQ(cube.l->cubepoints.size(), 2u);
  t.Poke(base + 1, 0);
  t.mm.WriteInterpreterMemorySilent(0, base + 2, 0);
  cube.Frame();
  EXPECT_EQ(cube.l->cubepoints.size(), 2u);
  EXPECT_EQ(t.gl.draws.back().count, 72);
}

// ---- vectors

TEST(VectorLayer, ParsesOnlyWhenCountOrFlagChange) {
  TestSlot t;
  const int base = 0x8000;
  types::VectorList list;
  const float pts[] = {0, 0, 0, 10, 10, 0};
  list.items.push_back(types::NewVector(types::VT_LINE, 3, pts));
  std::vector<std::uint64_t> words;
  ASSERT_FALSE(list.MarshalBinary(0x1000, words));
  for (std::size_t i = 0; i < words.size(); ++i) t.Poke(base + static_cast<int>(i), words[i]);
  t.Poke(base + 1, 1);
  Layer vec(t, "VCTR", types::LF_VECTOR, 0, 40, 48, base, 0x1000);
  vec.Frame();
  ASSERT_EQ(vec.l->LastVectorMap[types::VT_LINE].size(), 1u);
  EXPECT_EQ(t.mm.ReadInterpreterMemory(0, base + 1), 0u);
  auto keep = vec.l->LastVectorMap[types::VT_LINE][0];
  vec.Frame();
  EXPECT_EQ(vec.l->LastVectorMap[types::VT_LINE][0], keep);  // not parsed again
}

// ---- threads

TEST(GraphicsLayerRace, MachineWritesWhileTheFrameLoopDraws) {
  TestSlot t;
  Layer hgr(t, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192, 0x2000, 8192, true);
  Layer shr(t, "SHR1", types::LF_SUPER_HIRES, types::LSF_RASTER, 640, 200, 0x12000, 32768);
  std::atomic<bool> stop{false};
  std::thread machine([&] {
    for (int i = 0; !stop.load(); ++i) {
      t.Poke(0x2000 + (i % 8192), static_cast<std::uint64_t>(i & 0x7F));
      t.mm.WriteInterpreterMemory(0, 0x12000 + (i % 32768), static_cast<std::uint64_t>(i & 0xFF));
    }
  });
  for (int f = 0; f < 20; ++f) {
    hgr.Frame();
    shr.Frame();
  }
  stop = true;
  machine.join();
  hgr.Frame();
  SUCCEED();
}

}  // namespace
}  // namespace ambrel::video
