/*
 * Checks the disk image provider from mounting to write-back, with an in-memory host in place of
 * real storage. A test builds an image with MakeImage, mounts it through the fixture or opens it
 * directly, works on it through the provider, and then looks at the bytes the host holds. Written
 * images are read with Inspect rather than through the provider, so a mistake shared by its
 * reading and writing code would not hide itself. Refused and failed writes, two holders of one
 * image and parallel use are covered too.
 */
#include "files/dskfileprovider.h"

#include <gtest/gtest.h>

#include <thread>

#include "disk/fixtures_test.h"
#include "files/fakeprovider_test.h"

namespace ambrel::files {
namespace {

using disk::testing::Hex;
using disk::testing::Inspect;
using disk::testing::Json;
using disk::testing::MakeImage;
using disk::testing::Pattern;

// HELLO has type 2 and is listed with suffix .a; PIC has type 4 and is listed with .s. Several
// tests count on exactly these two files.
Json DOSFiles() {
  return {{"files",
           {{{"name", "HELLO"}, {"type", 2}, {"hex", "0a080a00ba22484922000000"}},
            {{"name", "PIC"}, {"type", 4}, {"address", 0x2000}, {"size", 16}}}}};
}

// One file lies in the root and one in a folder, so that paths are tested as well. The aux value
// 0x2000 of BIG must come back as its load address.
Json ProDOSFiles() {
  return {{"files",
           {{{"path", "NOTES"}, {"type", 4}, {"text", "hello"}},
            {{"path", "GAMES/BIG"}, {"type", 6}, {"aux", 0x2000}, {"size", 1000}}}}};
}

// host is declared before mounts because the store in mounts is built from it. Both drive
// providers start with no image and no store: they can list what is mounted on them, but a write
// through them would be refused.
struct Fixture {
  std::shared_ptr<testing::FakeProvider> host = std::make_shared<testing::FakeProvider>();
  DiskMounts mounts{std::make_shared<ProviderFileStore>(host), std::make_shared<OverlayTable>(),
                    std::make_shared<DSKFileProvider>(nullptr, nullptr),
                    std::make_shared<DSKFileProvider>(nullptr, nullptr)};

