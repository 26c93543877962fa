/*
 * Checks the extension table through its public functions: the rows, the filtered lists with their
 * order, and the size rule for disk images. Several lookups use upper case, which matches the
 * lower-case keys only after folding.
 */
#include "files/filetypes.h"

#include <gtest/gtest.h>

namespace ambrel::files {
namespace {

std::vector<std::string> Exts(const FileMetas& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Ext);
  return out;
}

TEST(FileTypes, TheTableHasItsRowsAndLaunchers) {
  // Changes with each row added or removed. A duplicate extension would show here too, as it adds
  // no entry.
  EXPECT_EQ(FileTypes().size(), 41u);
  for (const auto& [ext, m] : FileTypes()) EXPECT_EQ(ext, m.Ext);
  auto bin = IsLaunchable("BIN");
  EXPECT_TRUE(bin.ok);
  EXPECT_EQ(bin.dialect, "fp");
  EXPECT_EQ(bin.launcher, "? chr$(4);\"BRUN %f\"\r\n");
  EXPECT_FALSE(IsRunnable("BIN").ok);
  EXPECT_EQ(IsRunnable("bin").dialect, "fp");
  EXPECT_FALSE(IsRunnable("txt").ok);
  EXPECT_TRUE(IsRunnable("asm").ok);
  EXPECT_EQ(FileTypeOf("qvf")->Launcher, "st setcursor [0 20] loadpic \"%f\r\n");
  EXPECT_FALSE(IsLaunchable("xyz").ok);
  EXPECT_EQ(GetPreferredExt("BAS"), "apl");
  EXPECT_EQ(GetPreferredExt("xyz"), "xyz");
  EXPECT_FALSE(FileTypeOf("bas")->Plain);
  EXPECT_TRUE(FileTypeOf("cfg")->EditPlain);
}

TEST(FileTypes, SelectionsSortLongerExtensionsFirst) {
  EXPECT_EQ(Exts(GetTypeBin()), (std::vector<std::string>{"bin", "s"}));
  auto code = Exts(GetTypeCode());
  // The calls of front() and back() below need a list that is not empty.
  ASSERT_GE(code.size(), 3u);
  EXPECT_EQ(code.front(), "apl");  // three letters, alphabetical ...
  EXPECT_LT(std::find(code.begin(), code.end(), "apl"), std::find(code.begin(), code.end(), "bas"));
  // A search that finds nothing gives the end position, so a missing "bas" would fail here.
  EXPECT_LT(std::find(code.begin(), code.end(), "bas"), std::find(code.begin(), code.end(), "a"));
  EXPECT_EQ(code.back(), "z");  // ... then the one-letter types
  for (const auto& row : GetTypeAll()) EXPECT_FALSE(row.Audio || row.Visual || row.Bootable) << row.Ext;
}

TEST(FileTypes, HighCapacityImages) {
  // Sizes 143615 and 143616 sit on either side of the limit; the 2mg row passes below it, and the
  // nib and woz rows fail well above it.
  struct Case {
    std::string ext;
    std::int64_t size;
    bool high;
  } cases[] = {{"po", 819200, true},   {"dsk", 143360, false}, {"dsk", 143615, false},
               {"dsk", 143616, true},  {"2mg", 143360, true},  {"NIB", 232960, false},
               {"WOZ", 10000000, false}, {"txt", 10000000, false}, {"xyz", 10000000, false}};
  for (const auto& c : cases) EXPECT_EQ(Apple2IsHighCapacity(c.ext, c.size), c.high) << c.ext << c.size;
}

}  // namespace
}  // namespace ambrel::files
