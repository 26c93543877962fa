/*
 * Builds DOS 3.3 images in memory, drives them through the wrapper's AppleDOS calls and checks
 * both the results and the raw image bytes. Volume() makes an image from a JSON layout and opens
 * it, At() gives the offsets used to damage or examine bytes directly, and Names() reduces a
 * catalog to its names. Each test makes its own image, so changes do not carry over. After writes,
 * Inspect gets just the image bytes and gives a second reading beside the wrapper's own. Several
 * refused writes are checked by comparing the whole image with a copy taken before the call.
 */
#include <gtest/gtest.h>

#include "disk/fixtures_test.h"
#include "disk/diskimage.h"

namespace ambrel::disk {
namespace {

using namespace testing;

// Byte offset of a sector in a DOS-order image of 16 sectors of 256 bytes per track: At(17, 0) is
// 272 * 256 = 69632.
constexpr size_t At(int t, int s) { return static_cast<size_t>((t * 16 + s) * 256); }

// One file for each way of reading: tokenised Applesoft, plain text, binary with an address, and
// Integer BASIC. The tests index the catalog in this order, so a new file belongs at the end, and
// the counts of 4 change with it.
Json StandardFiles() {
  return {{"files",
           {{{"name", "HELLO"}, {"type", 2}, {"locked", true}, {"hex", "0a080a00ba22484922000000"}},
            {{"name", "NOTES"}, {"type", 0}, {"size", 700}},
            {{"name", "PIC"}, {"type", 4}, {"address", 0x2000}, {"size", 16}},
            {{"name", "INT PROG"}, {"type", 1}, {"hex", "0a0a006128c8c92901"}}}}};
}

DSKWrapper Volume(const Json& layout = StandardFiles()) { return Open(MakeImage("dos-make", layout), "x.dsk"); }

// Drops the catalog's error and keeps what was listed, so a test that cares about the error must
// call AppleDOSGetCatalog itself.
std::vector<std::string> Names(DSKWrapper& w, const std::string& pattern) {
  std::vector<std::string> out;
  for (const auto& fd : w.AppleDOSGetCatalog(pattern).files) out.push_back(fd.Name());
  return out;
}

using Names_ = std::vector<std::string>;

// Patterns are matched without regard to case against the listed name with its extension, which is
// why HELLO alone finds nothing while HELLO.A does.
TEST(DOSVolume, CatalogAndPatterns) {
  auto w = Volume();
  ASSERT_EQ(w.Format.ID, DiskFormatID::AppleDOS16);
  struct Case {
    const char* pattern;
    Names_ want;
  } cases[] = {
      {"", {"hello.a", "notes.t", "pic.s", "int prog.i"}},
      {"*", {"hello.a", "notes.t", "pic.s", "int prog.i"}},
      {"HELLO.A", {"hello.a"}},
      {"hello.*", {"hello.a"}},
      {"HELLO", {}},
      {"*.t", {"notes.t"}},
      {"pic(", {}},  // not an expression: matched literally
  };
  for (const auto& c : cases) EXPECT_EQ(Names(w, c.pattern), c.want) << c.pattern;
}

TEST(DOSVolume, UnknownDeletedAndUnusedEntriesAreNotListed) {
  auto w = Volume();
  auto cat = w.AppleDOSGetCatalog("*");
  ASSERT_EQ(cat.files.size(), 4u);
  auto& fd = cat.files[1];
  // A descriptor remembers the sector and byte offset it was read from, which leads back to the
  // entry's bytes in the image.
  size_t entry = At(fd.trackid, fd.sectorid) + fd.sectoroffset;
  // Type() masks off the lock bit, so 0x03 and 0x83 are the same unknown type, unlocked and
  // locked.
  for (std::uint8_t type : {0x03, 0x83}) {
    w.Data[entry + 2] = type;
    EXPECT_EQ(Names(w, "*").size(), 3u);
  }
  // The type goes back to text first, so that the deleted mark in byte 0 is the sole reason the
  // entry disappears.
  w.Data[entry + 2] = 0x00;
  w.Data[entry] = 0xFF;
  EXPECT_EQ(Names(w, "*").size(), 3u);
}

TEST(DOSVolume, ReadsByType) {
  auto w = Volume();
  auto cat = w.AppleDOSGetCatalog("*");
  auto hello = w.AppleDOSReadFile(cat.files[0]);
  EXPECT_EQ(std::string(hello.data.begin(), hello.data.end()), "10  PRINT \"HI\"\n");
  EXPECT_EQ(hello.address, 0x801);
  // The length counts the 12 stored token bytes, not the characters of the listing in data.
  EXPECT_EQ(hello.length, 12);
  auto notes = w.AppleDOSReadFile(cat.files[1]);
  ASSERT_EQ(notes.data.size(), 768u);  // three sectors, trailing zeros included
  EXPECT_EQ(Bytes(notes.data.begin(), notes.data.begin() + 700), Pattern(700));
  EXPECT_EQ(Bytes(notes.data.begin() + 700, notes.data.end()), Bytes(68, 0));
  auto pic = w.AppleDOSReadFile(cat.files[2]);
  EXPECT_EQ(pic.address, 0x2000);
  // The address and length come from the four bytes stored ahead of the data, and those four are
  // not part of the data returned.
  EXPECT_EQ(pic.length, 16);
  EXPECT_EQ(pic.data, Pattern(16));
  auto prog = w.AppleDOSReadFile(cat.files[3]);
  EXPECT_EQ(std::string(prog.data.begin(), prog.data.end()), "10  PRINT \"HI\"\r\n");
}

TEST(DOSVolume, HostileChainsEndWithoutHanging) {
  // The catalog's last sector links back to its first, and a file's
  // track/sector list links to itself.
  auto w = Volume();
  // Bytes 1 and 2 of a catalog sector are the track and sector of the next one; the chain starts
  // at sector 15.
  w.Data[At(17, 1) + 1] = 17;
  w.Data[At(17, 1) + 2] = 15;
  EXPECT_EQ(w.AppleDOSGetCatalog("*").files.size(), 4u);
  EXPECT_EQ(w.AppleDOSGetCatalog("*").error.message(), "Catalog loops");
  auto cat = w.AppleDOSGetCatalog("*");
  auto fd = cat.files[1];
  // Bytes 0 and 1 of the entry locate the file's first list sector, whose own bytes 1 and 2 are
  // the link to the next list.
  w.Data[At(fd.Data[0], fd.Data[1]) + 1] = fd.Data[0];
  w.Data[At(fd.Data[0], fd.Data[1]) + 2] = fd.Data[1];
  EXPECT_EQ(w.AppleDOSGetFileSectors(fd).sectors.size(), 3u);
  EXPECT_EQ(w.AppleDOSReadFile(fd).data.size(), 768u);
  // A catalog link off the disk is an error, with what was listed before.
  w.Data[At(17, 15) + 1] = 200;
  auto broken = w.AppleDOSGetCatalog("*");
  EXPECT_EQ(broken.error.message(), "Invalid track");
  EXPECT_EQ(broken.files.size(), 4u);
  // A pair off the disk is a hole: the list goes on after it.
  auto w2 = Volume();
  auto fd2 = w2.AppleDOSGetCatalog("*").files[1];
  // Pairs start at 0x0C, so 0x0E is the track of the second of three. Track 40 is past the last
  // track, 34, which leaves two sectors.
  w2.Data[At(fd2.Data[0], fd2.Data[1]) + 0x0E] = 40;
  EXPECT_EQ(w2.AppleDOSGetFileSectors(fd2).sectors.size(), 2u);
  // A VTOC that allows no pairs per list sector refuses writes.
  w2.Data[At(17, 0) + 0x27] = 0;
  EXPECT_EQ(w2.AppleDOSWriteFile("X", FileType{0}, Pattern(10), 0).message(), "Invalid VTOC");
}

TEST(DOSWrite, TextFileChangesExactlyTheBytesTheLayoutDemands) {
  auto w = Volume({{"files", Json::array()}});
  Bytes before = w.Data;
  Bytes text = Pattern(300, 5);
  // An Error tests true when something failed, so ASSERT_FALSE demands success here and in the
  // tests below.
  ASSERT_FALSE(w.AppleDOSWriteFile("readme", FileType{0}, text, 0));

  // Track/sector list at (34, 15), data at (34, 14) and (34, 13).
  std::vector<std::pair<size_t, size_t>> allowed = {
      {At(17, 0) + 0x38 + 4 * 34, 2},  // bitmap of track 34
      {At(34, 15), 256},
      {At(34, 14), 256},
      {At(34, 13), 256},
      {At(17, 15) + 0x0B, 35},  // first catalog entry
  };
  // Compares byte by byte rather than sector by sector, so a stray change inside the VTOC or the
  // catalog sector is caught too.
  for (size_t i = 0; i < before.size(); ++i) {
    bool inside = false;
    for (auto [from, n] : allowed) inside |= i >= from && i < from + n;
    if (!inside) {
      ASSERT_EQ(before[i], w.Data[i]) << "byte " << i << " changed";
    }
  }
  // The first bitmap byte covers sectors 15 down to 8 from its top bit, and a set bit means free.
  // Clearing the top three of 0xFF gives 0x1F; the next byte, for sectors 7 to 0, stays full.
  EXPECT_EQ(w.Data[At(17, 0) + 0x38 + 4 * 34], 0x1F);  // sectors 15, 14, 13 used
  EXPECT_EQ(w.Data[At(17, 0) + 0x39 + 4 * 34], 0xFF);
  const std::uint8_t* e = &w.Data[At(17, 15) + 0x0B];
  EXPECT_EQ(e[0], 34);
  EXPECT_EQ(e[1], 15);
  EXPECT_EQ(e[2], 0);
  EXPECT_EQ(e[33] | (e[34] << 8), 3);  // DOS counts the list sector too
  // The first 12 bytes hold no link to a further list, and the pairs follow in file order.
  EXPECT_EQ(Bytes(&w.Data[At(34, 15)], &w.Data[At(34, 15)] + 0x10),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 34, 14, 34, 13}));

