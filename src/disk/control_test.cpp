/*
 * Checks the format-independent catalog and read calls against small generated DOS and ProDOS
 * volumes and against an image that holds no volume. Each test opens an image through the
 * fixtures, lists it, and then reads by the names that the listing uses.
 */
#include <gtest/gtest.h>

#include "disk/fixtures_test.h"
#include "disk/diskimage.h"

namespace ambrel::disk {
namespace {

using namespace testing;

TEST(GenericCatalog, DOSAndProDOSRecords) {
  auto dos = Open(MakeImage("dos-make", {{"files", {{{"name", "PIC"}, {"type", 4}, {"address", 0x2000}, {"size", 1200}}}}}),
                  "x.dsk");
  auto before = std::chrono::system_clock::now();
  auto cat = dos.GenericGetCatalog("", "*");
  ASSERT_TRUE(cat.ok());
  ASSERT_EQ(cat->size(), 1u);
  const auto& pic = (*cat)[0];
  EXPECT_EQ(pic.Name, "pic.s");
  EXPECT_EQ(pic.Type, "Binary File");
  EXPECT_EQ(pic.Ext, "BIN");
  EXPECT_EQ(pic.Size, 6 * 256);  // five data sectors and the track/sector list
  EXPECT_TRUE(pic.Path.empty());
  // This volume's entries carry the time of the call, so the test can only bound it from below,
  // with a second of slack.
  EXPECT_GE(pic.CreatedDate, before - std::chrono::seconds(1));
  auto read = dos.GenericReadData("", "pic.s");
  EXPECT_EQ(read.address, 0x2000);
  EXPECT_EQ(read.data, Pattern(1200));

  auto pd = Open(MakeImage("pd-make", {{"files",
                                        {{{"path", "GAMES/X"}, {"type", 6}, {"size", 5}},
                                         {{"path", "TEXT"}, {"type", 4}, {"size", 700}},
                                         {{"path", "HELLO"}, {"type", 0xFC}, {"aux", 0x801},
                                          {"hex", "0a080a00ba22484922000000"}}}}}),
                 "x.po");
  auto list = pd.GenericGetCatalog("", "");
  ASSERT_TRUE(list.ok());
  // GAMES, TEXT and HELLO: the file X lies inside GAMES and shows up only when that directory is
  // listed.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_TRUE((*list)[0].Directory);
  EXPECT_EQ((*list)[0].Ext, "");
  EXPECT_EQ((*list)[1].Size, 700);
  EXPECT_EQ((*list)[1].Ext, "TXT");
  std::uint8_t stamp[4] = {0x61, 0x30, 0x2D, 0x0D};
  // Both sides go through the same decoder, so this checks which bytes of the entry are used and
  // not the decoding itself.
  EXPECT_EQ((*list)[1].CreatedDate, prodosStampBytesToTime(stamp));
  auto inner = pd.GenericGetCatalog("games.dir", "");
  ASSERT_EQ(inner->size(), 1u);
  EXPECT_TRUE((*inner)[0].Path.empty());
  for (const char* name : {"HELLO.APL", "hello.apl"}) {
    auto r = pd.GenericReadData("", name);
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "10  PRINT \"HI\"\n") << name;
    EXPECT_EQ(r.address, 0x801);
  }
  EXPECT_EQ(pd.GenericReadData("", "nothing").error.message(), "file not found");
}

TEST(GenericCatalog, UnrecognisedImages) {
  // 200000 bytes pass the minimum size check but match none of the sizes recognition accepts, so
  // opening succeeds with an unrecognized format.
  auto w = Open(Bytes(200000, 0), "x.dsk");
  auto cat = w.GenericGetCatalog("", "*");
  ASSERT_TRUE(cat.ok());
  EXPECT_TRUE(cat->empty());
  EXPECT_EQ(w.GenericReadData("", "x").error.message(), "Unsupported type");
}

}  // namespace
}  // namespace ambrel::disk
