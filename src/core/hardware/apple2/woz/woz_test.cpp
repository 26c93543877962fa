/*
 * Checks the WOZ 1.0 code by round trips from sectors to bits and back, against a separate Python
 * writer and checker, and with damaged input. Most tests build an image in memory, change bytes
 * through the drive's calls or directly in the store, and parse or convert the result. NewWOZImage
 * refuses a stale CRC, so a test that changes bytes has to renew it before it expects the image to
 * be accepted.
 */
#include "core/hardware/apple2/woz/woz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/hardware/apple2/woz/fixtures_test.h"

namespace ambrel::apple2::woz {
namespace {

using namespace testing;

TEST(WOZ1, FromSectorsPassesTheIndependentCheckAndConvertsBack) {
  const Bytes orig = SectorImage(1);
  auto dsk = Wrap(orig);
  auto img = CreateWOZFromDSK(dsk);
  ASSERT_EQ(img->GetSize(), kCreatedImageSize);
  const auto dir = ScratchDir();
  WriteFile(dir / "orig.dsk", orig);
  WriteFile(dir / "made.woz", img->GetData()->Bytes());
  EXPECT_EQ(RunWoz({"check1", (dir / "made.woz").string(), (dir / "orig.dsk").string()}), "ok");

  // Parsing the bytes anew shows that the CRC and the chunk headers were stored, not just the
  // views of the first object.
  auto again = NewWOZImage(img->GetData()->Bytes());
  ASSERT_TRUE(again) << again.error().message();
  auto back = ConvertToDSK(**again);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Data, orig);
  EXPECT_EQ(back->Filename, "wozdisk.dsk");
}

TEST(WOZ1, ReadsAnImageWrittenElsewhere) {
  const Bytes orig = SectorImage(2);
  const auto dir = ScratchDir();
  WriteFile(dir / "orig.dsk", orig);
  RunWoz({"make1", (dir / "orig.dsk").string(), (dir / "py.woz").string()});
  auto img = NewWOZImage(ReadFile(dir / "py.woz"));
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ((*img)->GetOptimalBitTiming(), 32);
  // The eight letters of the name are followed by 24 spaces, as the creator field is shown at its
  // full width of 32.
  EXPECT_EQ((*img)->INFO.String(), "5.25 inch floppy created by wozcheck                        ");
  auto back = ConvertToDSK(**img);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->Data, orig);
}

TEST(WOZ1, BlankImageTracksAndCRC) {
  auto img = CreateWOZEmpty();
  // A new store is all zeros and CreateWOZEmpty leaves the CRC field alone, so the image is
  // refused until the sum is stored.
  EXPECT_FALSE(NewWOZImage(img->GetData()->Bytes()));
  img->UpdateCRC32();
  EXPECT_TRUE(NewWOZImage(img->GetData()->Bytes()));

  // Quarter track 140 is the first without a map entry, so the blank record is served: 6400 bytes
  // and 6400 * 8 = 51200 bits.
  auto beyond = img->Load525QTrack(140);
  EXPECT_EQ(beyond.bits, Bytes(6400, 0));
  EXPECT_EQ(beyond.bitCount, 51200);
  EXPECT_TRUE(img->TrackOK());
  // What is written to a blank track goes with it: the next blank one,
  // served into the same buffer, is blank again; a real track written
  // keeps its bytes when the head comes back to it.
  img->WriteByte(0, 0xD5);
  TrackBits into = beyond;
  img->Load525QTrackInto(141, into);
  EXPECT_EQ(into.bits, Bytes(6400, 0));
  img->Load525QTrackInto(0, into);
  img->WriteByte(0, 0xD5);
  img->Load525QTrackInto(140, into);
  img->Load525QTrackInto(0, into);
  EXPECT_EQ(into.bits.at(0), 0xD5);

  // Track 0 now holds the single nibble D5 and no address mark, so the conversion stops there.
  auto err = ConvertToDSK(*img);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().message(), "could not sync to standard length bytes");
  img->INFO.Data->Set(1, 2);
  EXPECT_EQ(ConvertToDSK(*img).error().message(), "Wrong disk image type");
  // The disk type is put back first, because it is tested before the track map and would hide the
  // second error.
  img->INFO.Data->Set(1, 1);
  img->TMAP.Data->Set(144, 0);
  EXPECT_EQ(ConvertToDSK(*img).error().message(), "Disk has non-standard number of tracks");
}

TEST(WOZ1, QuarterTracksShareTheirTrackAndWritesLandInTheImage) {
  auto dsk = Wrap(SectorImage(3));
  auto img = CreateWOZFromDSK(dsk);
  auto t0 = img->Load525QTrack(0);
  auto q2 = img->Load525QTrack(2);
  EXPECT_EQ(t0.bits, q2.bits);
  EXPECT_EQ(t0.bitCount, q2.bitCount);
  img->WriteByte(5, 0x5A);
  // The bytes of track 0 start at 256: 12 header bytes, 68 for INFO, 168 for TMAP and the 8-byte
  // header of TRKS.
  EXPECT_EQ(img->GetData()->Get(256 + 5), 0x5A);
  img->WriteByte(kBitStreamBytes, 0x77);  // past the bits: ignored
  EXPECT_NE(img->GetData()->Get(256 + kBitStreamBytes), 0x77);
  img->SetWriteProtected(true);
  img->WriteByte(5, 0xA5);  // a protected image keeps its bits
  EXPECT_EQ(img->GetData()->Get(256 + 5), 0x5A);
  // This puts the INFO byte back to its old value, so it is the changed track byte that makes the
  // CRC stale.
  img->SetWriteProtected(false);
  EXPECT_FALSE(NewWOZImage(img->GetData()->Bytes()));
  img->UpdateCRC32();
  EXPECT_TRUE(NewWOZImage(img->GetData()->Bytes()));
}