  // Returns the provider registered at the image's own path, not the drive's, so writes reach the
  // host through the store. The default drive -1 selects no drive. The cast holds because
  // MountDSKImage registers a DSKFileProvider.
  std::shared_ptr<DSKFileProvider> Mount(const std::string& key, const Bytes& image, int drive = -1) {
    host->files[key] = image;
    auto r = MountDSKImage(mounts, GetPath(key), GetFilename(key), drive);
    EXPECT_TRUE(r.ok()) << r.error().message();
    auto found = mounts.overlays->hasOverlay(key);
    EXPECT_TRUE(found.found);
    return std::static_pointer_cast<DSKFileProvider>(found.provider);
  }
};

std::vector<std::string> FileNames(const DirListing& l) {
  std::vector<std::string> out;
  for (const auto& f : l.files) out.push_back(f.Name + "|" + f.Extension + "|" + f.Path + "|" + f.Description);
  return out;
}

TEST(DSKFileProvider, ListsAndReadsAMountedImage) {
  Fixture fx;
  auto p = fx.Mount("local/games/adv.dsk", MakeImage("dos-make", DOSFiles()));
  auto l = p->Dir("");
  EXPECT_FALSE(l.error);
  EXPECT_EQ(FileNames(l), (std::vector<std::string>{"hello|a|hello.a|Applesoft Basic Program",
                                                    "pic|s|pic.s|Binary File"}));
  EXPECT_TRUE(p->Exists("", ""));
  // A DOS 3.3 volume has no folders, and a made-up path still leads to its one catalog.
  EXPECT_TRUE(p->Exists("any/path", "*"));
  EXPECT_TRUE(p->Exists("", "hello.a"));
  // The name has to match as listed, suffix included, so plain hello is not found.
  EXPECT_FALSE(p->Exists("", "hello"));
  auto r = p->GetFileContent("", "hello.a");
  ASSERT_FALSE(r.error);
  // The program is stored in its binary form and comes back as listing text, with its load address
  // beside it.
  EXPECT_EQ(std::string(r.record.Content.begin(), r.record.Content.end()), "10  PRINT \"HI\"\n");
  EXPECT_EQ(r.record.Address, 0x801);
  EXPECT_EQ(r.record.FileName, "hello.a");
  EXPECT_EQ(p->GetFileContent("", "nothing.s").error.message(), "FILE NOT FOUND");
  // A true Error means failure: making folders and renaming are refused on disk images.
  EXPECT_TRUE(p->MkDir("", "x"));
  EXPECT_TRUE(p->Rename("", "pic.s", "x.s"));

  auto pd = fx.Mount("local/pd.po", MakeImage("pd-make", ProDOSFiles()));
  auto root = pd->DirFromBase("", "");
  ASSERT_EQ(root.dirs.size(), 1u);
  EXPECT_EQ(root.dirs[0].Name, "games.DIR");
  // The folder is listed as games.DIR but is also found in lower case, and the path of its file
  // repeats the spelling that was asked for.
  auto games = pd->DirFromBase("games.dir", "");
  EXPECT_EQ(FileNames(games), (std::vector<std::string>{"big|BIN|games.dir/big.BIN|Binary File"}));
  EXPECT_EQ(pd->GetFileContent("games.dir", "big.bin").record.Address, 0x2000);
  EXPECT_TRUE(pd->DirFromBase("nothing.dir", "").files.empty());
}

TEST(DSKFileProvider, DriveMountsReplaceEachOtherButImagesStayAtTheirPaths) {
  Fixture fx;
  fx.host->files["local/a.dsk"] = MakeImage("dos-make", DOSFiles());
  fx.host->files["local/b.po"] = MakeImage("pd-make", ProDOSFiles());
  EXPECT_EQ(*MountDSKImage(fx.mounts, "local", "a.dsk", 0), "/disk0/");
  EXPECT_EQ(fx.mounts.drive0->Dir("").files.size(), 2u);
  EXPECT_EQ(*MountDSKImage(fx.mounts, "local", "b.po", 0), "/disk0/");
  EXPECT_EQ(fx.mounts.drive0->Dir("").files.at(0).Name, "notes");
  // Drive 0 now shows b.po, yet a.dsk can still be reached at its own path, because the overlay
  // holds its own pointer to the image.
  EXPECT_EQ(fx.mounts.overlays->hasOverlay("local/a.dsk").provider->Dir("").files.size(), 2u);
  EXPECT_EQ(*MountDSKImage(fx.mounts, "local", "a.dsk", 1), "/disk1/");
  // A number other than 0 or 1 leaves both drives alone and returns the image's own path.
  EXPECT_EQ(*MountDSKImage(fx.mounts, "local", "a.dsk", 5), "local/a.dsk");

  // The image is rejected before anything is registered: no overlay appears, and drive 0 still
  // shows the volume mounted before.
  fx.host->files["local/bad.dsk"] = Bytes(100000, 0);
  EXPECT_EQ(MountDSKImage(fx.mounts, "local", "bad.dsk", 0).error().message(), "Incorrect disk bytes");
  EXPECT_FALSE(fx.mounts.overlays->hasOverlay("local/bad.dsk").found);
  EXPECT_EQ(fx.mounts.drive0->Dir("").files.at(0).Name, "notes");
  // An empty drive shows nothing and takes nothing.
  DSKFileProvider empty(nullptr, nullptr);
  EXPECT_TRUE(empty.Dir("").files.empty());
  EXPECT_FALSE(empty.Exists("", ""));
  EXPECT_EQ(empty.GetFileContent("", "x").error.message(), "FILE NOT FOUND");
  EXPECT_EQ(empty.SetFileContent("", "x", Bytes{1}).message(), "Access is denied");
}

TEST(DSKFileProvider, WritesGoBackToTheImageFile) {
  Fixture fx;
  auto p = fx.Mount("local/adv.dsk", MakeImage("dos-make", DOSFiles()));
  // bas is not a known type name, so the file gets type 4, while apl gives type 2.
  ASSERT_FALSE(p->SetFileContent("", "prog.bas", Pattern(10)));
  ASSERT_FALSE(p->SetFileContent("", "game.apl", Bytes{0x0A, 0x08, 0x0A, 0x00, 0xBA, 0x00, 0x00, 0x00}));
  ASSERT_FALSE(p->Delete("", "pic.s"));
  // A reference into the host's map, so it follows later write-backs; the state to compare with
  // further down is therefore copied.
  const Bytes& onFile = fx.host->files["local/adv.dsk"];
  auto list = Inspect("dos-list", onFile);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]["name"], "PROG");
  EXPECT_EQ(list[1]["type"], 4);
  EXPECT_EQ(list[2]["name"], "GAME");
  EXPECT_EQ(list[2]["type"], 2);
  EXPECT_EQ(Inspect("dos-read", onFile, {"PROG"})["hex"], Hex(Pattern(10)));

