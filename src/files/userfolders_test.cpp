/*
 * Runs the user folder code against a real but temporary home. The fixture points HOME at a fresh
 * folder, so `PrepareUserFolders` and the other host-side calls work below it, and a `FileSystem`
 * built on the same data folder shows the same files as "/local". Tests therefore write through
 * one side and check through the other. Settings, saves and presentation states each start from an
 * empty home.
 */
#include "files/userfolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using testing::Data;
using testing::ScopedHome;
using testing::TempDir;
using testing::Text;

// Permission bits only, or -1 when the path can't be examined, which matches no expected mode.
int Mode(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

const char* const kStandard[] = {"logs",    "MyPrints",      "settings", "MyRecordings",
                                 "MySaves", "MyScreenshots", "MyAudio",  "MyDisks", "MyDebug"};

// The order of the members matters: `scoped` and `user` are built from `home`. Destruction runs
// backwards, so HOME is restored before the folder is deleted.
struct UserFolder : ::testing::Test {
  TempDir home;
  ScopedHome scoped{home.path()};
  std::string user = home / "Documents/Ambrel";
};

TEST_F(UserFolder, FirstStartMakesThePrivateFoldersAndTheDefaultSettings) {
  ASSERT_FALSE(PrepareUserFolders());
  EXPECT_EQ(Mode(user), 0700);
  for (const char* f : kStandard) EXPECT_EQ(Mode(user + "/" + f), 0700) << f;
  FileSystem fs(user);
  // settings/default is still empty, so this takes the fallback path: built-in defaults are loaded
  // and written out, and the loop below compares memory with disk.
  auto state = LoadDefaultState(fs);
  EXPECT_EQ(state.Filepath, "/local/settings/default");
  for (const char* s : {"video", "palette", "control", "camera", "audio", "input", "hardware"}) {
    EXPECT_TRUE(home.Has("Documents/Ambrel/settings/default/" + std::string(s) + ".cfg")) << s;
    EXPECT_EQ(Text(state.GetBytes(s)), home.Read("Documents/Ambrel/settings/default/" + std::string(s) + ".cfg"));
  }
  // There is no built-in default for "boot", so the state has no such section and no file is saved
  // for it.
  EXPECT_FALSE(home.Has("Documents/Ambrel/settings/default/boot.cfg"));
  EXPECT_EQ(*state.ReadString("camera", "init.camera.zoom"), "16");
  // The special edition prepares nothing.
  TempDir other;
  // Declared after the fixture's own `ScopedHome`, so it ends first and puts the fixture's HOME
  // back before that one restores the real value.
  ScopedHome fen(other.path());
  ASSERT_FALSE(PrepareUserFolders("fen"));
  EXPECT_FALSE(other.Has("Documents"));
}

TEST_F(UserFolder, TheOlderLayoutIsCopiedAndOldNamesMoved) {
  home.Write("Ambrel/Saves/a.frz", "SAVE");
  home.Write("Ambrel/MyAudio/x.raw", "A");
  home.Write("Ambrel/Audio/y.raw", "B");
  ::chmod((home / "Ambrel/Saves/a.frz").c_str(), 0640);
  // Two days back, so a copy stamped with the current time can't pass for one that kept the
  // source's time.
  auto old = std::filesystem::last_write_time(home / "Ambrel/Saves/a.frz") - std::chrono::hours(48);
  std::filesystem::last_write_time(home / "Ambrel/Saves/a.frz", old);
  ASSERT_FALSE(PrepareUserFolders());
  EXPECT_TRUE(home.Has("Ambrel/Saves/a.frz"));  // the source stays
  EXPECT_EQ(home.Read("Documents/Ambrel/MySaves/a.frz"), "SAVE");  // copied, then Saves moved
  EXPECT_FALSE(home.Has("Documents/Ambrel/Saves"));
  EXPECT_EQ(Mode(user + "/MySaves/a.frz"), 0640);
  EXPECT_EQ(std::filesystem::last_write_time(user + "/MySaves/a.frz"), old);
  EXPECT_TRUE(home.Has("Documents/Ambrel/Audio/y.raw"));  // both present: both stay
  EXPECT_TRUE(home.Has("Documents/Ambrel/MyAudio/x.raw"));
  // Debug states saved under a lower-case folder move to MyDebug, and the
  // old path still finds them.
  std::filesystem::remove(user + "/MyDebug");
  // The first call had made an empty MyDebug. It is removed above because an existing one would
  // keep mydebug from being renamed.
  home.Write("Documents/Ambrel/mydebug/debug-1.dbz/state.json", "{}");
  ASSERT_FALSE(PrepareUserFolders());
  EXPECT_EQ(home.Read("Documents/Ambrel/MyDebug/debug-1.dbz/state.json"), "{}");
  FileSystem fs(user);
  // Asked for in lower case although the folder on the host is now MyDebug.
  EXPECT_FALSE(fs.ReadBytesViaProvider("/local/mydebug/debug-1.dbz", "state.json").error);
}

TEST_F(UserFolder, SettingsAndSaveFolderNames) {
  home.Write("Documents/Ambrel/settings/03_test/video.cfg", "init\n");
  // A numbered folder without video.cfg counts as empty, so number 5, at index 4, gives
  // "05_empty".
  home.MkDir("Documents/Ambrel/settings/05_old");
  auto names = GetSettingsFiles();
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names[0], "01_empty");
  EXPECT_EQ(names[2], "03_test");
  EXPECT_EQ(names[4], "05_empty");
  EXPECT_EQ(names[15], "16_empty");
  FileSystem fs(user);
  std::string disk;
  // `disk` is captured by reference, so the assignment below takes effect without setting the hook
  // again.
  fs.hooks().currentDiskPath = [&](int slot) { return slot == 1 ? disk : std::string(); };
  disk = "/local/MyDisks/Zork I (1980).dsk";
  // Each special character becomes one "_" and runs are not merged, so " (" and ")." both give
  // "__".
  EXPECT_EQ(GetDiskSaveDirectory(fs, 1), user + "/MySaves/Zork_I__1980__dsk");
  EXPECT_TRUE(home.Has("Documents/Ambrel/MySaves/Zork_I__1980__dsk"));
  // The hook returns an empty path for slot 0, which selects "nodisk".
  EXPECT_EQ(GetDiskSaveDirectory(fs, 0), user + "/MySaves/nodisk");
  home.Write("Documents/Ambrel/MySaves/nodisk/Ambrel2.frz", "F");
  auto saves = GetDiskSaveFiles(fs, 0);
  ASSERT_EQ(saves.size(), 8u);
  EXPECT_EQ(saves[2], user + "/MySaves/nodisk/Ambrel2.frz");
  EXPECT_EQ(saves[0], "");
}

