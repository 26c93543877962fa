/*
 * Checks reading, writing and deleting on ProDOS volumes through the PRODOS calls of DSKWrapper.
 * The images come from an independent Python tool, built afresh for each test, so no test sees
 * another's changes. What the wrapper writes is read back by the wrapper and, in many tests, by
 * the tool as well, so that a mistake shared by its own reader and writer still shows. Where an
 * operation must be refused, the image bytes are compared with a copy taken just before it.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "disk/fixtures_test.h"
#include "disk/diskimage.h"

namespace ambrel::disk {
namespace {

using namespace testing;

// The tests depend on these sizes: BIG, at 1000 bytes, takes an index block and two data blocks,
// and the root ends up with five entries because GAMES counts as one. LOCKED lacks the destroy bit
// (0x80) of its access byte; READONLY has that bit but lacks the write bit (0x02), so each is
// refused with a different message.
Json Layout(int blocks = 280) {
  return {{"volume", "TESTVOL"},
          {"blocks", blocks},
          {"files",
           {{{"path", "HELLO"}, {"type", 0xFC}, {"aux", 0x801}, {"hex", "0a080a00ba22484922000000"}},
            {{"path", "SEED"}, {"type", 4}, {"size", 700}},
            {{"path", "GAMES/BIG"}, {"type", 6}, {"aux", 0x2000}, {"size", 1000}},
            {{"path", "GAMES/DEEP/INNER"}, {"type", 6}, {"size", 20}},
            {{"path", "LOCKED"}, {"type", 6}, {"size", 10}, {"access", 0x01}},
            {{"path", "READONLY"}, {"type", 6}, {"size", 10}, {"access", 0xC1}}}}};
}

DSKWrapper Volume(const Json& layout = Layout(), const std::string& name = "x.po") {
  return Open(MakeImage("pd-make", layout), name);
}

// Keeps the catalog's own order, so the tests also pin the order of entries on disk.
std::vector<std::string> Names(const ProDOSCatalog& cat) {
  std::vector<std::string> out;
  for (const auto& fd : cat.files) out.push_back(fd.Name());
  return out;
}

using Strings = std::vector<std::string>;

TEST(ProDOSVolume, RealProDOSOrderImageIsFoundOnTheThirdTrial) {
  Bytes po = MakeImage("pd-make", Layout());
  DSKWrapper w;
  // The bytes are set directly instead of through Open, so Format still has its initial value and
  // the test can see whether the trials restore it.
  w.Data = po;
  auto r = w.IsProDOS();
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.format.ID, DiskFormatID::ProDOS);
  EXPECT_EQ(r.order, SectorOrderProDOS);
  EXPECT_EQ(w.Format.ID, DiskFormatID::Unrecognized);  // put back after the trials
  DSKWrapper d;
  // The same volume in the other sector order has to be found as well, and reported with the order
  // that fitted.
  d.Data = MakeImage("pd-make", [] {
    auto s = Layout();
    s["order"] = "do";
    return s;
  }());
  EXPECT_EQ(d.IsProDOS().order, SectorOrderDOS33);
}

TEST(ProDOSVolume, DirectoriesByPathAndPattern) {
  auto w = Volume();
  struct Case {
    const char* path;
    const char* pattern;
    Strings want;
  } cases[] = {
      {"", "", {"hello.APL", "seed.TXT", "games.DIR", "locked.BIN", "readonly.BIN"}},
      {"/", "*.bin", {"locked.BIN", "readonly.BIN"}},
      {"", "HELLO", {}},
      {"games.dir", "", {"big.BIN", "deep.DIR"}},
      {"GAMES.*", "b*", {"big.BIN"}},
      {"/games.dir/deep.dir/", "", {"inner.BIN"}},
      {"nothing.dir", "", {}},
  };
  // Block 2 is the key block of the volume directory. A pattern has to cover the whole shown name:
  // HELLO finds nothing because the entry reads hello.APL. Slashes at either end of a path are
  // ignored, and a missing directory gives an empty catalog without an error.
  for (const auto& c : cases) {
    auto cat = w.PRODOSGetCatalogPathed(2, c.path, c.pattern);
    EXPECT_FALSE(cat.error) << c.path << ": " << cat.error.message();
    EXPECT_EQ(Names(cat), c.want) << c.path << " " << c.pattern;
  }
  // Unlike a missing name, a file in the middle of a path is an error.
  EXPECT_EQ(w.PRODOSGetCatalogPathed(2, "seed.txt/x", "").error.message(), "Not a directory");
  auto dir = w.PRODOSFindDirBlocks(2, "GAMES");
  EXPECT_FALSE(dir.error);
  EXPECT_EQ(dir.header.StorageType(), 0xE);
  // The same kind of missing path that leaves a catalog empty is an error here, since callers need
  // real blocks to work on.
  EXPECT_EQ(w.PRODOSFindDirBlocks(2, "NOPE").error.message(), "Path not found");
  // A lookup by name accepts the bare name in either case, without the extension that the catalog
  // adds.
  EXPECT_EQ(w.PRODOSGetNamedEntry("games", "BIG")->Name(), "big.BIN");
  EXPECT_EQ(w.PRODOSGetNamedEntry("", "BIG").error().message(), "Not found");
}

TEST(ProDOSVolume, ReadsSeedlingsSaplingsAndListings) {
  auto w = Volume();
  auto seed = w.PRODOSReadFile(*w.PRODOSGetNamedEntry("", "seed"));
  EXPECT_EQ(seed.data, Pattern(700).size() > 512 ? Pattern(700) : Bytes{});
  auto big = w.PRODOSReadFile(*w.PRODOSGetNamedEntry("games", "big"));
  EXPECT_EQ(big.data, Pattern(1000));
  EXPECT_EQ(big.address, 0x2000);
  EXPECT_EQ(big.length, 1000);
  auto hello = w.PRODOSReadFile(*w.PRODOSGetNamedEntry("", "hello"));
  EXPECT_EQ(std::string(hello.data.begin(), hello.data.end()), "10  PRINT \"HI\"\n");
  // The length stays that of the stored program, 12 bytes, although the listing made from it has
  // 15 characters.
  EXPECT_EQ(hello.length, 12);
  EXPECT_EQ(hello.address, 0x801);
}

TEST(ProDOSVolume, TreeFilesAreRefused) {
  // One index block reaches 256 × 512 = 131072 bytes, so 140000 bytes need a tree. Its 274 data
  // blocks and three index blocks, with the seven blocks the volume keeps for itself, would not
  // fit in 280, hence the larger volume.
  auto w = Volume({{"blocks", 1600}, {"files", {{{"path", "TREE"}, {"type", 6}, {"size", 140000}}}}});
  auto fd = w.PRODOSGetNamedEntry("", "tree");
  ASSERT_TRUE(fd.ok());
  EXPECT_EQ(w.PRODOSReadFile(*fd).error.message(), "Unimplemented yet... soz :(");
  EXPECT_EQ(w.PRODOSDeleteFile("", "tree").message(), "Special file deletion not implemented: yet.");
}

TEST(ProDOSVolume, HostileImagesGiveErrorsNotHangs) {
  // A directory chain that loops, with a count that is never reached.
  auto w = Volume();
  // In a ProDOS-order image block n starts at n × 512, so the tests can patch a block in place.
  auto* key = &w.Data[2 * 512];
  // The header starts at offset 4, after the two link words. With 200 claimed and five present,
  // the count cannot end the walk.
  key[4 + 33] = 200;  // file count
  // Byte 2 is the low half of the link to the next block. The chain now runs 2, 3, 4, 5, 3 and so
  // on, and has to stop at the first block seen before: four blocks, with each file listed once.
  w.Data[5 * 512 + 2] = 3;  // last volume directory block links back
  auto cat = w.PRODOSGetCatalog(2, "");
  EXPECT_FALSE(cat.error);
  EXPECT_EQ(cat.files.size(), 5u);
  EXPECT_EQ(w.PRODOSGetDirBlocks(2).blocks.size(), 4u);
  EXPECT_FALSE(w.PRODOSWriteFile("", "NEW", ProDOSFileType{6}, Pattern(10), 0));

  // A header with no entries per block.
  auto z = Volume();
  z.Data[2 * 512 + 4 + 32] = 0;
  EXPECT_EQ(z.PRODOSGetCatalog(2, "").error.message(), "Invalid directory header");
  EXPECT_EQ(z.PRODOSWriteFile("", "NEW", ProDOSFileType{6}, Pattern(10), 0).message(), "Invalid directory header");

  // A key pointer past the end of the volume.
  auto p = Volume();
  auto fd = *p.PRODOSGetNamedEntry("games", "big");
  // The pointer becomes 0x7FFF, block 32767 of a 280-block volume. Reading works from this
  // descriptor alone, but deletion looks the name up again, so the entry must be published first.
  fd.Data[17] = 0xFF;
  fd.Data[18] = 0x7F;
  EXPECT_TRUE(p.PRODOSReadFile(fd).error);
  ASSERT_FALSE(fd.Publish(p));
  // Taken after Publish, so that the comparison covers the deletion alone.
  Bytes before = p.Data;
  EXPECT_TRUE(p.PRODOSDeleteFile("games", "big"));
  EXPECT_TRUE(p.Data == before);
}

TEST(ProDOSTime, Stamps) {
  std::uint8_t zero[4] = {0, 0, 0, 0};
  std::time_t t = std::chrono::system_clock::to_time_t(prodosStampBytesToTime(zero));
  std::tm tm{};
  localtime_r(&t, &tm);
  // Month 0 of 2000 carries back to December 1999, and day 0 of that month to 30 November.
  EXPECT_EQ(tm.tm_year + 1900, 1999);
  EXPECT_EQ(tm.tm_mon + 1, 11);
  EXPECT_EQ(tm.tm_mday, 30);
  EXPECT_EQ(tm.tm_hour, 0);

  std::tm march{};
  march.tm_year = 2024 - 1900;
  march.tm_mon = 2;
  march.tm_mday = 1;
  march.tm_hour = 13;
  march.tm_min = 45;
  // Leaves it to mktime to decide whether daylight saving applies, so the test holds in any time
  // zone.
  march.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&march));
  auto bytes = timeToProdosStampBytes(when);
  // The date word is year, month and day in 7, 4 and 5 bits: 24 × 512 + 3 × 32 + 1 = 0x3061, low
  // byte first. Minute 45 (0x2D) and hour 13 (0x0D) follow. Seconds are not stored, so only a time
  // on the full minute comes back equal.
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 4>{0x61, 0x30, 0x2D, 0x0D}));
  EXPECT_EQ(prodosStampBytesToTime(bytes.data()), when);
}

// --- Writing.

TEST(ProDOSWrite, SeedlingsAndSaplingsReadBackBothWays) {
  auto w = Volume();
  // Asking reserves nothing; it only foretells which blocks the two writes will take: one for
  // small, then an index block and two data blocks for mid.
  auto free = w.PRODOSGetFreeBlocks(4, 280);
  ASSERT_FALSE(free.error);
  ASSERT_FALSE(w.PRODOSWriteFile("", "small", ProDOSFileType{4}, Pattern(100), 0));
  auto small = *w.PRODOSGetNamedEntry("", "SMALL");
  EXPECT_EQ(small.StorageType(), StorageSeedling);
  EXPECT_EQ(small.BlocksUsed(), 1);
  EXPECT_EQ(small.EndOfFile(), 100);
  EXPECT_EQ(small.Access(), 0xC3);
  EXPECT_EQ(small.KeyPointer(), free.blocks[0]);

  ASSERT_FALSE(w.PRODOSWriteFile("games", "mid", ProDOSFileType{6}, Pattern(1000, 4), 0x6000));
  auto mid = *w.PRODOSGetNamedEntry("games", "mid");
  EXPECT_EQ(mid.StorageType(), StorageSapling);
  EXPECT_EQ(mid.BlocksUsed(), 3);
  EXPECT_EQ(mid.KeyPointer(), free.blocks[1]);
  auto index = *w.PRODOSGetBlock(mid.KeyPointer());
  // An index block keeps the low bytes of its pointers in the first 256 bytes and the high bytes
  // in the second 256, so pointer i is split between i and i + 256.
  EXPECT_EQ(index[0] | (index[256] << 8), free.blocks[2]);
  EXPECT_EQ(index[1] | (index[257] << 8), free.blocks[3]);
  EXPECT_EQ(w.PRODOSReadFile(mid).data, Pattern(1000, 4));

  auto got = Inspect("pd-read", w.Data, {"GAMES/MID"});
  EXPECT_EQ(got["hex"], Hex(Pattern(1000, 4)));
  EXPECT_EQ(got["aux"], 0x6000);
  EXPECT_EQ(Inspect("pd-read", w.Data, {"SMALL"})["hex"], Hex(Pattern(100)));
  auto check = Inspect("pd-check", w.Data);
  EXPECT_EQ(check["problems"].size(), 0u) << check.dump();
}

TEST(ProDOSWrite, SizeLimits) {
  auto w = Volume({{"blocks", 280}, {"files", Json::array()}});
  Bytes before = w.Data;
  // 131072 bytes are refused and 131071 accepted, although both need 256 data blocks: the limit is
  // set by the length in bytes.
  EXPECT_EQ(w.PRODOSWriteFile("", "huge", ProDOSFileType{6}, Pattern(131072), 0).message(), "Too many data blocks");
  EXPECT_TRUE(w.Data == before);
  ASSERT_FALSE(w.PRODOSWriteFile("", "largest", ProDOSFileType{6}, Pattern(131071), 0));
  EXPECT_EQ(Inspect("pd-read", w.Data, {"LARGEST"})["hex"], Hex(Pattern(131071)));
  before = w.Data;
  // The first file holds 257 blocks with its index, so far fewer than the 257 needed again are
  // left.
  EXPECT_EQ(w.PRODOSWriteFile("", "second", ProDOSFileType{6}, Pattern(131071), 0).message(), "Not enough blocks");
  EXPECT_TRUE(w.Data == before);
}

TEST(ProDOSWrite, ReplacingKeepsAccessAndCreationAndFailsCleanly) {
  auto w = Volume();
  auto old = *w.PRODOSGetNamedEntry("", "seed");
  // Bytes 24 to 27 of an entry are the creation stamp and bytes 33 to 36 the modification stamp. A
  // replacement keeps the first and renews the second.
  Bytes oldCreated(old.Data.begin() + 24, old.Data.begin() + 28);
  ASSERT_FALSE(w.PRODOSWriteFile("", "SEED", ProDOSFileType{4}, Pattern(50, 8), 0));
  auto now = *w.PRODOSGetNamedEntry("", "seed");
  // The new file takes over the old one's slot, and the file count below must not rise.
  EXPECT_EQ(now.blockoffset, old.blockoffset);
  EXPECT_EQ(now.blockid, old.blockid);
  EXPECT_EQ(now.Access(), old.Access());
  EXPECT_EQ(Bytes(now.Data.begin() + 24, now.Data.begin() + 28), oldCreated);
  EXPECT_NE(Bytes(now.Data.begin() + 33, now.Data.begin() + 37), oldCreated);
  EXPECT_EQ(w.PRODOSGetVDH(2)->FileCount(), 5);
  EXPECT_EQ(Inspect("pd-check", w.Data)["problems"].size(), 0u);

  // A replacement without room leaves the old file as it was.
  ASSERT_FALSE(w.PRODOSWriteFile("", "FILLER", ProDOSFileType{4}, Pattern(100000), 0));
  Bytes before = w.Data;
  // The filler takes 197 blocks, and 130000 bytes need 255. Giving back the old file's single
  // block would not help, so the shortage has to be noticed before the old file is touched.
  EXPECT_EQ(w.PRODOSWriteFile("", "SEED", ProDOSFileType{4}, Pattern(130000), 0).message(), "Not enough blocks");
  EXPECT_TRUE(w.Data == before);
  EXPECT_EQ(w.PRODOSReadFile(*w.PRODOSGetNamedEntry("", "seed")).data, Pattern(50, 8));
  // Nor can a file replace a directory or a file it may not delete.
  EXPECT_EQ(w.PRODOSWriteFile("", "games", ProDOSFileType{4}, Pattern(5), 0).message(), "Is a directory");
  EXPECT_EQ(w.PRODOSWriteFile("", "locked", ProDOSFileType{6}, Pattern(5), 0).message(), "Permission denied");
  EXPECT_TRUE(w.Data == before);
}

TEST(ProDOSWrite, LongNamesAreReplacedNotDuplicated) {
  auto w = Volume({{"files", Json::array()}});
  ASSERT_FALSE(w.PRODOSWriteFile("", "VERYLONGFILENAME.TXT", ProDOSFileType{4}, Pattern(10), 0));
  // Names are cut to 15 characters on disk. The lookup has to use the cut name too, or the second
  // write would miss the first file and add a twin.
  ASSERT_FALSE(w.PRODOSWriteFile("", "VERYLONGFILENAME.TXT", ProDOSFileType{4}, Pattern(20), 0));
  EXPECT_EQ(Names(w.PRODOSGetCatalog(2, "")), (Strings{"verylongfilenam.TXT"}));
  EXPECT_EQ(Inspect("pd-check", w.Data)["problems"].size(), 0u);
}

TEST(ProDOSWrite, CountsBelongToTheHoldingDirectory) {
  auto w = Volume();
  ASSERT_FALSE(w.PRODOSWriteFile("games", "x", ProDOSFileType{6}, Pattern(5), 0));
  // GAMES starts with two entries, BIG and DEEP. The new file raises its count alone; the root
  // stays at five.
  EXPECT_EQ(w.PRODOSFindDirBlocks(2, "games").header.FileCount(), 3);
  EXPECT_EQ(w.PRODOSGetVDH(2)->FileCount(), 5);
  ASSERT_FALSE(w.PRODOSDeleteFile("games", "x"));
  EXPECT_EQ(w.PRODOSFindDirBlocks(2, "games").header.FileCount(), 2);
  EXPECT_EQ(Inspect("pd-check", w.Data)["problems"].size(), 0u);
}

TEST(ProDOSWrite, AFullSubdirectoryGrowsByOneBlockAndTheVolumeDirectoryDoesNot) {
  // A subdirectory's key block holds 12 entries after its header.
  Json files = Json::array();
  for (int i = 0; i < 12; ++i) files.push_back({{"path", "SUB/F" + std::to_string(i)}, {"type", 6}, {"size", 1}});
  auto w = Volume({{"files", files}});
  EXPECT_EQ(w.PRODOSGetFirstFreeEntry("sub", "MORE", false).error().message(), "No free slot: told not to grow directory");
  ASSERT_FALSE(w.PRODOSWriteFile("sub", "MORE", ProDOSFileType{6}, Pattern(3), 0));
  auto more = *w.PRODOSGetNamedEntry("sub", "more");
  // Offset 4 is the first slot of a block. In the key block the header sits there, so this entry
  // must lie in the added block.
  EXPECT_EQ(more.blockoffset, 4);
  EXPECT_EQ(w.PRODOSFindDirBlocks(2, "sub").blocks.size(), 2u);
  EXPECT_EQ(w.PRODOSGetCatalogPathed(2, "sub", "more.bin").files.size(), 1u);
  auto sub = *w.PRODOSGetNamedEntry("", "sub");
  EXPECT_EQ(sub.BlocksUsed(), 2);  // the parent's entry counts the new block
  EXPECT_EQ(sub.EndOfFile(), 1024);
  EXPECT_EQ(Inspect("pd-read", w.Data, {"SUB/MORE"})["hex"], Hex(Pattern(3)));
  auto check = Inspect("pd-check", w.Data);
  EXPECT_EQ(check["problems"].size(), 0u) << check.dump();

  // The volume directory keeps its four blocks: 4 × 13 − 1 entries.
  auto v = Volume({{"files", Json::array()}});
  // The 51 files fill each slot left by the header, and at one block apiece they leave plenty of
  // free blocks, so the next write can fail only for want of an entry.
  for (int i = 0; i < 51; ++i) ASSERT_FALSE(v.PRODOSWriteFile("", "F" + std::to_string(i), ProDOSFileType{6}, Bytes(1), 0));
  Bytes full = v.Data;
  EXPECT_EQ(v.PRODOSWriteFile("", "MORE", ProDOSFileType{6}, Pattern(3), 0).message(), "Directory full");
  EXPECT_EQ(v.Data, full);
  EXPECT_EQ(v.PRODOSGetDirBlocks(2).blocks.size(), 4u);
}

TEST(ProDOSDelete, FilesAndDirectories) {
  auto w = Volume();
  // Asks for more blocks than the volume has, on purpose: the call fails but still hands back the
  // free blocks it gathered, and their number is what counts here.
  auto bitmapFree = [&] { return w.PRODOSGetFreeBlocks(10000, 280).blocks.size(); };
  size_t free0 = bitmapFree();
  ASSERT_FALSE(w.PRODOSDeleteFile("games", "big"));  // a sapling: index and two data blocks
  EXPECT_EQ(bitmapFree(), free0 + 3);
  EXPECT_EQ(w.PRODOSGetNamedEntry("games", "big").error().message(), "Not found");
  EXPECT_EQ(w.PRODOSDeleteFile("", "locked").message(), "Permission denied");
  EXPECT_EQ(w.PRODOSDeleteFile("", "readonly").message(), "Read-only file");
  EXPECT_EQ(w.PRODOSDeleteDirectory("", "seed").message(), "Not a directory");
  // GAMES still holds DEEP with INNER inside, so the deletion has to go down two levels.
  ASSERT_FALSE(w.PRODOSDeleteDirectory("", "games"));
  EXPECT_EQ(Names(w.PRODOSGetCatalog(2, "")), (Strings{"hello.APL", "seed.TXT", "locked.BIN", "readonly.BIN"}));
  auto check = Inspect("pd-check", w.Data);
  EXPECT_EQ(check["problems"].size(), 0u) << check.dump();
}

TEST(ProDOSDelete, ATreeFileInsideStopsTheDeletionAndChangesNothing) {
  auto w = Volume({{"blocks", 1600},
                   {"files",
                    {{{"path", "DIR/A"}, {"type", 6}, {"size", 10}},
                     {{"path", "DIR/TREE"}, {"type", 6}, {"size", 140000}}}}});
  Bytes before = w.Data;
  // A comes before TREE and could be deleted by itself. The unchanged image shows that a refusal
  // deep in the directory leaves its neighbours alone too.
  EXPECT_EQ(w.PRODOSDeleteDirectory("", "dir").message(), "Tree file handling not supported currently");
  EXPECT_TRUE(w.Data == before);
}

}  // namespace
}  // namespace ambrel::disk