  auto back = Inspect("dos-read", w.Data, {"README"});
  Bytes padded = text;
  // The text's length is not stored, so 300 bytes come back as two full sectors padded with zeros.
  padded.resize(512, 0);
  EXPECT_EQ(back["hex"], Hex(padded));
  EXPECT_EQ(Inspect("dos-check", w.Data)["problems"].size(), 0u);
}

TEST(DOSWrite, TypedFilesReadBackBothWays) {
  auto w = Volume({{"files", Json::array()}});
  ASSERT_FALSE(w.AppleDOSWriteFile("code", FileType{4}, Pattern(16), 0x4000));
  ASSERT_FALSE(w.AppleDOSWriteFile("prog", FileType{2}, FromHex("0a080a00ba22484922000000"), 0x4000));
  ASSERT_FALSE(w.AppleDOSWriteFile("rel", FileType{0x10}, Pattern(40), 0x4000));
  auto cat = w.AppleDOSGetCatalog("*");
  ASSERT_EQ(cat.files.size(), 3u);
  // A binary file is stored as address, length and data: 20 bytes, one list and one data sector.
  EXPECT_EQ(w.AppleDOSGetTSListSectors(cat.files[0]).sectors.size(), 1u);
  EXPECT_EQ(w.AppleDOSGetFileSectors(cat.files[0]).sectors.size(), 1u);
  auto raw = w.AppleDOSReadFileSectors(cat.files[0], 1);
  // Raw sectors keep the header, low bytes first: address 0x4000, then length 0x0010.
  EXPECT_EQ(Bytes(raw.data.begin(), raw.data.begin() + 4), (Bytes{0x00, 0x40, 0x10, 0x00}));
  auto code = w.AppleDOSReadFile(cat.files[0]);
  EXPECT_EQ(code.address, 0x4000);
  EXPECT_EQ(code.data, Pattern(16));
  auto prog = w.AppleDOSReadFile(cat.files[1]);
  EXPECT_EQ(std::string(prog.data.begin(), prog.data.end()), "10  PRINT \"HI\"\n");
  EXPECT_EQ(w.AppleDOSReadFile(cat.files[2]).data, Pattern(40));
  auto ind = Inspect("dos-read", w.Data, {"CODE"});
  EXPECT_EQ(ind["address"], 0x4000);
  EXPECT_EQ(ind["hex"], Hex(Pattern(16)));
  EXPECT_EQ(Inspect("dos-read", w.Data, {"REL"})["hex"], Hex(Pattern(40)));
}

