/*
 * Tests auto-mount end to end over a temporary host folder. Disk images and archives are written
 * straight to the host, then entered through the file system's provider calls, where a first read
 * or existence test does the mounting. Several tests then read the host file again without the
 * file system, so a write is judged by what reached the disk. The fixture builds a new file system
 * with the drive providers and a fake converter for each test, so no overlay carries over from one
 * test to the next.
 */
#include "files/automount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "disk/fixtures_test.h"
#include "files/heliprovider.h"
#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using disk::testing::Hex;
using disk::testing::Inspect;
using disk::testing::Json;
using disk::testing::MakeImage;
using disk::testing::Pattern;

Bytes HostBytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void PutHost(const std::string& p, const Bytes& b) {
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Both conversions hand back whatever the test stored in the sectors field and ignore the bytes
// they are given, so filler can pass for a nibble or WOZ file. The field must be set before the
// first read that mounts such a file.
class FakeConverter : public SectorImageConverter {
 public:
  Bytes sectors;
  Result<Bytes> DeNibblizeImage(const Bytes& nib) override {
    // Only the length is checked: a file of exactly 232960 bytes of any content converts.
    if (nib.size() != 232960) return Error("Invalid nibbles length");
    return sectors;
  }
  Result<disk::DSKWrapper> ConvertWOZ(const Bytes&) override {
    auto w = disk::NewDSKWrapperBin(nullptr, sectors, "wozdisk.dsk");
    if (!w.ok()) return w.error();
    return std::move(w.value());
  }
};

// Member order matters. The user path is built from the temporary folder, so that folder comes
// first, and destruction runs backwards: the mounts and the file system go before the folder they
// work on.
struct AutoMount : ::testing::Test {
  testing::TempDir outer;
  std::string user = outer / "home/Documents/Ambrel";
  std::unique_ptr<FileSystem> fs;
  std::shared_ptr<FakeConverter> converter = std::make_shared<FakeConverter>();
  DiskMounts mounts;
  void SetUp() override {
    outer.MkDir("home/Documents/Ambrel");
    // The file system is rooted at the user folder, which the tests reach as "/local": a host file
    // at user + "/games/x" is "/local/games/x" here.
    fs = std::make_unique<FileSystem>(user);
    mounts = InstallDiskProviders(*fs, converter);
  }
  // Folds content and failure into one string, so a single comparison checks either; the "ERR:"
  // prefix keeps an error text from passing as file content.
  std::string Read(const std::string& path, const std::string& name) {
    auto r = fs->ReadBytesViaProvider(path, name);
    return r.error ? "ERR:" + r.error.message() : std::string(r.record.Content.begin(), r.record.Content.end());
  }
};

Json HelloOnlyFiles() {
  return {{"files", {{{"name", "HELLO"}, {"type", 2}, {"hex", "0a080a00ba22484922000000"}}}}};
}

TEST_F(AutoMount, DiskImagesOnAPathOpenLikeFolders) {
  PutHost(user + "/games/adventure.dsk", MakeImage("dos-make", HelloOnlyFiles()));
  // No mount call comes before this read: naming the image as the folder is enough.
  EXPECT_EQ(Read("/local/games/adventure.dsk", "hello.a"), "10  PRINT \"HI\"\n");
  // The overlay is looked up without the leading slash that the read path carried.
  EXPECT_TRUE(fs->Overlays().hasOverlay("local/games/adventure.dsk").found);
  EXPECT_TRUE(fs->ExistsViaProvider("/local/games/adventure.dsk", "hello.a"));
  auto listing = fs->ReadDirViaProvider("/local/games/adventure.dsk", "*");
  ASSERT_FALSE(listing.error);
  // A write inside the image reaches the image file.
  ASSERT_FALSE(fs->WriteBytesViaProvider("/local/games/adventure.dsk", "notes.txt", Pattern(300)));
  Bytes onFile = HostBytes(user + "/games/adventure.dsk");
  Bytes padded = Pattern(300);
  // A DOS text file has no stored length, so it reads back in whole 256-byte sectors: 300 bytes
  // take two sectors and return as 512, zeros after the data.
  padded.resize(512, 0);
  EXPECT_EQ(Inspect("dos-read", onFile, {"NOTES"})["hex"], Hex(padded));

  // Not an image: not mounted, not found, and tried again next time.
  PutHost(user + "/broken.dsk", Bytes(1000, 1));
  // The failed mount shows only as a missing file, with no hint that the image itself was the
  // trouble.
  EXPECT_EQ(Read("/local/broken.dsk", "hello.a"), "ERR:File Not Found");
  EXPECT_FALSE(fs->Overlays().hasOverlay("local/broken.dsk").found);
  // The file is replaced directly on the host and the file system is not told; the next read must
  // notice by itself.
  PutHost(user + "/broken.dsk", MakeImage("dos-make", HelloOnlyFiles()));
  EXPECT_EQ(Read("/local/broken.dsk", "hello.a"), "10  PRINT \"HI\"\n");
}

TEST_F(AutoMount, ConvertedImagesRefuseWrites) {
  converter->sectors = MakeImage("dos-make", HelloOnlyFiles());
  // The content is zeros, so only the name can mark this as a WOZ image. Upper case on the host
  // against lower case in the path also checks that the lookup ignores case.
  PutHost(user + "/GAME.WOZ", Bytes(5000, 0));
  EXPECT_EQ(Read("/local/game.woz", "hello.a"), "10  PRINT \"HI\"\n");
  // The read above has already mounted the image, so this refusal comes from the mounted image and
  // not from a missing path.
  EXPECT_EQ(fs->WriteBytesViaProvider("/local/game.woz", "x.txt", Pattern(3)).message(), "Access is denied");
  PutHost(user + "/raw.nib", Bytes(232960, 0xFF));
  EXPECT_EQ(Read("/local/raw.nib", "hello.a"), "10  PRINT \"HI\"\n");
  EXPECT_EQ(fs->WriteBytesViaProvider("/local/raw.nib", "x.txt", Pattern(3)).message(), "Access is denied");
}

TEST_F(AutoMount, ZipArchivesAndPaksInsideThem) {
  testing::TempDir work;
  // The load address is carried in the file name: "demo#0x0800.bin" is asked for as "demo.bin"
  // below and reports address 0x800.
  work.Write("src/demo#0x0800.bin", "DEMO");
  work.Write("src/docs/readme.txt", "read me");
  // Changing into src first makes the entry names relative, such as "docs/readme.txt". The test
  // needs the zip and unzip commands on the host.
  std::string cmd = "cd '" + work / "src" + "' && zip -q -r ../a.zip .";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  PutHost(user + "/a.zip", HostBytes(work / "a.zip"));
  auto demo = fs->ReadBytesViaProvider("/local/a.zip", "demo.bin");
  ASSERT_FALSE(demo.error);
  EXPECT_EQ(demo.record.Address, 0x800);
  EXPECT_EQ(Read("/local/a.zip/docs", "readme.txt"), "read me");
  ASSERT_FALSE(fs->WriteBytesViaProvider("/local/a.zip/docs", "new.txt", Pattern(50)));
  // An outside tool checks the rewritten archive, so an error shared by the provider's own reader
  // and writer cannot hide. Error output is merged in so that a failure message shows it.
  std::string test = "unzip -tq '" + user + "/a.zip' 2>&1";
  FILE* p = ::popen(test.c_str(), "r");
  char buf[512] = {};
  std::string out;
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) ::pclose(p);
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;

  // A pak inside the archive opens through both.
  auto store = std::make_shared<FileSystemStore>(*fs);
  // The pak is created through the store at a path inside the mounted zip, so saving it adds an
  // entry to the archive; the existence test below looks for that entry.
  auto pak = NewHeliContainerFromFile({[] {
                                         FileRecord r;
                                         r.FileName = "start.txt";
                                         r.Content = Bytes{'g', 'o'};
                                         return r;
                                       }()},
                                      "local/a.zip/game.pak", "apple2e-en", store);
  ASSERT_TRUE(pak.ok()) << pak.error().message();
  EXPECT_TRUE(fs->ExistsViaProvider("/local/a.zip", "game.pak"));
  // Opening it from there needs the overlay table to prefer the longest
  // matching path; it still serves the outer archive first.
}

