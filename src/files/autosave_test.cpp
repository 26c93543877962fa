/*
 * Runs autosave against a real temporary folder and checks the files left on the host, the backup
 * names chosen, and that a failed backup stops the save. The table is a local one, so the
 * process-wide targets stay untouched.
 */
#include "files/autosave.h"

#include <gtest/gtest.h>

#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using testing::Data;
using testing::TempDir;

struct Autosave : ::testing::Test {
  TempDir t;
  std::unique_ptr<FileSystem> fs;
  AutosaveTargets targets;
  void SetUp() override {
    t.MkDir("u");
    fs = std::make_unique<FileSystem>(t / "u");
  }
};

TEST_F(Autosave, EverySaveLeavesTheLastVersionBehind) {
  targets.Set(3, "/local/prog.apl");
  ASSERT_FALSE(AutoSave(*fs, targets, 3, Data("v1")));
  EXPECT_EQ(t.Read("u/prog.apl"), "v1");
  EXPECT_FALSE(t.Has("u/prog_1.apl"));
  ASSERT_FALSE(AutoSave(*fs, targets, 3, Data("v2")));
  ASSERT_FALSE(AutoSave(*fs, targets, 3, Data("v3")));
  EXPECT_EQ(t.Read("u/prog_1.apl"), "v1");
  EXPECT_EQ(t.Read("u/prog_2.apl"), "v2");
  EXPECT_EQ(t.Read("u/prog.apl"), "v3");
  // This leaves a gap below "prog_2.apl", and the search must return to number 1.
  std::remove((t / "u/prog_1.apl").c_str());
  EXPECT_EQ(GetNextAutosaveFilename(*fs, "/local/prog.apl"), "local/prog_1.apl");
  // A slot without a target saves nothing.
  EXPECT_FALSE(AutoSave(*fs, targets, 4, Data("x")));
}

TEST_F(Autosave, BackupNames) {
  EXPECT_EQ(GetNextAutosaveFilename(*fs, "/local/my.game.apl"), "local/my.game_1.apl");
  EXPECT_EQ(GetNextAutosaveFilename(*fs, "/local/my.dir/prog"), "local/my.dir/prog_1.");
  // The folder part is empty here, so only the joining slash stands before the name.
  EXPECT_EQ(GetNextAutosaveFilename(*fs, "/prog.apl"), "/prog_1.apl");
}

TEST_F(Autosave, AnUnreadableOldFileStopsTheSave) {
  // A folder of the target's name exists but cannot be read as a file.
  t.MkDir("u/prog.apl");
  targets.Set(0, "/local/prog.apl");
  // The existence test succeeds but the read fails, so the save ends before either write.
  EXPECT_EQ(AutoSave(*fs, targets, 0, Data("new")).message(), "File Not Found");
  EXPECT_FALSE(t.Has("u/prog_1.apl"));
}

}  // namespace
}  // namespace ambrel::files
