/*
 * Builds Apple Pascal volumes in memory and checks recognition, catalog patterns, file reading and
 * damaged directories. PascalImage is filled in block order through Header() and Entry(), and
 * DOSOrder() then rearranges it into the sector order that the wrapper is given. Bytes poked into
 * blocks to damage a volume must therefore be set before DOSOrder() is called, since it returns a
 * separate copy.
 */
#include <gtest/gtest.h>

#include "disk/disk_test_util.h"
#include "disk/diskimage.h"

namespace ambrel::disk {
namespace {

using namespace testing;

// A Pascal volume in DOS order: directory blocks 2 to 5; blocks are placed
// through the ProDOS interleave, as on the real disks.
struct PascalImage {
  Bytes blocks = Bytes(143360, 0);
  // Stores just the low byte of count; a test that needs a larger one sets bytes 16 and 17 itself.
  // An end of 6 makes the directory blocks 2 to 5.
  void Header(const std::string& name, int count, int end = 6) {
    auto* b = &blocks[2 * 512];
    b[2] = end & 0xFF;
    b[3] = end >> 8;
    b[6] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), b + 7);
    b[16] = count & 0xFF;
  }
  // Entry 0 starts 26 bytes into block 2, after the volume header, which takes a slot of the same
  // size.
  void Entry(int j, const std::string& name, int first, int next, int kind, int last) {
    auto* e = &blocks[2 * 512 + 26 + 26 * j];
    e[0] = first & 0xFF;
    e[1] = first >> 8;
    e[2] = next & 0xFF;
    e[3] = next >> 8;
    e[4] = kind;
    e[6] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), e + 7);
    e[22] = last & 0xFF;
    e[23] = last >> 8;
  }
  Bytes DOSOrder() const {
    // For each of a track's eight blocks, the DOS sectors that hold its first and second halves.
    // Block 2 is sectors 11 and 10 of track 0.
    static constexpr int kHalves[8][2] = {{0, 14}, {13, 12}, {11, 10}, {9, 8}, {7, 6}, {5, 4}, {3, 2}, {1, 15}};
    Bytes out(143360);
    for (int n = 0; n < 280; ++n) {
      int t = n / 8, c = n % 8;
      std::copy_n(blocks.begin() + n * 512, 256, out.begin() + (t * 16 + kHalves[c][0]) * 256);
      std::copy_n(blocks.begin() + n * 512 + 256, 256, out.begin() + (t * 16 + kHalves[c][1]) * 256);
    }
    return out;
  }
};

PascalImage Standard() {
  PascalImage p;
  p.Header("APPLE1", 3);
  p.Entry(0, "SYSTEM.PASCAL", 6, 10, 2, 512);
  p.Entry(1, "SYSTEM.APPLE", 10, 13, 2, 200);
  p.Entry(2, "NOTES.TEXT", 13, 15, 3, 300);
  // Fills blocks 10 to 12, the three of SYSTEM.APPLE, with values that can be worked out from the
  // offset.
  for (int i = 0; i < 3 * 512; ++i) p.blocks[10 * 512 + i] = static_cast<std::uint8_t>(i * 5);
  return p;
}

TEST(PascalVolume, Recognition) {
  struct Case {
    const char* label;
    std::string name;
    int length;
    bool found;
    const char* want;
  } cases[] = {
      {"plain", "APPLE1", -1, true, "APPLE1"},
      {"name length 8", "APPLE123", -1, false, ""},
      {"colon", "AP:LE", -1, false, ""},
      {"zero ends the name", "BLANK", 7, true, "BLANK"},
  };
  for (const auto& c : cases) {
    PascalImage p;
    p.Header(c.name, 0);
    // A length of -1 keeps the one Header() wrote. BLANK claims 7, so two zero bytes fall within
    // its name.
    if (c.length >= 0) p.blocks[2 * 512 + 6] = c.length;
    DSKWrapper w;
    w.Data = p.DOSOrder();
    // Calls the recogniser directly, so the rejected volumes are judged by it alone; the Open()
    // further down covers the choice of format.
    auto r = w.IsPascal();
    EXPECT_EQ(r.found, c.found) << c.label;
    EXPECT_EQ(r.name, c.want) << c.label;
  }
  auto w = Open(Standard().DOSOrder(), "x.dsk");
  EXPECT_EQ(w.Format.ID, DiskFormatID::Pascal);
}

TEST(PascalVolume, CatalogAndReading) {
  auto w = Open(Standard().DOSOrder(), "x.dsk");
  auto names = [&](const std::string& pattern) {
    std::vector<std::string> out;
    auto cat = w.PascalGetCatalog(pattern);
    EXPECT_TRUE(cat.ok());
    if (cat.ok()) {
      for (const auto& e : *cat) out.push_back(e.GetName());
    }
    return out;
  };
  EXPECT_EQ(names("*"), (std::vector<std::string>{"SYSTEM.PASCAL", "SYSTEM.APPLE", "NOTES.TEXT"}));
  // A pattern without wildcards matches the start of a name, and case is ignored.
  EXPECT_EQ(names("SYS"), (std::vector<std::string>{"SYSTEM.PASCAL", "SYSTEM.APPLE"}));
  EXPECT_EQ(names("n?tes"), (std::vector<std::string>{"NOTES.TEXT"}));
  auto apple = (*w.PascalGetCatalog("SYSTEM.APPLE"))[0];
  auto r = w.PascalReadFile(apple);
  // Blocks 10 to 12 with 200 bytes in the last: 2 * 512 + 200.
  ASSERT_EQ(r.data.size(), 1224u);
  // Offset 1000 lies in the second block, so this fails if the blocks are joined in the wrong
  // order.
  EXPECT_EQ(r.data[1000], static_cast<std::uint8_t>(1000 * 5));
  auto far = apple;
  far.data[2] = 0x40;  // first block after: 320, past the disk
  far.data[3] = 0x01;
  EXPECT_TRUE(w.PascalReadFile(far).data.empty());

  auto p = Standard();
  // An end of 40 claims 38 directory blocks, over the limit of 32.
  p.blocks[2 * 512 + 2] = 40;
  auto bad = Open(p.DOSOrder(), "x.dsk");
  // Set by hand so that the catalog call does not depend on what Open() made of the damaged
  // volume.
  bad.Format = DiskFormat::Of(DiskFormatID::Pascal);
  EXPECT_EQ(bad.PascalGetCatalog("*").error().message(), "Directory appears corrupt");
  // A file count larger than the directory holds stops at its end.
  auto q = Standard();
  // The count becomes 0x7FFF, or 32767 entries, while four blocks have room for 77.
  q.blocks[2 * 512 + 16] = 0xFF;
  q.blocks[2 * 512 + 17] = 0x7F;
  auto many = Open(q.DOSOrder(), "x.dsk");
  EXPECT_EQ(many.PascalGetCatalog("zzz")->size(), 0u);
}

}  // namespace
}  // namespace ambrel::disk