  // A write the volume refuses leaves the file as it was.
  Bytes before = onFile;
  // The volume has no room for 140000 bytes, and the refusal comes before the write-back.
  EXPECT_EQ(p->SetFileContent("", "huge.txt", Pattern(140000)).message(), "Insufficent space");
  EXPECT_TRUE(fx.host->files["local/adv.dsk"] == before);

  auto pd = fx.Mount("local/pd.po", MakeImage("pd-make", ProDOSFiles()));
  // The folder is given as games here, without the .DIR of the listing.
  ASSERT_FALSE(pd->SetFileContent("games", "new.txt", Pattern(700)));
  auto got = Inspect("pd-read", fx.host->files["local/pd.po"], {"GAMES/NEW"});
  EXPECT_EQ(got["hex"], Hex(Pattern(700)));
  EXPECT_EQ(got["type"], 4);
  EXPECT_EQ(Inspect("pd-check", fx.host->files["local/pd.po"])["problems"].size(), 0u);
}

TEST(DSKFileProvider, OnlyDOSAndSmallProDOSVolumesTakeWrites) {
  Fixture fx;
  // 1600 blocks of 512 bytes make an 800K volume, which can be mounted and read but not written.
  auto big = fx.Mount("local/big.po", MakeImage("pd-make", {{"blocks", 1600}, {"files", Json::array()}}));
  EXPECT_EQ(big->SetFileContent("", "x.txt", Pattern(5)).message(), "Access is denied");
  // 143360 zero bytes have the size of a 35-track disk, 35 * 16 * 256, so the image mounts, but it
  // holds no volume that takes writes.
  auto blank = fx.Mount("local/blank.dsk", Bytes(143360, 0));
  EXPECT_EQ(blank->SetFileContent("", "x.txt", Pattern(5)).message(), "Access is denied");
  auto dos = fx.Mount("local/adv.dsk", MakeImage("dos-make", DOSFiles()));
  dos->Image()->pack.WriteProtected = true;
  EXPECT_EQ(dos->SetFileContent("", "x.txt", Pattern(5)).message(), "Access is denied");
  EXPECT_EQ(dos->Delete("", "pic.s").message(), "Access is denied");
}

TEST(DSKFileProvider, TwoHoldersOfOneImageDoNotWipeEachOthersWrites) {
  Fixture fx;
  auto a = fx.Mount("local/adv.dsk", MakeImage("dos-make", DOSFiles()));
  // A second, independent copy of the same file (as the drive holds one).
  auto copy = OpenMountedImage(fx.host->files["local/adv.dsk"], "local", "adv.dsk");
  ASSERT_TRUE(copy.ok());
  DSKFileProvider b(*copy, fx.mounts.store);
  ASSERT_FALSE(a->SetFileContent("", "first.txt", Pattern(10)));
  // The copy in b was made before FIRST was written. It has to take up the file from the host
  // first, or its write-back would remove FIRST.
  ASSERT_FALSE(b.SetFileContent("", "second.txt", Pattern(20)));
  auto list = Inspect("dos-list", fx.host->files["local/adv.dsk"]);
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"HELLO", "PIC", "FIRST", "SECOND"}));
}