TEST(DOSWrite, LongTextFilesChainTheirListSectors) {
  // 122 pairs fit in a list sector: 122 data sectors take one list, 123 two.
  for (auto [size, lists] : {std::pair{30976u, 1u}, {31232u, 1u}, {31233u, 2u}, {40000u, 2u}}) {
    SCOPED_TRACE(size);
    auto w = Volume({{"files", Json::array()}});
    Bytes text = Pattern(size, 1);
    ASSERT_FALSE(w.AppleDOSWriteFile("long", FileType{0}, text, 0));
    auto fd = w.AppleDOSGetCatalog("*").files.at(0);
    EXPECT_EQ(w.AppleDOSGetTSListSectors(fd).sectors.size(), lists);
    auto back = w.AppleDOSReadFile(fd);
    ASSERT_GE(back.data.size(), size);
    EXPECT_TRUE(std::equal(text.begin(), text.end(), back.data.begin()));
    // Rounds up to whole sectors: 31233 bytes read back as 31488.
    EXPECT_EQ(back.data.size(), (size + 255) / 256 * 256);
    EXPECT_EQ(Inspect("dos-check", w.Data)["problems"].size(), 0u);
  }
}

TEST(DOSWrite, ReusedSectorsShowNoStaleBytes) {
  auto w = Volume({{"files", Json::array()}});
  // Every free sector holds old bytes.
  for (int t = 18; t < 35; ++t) std::fill_n(w.Data.begin() + At(t, 0), 4096, 0xEE);
  ASSERT_FALSE(w.AppleDOSWriteFile("page", FileType{0}, Bytes(300, 'A'), 0));
  auto back = w.AppleDOSReadFile(w.AppleDOSGetCatalog("*").files.at(0));
  ASSERT_EQ(back.data.size(), 512u);
  // The second sector holds 44 bytes of text; the other 212 must be zeros written by the save, not
  // the 0xEE that was there.
  EXPECT_EQ(Bytes(back.data.begin() + 300, back.data.end()), Bytes(212, 0));
}