TEST_F(UserFolder, PresentationStatesOpenSoftlyOverTheDefaultsAndSaveBack) {
  ASSERT_FALSE(PrepareUserFolders());
  FileSystem fs(user);
  // Only the video section exists in this folder; the camera value checked below has to come from
  // the defaults.
  home.Write("Documents/Ambrel/settings/01_mine/video.cfg", "init\n  video\n    font\n      2\n");
  auto soft = OpenPresentationStateSoft(fs, "/local/settings/01_mine");
  ASSERT_TRUE(soft);
  EXPECT_EQ(*soft->ReadInt("video", "init.video.font"), 2);
  EXPECT_EQ(*soft->ReadString("camera", "init.camera.zoom"), "16");  // a built-in default
  home.MkDir("Documents/Ambrel/settings/02_none");
  // The folder exists but holds no section, and that alone is enough for "Not found".
  EXPECT_EQ(OpenPresentationStateSoft(fs, "/local/settings/02_none").error().message(), "Not found");
  auto plain = OpenPresentationState(fs, "/local/settings/01_mine");
  // The plain open adds no defaults, so video is the only section.
  EXPECT_EQ(plain.G.size(), 1u);

  // Adds a section the defaults lack, with a space in its value, to show that both survive saving
  // and reopening.
  soft->WriteString("boot", "init.startfile", "my game.dsk");
  ASSERT_FALSE(SavePresentationStateToFolder(fs, *soft, "/local/settings/04_saved"));
  auto back = OpenPresentationState(fs, "/local/settings/04_saved");
  EXPECT_EQ(back.G, soft->G);
  EXPECT_EQ(*back.ReadString("boot", "init.startfile"), "my game.dsk");
  // A failed write is reported.
  EXPECT_EQ(SavePresentationStateToFolder(fs, *soft, "/boot/defaults").message(), "Access is denied");
}

TEST_F(UserFolder, OnlyTheKnownPaletteFileIsReplaced) {
  ASSERT_FALSE(PrepareUserFolders());
  // An empty file has the known digest, so it is replaced by the built-in palette, whose text
  // starts with "init".
  home.Write("Documents/Ambrel/settings/default/palette.cfg", "");
  CheckPaletteCfg();
  EXPECT_EQ(home.Read("Documents/Ambrel/settings/default/palette.cfg").substr(0, 5), "init\n");
  // Any other content has another digest and must stay as the user left it.
  home.Write("Documents/Ambrel/settings/default/palette.cfg", "init\n  mine\n");
  CheckPaletteCfg();
  EXPECT_EQ(home.Read("Documents/Ambrel/settings/default/palette.cfg"), "init\n  mine\n");
  // The nested file shows that the cache folder goes with its whole content.
  home.Write("Documents/Ambrel/FILECACHE/x/y", "c");
  PurgeCache();
  EXPECT_FALSE(home.Has("Documents/Ambrel/FILECACHE"));
}

}  // namespace
}  // namespace ambrel::files