TEST(DSKFileProvider, AFailedWriteBackIsAFailureAndChangesNothing) {
  auto host = std::make_shared<testing::FakeProvider>();
  host->files["adv.dsk"] = MakeImage("dos-make", DOSFiles());
  auto image = OpenMountedImage(host->files["adv.dsk"], "", "adv.dsk");
  // This host refuses writes but still allows reads, so the change succeeds in memory and fails
  // only when the image is written back.
  auto readOnly = std::make_shared<testing::FakeProvider>(true);
  readOnly->files = host->files;
  DSKFileProvider p(*image, std::make_shared<ProviderFileStore>(readOnly));
  EXPECT_EQ(p.SetFileContent("", "x.txt", Pattern(5)).message(), "Access is denied");
  // Still the two original files: the one added in memory was taken back.
  EXPECT_EQ(p.Dir("").files.size(), 2u);
}

TEST(DSKFileProvider, TwoMGImagesKeepTheirHeaderOnTheFile) {
  Fixture fx;
  Bytes disk = MakeImage("pd-make", ProDOSFiles());
  Bytes file(64, 0);
  std::copy_n("2IMG", 4, file.begin());
  file[12] = 1;
  file[20] = 0x18;
  file[21] = 0x01;
  file[24] = 64;
  file[29] = 0x30;
  file[30] = 0x02;
  file[40] = 0x77;  // a byte of the header that nothing reads
  file.insert(file.end(), disk.begin(), disk.end());
  auto p = fx.Mount("local/x.2mg", file);
  ASSERT_FALSE(p->SetFileContent("", "added.txt", Pattern(30)));
  const Bytes& onFile = fx.host->files["local/x.2mg"];
  // The image is written back in place behind its 64-byte header, so the size stays the same and
  // the header must match byte for byte.
  ASSERT_EQ(onFile.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 64, onFile.begin()));
  // The header is cut off first, so that the bare volume is inspected.
  EXPECT_EQ(Inspect("pd-read", Bytes(onFile.begin() + 64, onFile.end()), {"ADDED"})["hex"], Hex(Pattern(30)));
}

}  // namespace
}  // namespace ambrel::files

namespace ambrel::files {
namespace {

// Many tasks list and read one image while another writes to it.
TEST(ConcurrentDSKFileProvider, ReadsAndWritesDoNotRace) {
  auto host = std::make_shared<testing::FakeProvider>();
  Bytes image = MakeImage("dos-make", DOSFiles());
  host->files["adv.dsk"] = image;
  auto opened = OpenMountedImage(image, "", "adv.dsk");
  ASSERT_TRUE(opened.ok());
  // The fake host is not thread-safe itself; the provider's lock serialises
  // every use of it from the write-backs.
  auto p = std::make_shared<DSKFileProvider>(*opened, std::make_shared<ProviderFileStore>(host));
  std::vector<std::thread> tasks;
  for (int t = 0; t < 3; ++t) {
    tasks.emplace_back([p] {
      for (int i = 0; i < 20; ++i) {
        // The writer only adds files, so a listing taken at any moment shows at least the two
        // original ones.
        EXPECT_GE(p->Dir("").files.size(), 2u);
        EXPECT_FALSE(p->GetFileContent("", "pic.s").error);
      }
    });
  }
  tasks.emplace_back([p] {
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(p->SetFileContent("", "f" + std::to_string(i) + ".txt", Pattern(100)));
  });
  for (auto& t : tasks) t.join();
  // The 2 original files and the 10 written ones; a lost update would leave fewer.
  EXPECT_EQ(p->Dir("").files.size(), 12u);
}

}  // namespace
}  // namespace ambrel::files