TEST(DOSWrite, ReplaceAndDelete) {
  auto w = Volume();
  Bytes before = w.Data;
  // HELLO is an Applesoft file, so saving text under its name is refused before anything in the
  // image changes.
  EXPECT_EQ(w.AppleDOSWriteFile("hello", FileType{0}, Pattern(10), 0).message(), "File type mismatch");
  EXPECT_TRUE(w.Data == before);

  // Same type: the entry is reused and the old sectors freed first.
  auto old = w.AppleDOSNamedCatalogEntry("NOTES");
  ASSERT_TRUE(old.ok());
  ASSERT_FALSE(w.AppleDOSWriteFile("notes", FileType{0}, Pattern(2000, 2), 0));
  auto now = w.AppleDOSNamedCatalogEntry("notes");
  EXPECT_EQ(now->sectoroffset, old->sectoroffset);
  EXPECT_EQ(Names(w, "*").size(), 4u);
  // The file reads back as eight full sectors, 2048 bytes; the first 4000 hex digits are the 2000
  // bytes written.
  EXPECT_EQ(Inspect("dos-read", w.Data, {"NOTES"})["hex"].get<std::string>().substr(0, 4000), Hex(Pattern(2000, 2)));
  EXPECT_EQ(Inspect("dos-check", w.Data)["problems"].size(), 0u);

  // Delete: gone from the catalog and by name; its entry is the next one taken.
  auto pic = w.AppleDOSNamedCatalogEntry("PIC");
  ASSERT_FALSE(w.AppleDOSDeleteFile("pic"));
  EXPECT_EQ(Names(w, "pic.s").size(), 0u);
  EXPECT_EQ(w.AppleDOSDeleteFile("pic").message(), "Not found");
  EXPECT_EQ(w.AppleDOSDeleteFile("nothing").message(), "Not found");
  ASSERT_FALSE(w.AppleDOSWriteFile("newer", FileType{4}, Pattern(5), 0x300));
  auto newer = w.AppleDOSNamedCatalogEntry("newer");
  // The deleted slot is taken ahead of the unused ones after it.
  EXPECT_EQ(newer->sectoroffset, pic->sectoroffset);
  EXPECT_EQ(Inspect("dos-check", w.Data)["problems"].size(), 0u);
}

