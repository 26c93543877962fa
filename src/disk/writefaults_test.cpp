// Writes as DOS 3.3 and ProDOS make them, case by case: each case starts
// from a volume made by the fixture writer, runs one writer, and is then
// checked by the fixture reader (every sector or block owned once, bitmaps
// and counts agreeing, list offsets as DOS stores them) and by reading
// every file back through both sides. A refused write must leave the image
// exactly as it was.
#include <gtest/gtest.h>

#include <functional>

#include "disk/diskimage.h"
#include "disk/fixtures_test.h"
#include "utils/text.h"

namespace ambrel::disk {
namespace {

using namespace testing;

// Puts a 64-byte 2MG header before the data. The header's numbers are little-endian.
Bytes TwoMG(const Bytes& data, int format) {
  Bytes h(64, 0);
  std::copy_n("2IMG", 4, h.begin());
  h[8] = 64;  // header length
  h[12] = static_cast<std::uint8_t>(format);
  auto le32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  // The length is given twice, in 512-byte blocks here and in bytes at offset 28; offset 24 says
  // where the data begins. An image of 143360 bytes has 280 blocks, stored as 0x18 0x01 0x00 0x00.
  le32(20, static_cast<std::uint32_t>(data.size() / 512));
  le32(24, 64);
  le32(28, static_cast<std::uint32_t>(data.size()));
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

// One row of the table: the volume to make, the writer to run on it and the outcome to expect. The
// trailing members have defaults, so a plain successful case can leave them out.
struct Case {
  const char* title;
  bool dos;          // DOS 3.3 (dos-make/dos-check), else ProDOS
  Json layout;
  std::string name;  // the image's file name
  // Gets the opened image and returns the writer's own error, which the test compares with the
  // expected one.
  std::function<Error(DSKWrapper&)> write;
  // Compared with the whole message, so a change in its wording or spelling must be made here too.
  std::string error = "";  // expected error, empty for success
  // Also decides which layout recognition must report for a DOS volume: "po" means ProDOS order,
  // and empty means DOS 3.3 order.
  std::string order = "";  // order of the data for the fixture reader
  bool twoMG = false;       // wrap the image in a 2MG header (ProDOS order)
};

Json Files(Json files) { return {{"files", std::move(files)}}; }

// Makes n one-byte files named F0, F1 and so on; dir must end in a slash unless it is empty. A
// ProDOS directory block has 13 entries and the first one is the header, so 12 files fill a
// one-block subdirectory and 51 fill the four-block volume directory (4 * 13 - 1). One more file
// must then extend the first and be refused by the second.
Json ManyFiles(const std::string& dir, int n) {
  Json files = Json::array();
  for (int i = 0; i < n; ++i) files.push_back({{"path", dir + "F" + std::to_string(i)}, {"type", 6}, {"size", 1}});
  return Files(files);
}

std::vector<Case> Cases() {
  const Json some = {{{"name", "HELLO"}, {"type", 2}, {"hex", "0a080a00ba22484922000000"}},
                     {{"name", "NOTES"}, {"type", 0}, {"size", 3000}},
                     {{"name", "PIC"}, {"type", 4}, {"address", 0x2000}, {"size", 9000}}};
  // The size is captured by value because the returned writer runs long after this call has ended.
  // Sizes select the path taken: 100 bytes fit one data sector, while 70000 need 274, more than
  // the 122 that one DOS 3.3 track/sector list can name, so three lists are needed.
  auto writeText = [](size_t n) {
    return [n](DSKWrapper& w) { return w.AppleDOSWriteFile("NEW", FileType{0}, Pattern(n), 0); };
  };
  // Each variant is a copy of the common files with one extra key for the fixture writer, so the
  // cases do not affect each other.
  Json po = Files(some);
  po["order"] = "po";
  Json loop = Files(some);
  loop["catalog_loop"] = true;
  // 27904 bytes fill 109 sectors before any list sector is counted. That is more than the 100
  // sectors free outside track 0 but less than the 116 free with it, so the write would fit if
  // track 0 were counted by mistake. 20000 bytes need 79 data sectors and fit without it.
  Json track0 = Files({{{"name", "BIG1"}, {"type", 4}, {"size", 50000}}, {{"name", "BIG2"}, {"type", 4}, {"size", 50000}}});
  track0["track0_free"] = true;
  return {
      {"DOS volume in a .po file", true, po, "x.po", writeText(700), "", "po"},
      {"DOS volume in ProDOS order under a .dsk name", true, po, "x.dsk", writeText(700), "", "po"},
      {"DOS volume in a 2MG that says ProDOS order", true, po, "x.2mg", writeText(700), "", "po", true},
      {"a 100-byte file counts its list sector", true, Files(some), "x.dsk", writeText(100)},
      {"later lists store the sector they start at", true, Files(some), "x.dsk", writeText(70000)},
      {"a locked file is not deleted", true,
       Files({{{"name", "KEEP"}, {"type", 0}, {"size", 500}, {"locked", true}}}), "x.dsk",
       [](DSKWrapper& w) { return w.AppleDOSDeleteFile("KEEP"); }, "FILE LOCKED"},
      {"a locked file is not replaced", true,
       Files({{{"name", "KEEP"}, {"type", 0}, {"size", 500}, {"locked", true}}}), "x.dsk",
       [](DSKWrapper& w) { return w.AppleDOSWriteFile("KEEP", FileType{0}, Pattern(5), 0); }, "FILE LOCKED"},
      {"holes do not end a read", true, Files({{{"name", "RANDOM"}, {"type", 0}, {"size", 2000}, {"holes", {1, 2, 5}}}}),
       "x.dsk", writeText(10)},
      {"holes do not end a delete", true, Files({{{"name", "RANDOM"}, {"type", 0}, {"size", 2000}, {"holes", {1, 2, 5}}}}),
       "x.dsk", [](DSKWrapper& w) { return w.AppleDOSDeleteFile("RANDOM"); }},
      // 100 sectors are free besides the 16 of track 0.
      {"track 0 is never allocated", true, track0, "x.dsk", writeText(20000)},
      {"track 0 does not make room", true, track0, "x.dsk", writeText(27904), "Insufficent space"},
      {"a catalog that loops is reported", true, loop, "x.dsk", writeText(10), "Catalog loops"},
      {"a sparse sapling is deleted whole", false,
       Files({{{"path", "SPARSE"}, {"type", 6}, {"size", 5000}, {"sparse", {1, 4}}}}), "x.po",
       [](DSKWrapper& w) { return w.PRODOSDeleteFile("", "sparse"); }},
      {"a sparse sapling is replaced whole", false,
       Files({{{"path", "SPARSE"}, {"type", 6}, {"size", 5000}, {"sparse", {1, 4}}}}), "x.po",
       [](DSKWrapper& w) { return w.PRODOSWriteFile("", "sparse", ProDOSFileType{6}, Pattern(100), 0); }},
      {"a subdirectory that grows is counted in its parent", false, ManyFiles("SUB/", 12), "x.po",
       [](DSKWrapper& w) { return w.PRODOSWriteFile("sub", "more", ProDOSFileType{6}, Pattern(700), 0); }},
      {"the volume directory does not grow", false, ManyFiles("", 51), "x.po",
       [](DSKWrapper& w) { return w.PRODOSWriteFile("", "more", ProDOSFileType{6}, Pattern(7), 0); },
       "Directory full"},
      {"a name with a space is refused", false, Files(Json::array()), "x.po",
       [](DSKWrapper& w) { return w.PRODOSWriteFile("", "MY FILE", ProDOSFileType{4}, Pattern(7), 0); },
       "Invalid pathname"},
      {"a name starting with a digit is refused", false, Files(Json::array()), "x.po",
       [](DSKWrapper& w) { return w.PRODOSWriteFile("", "1GAME", ProDOSFileType{4}, Pattern(7), 0); },
       "Invalid pathname"},
      {"a folder is written to under its listed name", false,
       Files({{{"path", "GAMES/OLD"}, {"type", 6}, {"size", 10}}}), "x.po",
       [](DSKWrapper& w) { return w.PRODOSWriteFile("games.dir", "new", ProDOSFileType{6}, Pattern(9), 0); }},
  };
}

// Every file the fixture reader finds reads the same through the volume code.
void ReadEveryFileBack(DSKWrapper& w, bool dos, const Json& files) {
  // The list comes from the fixture reader, so a file written by the case is read back together
  // with the older ones.
  for (const auto& f : files) {
    if (dos) {
      std::string name = f["name"];
      SCOPED_TRACE(name);
      auto cat = w.AppleDOSGetCatalog("*");
      // Listed names are compared in lower case without their suffix, while the fixture reader's
      // name is lowered first.
      auto fd = std::find_if(cat.files.begin(), cat.files.end(),
                             [&](const FileDescriptor& d) { return d.NameUnadorned() == utils::AsciiLower(name); });
      // A failed ASSERT leaves this function only: the remaining files of the case are skipped,
      // but the test goes on with the next case.
      ASSERT_NE(fd, cat.files.end());
      auto back = w.AppleDOSReadFile(*fd);
      ASSERT_FALSE(back.error) << back.error.message();
      // Contents are compared for types 0x00 and 0x04 only; files of other types just have to read
      // without an error.
      if (fd->Type().value == 0x00 || fd->Type().value == 0x04) {
        EXPECT_EQ(Hex(back.data), f["hex"]);
      }
      if (fd->Type().value == 0x04) {
        EXPECT_EQ(back.address, f["address"]);
      }
    } else {
      std::string path = f["path"];
      SCOPED_TRACE(path);
      auto slash = path.rfind('/');
      // Splits at the last slash: GAMES/OLD gives directory GAMES and name OLD. A path without a
      // slash is looked up under the empty directory name, which stands for the volume directory.
      std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
      auto fd = w.PRODOSGetNamedEntry(dir, path.substr(slash == std::string::npos ? 0 : slash + 1));
      ASSERT_TRUE(fd.ok()) << fd.error().message();
      auto back = w.PRODOSReadFileSectors(*fd);
      ASSERT_FALSE(back.error) << back.error.message();
      EXPECT_EQ(Hex(back.data), f["hex"]);
    }
  }
}

// Takes each case through the same steps: make the volume, open it, write, compare the outcome,
// check the structure and read the files back. The last two also run after a refused write, where
// they see the unchanged volume.
TEST(DiskWrites, AsTheRealSystemsMakeThem) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.title);
    Bytes made = MakeImage(c.dos ? "dos-make" : "pd-make", c.layout);
    auto w = Open(c.twoMG ? TwoMG(made, 1) : made, c.name);
    if (c.dos) {
      // Recognition found the volume in the order its data has.
      ASSERT_EQ(w.Format.ID, DiskFormatID::AppleDOS16);
      EXPECT_EQ(w.Layout, c.order == "po" ? SectorOrderProDOS : SectorOrderDOS33);
    }
    // Copied after opening, so the comparison covers what the writer did and nothing that opening
    // may have changed.
    Bytes before = w.Data;
    Error err = c.write(w);
    if (!c.error.empty()) {
      EXPECT_EQ(err.message(), c.error);
      EXPECT_EQ(w.Data, before) << "a refused write changed the image";
    } else {
      EXPECT_FALSE(err) << err.message();
    }
    // The checker gets an order argument only when the case names one.
    std::vector<std::string> order;
    if (!c.order.empty()) order.push_back(c.order);
    auto check = Inspect(c.dos ? "dos-check" : "pd-check", w.Data, order);
    // The looping catalog is damaged on purpose and a refused write leaves it that way, so the
    // checker's problem list is not required to be empty. Its files must still read back.
    bool damaged = c.layout.contains("catalog_loop");
    if (!damaged) {
      EXPECT_EQ(check["problems"].size(), 0u) << check["problems"].dump();
    }
    ReadEveryFileBack(w, c.dos, check["files"]);
  }
}

}  // namespace
}  // namespace ambrel::disk
