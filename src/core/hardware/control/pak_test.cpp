/*
 * Checks CreateHelifileFromState end to end: a test writes disk images, points the slot's drive
 * settings at them, takes the snapshot and reads the pak's entries back through the container
 * code. The drive paths, the profile and the pureboot flag are global settings indexed by slot, so
 * a test sets them up before the call and the fixture resets the flag and both paths afterwards.
 * Refusal, an unreadable disk and a name already taken are covered beside the normal case.
 */
#include "core/hardware/control/pak.h"

#include <gtest/gtest.h>

#include "core/editor/editor_test.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "files/automount.h"
#include "files/files.h"
#include "files/heliprovider.h"
#include "core/hardware/control/localfolder_test.h"

namespace ambrel::control {
namespace {

struct PakFromStateTest : ::testing::Test {
  editor::testing::DyingSlot slot;
  testing::LocalFolder home;
  // Read from slot, so it must stay declared below it: members are initialised in declaration
  // order.
  std::size_t s = static_cast<std::size_t>(slot.GetMemIndex());
  // These globals outlive the fixture and would otherwise reach the next test that gets the same
  // slot index.
  ~PakFromStateTest() override {
    settings::PureBootState[s] = false;
    settings::Disk0Path[s].Set({});
    settings::Disk1Path[s].Set({});
  }
  // Each step that fails returns its own marker, so a failed comparison shows whether the pak, its
  // format or the entry was at fault.
  std::string Entry(const std::string& pak, const std::string& name) {
    auto store = std::make_shared<files::FileSystemStore>(files::Files());
    auto read = files::Files().ReadBytesViaProvider("/local", pak);
    if (read.error) return "<no pak>";
    auto c = files::NewHeliContainer(read.record, "/local/" + pak, store);
    if (!c.ok()) return "<not a pak>";
    auto r = (*c)->GetFileContent("", name);
    return r.error ? std::string("<missing>") : std::string(r.record.Content.begin(), r.record.Content.end());
  }
};

TEST_F(PakFromStateTest, OnlyABootedSlotWithADiskIsPacked) {
  home.Write("MyDisks/game.dsk", "disk one");
  // The disk is readable, which leaves the slot's state as the reason for the refusal.
  settings::Disk0Path[s].Set("/local/MyDisks/game.dsk");
  // A slot running a language is refused and nothing is written.
  auto [none, refused] = CreateHelifileFromState(slot, "/local");
  EXPECT_EQ(refused.message(), kOnlyPureBoot);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(home.Has("game.pak"));
  // A booted slot whose drives hold nothing that reads: no pak, no error.
  settings::PureBootState[s] = true;
  settings::Disk0Path[s].Set("/local/MyDisks/gone.dsk");
  auto [empty, quiet] = CreateHelifileFromState(slot, "/local");
  EXPECT_FALSE(quiet);
  EXPECT_TRUE(empty.empty());
}

TEST_F(PakFromStateTest, TwoDisksAndAHostPathMakeOnePakNeverOverAnother) {
  home.Write("MyDisks/game.dsk", "disk one");
  home.Host().Write("elsewhere/side.dsk", "disk two");
  settings::PureBootState[s] = true;
  settings::SlotMachineProfile[s].Set("apple2e-en.yaml");
  settings::Disk0Path[s].Set("/local/MyDisks/game.dsk");
  // A host file is read through the host's own folder tree.
  settings::Disk1Path[s].Set("local:" + home.Host().path() + "/elsewhere/side.dsk");
  // The folder has a trailing slash here and none in the second call; both returned paths have the
  // same form.
  auto [path, err] = CreateHelifileFromState(slot, "/local/");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(path, "local/game.pak");
  EXPECT_EQ(Entry("game.pak", "game.dsk"), "disk one");
  EXPECT_EQ(Entry("game.pak", "side.dsk"), "disk two");
  EXPECT_EQ(Entry("game.pak", "heliid").size(), 32u);
  const std::string boot = Entry("game.pak", "boot.cfg");
  for (const char* part : {"game.dsk", "auxdisk1", "side.dsk", "apple2e-en"})
    EXPECT_NE(boot.find(part), std::string::npos) << part << " in " << boot;
  EXPECT_EQ(boot.find("_.nib"), std::string::npos) << boot;
  EXPECT_NE(Entry("game.pak", "control.cfg").find("controlprograms"), std::string::npos);
  EXPECT_NE(Entry("game.pak", "video.cfg"), "<missing>");
  // A second snapshot leaves the first pak as it was.
  const std::string first = home.Read("game.pak");
  auto [again, err2] = CreateHelifileFromState(slot, "/local");
  ASSERT_FALSE(err2) << err2.message();
  EXPECT_EQ(again, "local/game 1.pak");
  EXPECT_EQ(home.Read("game.pak"), first);
  EXPECT_TRUE(home.Has("game 1.pak"));
}

}  // namespace
}  // namespace ambrel::control
