/*
 * Checks how a slot's layers pick up changes to the render-mode, tint and voxel-depth registers. A
 * test writes a register with Put, runs the matching Check method by hand, then reads the layer
 * descriptor, the layer object or the last-seen value kept in settings. Tests that need a layer
 * object first mark the slot live, add a descriptor and run CheckLayersForDirtyAllocs, in that
 * order. The last-seen values are not part of the fixture, so they have to be reset between tests.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "app/frame/frame_test.h"
#include "core/settings/settings.h"

namespace ambrel::frame {
namespace {

using testing::FrameFixture;

struct RenderModes : FrameFixture {
  SlotLayers& L = drv.layers;
  void Live() { Put(memory::OActiveState, 1); }
  // Values left by an earlier test would decide whether a later Check sees a change, so the modes
  // and depths compared here start at 0 for each slot.
  void SetUp() override {
    for (int s = 0; s < kSlots; ++s) {
      settings::LastHGRRenderMode[s] = 0;
      settings::LastDHGRRenderMode[s] = 0;
      settings::LastVoxelDepth[s] = 0;
    }
  }
};

TEST_F(RenderModes, HiresModeSetsStyleMonoAndTheLight) {
  Live();
  auto spec = Graphics(0, "HGR1", 5, 280, 192);
  L.CheckLayersForDirtyAllocs();
  ASSERT_TRUE(L.slots[0].graphics[0]);
  EXPECT_FALSE(spec.GetDirty());
  struct Case {
    std::uint64_t value;
    bool mono;
    int sub;
    float diffuse, ambient;
  } cases[] = {{4, true, types::LSF_VOXELS, 0.8f, 0.1f},
               {1, false, types::LSF_VOXELS, 0.8f, 0.1f},
               {5, true, types::LSF_RASTER, 1.0f, 0.7f},
               {0, false, 0, 0.5f, 0.5f}};
  // The rows share one layer and run in order. The row for 0 comes last, so it is a change from 5,
  // and it leaves the light at 0.5 for the inactive check below.
  for (const Case& c : cases) {
    Put(memory::OHGRRender, c.value);
    L.CheckRenderModeHGR();
    EXPECT_EQ(spec.GetMono(), c.mono) << c.value;
    EXPECT_EQ(spec.GetSubFormat(), c.sub) << c.value;
    EXPECT_FLOAT_EQ(drv.light0.Diffuse[0], c.diffuse) << c.value;
    EXPECT_FLOAT_EQ(drv.light0.Ambient[0], c.ambient) << c.value;
    EXPECT_EQ(settings::LastHGRRenderMode[0], static_cast<int>(c.value));
  }
  // An inactive layer changes style but leaves the light alone.
  spec.SetActive(false);
  // On an active layer, 4 gives a diffuse light of 0.8, as in the first row. Finding 0.5
  // afterwards therefore shows that the light was skipped.
  Put(memory::OHGRRender, 4);
  L.CheckRenderModeHGR();
  EXPECT_EQ(spec.GetSubFormat(), types::LSF_VOXELS);
  EXPECT_FLOAT_EQ(drv.light0.Diffuse[0], 0.5f);
}

TEST_F(RenderModes, OnlyDoubleHiresForcesTheTintWithoutLayers) {
  host.selected = 0;
  Put(memory::OVideoTint, 2);
  // Seeded with the register's own value, so a tint check by itself has no change to act on.
  L.lastTint[0] = 2;
  Put(memory::OHGRRender, 3);
  L.CheckRenderModeHGR();
  EXPECT_EQ(settings::LastHGRRenderMode[0], 3);
  EXPECT_EQ(L.lastTint[0], 2u);  // nothing forced
  Put(memory::ODHGRRender, 3);
  L.CheckRenderModeDHGR();
  EXPECT_EQ(L.lastTint[0], 2u);  // forced to 0, then the check applied 2 again
  EXPECT_EQ(settings::LastDHGRRenderMode[0], 3);
}

TEST_F(RenderModes, FamiliesWithoutARowAreRecordedOnly) {
  Live();
  auto spec = Graphics(1, "SHR1", 16, 320, 200);
  L.CheckLayersForDirtyAllocs();
  // Taken after allocation and before the register write, so the comparison holds whatever
  // sub-format the layer began with.
  const auto sub = spec.GetSubFormat();
  Put(memory::OSHRRender, 3);
  L.CheckRenderModeSHR();
  EXPECT_EQ(spec.GetSubFormat(), sub);
  EXPECT_EQ(settings::LastSHRRenderMode[0], 3);
  // Lo-res: every value but 2 gives voxels.
  auto lo = Graphics(2, "LOGR", 3, 40, 48);
  L.CheckLayersForDirtyAllocs();
  // Only the first pair spells out its type; the other braces take theirs from it. Putting 3 after
  // 2 shows the layer returning from raster to voxels.
  for (auto [v, want] : {std::pair{1, types::LSF_VOXELS}, {2, types::LSF_RASTER}, {3, types::LSF_VOXELS}}) {
    Put(memory::OGRRender, v);
    L.CheckRenderModeGR();
    EXPECT_EQ(lo.GetSubFormat(), want) << v;
  }
}

TEST_F(RenderModes, TintGoesToEveryLayerOfTheSelectedSlot) {
  Live();
  Graphics(0, "HGR1", 5, 280, 192);
  L.CheckLayersForDirtyAllocs();
  // The reference points into the layer the slot owns. It stays usable here because no later
  // allocation pass can replace the layer.
  auto& layer = *L.slots[0].graphics[0];
  struct Case {
    std::uint64_t value;
    bool demo;
    // An empty optional means no tint at all, which differs from the all-zero colour expected for
    // 7.
    std::optional<types::VideoColor> want;
  } cases[] = {
      {2, false, types::VideoColor{103, 253, 146, 255, 0, 0}},
      {7, false, types::VideoColor{0, 0, 0, 0, 0, 0}},  // custom without bit 32
      {3, true, std::nullopt},                          // demo mode: full colour
  };
  for (const Case& c : cases) {
    host.demo = c.demo;
    Put(memory::OVideoTint, c.value);
    // Cleared by hand, so that each row proves its own hand-over and not the previous one's.
    layer.TintChanged = false;
    L.CheckTintMode();
    EXPECT_TRUE(layer.TintChanged) << c.value;
    EXPECT_EQ(layer.Tint, c.want) << c.value;
  }
  // Unchanged register and scan lines: nothing again; a scan-line change
  // hands the same tint over once more.
  layer.TintChanged = false;
  L.CheckTintMode();
  EXPECT_FALSE(layer.TintChanged);
  L.scanLinesDisabled = true;
  L.CheckTintMode();
  EXPECT_TRUE(layer.TintChanged);
}

TEST_F(RenderModes, DirtyDescriptorsWaitForALiveSlot) {
  auto spec = Graphics(3, "DHR1", 8, 560, 192);
  L.CheckLayersForDirtyAllocs();
  // The descriptor stays dirty while the slot is not live, so the pass after Live still finds it
  // without another SetDirty.
  EXPECT_TRUE(spec.GetDirty());
  EXPECT_FALSE(L.slots[0].graphics[3]);
  Live();
  // A non-zero start makes the reset to 0 visible once the layer is created.
  settings::LastDHGRRenderMode[0] = 4;
  L.CheckLayersForDirtyAllocs();
  EXPECT_TRUE(L.slots[0].graphics[3]);
  EXPECT_EQ(settings::LastDHGRRenderMode[0], 0);  // the next check re-applies
  // A dirty descriptor of width 0 makes the pass drop the layer object.
  spec.SetWidth(0);
  spec.SetDirty(true);
  L.CheckLayersForDirtyAllocs();
  EXPECT_FALSE(L.slots[0].graphics[3]);
}

TEST_F(RenderModes, RecreatedLayersDrawTheirFormatsBlacksTransparent) {
  Live();
  struct Case {
    const char* id;
    int format, width;
    std::vector<int> transparent;
  };
  const Case cases[] = {
      {"HGR1", types::LF_HIRES_KORVEL, 280, {0, 4}},
      {"HGR2", types::LF_HIRES_LINEAR, 280, {0, 16, 20}},
      {"DHR1", types::LF_DHIRES_KORVEL, 560, {0}},
      {"LOGR", types::LF_LORES_KORVEL, 40, {0}},
      {"SHR1", types::LF_SUPER_HIRES, 320, {0}},
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    Graphics(i, c.id, c.format, c.width, 192);
    L.CheckLayersForDirtyAllocs();
    // Stops the test before the next line would dereference a missing layer.
    ASSERT_TRUE(L.slots[0].graphics[i]) << c.id;
    EXPECT_EQ(L.slots[0].graphics[i]->TransparentIndex, c.transparent) << c.id;
  }
}

TEST_F(RenderModes, VoxelDepthReachesTheScreens) {
  Live();
  Graphics(0, "HGR1", 5, 280, 192);
  L.CheckLayersForDirtyAllocs();
  auto& layer = *L.slots[0].graphics[0];
  const float before = layer.BoxDepth;
  // The last depth was reset to 0, so 8 counts as a change.
  Put(memory::OVoxelDepth, 8);
  L.CheckVoxelDepth();
  EXPECT_EQ(settings::LastVoxelDepth[0], 8);
  EXPECT_GT(layer.BoxDepth, before);
}

}  // namespace
}  // namespace ambrel::frame
