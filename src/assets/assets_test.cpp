/*
 * Tests a store built over a small table, then the store of the program itself. The fixture's
 * table mixes readable files with a gzip stream cut short and a row that is not gzip, so the same
 * rows serve reads, exact error texts and the folder walk. The last test goes through the free
 * functions and lists the boot defaults by name, so adding or removing a default means changing
 * that list too.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/gzip.h"

namespace ambrel::assets {
namespace {

// AssetDir gives no defined order, so lists of several names are sorted before they are compared.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

using testsupport::GzipText;

// The table rows hold bare pointers into these strings and the store points into the table, so the
// members must stay in this order and unchanged while the store is in use.
struct TestStore : ::testing::Test {
  std::string good = GzipText("instrument");
  std::string font = GzipText("font: osd\n");
  // A complete gzip stream takes at least 18 bytes, a 10-byte header and an 8-byte trailer, so
  // these twelve cannot be whole.
  std::string broken = std::string(GzipText("cut off here and there").substr(0, 12));
  std::vector<StoredAsset> table{
      {"bootsystem/boot/templates/instruments/08_bass drum.snd", good.data(), good.size(), 10, 0644, 0},
      {"fonts/osdfont.yaml", font.data(), font.size(), 10, 0644, 0},
      {"fonts/broken.yaml", broken.data(), broken.size(), 22, 0644, 0},
      {"fonts/bad.yaml", "not gzip", 8, 3, 0644, 0},
  };
  AssetStore store{table};
};

TEST_F(TestStore, ReadsByExactNameAndBackslashes) {
  auto a = store.Asset("fonts/osdfont.yaml");
  ASSERT_TRUE(a);
  EXPECT_EQ(std::string(a->begin(), a->end()), "font: osd\n");
  EXPECT_EQ(*store.Asset("fonts\\osdfont.yaml"), *a);
  EXPECT_TRUE(store.Asset("bootsystem/boot/templates/instruments/08_bass drum.snd"));
  // Each read is a buffer of the caller's own.
  a->at(0) = 'X';
  EXPECT_EQ(store.Asset("fonts/osdfont.yaml")->at(0), 'f');
  auto info = store.AssetInfo("fonts/osdfont.yaml");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Name(), "fonts/osdfont.yaml");
  EXPECT_EQ(info->Size(), 10);
  EXPECT_FALSE(info->IsDir());
}

TEST_F(TestStore, MissingNamesFoldersAndDamageGiveTheExactMessages) {
  struct Case {
    std::string name, asset, info;
  } cases[] = {
      {"fonts", "Asset fonts not found", "AssetInfo fonts not found"},
      {"Fonts/osdfont.yaml", "Asset Fonts/osdfont.yaml not found", "AssetInfo Fonts/osdfont.yaml not found"},
      {"fonts\\none.yaml", "Asset fonts\\none.yaml not found", "AssetInfo fonts\\none.yaml not found"},
  };
  // The backslash case shows that a message repeats the name as the caller wrote it, not the form
  // used for the lookup.
  for (const auto& c : cases) {
    EXPECT_EQ(store.Asset(c.name).error().message(), c.asset);
    EXPECT_EQ(store.AssetInfo(c.name).error().message(), c.info);
  }
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // decompressor's own wording after it is left open.
  EXPECT_EQ(store.Asset("fonts/bad.yaml").error().message().rfind(
                "Asset fonts/bad.yaml can't read by error: read \"fonts/bad.yaml\": ", 0),
            0u);
  // AssetInfo fails on damaged contents as well, although the size stands in the table row.
  EXPECT_EQ(store.AssetInfo("fonts/broken.yaml").error().message().rfind(
                "AssetInfo fonts/broken.yaml can't read by error: read \"fonts/broken.yaml\": ", 0),
            0u);
  try {
    store.MustAsset("images/missing.png");
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.error().message(), "asset: Asset(images/missing.png): Asset images/missing.png not found");
  }
}

TEST_F(TestStore, AssetDirWalksTheTree) {
  EXPECT_EQ(Sorted(*store.AssetDir("")), (std::vector<std::string>{"bootsystem", "fonts"}));
  EXPECT_EQ(*store.AssetDir("bootsystem/boot/templates"), std::vector<std::string>{"instruments"});
  // Slashes at either end are not trimmed, and a file has no listing; the text begins with "Asset"
  // here too.
  for (std::string bad : {"fonts/", "/fonts", "fonts/osdfont.yaml", "nope"})
    EXPECT_EQ(store.AssetDir(bad).error().message(), "Asset " + bad + " not found");
}

TEST(BuiltInAssets, HoldTheBootVolumeAndItsDefaults) {
  auto root = Sorted(*AssetDir(""));
  for (std::string folder : {"bootsystem", "eboot", "images"})
    EXPECT_NE(std::find(root.begin(), root.end(), folder), root.end()) << folder;
  auto defaults = Sorted(*AssetDir("bootsystem/boot/defaults"));
  EXPECT_EQ(defaults, (std::vector<std::string>{"audio.cfg", "camera.cfg", "control.cfg", "hardware.cfg",
                                                "input.cfg", "palette.cfg", "video.cfg"}));
  auto cam = Asset("bootsystem/boot/defaults/camera.cfg");
  ASSERT_TRUE(cam);
  EXPECT_EQ(std::string(cam->begin(), cam->begin() + 5), "init\n");
  EXPECT_EQ(AssetInfo("eboot/system/autoexec.z")->Size(),
            static_cast<std::int64_t>(Asset("eboot/system/autoexec.z")->size()));
}

}  // namespace
}  // namespace ambrel::assets
