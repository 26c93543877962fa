/*
 * Checks the loader against images built by a separate tool that RunWoz starts. PythonWOZ2 makes
 * each image from seeded sectors; the tests then load and write a track, convert an image back to
 * sectors, and spoil single fields. FixCRC renews the checksum of a spoiled image, so that the
 * field itself is what gets it refused.
 */
#include "core/hardware/apple2/woz2/woz2.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/hardware/apple2/woz/fixtures_test.h"

namespace ambrel::apple2::woz2 {
namespace {

using namespace woz::testing;

struct Made {
  Bytes orig;
  Bytes image;
};

// Returns the source sectors along with the built image, so that a test can compare a conversion
// with what went in.
Made PythonWOZ2(unsigned seed, int timing) {
  Made m{SectorImage(seed), {}};
  const auto dir = ScratchDir();
  WriteFile(dir / "orig.dsk", m.orig);
  RunWoz({"make2", (dir / "orig.dsk").string(), (dir / "py.woz").string(), std::to_string(timing)});
  m.image = ReadFile(dir / "py.woz");
  return m;
}

// The CRC sits at offset 8 and has to be computed after the last change to the bytes.
void FixCRC(Bytes& b) {
  memory::MemByteSlice view(b);
  woz::Write32(view, 8, woz::ImageCRC(view, static_cast<int>(b.size())));
  b = view.Bytes();
}

TEST(WOZ2, LoadsTracksTimingAndTakesInPlaceWrites) {
  const Made m = PythonWOZ2(7, 28);
  auto img = NewWOZ2Image(m.image);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ((*img)->GetOptimalBitTiming(), 28);
  memory::MemByteSlice view(m.image);
  // The first TRK entry starts at 256: start block at +0, block count at +2, bit count at +4.
  const std::uint32_t bits = woz::Read32(view, 256 + 4);
  auto t = (*img)->Load525QTrack(0);
  EXPECT_EQ(t.bitCount, bits);
  EXPECT_EQ(t.bits.size(), bits / 8 + 1);

  const int start = woz::Read16(view, 256) * 512;
  (*img)->WriteByte(3, 0xA5);
  EXPECT_EQ((*img)->GetData()->Get(start + 3), 0xA5);
  (*img)->SetWriteProtected(true);
  (*img)->WriteByte(3, 0x5A);  // a protected image keeps its bits
  EXPECT_EQ((*img)->GetData()->Get(start + 3), 0xA5);
  (*img)->SetWriteProtected(false);
  (*img)->UpdateCRC32();
  const auto dir = ScratchDir();
  WriteFile(dir / "written.woz", (*img)->GetData()->Bytes());
  EXPECT_EQ(RunWoz({"check2", (dir / "written.woz").string()}), "ok");

  // Quarter track 150 has no track in this image, so the blank one is served: 51,200 / 8 + 1 =
  // 6401 zero bytes.
  auto blank = (*img)->Load525QTrack(150);
  EXPECT_EQ(blank.bits, Bytes(6401, 0));
  EXPECT_EQ(blank.bitCount, 51200);
}

TEST(WOZ2, ConvertsToSectorsThroughTheLoadChain) {
  const Made m = PythonWOZ2(8, 32);
  WOZSectorImageConverter conv;
  auto dsk = conv.ConvertWOZ(m.image);
  ASSERT_TRUE(dsk) << dsk.error().message();
  EXPECT_EQ(dsk->Data, m.orig);

  auto one = woz::CreateWOZFromDSK(*dsk);
  auto opened = OpenWOZ(one->GetData()->Bytes());
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->GetOptimalBitTiming(), 32);
  EXPECT_EQ(conv.DeNibblizeImage(dsk->Nibblize62()).value(), m.orig);
}

TEST(WOZ2, CraftedImagesAreRefused) {
  const Made m = PythonWOZ2(9, 32);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  // Values are little-endian: bytes 0, 0, 1 make 65,536, one past the 16-bit limit, and start
  // block 0x7FFF lies almost 16 MB into the file. A single block holds only 4096 bits.
  const std::vector<Case> cases = {
      {"bit count of 65,536", [](Bytes& b) { b[256 + 4] = 0, b[256 + 5] = 0, b[256 + 6] = 1; }},
      {"bit count past the blocks", [](Bytes& b) { b[256 + 2] = 1; }},
      {"blocks past the file", [](Bytes& b) { b[256] = 0xFF, b[257] = 0x7F; }},
      {"no TMAP chunk", [](Bytes& b) { b[80] = 'Q'; }},
      {"short INFO", [](Bytes& b) { b[16] = 30; }},
  };
  for (const auto& c : cases) {
    Bytes b = m.image;
    c.spoil(b);
    FixCRC(b);
    auto r = NewWOZ2Image(b);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), "Not a valid WOZ2 image") << c.what;
  }
  // One bit is changed without FixCRC, so the stored checksum no longer matches.
  Bytes flipped = m.image;
  flipped[4000] ^= 0x10;
  EXPECT_EQ(NewWOZ2Image(flipped).error().message(), "Not a valid WOZ2 image");
  EXPECT_EQ(OpenWOZ(flipped).error().message(), "Not a valid WOZ2 image");
}

}  // namespace
}  // namespace ambrel::apple2::woz2