TEST(DOSWrite, AFailedReplacementLeavesTheOldFile) {
  auto w = Volume();
  // The filler takes 391 data sectors and 4 lists, so at most 165 of the 560 remain. The 60000
  // bytes below need 235 and 2 lists, which do not fit even with the old NOTES sectors freed.
  ASSERT_FALSE(w.AppleDOSWriteFile("filler", FileType{0}, Pattern(100000), 0));
  Bytes before = w.Data;
  EXPECT_EQ(w.AppleDOSWriteFile("notes", FileType{0}, Pattern(60000), 0).message(), "Insufficent space");
  // Replacing frees the old sectors before it looks for new ones, so a failure has to undo that as
  // well; a leftover change in the bitmap would show here.
  EXPECT_TRUE(w.Data == before);
  auto notes = w.AppleDOSReadFile(*w.AppleDOSNamedCatalogEntry("notes"));
  EXPECT_EQ(Bytes(notes.data.begin(), notes.data.begin() + 700), Pattern(700));
  EXPECT_EQ(w.AppleDOSWriteFile("other", FileType{0}, Pattern(60000), 0).message(), "Insufficent space");
  EXPECT_TRUE(w.Data == before);
}

// A catalog name holds 30 characters, so the second save must look for the shortened name.
// Searching for all 37 would miss the first file and add a twin.
TEST(DOSWrite, LongNamesAreReplacedNotDuplicated) {
  auto w = Volume({{"files", Json::array()}});
  const std::string name = "A NAME OF MORE THAN THIRTY CHARACTERS";
  ASSERT_FALSE(w.AppleDOSWriteFile(name, FileType{0}, Pattern(10), 0));
  ASSERT_FALSE(w.AppleDOSWriteFile(name, FileType{0}, Pattern(20), 0));
  EXPECT_EQ(Names(w, "*"), (Names_{"a name of more than thirty cha.t"}));
  EXPECT_EQ(Inspect("dos-check", w.Data)["problems"].size(), 0u);
}

TEST(DOSWrite, AFullCatalogRefusesNewFiles) {
  auto w = Volume({{"files", Json::array()}});
  // The catalog has 15 sectors of 7 entries, 105 in all. Each file takes two sectors, 210
  // together, so the entries run out well before the space does.
  for (int i = 0; i < 105; ++i) ASSERT_FALSE(w.AppleDOSWriteFile("F" + std::to_string(i), FileType{0}, Bytes(1), 0)) << i;
  Bytes before = w.Data;
  EXPECT_EQ(w.AppleDOSWriteFile("ONE MORE", FileType{0}, Bytes(1), 0).message(), "No free entry");
  EXPECT_TRUE(w.Data == before);
  EXPECT_EQ(Inspect("dos-list", w.Data).size(), 105u);
}

}  // namespace
}  // namespace ambrel::disk
