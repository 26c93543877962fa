/*
 * Checks format geometry, sector addressing, image recognition and volume writes through
 * `DSKWrapper`. The addressing tests set `Format` and `Layout` by hand and look at the resulting
 * `SectorPointer`, while the recognition tests pass bytes and a file name to the loader and
 * compare what it decided. `TwoMG`, `ProDOSSpec` and `DOS13Volume` build the inputs; `MakeImage`
 * makes ready volumes from a JSON spec. After a write, `Inspect` reads the result back, so that a
 * mistake shared by the wrapper's own reader and writer still shows.
 */
#include "disk/diskimage.h"

#include <gtest/gtest.h>

#include "disk/disk_test_util.h"

namespace ambrel::disk {
namespace {

using namespace testing;

TEST(DiskFormat, GeometryAndNames) {
  struct Case {
    DiskFormatID id;
    const char* name;
    // Of these rows, RDOS3 is the one where `spt` (16) and `uspt` (13) differ; code that mixes up
    // the two passes on the others.
    int bpd, tpd, spt, uspt;
  } cases[] = {
      {DiskFormatID::AppleDOS13, "Apple DOS 13 Sector", 222, 35, 13, 13},
      {DiskFormatID::AppleDOS16, "Apple DOS 16 Sector", 280, 35, 16, 16},
      {DiskFormatID::ProDOS800, "ProDOS 800Kb", 1600, 80, 40, 40},
      {DiskFormatID::RDOS3, "SSI RDOS 3 (16/13/Physical)", 222, 35, 16, 13},
      {DiskFormatID::ProDOS400, "ProDOS 400Kb", 800, 80, 20, 20},
      {DiskFormatID::Unrecognized, "Unrecognized", 16, 35, 16, 16},
      {static_cast<DiskFormatID>(42), "Unrecognized", 16, 35, 16, 16},
  };
  for (const auto& c : cases) {
    DiskFormat f = DiskFormat::Of(c.id);
    EXPECT_EQ(f.String(), c.name);
    EXPECT_EQ(f.BPD(), c.bpd) << c.name;
    EXPECT_EQ(f.TPD(), c.tpd) << c.name;
    EXPECT_EQ(f.SPT(), c.spt) << c.name;
    EXPECT_EQ(f.USPT(), c.uspt) << c.name;
  }
  DiskFormat custom{DiskFormatID::ProDOSCustom, 500, 6, 4, 80};
  EXPECT_EQ(custom.String(), "ProDOS Custom");
  EXPECT_EQ(custom.BPD(), 500);
  EXPECT_EQ(custom.SPT(), 6);
  EXPECT_EQ(custom.USPT(), 4);
  EXPECT_EQ(String(SectorOrderDOS33Alt), "DOS Alternate");
  // A value outside the enum has to print as a name too; 9 falls back to "Linear".
  EXPECT_EQ(String(static_cast<SectorOrder>(9)), "Linear");
  EXPECT_EQ(String(RDOS33), "RDOS33");
}

TEST(DiskAddressing, SeekChecksTheFormatAndAppliesTheLayout) {
  DSKWrapper w;
  w.Format = DiskFormat::Of(DiskFormatID::RDOS3);
  w.Layout = SectorOrderDOS33Alt;
  // RDOS3 has SPT 16 but USPT 13, so refusing 13 shows that the limit is USPT.
  EXPECT_EQ(w.SetSector(13).message(), "Invalid sector");
  ASSERT_FALSE(w.SetTrack(3));
  ASSERT_FALSE(w.SetSector(12));
  // Sector 12 lands at position 9 in this layout, and tracks are 16 sectors apart although just 13
  // can be addressed: (9 + 48) * 256 = 14592.
  EXPECT_EQ(w.SectorPointer, (9 + 3 * 16) * 256);

  w.Format = DiskFormat::Of(DiskFormatID::AppleDOS16);
  w.Layout = SectorOrderDOS33;
  ASSERT_FALSE(w.Seek(5, 6));
  EXPECT_EQ(w.Seek(35, 0).message(), "Invalid track");
  // A bad track stops the seek before anything moves, so track 5 from the earlier successful seek
  // is still current.
  EXPECT_EQ(w.CurrentTrack, 5);
  // An invalid sector alone keeps the new track and the old sector.
  EXPECT_EQ(w.Seek(7, 16).message(), "Invalid sector");
  EXPECT_EQ(w.CurrentTrack, 7);
  EXPECT_EQ(w.CurrentSector, 6);

  w.Format = DiskFormat::Of(DiskFormatID::ProDOS800);
  w.Layout = SectorOrderProDOSLinear;
  ASSERT_FALSE(w.Seek(79, 39));
  // This is the last sector of an 819200-byte image: (79 * 40 + 39) * 256 = 818944, exactly 256
  // short of the end.
  EXPECT_EQ(w.SectorPointer, 818944);
}

TEST(DiskAddressing, ProDOSLayoutAddressesARealProDOSOrderImage) {
  // In a ProDOS-order image block b of a track is at 512 * b; the logical
  // sectors of block b are the interleave's pair, so they must land there.
  DSKWrapper w;
  w.Format = DiskFormat::Of(DiskFormatID::ProDOS);
  w.Layout = SectorOrderProDOS;
  w.Data.resize(143360);
  // 280 blocks of 512 bytes cover the whole 143360-byte image. Block 9, for example, must give a
  // first sector at offset 4608 and a second at 4864.
  for (int n = 0; n < 280; ++n) {
    auto at = w.PRODOSGetBlockSectors(n);
    ASSERT_FALSE(w.Seek(at.track, at.first));
    EXPECT_EQ(w.SectorPointer, n * 512) << n;
    ASSERT_FALSE(w.Seek(at.track, at.second));
    EXPECT_EQ(w.SectorPointer, n * 512 + 256) << n;
  }
}

TEST(DiskAddressing, SectorsOutsideTheImageAreNotTouched) {
  DSKWrapper w;
  w.Format = DiskFormat::Of(DiskFormatID::RDOS32);
  w.Layout = SectorOrderDOS33Alt;
  // 35 tracks of 13 sectors of 256 bytes. Sector number 2 is itself in range, so the error below
  // has to come from comparing the mapped offset with the data size.
  w.Data.resize(116480);
  std::array<std::uint8_t, 256> buf;
  // Sector 2 of the last track maps to position 14, past the image's end.
  EXPECT_EQ(w.ReadSector(34, 2, buf).message(), "Sector outside image");
  EXPECT_EQ(w.WriteSector(34, 2, buf).message(), "Sector outside image");
}

// With `alt` false, the high bit goes (0xC1 to 0x41) and low codes move up by 0x40 (0x01 to 0x41).
// `alt` turns 0x41 into 0x81 but leaves 0x61 alone. Codes wider than a byte keep their upper bits,
// as 0x401 becoming 0x441 shows.
TEST(DiskAddressing, PokeToAscii) {
  struct Case {
    int code;
    bool alt;
    int want;
  } cases[] = {{0xC1, false, 0x41}, {0x01, false, 0x41}, {0x41, false, 0x41}, {0x41, true, 0x81},
               {0xE1, false, 0x61}, {0x401, false, 0x441}, {0xA0, false, 0x20}, {0x61, true, 0x61},
               {0x150, false, 0x150}};
  for (const auto& c : cases) EXPECT_EQ(PokeToAscii(c.code, c.alt), c.want) << std::hex << c.code;
}

// --- Recognition.

Bytes TwoMG(const Bytes& disk, std::uint32_t imageFormat, std::uint32_t blocks, std::uint32_t length,
            size_t trailing = 0) {
  // The header fields come from the arguments, not from `disk.size()`, so a test can build a
  // header that disagrees with the data behind it.
  Bytes out(64, 0);
  std::copy_n("2IMG", 4, out.begin());
  auto put = [&](int at, std::uint32_t v) {
    // Header numbers are little-endian: 143360 (0x23000) is stored as 00 30 02 00.
    for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF;
  };
  put(12, imageFormat);
  put(20, blocks);
  // The data offset must equal the 64 bytes of header reserved above.
  put(24, 64);
  put(28, length);
  out.insert(out.end(), disk.begin(), disk.end());
  out.insert(out.end(), trailing, 0xAB);
  return out;
}

Json ProDOSSpec(int blocks, const std::string& order = "po") {
  // The root holds three entries, HELLO, NOTES.TXT and the directory GAMES; the listing test
  // depends on that count and order.
  return {{"volume", "TESTVOL"},
          {"blocks", blocks},
          {"order", order},
          {"files",
           {{{"path", "HELLO"}, {"type", 0xFC}, {"aux", 0x801}, {"hex", "0a080a00ba22484922000000"}},
            {{"path", "NOTES.TXT"}, {"type", 4}, {"text", "hello world"}},
            {{"path", "GAMES/BIG"}, {"type", 6}, {"aux", 0x2000}, {"size", 1000}}}}};
}

Bytes DOS13Volume() {
  // A 13-sector volume laid out like DOS 3.3: VTOC at track 17 sector 0,
  // catalog at sector 12 with one Applesoft file.
  Bytes img(116480, 0);
  // Tracks are 13 sectors apart here, so track 17 sector 0 starts at 221 * 256 = 56576.
  auto at = [](int t, int s) { return static_cast<size_t>((t * 13 + s) * 256); };
  img[at(17, 0) + 1] = 17;
  img[at(17, 0) + 2] = 12;
  img[at(17, 0) + 0x27] = 122;
  // `Recognise` skips a volume unless its VTOC reports 35 tracks and, at this image size, 13
  // sectors.
  img[at(17, 0) + 0x34] = 35;
  img[at(17, 0) + 0x35] = 13;
  // Entries start at 0x0B in a catalog sector. The sector's own link bytes stay zero, which ends
  // the catalog chain after this one sector.
  size_t e = at(17, 12) + 0x0B;
  img[e] = 18;
  img[e + 1] = 0;
  img[e + 2] = 0x02;
  // Names are padded to 30 characters with high-bit spaces, which reading trims; 0xC1 then leaves
  // the name "a".
  for (int i = 0; i < 30; ++i) img[e + 3 + i] = 0xA0;
  img[e + 3] = 0xC1;
  img[e + 33] = 1;
  return img;
}

TEST(DiskRecognition, ImagesGetTheirFormatAndOrder) {
  Bytes dos = MakeImage("dos-make", {{"files", {{{"name", "HELLO"}, {"type", 2}, {"hex", "0000"}}}}});
  Bytes dosInPO = MakeImage("dos-make", {{"order", "po"}, {"files", {{{"name", "HELLO"}, {"type", 2}, {"hex", "0000"}}}}});
  Bytes pdPO = MakeImage("pd-make", ProDOSSpec(280, "po"));
  Bytes pdDO = MakeImage("pd-make", ProDOSSpec(280, "do"));
  Bytes pd800 = MakeImage("pd-make", ProDOSSpec(1600));
  Bytes pd400 = MakeImage("pd-make", ProDOSSpec(800));
  struct Case {
    const char* label;
    Bytes bytes;
    std::string name;
    DiskFormatID format;
    SectorOrder layout;
    size_t dataSize;
  } cases[] = {
      {"DOS 3.3 in DOS order", dos, "x.dsk", DiskFormatID::AppleDOS16, SectorOrderDOS33, 143360},
      {"DOS 3.3 in ProDOS order", dosInPO, "x.po", DiskFormatID::AppleDOS16, SectorOrderProDOS, 143360},
      {"13-sector DOS", DOS13Volume(), "x.dsk", DiskFormatID::AppleDOS13, SectorOrderDOS33, 116480},
      {"ProDOS-order .po", pdPO, "GAMES.PO", DiskFormatID::ProDOS, SectorOrderProDOS, 143360},
      {"ProDOS-order named .dsk", pdPO, "x.dsk", DiskFormatID::ProDOS, SectorOrderProDOS, 143360},
      {"ProDOS in DOS order", pdDO, "x.dsk", DiskFormatID::ProDOS, SectorOrderDOS33, 143360},
      {"hint beats the found order", pdPO, "x.do", DiskFormatID::ProDOS, SectorOrderDOS33, 143360},
      {"800K", pd800, "x.po", DiskFormatID::ProDOS800, SectorOrderDOS33, 819200},
      {"400K block image", pd400, "x.po", DiskFormatID::ProDOS400, SectorOrderProDOSLinear, 409600},
      {"blank, .po hint", Bytes(143360, 0), "GAMES.PO", DiskFormatID::ProDOS, SectorOrderProDOS, 143360},
      {"blank, .do hint", Bytes(143360, 0), "games.do", DiskFormatID::AppleDOS16, SectorOrderDOS33, 143360},
      {"blank, no hint", Bytes(143360, 0), "x.dsk", DiskFormatID::Unrecognized, SectorOrderDOS33, 143360},
      {"nibble image", Bytes(232960, 0x96), "x.nib", DiskFormatID::AppleDOS16, SectorOrderDOS33, 232960},
      {"odd size", Bytes(200000, 0), "x.dsk", DiskFormatID::Unrecognized, SectorOrderDOS33, 200000},
      {"2MG, DOS order", TwoMG(dos, 0, 280, 143360), "x.2mg", DiskFormatID::AppleDOS16, SectorOrderDOS33, 143360},
      {"2MG, 140K ProDOS order", TwoMG(pdPO, 1, 280, 143360), "x.2mg", DiskFormatID::ProDOS, SectorOrderProDOS,
       143360},
      {"2MG, 800 blocks", TwoMG(pd400, 1, 800, 409600), "x.2mg", DiskFormatID::ProDOS400, SectorOrderProDOSLinear,
       409600},
      {"2MG, 1600 blocks", TwoMG(pd800, 1, 1600, 819200), "x.2mg", DiskFormatID::ProDOS800,
       SectorOrderProDOSLinear, 819200},
      {"2MG with a bad size is a plain image", TwoMG(Bytes(143360, 0), 0, 280, 143360, 100), "x.2mg",
       DiskFormatID::Unrecognized, SectorOrderDOS33, 143524},
      {"no magic, 143424 bytes", Bytes(143424, 0), "x.dsk", DiskFormatID::Unrecognized, SectorOrderDOS33, 143424},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto w = NewDSKWrapperBin(nullptr, c.bytes, c.name);
    // A failed ASSERT leaves the whole test, so the remaining rows do not run; the EXPECTs below
    // let the loop go on.
    ASSERT_TRUE(w.ok()) << w.error().message();
    EXPECT_EQ(w->Format.ID, c.format) << w->Format.String();
    // The same 1600-block volume is expected as `SectorOrderDOS33` in a bare .po file but as
    // `SectorOrderProDOSLinear` inside a 2MG, so layout alone does not tell how an 800K image is
    // stored.
    EXPECT_EQ(w->Layout, c.layout) << String(w->Layout);
    // The size shows whether the header was taken off: 143360 for an accepted 2MG, but 64 + 143360
    // + 100 = 143524 when the file is kept whole as a plain image.
    EXPECT_EQ(w->Data.size(), c.dataSize);
  }
}

TEST(DiskRecognition, RefusesWhatNoFormatHas) {
  EXPECT_EQ(NewDSKWrapperBin(nullptr, Bytes(100000), "x.dsk").error().message(), "Incorrect disk bytes");
  EXPECT_TRUE(NewDSKWrapperBin(nullptr, Bytes(116480), "x.dsk").ok());
  // A 2MG header naming more data than the file holds.
  Bytes lying = TwoMG(Bytes(143360 - 1000, 0), 0, 280, 143360);
  lying.resize(143360);  // accepted length, but the header asks for more
  // The header needs 64 + 143360 = 143424 bytes and the file has 143360, so the data would end 64
  // bytes past it.
  auto r = NewDSKWrapperBin(nullptr, lying, "x.2mg");
  EXPECT_EQ(r.error().message(), "Truncated 2MG image");
}

TEST(DiskRecognition, HandsTheNibblerOneEncodingOfTheDisk) {
  Bytes dos = MakeImage("dos-make", {{"files", {{{"name", "A"}, {"type", 0}, {"size", 10}}}}});
  {
    RecordingNibbler nib;
    auto w = Open(dos, "x.dsk", &nib);
    // 232960 is the size of one nibble image; encoding the disk again while opening it would raise
    // the count.
    EXPECT_EQ(nib.calls, 232960);
    EXPECT_EQ(nib.bytes, w.Nibblize());
  }
  {
    RecordingNibbler nib;
    auto w = Open(TwoMG(dos, 0, 280, 143360), "x.2mg", &nib);
    EXPECT_EQ(nib.calls, 232960);
    EXPECT_EQ(nib.bytes, w.Nibblize());
  }
  {
    RecordingNibbler nib;
    Bytes raw = Pattern(232960);
    Open(raw, "x.nib", &nib);
    // A file that is already nibbles must reach the nibbler unchanged.
    EXPECT_EQ(nib.bytes, raw);
  }
  {
    RecordingNibbler nib;
    Open(MakeImage("pd-make", ProDOSSpec(1600)), "x.po", &nib);
    // An 800K volume has no such encoding: the recorder must hold zeros.
    EXPECT_EQ(nib.bytes, Bytes(232960, 0));
  }
}

TEST(DiskRecognition, TwoMGKeepsItsHeaderWhenWrittenBack) {
  Bytes pd = MakeImage("pd-make", ProDOSSpec(280));
  Bytes file = TwoMG(pd, 1, 280, 143360);
  auto w = Open(file, "x.2mg");
  auto err = w.PRODOSWriteFile("", "NEW", ProDOSFileType{4}, Pattern(100), 0);
  ASSERT_FALSE(err) << err.message();
  Bytes back = w.ImageBytes();
  // The write changes blocks inside the volume, so the file may neither grow nor lose its header.
  ASSERT_EQ(back.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 64, back.begin()));
  // The inspecting tool gets the bare volume, so the 64 header bytes come off first.
  Bytes inner(back.begin() + 64, back.end());
  EXPECT_EQ(Inspect("pd-read", inner, {"NEW"})["hex"], Hex(Pattern(100)));
  EXPECT_EQ(Inspect("pd-check", inner)["problems"].size(), 0u);
}

TEST(DiskRecognition, ProDOSImagesOfEveryShapeList) {
  struct Case {
    const char* label;
    Bytes bytes;
    std::string name;
  } cases[] = {
      {"140K .po", MakeImage("pd-make", ProDOSSpec(280, "po")), "a.po"},
      {"140K DOS order", MakeImage("pd-make", ProDOSSpec(280, "do")), "a.dsk"},
      {"140K 2MG", TwoMG(MakeImage("pd-make", ProDOSSpec(280, "po")), 1, 280, 143360), "a.2mg"},
      {"400K", MakeImage("pd-make", ProDOSSpec(800)), "a.po"},
      {"800K", MakeImage("pd-make", ProDOSSpec(1600)), "a.po"},
      {"hard disk", MakeImage("pd-make", ProDOSSpec(4000)), "a.hdv"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto w = Open(c.bytes, c.name);
    auto cat = w.GenericGetCatalog("", "");
    ASSERT_TRUE(cat.ok()) << cat.error().message();
    ASSERT_EQ(cat->size(), 3u);
    EXPECT_EQ((*cat)[0].Name, "hello.APL");
    // The type's extension is added to the stored name even when that already ends in one.
    EXPECT_EQ((*cat)[1].Name, "notes.txt.TXT");
    // Lookup takes names in the listing's form, lower case with an extension, for what is stored
    // as GAMES/BIG.
    auto big = w.GenericReadData("games.dir", "big.bin");
    ASSERT_FALSE(big.error) << big.error.message();
    EXPECT_EQ(big.data, Pattern(1000));
    EXPECT_EQ(big.address, 0x2000);
    // And it takes a write that the independent reader sees.
    ASSERT_FALSE(w.PRODOSWriteFile("games", "more", ProDOSFileType{6}, Pattern(3000, 9), 0x4000));
    Bytes po = w.Data;
    // The size test is needed because 800K images also carry `SectorOrderDOS33`; only a 140K image
    // with that layout has to be read with "do".
    if (w.Layout == SectorOrderDOS33 && po.size() == 143360) {
      EXPECT_EQ(Inspect("pd-read", po, {"GAMES/MORE", "do"})["hex"].get<std::string>().size(), 6000u);
      EXPECT_EQ(Inspect("pd-check", po, {"do"})["problems"].size(), 0u);
    } else {
      // Hex takes two characters a byte, so the 3000 bytes written give 6000.
      EXPECT_EQ(Inspect("pd-read", po, {"GAMES/MORE"})["hex"].get<std::string>().size(), 6000u);
      EXPECT_EQ(Inspect("pd-check", po)["problems"].size(), 0u) << Inspect("pd-check", po).dump();
    }
  }
}

}  // namespace
}  // namespace ambrel::disk
