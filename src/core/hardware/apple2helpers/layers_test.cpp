/*
 * Drives the layer helpers and the restart request against a test slot that each case builds for
 * itself. Results are read back by another route than the call that made them: through slot
 * memory, a second handle, the layer descriptor or the process-wide settings. Failures are
 * compared by their full message text, so rewording a message in the helpers breaks these cases.
 */
#include "core/hardware/apple2helpers/layers.h"

#include <gtest/gtest.h>

#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hires/shr.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "core/types/cubemode.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/spriteconfig.h"
#include "utils/error.h"

namespace ambrel::apple2helpers {
namespace {

// Turns the outcome of a call into a string that can be compared: the message of a thrown Failure,
// or "no failure" when the call returns. Another exception type is not caught and fails the test.
template <typename F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.error().message();
  }
  return "no failure";
}

TEST(LayerObjects, MissingLayersAndControlsFailWithTheirNames) {
  testing::TestSlot s(2);
  EXPECT_EQ(FailureOf([&] { VECTOR(s); }), "GFX Layer VCTR missing control interface");
  EXPECT_EQ(FailureOf([&] { CUBE(s); }), "GFX Layer CUBE not found");
  EXPECT_EQ(FailureOf([&] { SuperHiresEnable(s, true); }), "SHR1 is nil");
  // The switch is written before the layer is looked at.
  EXPECT_EQ(s.GetMemory(0xC029) & 0xFF, 192u);
  // The index depends on the order in which the test slot lists its graphics layers.
  s.gfx.erase(s.gfx.begin() + 5);  // VCTR
  EXPECT_EQ(FailureOf([&] { VECTOR(s); }), "GFX Layer VCTR not found");
}

TEST(LayerObjects, CubeIsMadeOnceOverItsHintedMemory) {
  testing::TestSlot s(2);
  auto& mm = *s.GetMemoryMap();
  // Hint and descriptor block name the same base and length; 0x10000 is the 65536 expected of
  // bufferSize below.
  mm.CreateMemoryHint(2, "CUBE", {{0x42000, 0x10000}});
  auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(s.words, true, 9));
  d->SetID("CUBE");
  d->SetBlock(0, {0x42000, 0x10000});
  s.gfx.push_back(std::move(d));
  types::CubeScreen& c = CUBE(s);
  EXPECT_EQ(&c, &CUBE(s));
  EXPECT_EQ(c.baseAddr, s.GetGFXLayerByID("CUBE")->GetBase());
  EXPECT_EQ(c.bufferSize, 65536);
  c.Plot(1, 2, 3, 7);
  EXPECT_EQ(c.ColorAt(1, 2, 3), 7);
  // The voxels live in the slot's memory.
  bool written = false;
  // Accepts a non-zero word anywhere in the first 16, so the test does not fix how a voxel is
  // packed.
  for (int a = 0x42000; a < 0x42010; ++a) written |= mm.ReadGlobal(2, a) != 0;
  EXPECT_TRUE(written);
}

TEST(LayerObjects, CubeOffPutsItsCameraBack) {
  testing::TestSlot s(2);
  // Makes a new controller per call, so the zoom compared at the end has to come from the slot's
  // words and not from an object the test kept.
  auto camera = [&] { return types::NewOrbitController(types::NewSlotWords(*s.GetMemoryMap(), 2), 1); };
  camera().ResetALL();
  const double zoom = camera().Zoom();
  CubeLayerEnable(s, true, false);
  camera().SetZoom(zoom * 3);
  CubeLayerEnable(s, false, false);
  EXPECT_DOUBLE_EQ(camera().Zoom(), zoom);
  EXPECT_EQ(s.GetMemory(700114), 0u);
}

TEST(LayerObjects, SpriteResetClearsTheSlotsSprites) {
  testing::TestSlot s(2);
  auto sprites = GetSpriteController(s);
  EXPECT_EQ(sprites.Index(), 2);
  sprites.SetEnabled(5, true);
  sprites.SetX(5, 100);
  // Read through a second handle, which shows that the position is held by the slot and not by the
  // handle.
  EXPECT_EQ(GetSpriteController(s).GetX(5), 100);
  SpriteReset(s);
  EXPECT_FALSE(GetSpriteController(s).GetEnabled(5));
  EXPECT_TRUE(GetSpriteController(s).GetEnabledIndexes().empty());
}

TEST(LayerObjects, SuperHiresWidthFollowsTheMode) {
  testing::TestSlot s(2);
  auto shr = std::make_shared<hires::SuperHiResBuffer>(
      std::make_shared<types::WordVector>(0x8000));
  s.GetGFXLayerByID("SHR1")->HControl = shr;
  SuperHiresEnable(s, true);
  EXPECT_EQ(shr->GetWidth(), 640);
  SuperHiresEnable(s, false);
  EXPECT_EQ(shr->GetWidth(), 320);
}

TEST(Restart, CommandResetOverrideLeavesALaunchRequestAndAsksForARestart) {
  testing::TestSlot s(4);
  settings::Disk0Path[4].Set("/disk/a.dsk");
  settings::Disk1Path[4].Set("/disk/b.dsk");
  auto& mm = *s.GetMemoryMap();
  // Cleared first, so that the flag found set below can only come from the call under test.
  memory::ControlView(mm).IntSetSlotRestart(4, 0);
  CommandResetOverride(s, "!logo", "/local/", " ");
  const auto launch = settings::PendingLaunch[4].Get();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->Dialect, "!logo");
  EXPECT_EQ(launch->WorkingDir, "/local/");
  EXPECT_EQ(launch->RunCommand, " ");
  EXPECT_TRUE(launch->Disks.empty());
  EXPECT_TRUE(launch->RunFile.empty());
  EXPECT_EQ(settings::Disk0Path[4].Get(), "");
  EXPECT_EQ(settings::Disk1Path[4].Get(), "");
  EXPECT_TRUE(memory::ControlView(mm).IntGetSlotRestart(4));
  // The request is kept per slot outside the test slot, so it is withdrawn here before later tests
  // run in the same process.
  settings::PendingLaunch[4].Set(std::nullopt);
  memory::ControlView(mm).IntSetSlotRestart(4, 0);
}

}  // namespace
}  // namespace ambrel::apple2helpers