// Images whose CRC is right but whose fields do not fit are refused.
TEST(WOZ1, CraftedImagesAreRefused) {
  auto dsk = Wrap(SectorImage(4));
  const Bytes good = CreateWOZFromDSK(dsk)->GetData()->Bytes();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  // Each case breaks one rule. Bytes used becomes 1FFF hex, 8191, above 6646; a high byte of FF
  // makes the bit count at least 65280, above 8 * 6646 = 53168. A renamed TRKS lands among the
  // uninterpreted chunks, and a TMAP of 100 bytes is below the 160 needed.
  const std::vector<Case> cases = {
      {"bytes used past the record", [](Bytes& b) { b[256 + 6646] = 0xFF, b[256 + 6647] = 0x1F; }},
      {"bit count past bytes used", [](Bytes& b) { b[256 + 6649] = 0xFF; }},
      {"no TRKS chunk", [](Bytes& b) { b[248] = 'X'; }},
      {"short TMAP", [](Bytes& b) { b[84] = 100; }},
      {"truncated", [](Bytes& b) { b.resize(11); }},
      {"signature", [](Bytes& b) { b[3] = '2'; }},
  };
  for (const auto& c : cases) {
    Bytes b = good;
    c.spoil(b);
    // The CRC is made right again so that the refusal comes from the spoiled field. The image cut
    // to 11 bytes has no room for one.
    if (b.size() > 12) {
      memory::MemByteSlice view(b);
      Write32(view, 8, ImageCRC(view, static_cast<int>(b.size())));
      b = view.Bytes();
    }
    auto r = NewWOZImage(b);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), "Not a valid WOZ image") << c.what;
  }
  // The reverse case: one changed bit, with the CRC left as it was.
  Bytes flipped = good;
  flipped[5000] ^= 1;
  EXPECT_FALSE(NewWOZImage(flipped));
}

TEST(WOZ1, CreatorAndBitstreamLimits) {
  auto img = CreateWOZEmpty();
  img->INFO.SetCreator(std::string(40, 'x'));
  EXPECT_EQ(img->INFO.String(), "5.25 inch floppy created by " + std::string(32, 'x'));
  img->INFO.SetCreator("me");
  EXPECT_EQ(img->INFO.String(), "5.25 inch floppy created by me" + std::string(30, ' '));

  // The stream stops after 6642 of the 6656 nibbles, because the spare byte at the end already
  // brings the buffer to 6643.
  const Bytes plain(6656, 0x96);
  auto bs = NibblesToBitstream(plain, Bytes(6656, 0));
  EXPECT_EQ(bs.bytesUsed, 6643);
  EXPECT_EQ(bs.bitCount, 6642 * 8);

  // The run of five FF stays below the limit, the run of six just reaches it.
  Bytes runs = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x96, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(CalcSyncsForNibbles(runs), Bytes({0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255}));
}

TEST(WOZ1, SectorDecodingFailuresAndThirteenSectors) {
  auto dsk = Wrap(SectorImage(5));
  const Bytes nibbles = dsk.Nibblize62();
  ASSERT_EQ(nibbles.size(), 232960u);
  EXPECT_EQ(DeNibblizeImage(nibbles, DefaultOrder()).value(), dsk.Data);
  EXPECT_EQ(DeNibblizeImage(Bytes(100), DefaultOrder()).error().message(), "Invalid nibbles length");

  // Sector number 16 in the first address field of track 0.
  Bytes bad = nibbles;
  const std::uint8_t prologue[3] = {0xD5, 0xAA, 0x96};
  auto p = std::search(bad.begin(), bad.end(), prologue, prologue + 3) - bad.begin();
  // The sector number is stored as two bytes at offsets 7 and 8 of the address field, odd bits
  // first: 16 becomes AA BA.
  bad[p + 7] = ((16 >> 1) | 0xAA);
  bad[p + 8] = (16 | 0xAA);
  EXPECT_EQ(DeNibblizeImage(bad, DefaultOrder()).error().message(), "Sector id 16 is greater than maximum 15");

  // A 6-and-2 field with a nibble outside the table decodes it as 0; a
  // 5-and-3 field with one gives zeros.
  Bytes field62(349, 0x96);
  // 96 stands for 0, so the rest of the field decodes to zeros and any other value for the odd
  // byte would show.
  field62[10] = 0x00;
  EXPECT_EQ(Decode62(field62), Bytes(256, 0));
  Bytes field53(417, 0xAB);
  field53[20] = 0xAA;
  EXPECT_EQ(Decode53(field53), Bytes(256, 0));

  Bytes thirteen(116480);
  // Adding i / 256 shifts the pattern from one sector to the next, so neighbouring sectors differ
  // and a swap of two would be seen. The size is 35 * 13 * 256.
  for (size_t i = 0; i < thirteen.size(); ++i) thirteen[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  auto d13 = disk::NewDSKWrapperBin(nullptr, thirteen, "t.d13").value();
  auto decoded = DeNibblizeImage13(d13.Nibblize53());
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(*decoded, thirteen);
}

}  // namespace
}  // namespace ambrel::apple2::woz
