#include <gtest/gtest.h>

#include "disk/disk_test_util.h"
#include "disk/diskimage.h"

namespace ambrel::disk {
namespace {

using namespace testing;

DSKWrapper Image(Bytes data, const std::vector<int>& order = kDOSOrder) {
  DSKWrapper w;
  w.Data = std::move(data);
  w.CurrentSectorOrder = order;
  return w;
}

Bytes Slice(const Bytes& b, size_t from, size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

TEST(NibbleEncoding, AddressFields) {
  Bytes nib = Image(Bytes(143360, 0)).Nibblize62();
  ASSERT_EQ(nib.size(), 232960u);
  EXPECT_EQ(Slice(nib, 15, 14),
            (Bytes{0xD5, 0xAA, 0x96, 0xFF, 0xFE, 0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0xFE, 0xDE, 0xAA, 0xEB}));
  // Track 17, physical sector 15: track 0xAA 0xBB, sector 0xAF 0xAF, checksum 0xFA 0xEA.
  size_t at = 17 * 6656 + 15 * 416 + 15;
  EXPECT_EQ(Slice(nib, at, 14),
            (Bytes{0xD5, 0xAA, 0x96, 0xFF, 0xFE, 0xAA, 0xBB, 0xAF, 0xAF, 0xFA, 0xEA, 0xDE, 0xAA, 0xEB}));
}

TEST(NibbleEncoding, DataFields) {
  // Zero sectors: every value and the checksum encode as the table's first byte.
  Bytes nib62 = Image(Bytes(143360, 0)).Nibblize62();
  Bytes want62 = {0xD5, 0xAA, 0xAD};
  want62.insert(want62.end(), 343, 0x96);
  want62.insert(want62.end(), {0xDE, 0xAA, 0xEB});
  EXPECT_EQ(Slice(nib62, 15 + 14 + 6, 349), want62);

  Bytes nib53 = Image(Bytes(116480, 0)).Nibblize53();
  ASSERT_EQ(nib53.size(), 232960u);
  EXPECT_EQ(Slice(nib53, 48, 3), (Bytes{0xD5, 0xAA, 0xB5}));
  Bytes want53 = {0xD5, 0xAA, 0xAD};
  want53.insert(want53.end(), 411, 0xAB);
  want53.insert(want53.end(), {0xDE, 0xAA, 0xEB});
  EXPECT_EQ(Slice(nib53, 48 + 14 + 6, 417), want53);

  // Byte 1 = 0x01: a[0] = 0x20, a[84] = 0x02, and the running exclusive-or.
  Bytes img(143360, 0);
  img[1] = 0x01;
  Bytes nib = Image(img).Nibblize62();
  Bytes want = {0xD5, 0xAA, 0xAD, 0x96, 0x9A, 0x9A};
  want.insert(want.end(), 82, 0x96);
  want.insert(want.end(), {0xD6, 0xD6});
  want.insert(want.end(), 255, 0x96);
  want.insert(want.end(), {0x96, 0xDE, 0xAA, 0xEB});
  EXPECT_EQ(Slice(nib, 35, 349), want);
}

TEST(NibbleEncoding, SizesAndSingleTracks) {
  EXPECT_EQ(Image(Bytes(143360, 1)).Nibblize().size(), 232960u);
  EXPECT_EQ(Image(Bytes(116480, 1)).Nibblize().size(), 232960u);
  EXPECT_EQ(Image(Bytes(409600, 1)).Nibblize(), Bytes(232960, 0));

  auto track = Image(Pattern(143360)).NibblizeTrack(3);
  ASSERT_EQ(track.nibbles.size(), 6304u);
  ASSERT_EQ(track.marks.size(), 6304u);
  // Marks are 0xFF exactly on gap sync bytes: 128 + 16 * (7 + 16) of them.
  int marked = 0;
  for (size_t i = 0; i < track.marks.size(); ++i) {
    if (track.marks[i] == 0xFF) {
      ++marked;
      EXPECT_EQ(track.nibbles[i], 0xFF) << i;
    } else {
      EXPECT_EQ(track.marks[i], 0x00);
    }
  }
  EXPECT_EQ(marked, 128 + 16 * 23);
  EXPECT_EQ(Bytes(track.marks.begin(), track.marks.begin() + 128), Bytes(128, 0xFF));
  EXPECT_EQ(Slice(track.nibbles, 128, 3), (Bytes{0xD5, 0xAA, 0x96}));
  // Its fields are those of the whole-disk encoding.
  Bytes whole = Image(Pattern(143360)).Nibblize62();
  EXPECT_EQ(Slice(track.nibbles, 128 + 14 + 7, 349), Slice(whole, 3 * 6656 + 15 + 14 + 6, 349));
}

TEST(NibbleEncoding, IndependentDecoderGetsTheImageBack) {
  Bytes img(143360);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>((i * 131 + i / 256 * 17) & 0xFF);
  Bytes nib = Image(img).Nibblize62();
  auto dir = ScratchDir();
  WriteFile(dir / "disk.nib", nib);
  RunTool({"nib-decode", (dir / "disk.nib").string(), (dir / "back.dsk").string()});
  EXPECT_TRUE(ReadFile(dir / "back.dsk") == img);

  // Physical sector 1 of each track carries image sector 7.
  for (int t : {0, 17, 34}) {
    auto j = RunToolJson({"nib-sector", (dir / "disk.nib").string(), std::to_string(t), "1"});
    EXPECT_EQ(j["hex"], Hex(Slice(img, (t * 16 + 7) * 256, 256))) << t;
  }
  // A ProDOS-order image with the ProDOS order list encodes the same disk.
  Bytes po(143360);
  for (int t = 0; t < 35; ++t)
    for (int j = 0; j < 16; ++j)
      std::copy_n(img.begin() + (t * 16 + kDOSOrder[j]) * 256, 256, po.begin() + (t * 16 + kProDOSOrder[j]) * 256);
  EXPECT_TRUE(Image(po, kProDOSOrder).Nibblize62() == nib);
}

}  // namespace
}  // namespace ambrel::disk
