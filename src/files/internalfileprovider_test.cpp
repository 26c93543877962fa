/*
 * Builds a small asset table in memory from gzip-packed texts and checks a provider mounted at
 * "bootsystem/boot" against it. SetUp runs before each test and goes from texts to packed bytes,
 * to table rows, to the store, to the provider, so each stage is filled before the next one uses
 * it. One entry starts with "eboot/" and lies outside the mount point, so the listings must leave
 * it out.
 */
#include "files/internalfileprovider.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/gzip.h"

namespace ambrel::files {
namespace {

struct Builtin : ::testing::Test {
  std::vector<std::pair<std::string, std::string>> files{
      {"bootsystem/boot/boot.apl", "10 HOME\r\n"},
      {"bootsystem/boot/prog.a", "10 REM MY TITLE\n20 END\n"},
      {"bootsystem/boot/crlf.i", "10 REM CR LF\r\n"},
      {"bootsystem/boot/UPPER.TXT", "U"},
      {"bootsystem/boot/defaults/video.cfg", "init\n"},
      {"bootsystem/boot/help/about.hlp", "help"},
      {"eboot/system/autoexec.z", "echo"},
  };
  std::vector<std::string> packed;
  std::vector<assets::StoredAsset> table;
  std::unique_ptr<assets::AssetStore> store;
  std::unique_ptr<InternalFileProvider> boot;
  void SetUp() override {
    // Packing ends before a pointer is taken below: growing this vector can move its strings and
    // leave earlier pointers dangling.
    for (const auto& [name, text] : files) packed.push_back(testsupport::GzipText(text));
    for (std::size_t i = 0; i < files.size(); ++i)
      table.push_back({files[i].first.c_str(), packed[i].data(), packed[i].size(),
                       static_cast<std::int64_t>(files[i].second.size()), 0644, 0});
    store = std::make_unique<assets::AssetStore>(table);
    boot = std::make_unique<InternalFileProvider>("bootsystem/boot", *store);
  }
  // Joins the fields with "|" so that an empty one stays visible ("help||"), and sorts so that the
  // listing order does not matter.
  static std::vector<std::string> Keys(const std::vector<FileDef>& defs) {
    std::vector<std::string> out;
    for (const auto& d : defs) out.push_back(d.Name + "|" + d.Extension + "|" + d.Description);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Builtin, ListsTheVolumeWithSplitNamesAndRemTitles) {
  auto l = boot->DirFromBase("", "*.*");
  ASSERT_FALSE(l.error);
  // Upper-case letters sort before lower-case ones. The line feed ends the title of crlf.i, but
  // its carriage return stays in the description.
  EXPECT_EQ(Keys(l.files), (std::vector<std::string>{"UPPER|TXT|", "boot|apl|", "crlf|i|CR LF\r", "prog|a|MY TITLE"}));
  EXPECT_EQ(Keys(l.dirs), (std::vector<std::string>{"defaults||", "help||"}));
  // The pattern runs over the whole asset name and respects case.
  EXPECT_EQ(boot->DirFromBase("", "boot").files.size(), 4u);
  // The stored name ends in ".apl", so the upper-case pattern finds nothing, while "*.TXT" fits
  // UPPER.TXT as stored.
  EXPECT_TRUE(boot->DirFromBase("", "*.APL").files.empty());
  EXPECT_EQ(Keys(boot->DirFromBase("", "*.TXT").files), std::vector<std::string>{"UPPER|TXT|"});
  auto sub = boot->DirFromBase("defaults", "*.*");
  ASSERT_EQ(sub.dirs.size(), 1u);
  EXPECT_EQ(sub.dirs[0].Name, "..");
  EXPECT_EQ(sub.files.at(0).Path, "bootsystem/boot/defaults/video.cfg");
  EXPECT_TRUE(boot->DirFromBase("missing", "*.*").files.empty());
}

TEST_F(Builtin, ExistsReadsAndRefusesEveryChange) {
  EXPECT_TRUE(boot->Exists("", ""));
  EXPECT_TRUE(boot->Exists("defaults", ""));
  EXPECT_TRUE(boot->Exists("defaults/", ""));
  EXPECT_TRUE(boot->Exists("defaults", "video.cfg"));
  EXPECT_FALSE(boot->Exists("defaults", "VIDEO.CFG"));
  EXPECT_EQ(boot->SetCurrentPath("boot.apl", false).message(), "File Not Found");
  // An Error converts to true when it holds a failure, so ASSERT_FALSE asks for success.
  ASSERT_FALSE(boot->SetCurrentPath("help", false));
  // After a listing of a sub-folder, a file under the mount point still
  // reads as the file Exists found.
  boot->DirFromBase("help", "*.*");
  auto r = boot->GetFileContent("", "boot.apl");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(std::string(r.record.Content.begin(), r.record.Content.end()), "10 HOME\r\n");
  EXPECT_TRUE(r.record.FileName.empty());
  // The message gives the full asset name, with the mount point in front of the name asked for.
  EXPECT_EQ(boot->GetFileContent("", "none").error.message(), "Asset bootsystem/boot/none not found");
  // Lock is refused here too, unlike in the local provider, where it succeeds.
  for (const auto& err : {boot->SetFileContent("", "x", {}), boot->Delete("", "boot.apl"), boot->MkDir("", "d"),
                          boot->Rename("", "boot.apl", "b"), boot->SetLoadAddress("", "boot.apl", 1),
                          boot->Lock("", "boot.apl")})
    EXPECT_EQ(err.message(), "Access is denied");
  EXPECT_TRUE(boot->Meta("", "boot.apl", {}).failed());
  EXPECT_TRUE(boot->IsReadOnly());
}

}  // namespace
}  // namespace ambrel::files
