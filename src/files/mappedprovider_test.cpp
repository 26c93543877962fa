/*
 * Checks the path helpers, the dispatcher's routing and the overlay table against fake providers.
 * The fixture builds two dispatchers over one shared overlay table, one with a root mount and one
 * without, so a path that falls through to the root can be compared with one that nothing serves.
 * Tests fill the fakes directly and then ask through the dispatcher. The last test builds its own
 * dispatcher, whose table comes from a builder function.
 */
#include "files/mappedprovider.h"

#include <gtest/gtest.h>

#include "files/fakeprovider_test.h"
#include "files/paths.h"

namespace ambrel::files {
namespace {

using testing::FakeProvider;

// The extension is the text after the last dot of the whole string, not of the file name, so
// "a/b.c/d" gives "c/d". A backslash ends a folder for GetFilename but not for GetPath: "a\b\c"
// has the file "c" and an empty path.
TEST(PathHelpers, CutPathsLikeTheRestOfTheSystemExpects) {
  struct Case {
    std::string in, ext, path, file;
  } cases[] = {
      {"/a/b/c", "", "a/b", "c"},
      {"a", "", "", "a"},
      {"/a", "", "", "a"},
      {"a/", "", "a", ""},
      {"/a/b/", "", "a/b", ""},
      {"a\\b\\c", "", "", "c"},
      {"README", "", "", "README"},
      {"archive.tar.gz", "gz", "", "archive.tar.gz"},
      {"a/b.c/d", "c/d", "a/b.c", "d"},
      {".profile", "profile", "", ".profile"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetExt(c.in), c.ext) << c.in;
    EXPECT_EQ(GetPath(c.in), c.path) << c.in;
    EXPECT_EQ(GetFilename(c.in), c.file) << c.in;
  }
  EXPECT_EQ(GetRelativePath("bootsystem/boot", {"defaults", "video.cfg"}),
            "bootsystem/boot/defaults/video.cfg");
  EXPECT_EQ(GetRelativePath("base/", {"", "x\\y"}), "base//x/y");  // one pass: /// -> //
  // Lower-casing has to reach beyond ASCII here, as the capital Ä shows.
  EXPECT_EQ(ToLower("ÄBC/Déf"), "äbc/déf");
}

struct Dispatcher : ::testing::Test {
  std::shared_ptr<FakeProvider> root = std::make_shared<FakeProvider>();
  std::shared_ptr<FakeProvider> boot = std::make_shared<FakeProvider>(true);
  OverlayPtr overlays = std::make_shared<OverlayTable>();
  MappedFileProvider withRoot{{{"", {root, ""}}, {"boot", {boot, "boot"}}}, overlays};
  // The name of two spaces is blank without being empty, so it neither acts as the root mount nor
  // appears in a listing.
  MappedFileProvider noRoot{{{"boot", {boot, "boot"}}, {"  ", {boot, ""}}}, overlays};
};

TEST_F(Dispatcher, ResolvesByFirstElementIgnoringCaseOfTheMountOnly) {
  // The mount name matches in any case, while the rest keeps its case and loses its outer slashes.
  auto r = withRoot.ResolveProviderPathFile("/BOOT/Sub/Dir/", "Name");
  EXPECT_EQ(r.provider, boot);
  EXPECT_EQ(r.rest, "Sub/Dir");
  EXPECT_EQ(r.name, "Name");
  r = withRoot.ResolveProviderPathFile("other/x", "n");
  EXPECT_EQ(r.provider, root);
  EXPECT_EQ(r.rest, "other/x");
  r = withRoot.ResolveProviderPathFile("", "boot");  // a mount point named by its name
  EXPECT_EQ(r.provider, boot);
  EXPECT_EQ(r.rest, "");
  EXPECT_EQ(r.name, "");
  r = noRoot.ResolveProviderPathFile("other", "n");
  EXPECT_EQ(r.provider, nullptr);
}

TEST_F(Dispatcher, ExistsAndErrorsWhenNothingResolves) {
  // Empty path and name mean the dispatcher's own root, which exists even with no root mount.
  EXPECT_TRUE(noRoot.Exists("", ""));
  EXPECT_FALSE(noRoot.Exists("nomount", ""));
  root->folders.insert("nomount");
  EXPECT_TRUE(withRoot.Exists("nomount", ""));
  // A store reports the path, trimmed of its outer slashes, where the other operations say "File
  // Not Found".
  EXPECT_EQ(noRoot.SetFileContent("/nomount/x/", "f", {}).message(), "No handler for path [nomount/x]");
  EXPECT_EQ(noRoot.GetFileContent("nomount", "f").error.message(), "File Not Found");
  for (const auto& err : {noRoot.MkDir("nomount", "f"), noRoot.Delete("nomount", "f"),
                          noRoot.Lock("nomount", "f"), noRoot.Rename("nomount", "f", "g"),
                          noRoot.SetLoadAddress("nomount", "f", 1)})
    EXPECT_EQ(err.message(), "File Not Found");
}

TEST_F(Dispatcher, RootListingIsRootMountThenNonBlankMountPoints) {
  root->Put("top.txt", "x");
  DirListing l = withRoot.DirFromBase("/", "*.*");
  ASSERT_EQ(l.files.size(), 1u);
  ASSERT_EQ(l.dirs.size(), 1u);  // "boot"; the root's own "" is blank and not listed
  EXPECT_EQ(l.dirs[0].Name, "boot");
  EXPECT_EQ(l.dirs[0].Description, "<dir>");
  l = noRoot.DirFromBase("", "*.*");
  ASSERT_EQ(l.dirs.size(), 1u);
  EXPECT_EQ(l.dirs[0].Name, "boot");
}

TEST_F(Dispatcher, SubListingEndsWithDotDotAndMovesTheMountedCwd) {
  boot->Put("defaults/video.cfg", "x");
  // The doubled slash is folded away in the dispatcher's folder, and the mounted provider ends up
  // with the part below its mount, "defaults".
  withRoot.SetCurrentPath("boot//defaults", false);
  DirListing l = withRoot.Dir("*.*");
  ASSERT_EQ(l.files.size(), 1u);
  ASSERT_EQ(l.dirs.size(), 1u);
  EXPECT_EQ(l.dirs.back().Name, "..");
  EXPECT_EQ(l.dirs.back().Path, "boot/defaults/..");
  EXPECT_EQ(withRoot.GetCurrentPath(), "boot/defaults");
  EXPECT_EQ(boot->cwd, "defaults");
}

TEST_F(Dispatcher, OverlayWinsAndCoversWholeElementsOnly) {
  auto image = std::make_shared<FakeProvider>();
  image->Put("hello", "hi");
  // Both dispatchers hold this same table, so a mapping added after they were built still takes
  // effect.
  overlays->AddMapping("/local/a.dsk/", image);
  // A sibling whose name only begins like the image is not inside it.
  EXPECT_FALSE(overlays->hasOverlay("local/a.dsks/x").found);
  auto m = overlays->hasOverlay("local/A.dsk/sub/x");
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.rest, "sub/x");
  m = overlays->hasOverlay("/LOCAL/A.DSK");
  EXPECT_TRUE(m.found);
  EXPECT_EQ(m.rest, "");
  EXPECT_FALSE(overlays->hasOverlay("local/b.dsk").found);
  // No mount is called "local", so without the overlay this path would go to the root mount, which
  // has no such file.
  auto r = withRoot.GetFileContent("local/a.dsk", "hello");
  ASSERT_FALSE(r.error);
  EXPECT_EQ(std::string(r.record.Content.begin(), r.record.Content.end()), "hi");
}

TEST(DispatcherBuilder, ResolvesNothingUntilTheRootIsListed) {
  auto p = std::make_shared<FakeProvider>();
  p->Put("f.txt", "1");
  int builds = 0;
  MappedFileProvider d({}, nullptr, [&] {
    ++builds;
    return MountTable{{"proj", {p, "proj"}}};
  });
  // The file is already in the provider, but the mount table is still empty, so the path leads
  // nowhere.
  EXPECT_FALSE(d.Exists("proj", "f.txt"));
  d.DirFromBase("", "*.*");
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(d.Exists("proj", "f.txt"));
}

}  // namespace
}  // namespace ambrel::files
