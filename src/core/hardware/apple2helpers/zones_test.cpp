/*
 * Checks zone rectangles, the pixel map and zone palettes on a 280 by 192 layer with a small known
 * palette.
 */
#include "core/hardware/apple2helpers/zones.h"

#include <gtest/gtest.h>

#include "core/hardware/apple2helpers/slot_test.h"

namespace ambrel::apple2helpers {
namespace {

class Zones : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* l = s.GetGFXLayerByID("HGR1");
    // Size and palette must be in place before InitZones, which takes the map's dimensions from
    // the layer.
    l->SetWidth(280);
    l->SetHeight(192);
    types::VideoPalette p;
    // The reds are 0, 10, 20 and 30, so entry 2 can be recognised by its 20.
    for (int i = 0; i < 4; ++i) p.Items.push_back({static_cast<std::uint8_t>(i * 10), 0, 0, 255});
    l->SetPalette(p);
    // The empty name selects HGR1, the layer prepared above.
    SetZoneFormat(s, 2, "");
    InitZones(s);
  }
  int Pixel(int x, int y) { return GetZoneConfig(s)->PixelMapping[static_cast<std::size_t>(y * 280 + x)]; }
  testing::TestSlot s{7};
};

TEST_F(Zones, RectanglesAreClampedAndLaterZonesCoverEarlierOnes) {
  auto z = SetZone(s, 0, -5, -5, 380, 292);
  ASSERT_TRUE(z);
  EXPECT_EQ(std::make_tuple(z->X0, z->Y0, z->X1, z->Y1), std::make_tuple(0, 0, 279, 191));
  EXPECT_EQ(Pixel(279, 191), 1);
  SetZone(s, 3, 10, 10, 20, 20);
  // Setting zone 3 extends the list to four, with empty places at 1 and 2.
  EXPECT_EQ(GetZoneConfig(s)->Zones.size(), 4u);
  EXPECT_FALSE(GetZoneConfig(s)->Zones[1]);
  EXPECT_EQ(Pixel(15, 15), 4);
  DeleteZoneFromConfig(s, 3);
  // Removing the upper zone brings zone 0, stored as 1, back into the pixels they shared.
  EXPECT_EQ(Pixel(15, 15), 1);
  DeleteZoneFromConfig(s, 0);
  EXPECT_EQ(Pixel(0, 0), 0);
  EXPECT_FALSE(SetZone(s, 255, 0, 0, 1, 1));
}

TEST_F(Zones, ZonePalettes) {
  SetZone(s, 0, 0, 0, 9, 9);
  auto cfg = GetZoneConfig(s);
  // Set by the calls so far, so it is cleared to show which setter raises it.
  cfg->Updated = false;
  SetZonePaletteRGBA(s, 0, 0, 1, 2, 3, 4);  // colour 0 is never set
  const int len = s.GetGFXLayerByID("HGR1")->GetPalette().Size();
  ASSERT_GT(len, 2);
  SetZonePaletteRGBA(s, 0, len, 1, 2, 3, 4);  // the length: nothing
  EXPECT_FALSE(cfg->Updated);
  SetZonePaletteRGBA(s, 0, 2, 99, 2, 3, 4);
  EXPECT_TRUE(cfg->Updated);
  EXPECT_EQ(GetZonePaletteValue(s, 0, 2).first->R, 99);
  cfg->Updated = false;
  ResetZonePalette(s, 0);
  // The layer kept its 20, since the edit to 99 touched only the zone's copy.
  EXPECT_EQ(GetZonePaletteValue(s, 0, 2).first->R, 20);
  EXPECT_FALSE(cfg->Updated);
  EXPECT_FALSE(GetZonePaletteValue(s, 5, 1).second);
  EXPECT_FALSE(GetZonePaletteValue(s, 0, -1).second);
}

}  // namespace
}  // namespace ambrel::apple2helpers
