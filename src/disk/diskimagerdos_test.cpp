/*
 * Checks RDOS recognition, the catalog and file reading on images built in memory. RDOSImage
 * gathers catalog entries in a buffer, and Done writes them to track 1 through the wrapper's own
 * sector addressing. File contents are written afterwards into the wrapper that Done returns. A
 * test of another variant must therefore set format, layout and RDOSFormat before calling Done.
 */
#include <gtest/gtest.h>

#include "disk/disk_test_util.h"
#include "disk/diskimage.h"

namespace ambrel::disk {
namespace {

using namespace testing;

constexpr std::uint8_t kSig2[6] = {0xD2, 0xC4, 0xCF, 0xD3, 0xA0, 0xB2};
constexpr std::uint8_t kSig3[6] = {0xD2, 0xC4, 0xCF, 0xD3, 0xA0, 0xB3};

// An RDOS 3 volume (16-sector image, physical order, 13 sectors used) with
// its catalog written through the wrapper's own addressing.
struct RDOSImage {
  DSKWrapper w;
  Bytes catalog = Bytes(11 * 256, 0);
  explicit RDOSImage(size_t size = 143360, const std::uint8_t* sig = kSig2) {
    w.Data.assign(size, 0);
    // The size alone picks the variant here, so a 16-sector image is set up as RDOS3 unless the
    // test changes it.
    w.Format = DiskFormat::Of(size == 143360 ? DiskFormatID::RDOS3 : DiskFormatID::RDOS32);
    w.Layout = SectorOrderDOS33Alt;
    w.RDOSFormat = size == 143360 ? RDOS3 : RDOS32;
    Entry(0, "RDOS 2.1 COPYRIGHT", 0xC2, 0, 0, 0, 0);
    // The signature and the start of entry 0's name are the same bytes, so it has to be copied
    // after the entry is made.
    std::copy_n(sig, 6, catalog.begin());
  }
  // Fills slot k: the name is padded to 24 characters with high-bit spaces, and the numbers are
  // stored low byte first. Calls made after Done do not reach the returned image.
  void Entry(int k, const std::string& name, std::uint8_t type, int sectors, int load, int length, int start) {
    auto* e = &catalog[32 * k];
    for (int i = 0; i < 24; ++i) e[i] = i < static_cast<int>(name.size()) ? (name[i] | 0x80) : 0xA0;
    e[24] = type;
    e[25] = sectors;
    e[26] = load & 0xFF;
    e[27] = load >> 8;
    e[28] = length & 0xFF;
    e[29] = length >> 8;
    e[30] = start & 0xFF;
    e[31] = start >> 8;
  }
  DSKWrapper Done() {
    for (int s = 0; s < 11; ++s) EXPECT_FALSE(w.WriteSector(1, s, std::span(catalog).subspan(s * 256, 256)));
    return w;
  }
};

TEST(RDOSVolume, RecognitionOfTheThreeVariants) {
  struct Case {
    size_t size;
    size_t at;
    const std::uint8_t* sig;
    RDOSFormat want;
    DiskFormatID format;
  } cases[] = {
      {143360, 4096, kSig2, RDOS3, DiskFormatID::RDOS3},
      {116480, 3328, kSig2, RDOS32, DiskFormatID::RDOS32},
      {143360, 4096, kSig3, RDOS33, DiskFormatID::RDOS33},
      {116480, 3328, kSig3, RDOSFormatNone, DiskFormatID::Unrecognized},
      {143360, 4000, kSig2, RDOSFormatNone, DiskFormatID::Unrecognized},
  };
  // The signature counts only at the start of track 1, 16 × 256 = 4096 or 13 × 256 = 3328, and the
  // third variant only on a 16-sector image.
  for (const auto& c : cases) {
    Bytes img(c.size, 0);
    std::copy_n(c.sig, 6, img.begin() + c.at);
    DSKWrapper w;
    w.Data = img;
    EXPECT_EQ(w.IsRDOS(), c.want) << c.size << " " << c.at;
    auto opened = Open(img, "x.dsk");
    if (c.want != RDOSFormatNone) {
      EXPECT_EQ(opened.Format.ID, c.format);
    }
  }
}

TEST(RDOSVolume, CatalogPatternsAndReading) {
  RDOSImage img;
  img.Entry(1, "HELLO", 0xC2, 1, 0x2000, 10, 100);
  img.Entry(2, "OTHELLO", 0xC1, 1, 0x801, 12, 101);
  img.Entry(3, "NOTES", 0xD4, 2, 0, 300, 102);
  img.Entry(4, "SKIPPED", 0xA0, 1, 0, 1, 104);
  img.Entry(5, "GONE", 0xC2, 1, 0, 1, 104);
  // Set after Entry, which would otherwise write the first name byte over the mark.
  img.catalog[32 * 5] = 0x80;
  // Listed like the others, but its sectors run past the end of the volume, so only reading it
  // shows the difference.
  img.Entry(6, "FAR", 0xC2, 10, 0, 2560, 450);
  img.Entry(8, "AFTER END", 0xC2, 1, 0, 1, 104);  // entry 7 has type 0: the end
  auto w = img.Done();
  auto names = [&](const std::string& p) {
    std::vector<std::string> out;
    for (const auto& fd : w.RDOSGetCatalog(p)) out.push_back(fd.Name());
    return out;
  };
  EXPECT_EQ(names("*"), (std::vector<std::string>{"RDOS 2.1 COPYRIGHT.BIN", "HELLO.BIN", "OTHELLO.APL", "NOTES.TXT",
                                                  "FAR.BIN"}));
  // The match ignores case and may begin inside a name, which is why OTHELLO is found too.
  EXPECT_EQ(names("hello"), (std::vector<std::string>{"HELLO.BIN", "OTHELLO.APL"}));
  EXPECT_EQ(names("H?LLO.BIN"), (std::vector<std::string>{"HELLO.BIN"}));

  // Sector n of a variant-1 volume is track n / 13, sector n mod 13.
  std::array<std::uint8_t, 256> sector;
  for (int n = 100; n < 104; ++n) {
    // The high bit is set in each byte, so the text read below also shows that it is stripped. The
    // value depends on the sector, so a wrong one would be noticed.
    for (int i = 0; i < 256; ++i) sector[i] = static_cast<std::uint8_t>(0x80 | (n + i));
    ASSERT_FALSE(w.WriteSector(n / 13, n % 13, sector));
  }
  Bytes program = {0x0A, 0x08, 0x0A, 0x00, 0xBA, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};
  // Sector 101 is track 7, sector 10.
  ASSERT_FALSE(w.WriteSector(101 / 13, 101 % 13, program));
  auto cat = w.RDOSGetCatalog("*");
  auto notes = w.RDOSReadFile(cat[3]);
  ASSERT_EQ(notes.data.size(), 300u);
  EXPECT_EQ(notes.data[0], (102 + 0) & 0x7F);
  // Byte 299 is byte 43 of the file's second sector, 103.
  EXPECT_EQ(notes.data[299], (103 + 43) & 0x7F);
  auto apl = w.RDOSReadFile(cat[2]);
  EXPECT_EQ(std::string(apl.data.begin(), apl.data.end()), "10  PRINT \"HI\"\n");
  EXPECT_EQ(apl.address, 0x801);
  EXPECT_TRUE(w.RDOSReadFile(cat[4]).data.empty());  // 450 + 10 > 455

  // The unanchored pattern matches HELLO.BIN and OTHELLO.APL alike.
  auto generic = w.GenericReadData("", "HELLO");
  EXPECT_EQ(generic.error.message(), "file not found");
}

TEST(RDOSVolume, Variant3UsesSixteenSectorNumbering) {
  RDOSImage img(143360, kSig3);
  // Replaces what the constructor chose; Done and the later calls all address sectors through
  // these three fields.
  img.w.Format = DiskFormat::Of(DiskFormatID::RDOS33);
  img.w.Layout = SectorOrderProDOS;
  img.w.RDOSFormat = RDOS33;
  img.Entry(1, "DATA", 0xC2, 1, 0x300, 4, 20);
  auto w = img.Done();
  // File sector 20 is track 1, sector 4 when counted by 16; counted by 13 it would be sector 7.
  // This is also a catalog sector, but the empty entry 2 ends the catalog long before it.
  ASSERT_FALSE(w.WriteSector(1, 4, Bytes{1, 2, 3, 4}));
  auto r = w.RDOSReadFile(w.RDOSGetCatalog("DATA")[0]);
  EXPECT_EQ(r.data, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(r.address, 0x300);
}

}  // namespace
}  // namespace ambrel::disk
