/*
 * Exercises the layer passes by writing descriptors into a slot's memory, running the passes by
 * hand and reading back draws, texture ids, flags and light levels. CheckLayersForDirtyAllocs
 * comes first in the fixture's tests, since it turns a dirty descriptor into the layer object that
 * the update and render calls work on. Clearing the recorded draws between passes keeps their
 * counts apart. The tint test needs no fixture, because the colour follows from the register value
 * and the custom components alone.
 */
#include "app/frame/layerpasses.h"

#include <gtest/gtest.h>

#include "app/frame/frame_test.h"

namespace ambrel::frame {
namespace {

using testing::FrameFixture;

struct Passes : FrameFixture {
  SlotLayers& L = drv.layers;
  // CheckLayersForDirtyAllocs skips a slot whose active and force registers are both zero, so the
  // state must be nonzero before a descriptor is picked up.
  Passes() { Put(memory::OActiveState, 1); }
};

TEST_F(Passes, TextRebuildsKeepTheScreenTextureAndWidthZeroRemoves) {
  auto spec = Text(0, "TEXT", 40, 24);
  L.CheckLayersForDirtyAllocs();
  ASSERT_TRUE(L.slots[0].text[0]);
  // The screen texture is made with the layer's first character.
  L.slots[0].text[0]->Buffer.Write(0, 0xC1 | 15 << 16);
  L.RenderTextLayers();
  const auto tex = L.slots[0].text[0]->ScreenTex.id;
  ASSERT_NE(tex, 0u);
  // Dirty with the size unchanged: the rebuild has to keep the texture id and mark the position as
  // changed.
  spec.SetDirty(true);
  L.CheckLayersForDirtyAllocs();
  EXPECT_EQ(L.slots[0].text[0]->ScreenTex.id, tex);
  EXPECT_TRUE(L.slots[0].text[0]->PosChanged);
  spec.SetWidth(0);
  spec.SetDirty(true);
  L.CheckLayersForDirtyAllocs();
  EXPECT_FALSE(L.slots[0].text[0]);
}

TEST_F(Passes, InactiveLayersAreNeitherFetchedNorDrawn) {
  auto spec = Text(0, "TEXT", 40, 24);
  L.CheckLayersForDirtyAllocs();
  L.UpdateTextLayers();
  EXPECT_TRUE(L.textActive[0]);
  spec.SetActive(false);
  L.UpdateTextLayers();
  EXPECT_FALSE(L.textActive[0]);
  gl.Clear();
  L.RenderTextLayers();
  EXPECT_TRUE(gl.draws.empty());
}

TEST_F(Passes, OnScreenDisplayLayersHaveTheirOwnPass) {
  // A letter in each, so that both pictures show something to draw.
  types::VideoPalette pal;
  for (int i = 0; i < 16; ++i) pal.Items.push_back({255, 255, 255, 255, 0, 0});
  Text(0, "TEXT", 40, 24, &pal);
  Text(1, "OOSD", 80, 48, &pal);
  // Each offset is the layer's width plus one, 41 for 40 columns and 81 for 80.
  for (int at : {0x30000 + 41, 0x31000 + 81}) mm.WriteInterpreterMemory(0, at, 0xC1 | (15 << 16));
  L.CheckLayersForDirtyAllocs();
  L.UpdateTextLayers();
  drv.cameras.SetSlotAspect(0, 1.77778);
  gl.Clear();
  L.RenderTextLayers();
  const auto textDraws = gl.draws.size();
  gl.Clear();
  L.RenderTextLayersOSD();
  const auto osdDraws = gl.draws.size();
  EXPECT_GE(textDraws, 1u);
  EXPECT_GE(osdDraws, 1u);
  // The slot was given 1.77778 above, so this value shows that the OSD pass sets its camera's
  // aspect itself.
  EXPECT_DOUBLE_EQ(drv.cameras.Of(0).osd->Aspect(), 1.788889);
  // Each pass drew its own layer's texture only.
  const auto osdTex = L.slots[0].text[1]->ScreenTex.id;
  for (const auto& d : gl.draws) EXPECT_EQ(d.texture, osdTex);
}

TEST_F(Passes, BoundsChangeAsksForAFullRefreshKeepingOtherFlags) {
  auto spec = Text(0, "TEXT", 40, 24);
  L.CheckLayersForDirtyAllocs();
  L.RenderTextLayers();
  auto& l = *L.slots[0].text[0];
  l.Buffer.Write(video::kFlagsWord, 0x10);
  spec.SetBounds(0, 0, 19, 11);
  L.RenderTextLayers();
  // The mask joins the 0x10 written beforehand with the 0x100 the bounds change adds, so losing
  // either bit fails the test.
  EXPECT_EQ(l.Buffer.Read(video::kFlagsWord) & 0x110, 0x110u);
}

TEST_F(Passes, SelectedSuperHiresScreenIsDrawnAlone) {
  Graphics(0, "HGR1", 5, 280, 192);
  Graphics(1, "SHR1", 16, 320, 200);
  L.CheckLayersForDirtyAllocs();
  L.UpdateGraphicsLayers();
  EXPECT_TRUE(L.graphicsActive[0] && L.graphicsActive[1]);
  L.CheckSHRState();
  EXPECT_TRUE(L.shrActive);
  EXPECT_FALSE(L.graphicsActive[0]);
  EXPECT_TRUE(L.graphicsActive[1]);
  host.selected = 1;
  L.CheckSHRState();
  EXPECT_FALSE(L.shrActive);
  // The next sync restores the table; an HGR layer coming back re-lights.
  settings::LastHGRRenderMode[0] = 2;
  // Mode 2 is colour raster (2 % 3 = 2), with a diffuse level of 1.0; starting from black shows
  // that the light was really set again.
  drv.light0.Diffuse = {0, 0, 0, 1};
  L.UpdateGraphicsLayers();
  EXPECT_TRUE(L.graphicsActive[0]);
  EXPECT_FLOAT_EQ(drv.light0.Diffuse[0], 1.0f);
}

TEST_F(Passes, RefreshBitIsTakenByTheGraphicsPass) {
  auto spec = Graphics(0, "HGR1", 5, 280, 192);
  L.CheckLayersForDirtyAllocs();
  L.UpdateGraphicsLayers();
  L.lastTint[0] = 3;
  spec.SetRefresh(true);
  L.RenderGraphicsLayers();
  EXPECT_FALSE(spec.GetRefresh());
}

TEST(Tint, ColoursOfTheRegister) {
  const std::array<int, 4> custom{1, 2, 3, 4};
  EXPECT_EQ(TintColour(0, custom), std::nullopt);
  EXPECT_EQ(TintColour(1, custom), (types::VideoColor{255, 255, 255, 255, 0, 0}));
  EXPECT_EQ(TintColour(2, custom), (types::VideoColor{103, 253, 146, 255, 0, 0}));
  EXPECT_EQ(TintColour(3, custom), (types::VideoColor{255, 115, 0, 255, 0, 0}));
  // 9 stands for a value without a fixed colour: the four custom numbers are taken as red, green,
  // blue and alpha.
  EXPECT_EQ(TintColour(9, custom), (types::VideoColor{1, 2, 3, 4, 0, 0}));
}

}  // namespace
}  // namespace ambrel::frame
