/*
 * Checks the settings cells that the whole process shares, with the lookups, callbacks, overrides,
 * palette zones and change signals built on them. Most of the state is global, so a value set in
 * one test is still there for the next; several tests therefore put back what they changed or
 * unhook what they installed. Expectations about defaults hold only while nothing earlier in the
 * process has altered them.
 */
#include "core/settings/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ambrel::settings {
namespace {

using ::testing::ElementsAre;

// Probes the edges of the tables: depth 8 reads "9x" because the text is one above the value,
// while 9 and -1 lie outside their tables and give "Unknown".
TEST(Settings, EnumerationTexts) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {VoxelDepthString(0), "1x"},
      {VoxelDepthString(8), "9x"},
      {VoxelDepthString(9), "Unknown"},
      {MouseModeString(2), "GEOS stick"},
      {MouseModeString(6), "Unknown"},
      {VideoModeString(5), "Mono Raster"},
      {VideoModeString(-1), "Unknown"},
      {VideoPaletteTintString(3), "Amber"},
      {VideoPaletteTintString(4), "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Settings, MouseModeCalibratesTheStick) {
  MouseMode seen = -1;
  SetMouseModeCallback([&](MouseMode m) { seen = m; });
  SetMouseMode(3);
  EXPECT_EQ(MouseStickCenterX, 145);
  EXPECT_EQ(MouseStickCenterY, 150);
  EXPECT_EQ(MouseStickDown, 96);
  // Mode 0 comes between the two calibrating modes so that the values of mode 3 can be seen to
  // survive it before mode 2 replaces them.
  SetMouseMode(0);
  EXPECT_EQ(ActiveMouseMode, 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(MouseStickCenterX, 145) << "other modes keep the calibration";
  SetMouseMode(2);
  EXPECT_EQ(MouseStickCenterX, 127);
  EXPECT_EQ(MouseStickDown, 48);
  // The callback holds a reference to the local `seen`; left installed, it would write to a dead
  // variable on the next mode change.
  SetMouseModeCallback(nullptr);
}

TEST(Settings, PerSlotDefaultsAndHelpers) {
  EXPECT_TRUE(ApplyVideoDefaults[9]);
  EXPECT_EQ(SlotMachineProfile[4].Get(), "apple2e-en.yaml");
  EXPECT_TRUE(SpritesEnabled[0]);
  EXPECT_FALSE(SpritesEnabled[1]);
  EXPECT_EQ(DHGRWozOption[3], 2);

  EXPECT_EQ(GetLineWidth(2), 2.0);
  LineWidth[2] = 1.5f;
  EXPECT_EQ(GetLineWidth(2), 1.5);
  LineWidth[2] = 0;
  EXPECT_EQ(GetLineWidth(12), 2.0);

  AllowDisklessBoot[5] = true;
  EXPECT_TRUE(PureBoot(5));
  AllowDisklessBoot[5] = false;
  EXPECT_FALSE(PureBoot(5));
  SlotBootFile[5].Set("hello");
  // PureBootCheck runs after each change of the boot file and before PureBoot is asked;
  // AllowDisklessBoot is already off, so it cannot account for the result.
  PureBootCheck(5);
  EXPECT_TRUE(PureBoot(5));
  SlotBootFile[5].Set("");
  PureBootCheck(5);
  EXPECT_FALSE(PureBoot(5));
  EXPECT_FALSE(PureBoot(10));

  EXPECT_THAT(GetRewindSpeeds(), ElementsAre(0.25, 0.5, 1.0, 2.0, 4.0));
  DisableFractionalRewind = true;
  EXPECT_THAT(GetRewindSpeeds(), ElementsAre(1.0, 2.0, 4.0));
  DisableFractionalRewind = false;
}

TEST(Settings, Overrides) {
  // The pair is the value, then whether a bool override exists: {false, true} is an override to
  // false, {false, false} is none.
  EXPECT_EQ(IsSetBoolOverride(1, "ssc.disable.telnetserver"), (std::pair{false, false}));
  SetGlobalOverrides(1, {{"ssc.disable.telnetserver", true}, {"speed", 2}});
  // A second call adds to the slot's overrides; the entry from the first call must still be found.
  SetGlobalOverrides(1, {{"other", false}});
  EXPECT_EQ(IsSetBoolOverride(1, "ssc.disable.telnetserver"), (std::pair{true, true}));
  EXPECT_EQ(IsSetBoolOverride(1, "other"), (std::pair{false, true}));
  EXPECT_EQ(IsSetBoolOverride(1, "speed"), (std::pair{false, false})) << "not a bool";
  EXPECT_EQ(IsSetBoolOverride(0, "other"), (std::pair{false, false}));
}

TEST(Settings, PaletteZones) {
  auto pal = NewVideoPalette();
  for (std::uint8_t i = 0; i < 4; ++i)
    pal->Add(std::make_shared<VideoColor>(VideoColor{i, 0, 0, 255}));
  // Palette indexes wrap at the number of colours: 6 of 4 colours is entry 2.
  EXPECT_EQ(pal->Get(6)->R, 2);
  auto cfg = NewVideoPaletteZoneConfig(10, 10, {pal});
  EXPECT_TRUE(cfg->IsUpdated());
  // Cleared so that the next check proves SetZone raises the flag again.
  cfg->SetUpdate(false);
  cfg->SetZone(0, std::make_shared<VideoPaletteZone>(VideoPaletteZone{0, 0, 4, 4, pal}));
  cfg->SetZone(1, std::make_shared<VideoPaletteZone>(VideoPaletteZone{3, 3, 12, 6, pal}));
  EXPECT_TRUE(cfg->IsUpdated());
  // Zone numbers count from 1, with 0 for no zone, and both corners belong to a zone: (4, 4) lies
  // in both, so index 1 answers as 2.
  EXPECT_EQ(cfg->GetZoneAt(4, 4), 2) << "the later zone wins";
  EXPECT_EQ(cfg->GetZoneAt(1, 1), 1);
  EXPECT_EQ(cfg->GetZoneAt(9, 9), 0);
  EXPECT_EQ(cfg->GetZoneAt(9, 6), 2) << "a zone past the edge is cut at it";
  EXPECT_EQ(cfg->GetZoneAt(10, 0), 0);
  EXPECT_EQ(cfg->GetColorAt(1, 1, 10)->R, 2);
  EXPECT_EQ(cfg->GetColorAt(9, 9, 0), nullptr);
  // Index 5 wraps to 1, and the zone shares `pal`, so the change shows in the palette itself.
  cfg->SetZoneColor(0, 5, std::make_shared<VideoColor>(VideoColor{99, 0, 0, 0}));
  EXPECT_EQ(pal->Get(1)->R, 99);
  cfg->DeleteZone(1);
  EXPECT_EQ(cfg->GetZoneAt(4, 4), 1);
  // Setting index 5 grows the list to six entries, and the zone answers as number 6.
  cfg->SetZone(5, std::make_shared<VideoPaletteZone>(VideoPaletteZone{9, 9, 9, 9, pal}));
  EXPECT_EQ(cfg->Zones.size(), 6u);
  EXPECT_EQ(cfg->GetZoneAt(9, 9), 6);
  EXPECT_EQ((VideoColor{1, 2, 3, 4}).ToColorRGBA(), (VideoColor::RGBA{1, 2, 3, 4}));
}

// Every store of a setting the processors watch moves the processor
// signal, whatever the value; other settings leave it alone.
TEST(Settings, WatchedSettingsMoveTheProcessorSignal) {
  // Only the difference counts, since earlier stores have already moved the signal: two slot
  // stores, two interrupt stores and one store of an unchanged value make 5.
  const std::uint32_t start = ProcessorSignal.load();
  DebuggerAttachedSlot = 3;
  DebuggerAttachedSlot = 3;
  CPUUserInterrupt[4] = true;
  CPUUserInterrupt[4] = false;
  DebuggerEnabled = DebuggerEnabled.load();
  EXPECT_EQ(ProcessorSignal.load() - start, 5u);
  TraceCPU = true;
  TraceCPU = false;
  EXPECT_EQ(ProcessorSignal.load() - start, 5u);
  DebuggerAttachedSlot = 0;
}

// A switch's watchers run once per flip, each seeing the new value, and
// not for a store of the value it holds; a removed watcher is not called,
// and the others stay.
TEST(Settings, WatchedSwitchCallsItsWatchersOnEveryFlipOnly) {
  // `Flipped` receives only the owner pointer, so each record carries the switch it must read.
  struct Seen {
    WatchedSwitch* sw;
    std::vector<bool> values;
    WatchedSwitch::Watch watch;
  };
  WatchedSwitch sw;
  Seen a{&sw, {}, {}}, b{&sw, {}, {}};
  for (Seen* s : {&a, &b}) {
    s->watch.Owner = s;
    s->watch.Flipped = [](void* o) {
      auto* seen = static_cast<Seen*>(o);
      seen->values.push_back(seen->sw->load());
    };
    sw.Add(&s->watch);
  }
  // The switch starts out false, so of these four stores only the second and the last are flips.
  sw = false;
  sw = true;
  sw = true;
  sw.store(false);
  EXPECT_THAT(a.values, ElementsAre(true, false));
  EXPECT_THAT(b.values, ElementsAre(true, false));
  sw.Remove(&a.watch);
  sw = true;
  EXPECT_THAT(a.values, ElementsAre(true, false));
  EXPECT_THAT(b.values, ElementsAre(true, false, true));
  sw.Remove(&a.watch);  // not watching: nothing happens
  sw.Remove(&b.watch);
  sw = false;
  EXPECT_EQ(b.values.size(), 3u);
  EXPECT_FALSE(sw.load());
}

}  // namespace
}  // namespace ambrel::settings