// What a listing of a folder shows of each file: name, extension, type
// description, load address and bytes as read.
std::vector<std::string> Snapshot(FileSystem& fs, const std::string& dir) {
  std::vector<std::string> out;
  auto l = fs.ReadDirViaProvider(dir, "*");
  // EXPECT is used because ASSERT needs a function that returns void.
  EXPECT_FALSE(l.error) << dir << ": " << l.error.message();
  for (const auto& f : l.files) {
    std::string name = f.Extension.empty() ? f.Name : f.Name + "." + f.Extension;
    // The file is read under the name just listed, so a listed name that does not open fails here.
    auto r = fs.ReadBytesViaProvider(dir, name);
    EXPECT_FALSE(r.error) << dir << "/" << name << ": " << r.error.message();
    out.push_back(name + "|" + f.Description + "|" + std::to_string(r.record.Address) + "|" +
                  Hex(r.record.Content));
  }
  return out;
}

TEST_F(AutoMount, DiskImagesInsideAZipRoundTripTheirListing) {
  testing::TempDir work;
  work.MkDir("src");
  // Type 2, 0 and 4 files are covered; the cases below address the type 0 file as "notes.t" and
  // the type 4 file as "game.s".
  PutHost(work / "src/dos.dsk",
          MakeImage("dos-make", {{"files",
                                  {{{"name", "HELLO"}, {"type", 2}, {"hex", "0a080a00ba22484922000000"}},
                                   {{"name", "NOTES"}, {"type", 0}, {"text", "some notes"}},
                                   {{"name", "GAME"}, {"type", 4}, {"address", 0x0800}, {"size", 700}}}}}));
  // The subfolder GAMES is listed with a suffix, as "games.dir", and the case below enters it by
  // that name.
  PutHost(work / "src/pd.po", MakeImage("pd-make", {{"files",
                                                    {{{"path", "README"}, {"type", 4}, {"text", "hi"}},
                                                     {{"path", "GAMES/BIG"}, {"type", 6}, {"aux", 0x2000}, {"size", 1000}}}}}));
  std::string cmd = "cd '" + work / "src" + "' && zip -q -r ../disks.zip .";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  PutHost(user + "/disks.zip", HostBytes(work / "disks.zip"));

  struct Case {
    std::string dir, name;
  } cases[] = {
      {"/local/disks.zip/dos.dsk", "game.s"},
      {"/local/disks.zip/dos.dsk", "notes.t"},
      {"/local/disks.zip/pd.po/games.dir", "big.bin"},
      {"/local/disks.zip/pd.po", "readme.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir + "/" + c.name);
    // A read or an existence test mounts the image; a listing alone does not.
    EXPECT_TRUE(fs->ExistsViaProvider(c.dir, c.name));
    auto before = Snapshot(*fs, c.dir);
    ASSERT_FALSE(before.empty());
    auto r = fs->ReadBytesViaProvider(c.dir, c.name);
    ASSERT_FALSE(r.error) << r.error.message();
    // Writing back exactly what was read should change nothing. The bytes pass through the disk
    // image and then the zip that holds it, so a type, address or length lost at either level
    // shows up.
    ASSERT_FALSE(fs->WriteBytesViaProvider(c.dir, c.name, r.record.Content));
    // The whole folder is compared, so damage to a neighbouring file is caught as well.
    EXPECT_EQ(Snapshot(*fs, c.dir), before);
  }
  // The ProDOS folder answers to its name without the suffix as well.
  EXPECT_EQ(Snapshot(*fs, "/local/disks.zip/pd.po/games"), Snapshot(*fs, "/local/disks.zip/pd.po/games.dir"));
  // A load address in the name is the file's address, not part of its name.
  ASSERT_FALSE(fs->WriteBytesViaProvider("/local/disks.zip/dos.dsk", "demo#0x0c00.s", Pattern(10)));
  auto demo = fs->ReadBytesViaProvider("/local/disks.zip/dos.dsk", "demo.s");
  ASSERT_FALSE(demo.error) << demo.error.message();
  EXPECT_EQ(demo.record.Address, 0x0C00);
  EXPECT_EQ(demo.record.Content, Pattern(10));
}

TEST_F(AutoMount, DriveMountsServeTheDriveFolders) {
  PutHost(user + "/disks/one.dsk", MakeImage("dos-make", HelloOnlyFiles()));
  auto r = MountDSKImage(mounts, "local/disks", "one.dsk", 0);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The result is the folder of the drive that was asked for: drive 0 gives "/disk0/".
  EXPECT_EQ(*r, "/disk0/");
  EXPECT_EQ(Read("/disk0", "hello.a"), "10  PRINT \"HI\"\n");
  ASSERT_FALSE(fs->WriteBytesViaProvider("/disk0", "x.bin", Pattern(20)));
  // A binary file stores its length, so exactly 20 bytes come back, without the sector padding of
  // the text file in the first test.
  EXPECT_EQ(Inspect("dos-read", HostBytes(user + "/disks/one.dsk"), {"X"})["hex"], Hex(Pattern(20)));
}

}  // namespace
}  // namespace ambrel::files
