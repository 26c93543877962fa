/*
 * Tests the zip provider against the real zip and unzip tools, which must be on the path. MakeZip
 * builds an archive from files in a temporary folder, and Fixture opens it over a fake host store
 * that holds the same bytes. The tests then change entries through the provider and look at what
 * reached the store, either with unzip or by opening a second provider on the written bytes. The
 * last test measures the memory of the process while a forged archive is opened.
 */
#include "files/zipfileprovider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/fakeprovider_test.h"
#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives empty bytes.
Bytes ReadHost(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void WriteHost(const std::string& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// Error output is merged into the result and the exit code is dropped, so callers judge by the
// text. If the command cannot be started the result is empty.
std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// An archive made by the zip tool from the given files (relative path to text).
Bytes MakeZip(const testing::TempDir& dir, const std::map<std::string, std::string>& files) {
  fs::create_directories(dir / "src");
  for (const auto& [rel, text] : files) {
    auto full = fs::path(dir / "src") / rel;
    fs::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
  // Running inside src keeps the entry names relative, and the archive goes one level up so that
  // it does not pack itself. zip adds to an archive that already exists, so use a fresh TempDir
  // for each call.
  std::string cmd = "cd '" + (dir / "src") + "' && zip -q -r ../made.zip .";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return ReadHost(dir / "made.zip");
}

// The host store and the provider start with the same bytes under "local/a.zip", so a difference
// in host->files afterwards is something the provider wrote.
struct Fixture {
  testing::TempDir dir;
  std::shared_ptr<testing::FakeProvider> host = std::make_shared<testing::FakeProvider>();
  std::shared_ptr<ZipFileProvider> Open(const Bytes& archive) {
    host->files["local/a.zip"] = archive;
    FileRecord source;
    source.Content = archive;
    source.UserCanWrite = true;
    return std::make_shared<ZipFileProvider>(source, "local/a.zip", std::make_shared<ProviderFileStore>(host));
  }
  // Writes the archive as it stands on the host store and tests it with unzip.
  std::string Test() {
    WriteHost(dir / "back.zip", host->files["local/a.zip"]);
    return Run("unzip -t '" + (dir / "back.zip") + "'");
  }
  std::string List() {
    WriteHost(dir / "back.zip", host->files["local/a.zip"]);
    return Run("unzip -Z1 '" + (dir / "back.zip") + "'");
  }
};

// Folders are marked with a trailing slash, and the list is sorted so that tests do not depend on
// the listing order.
std::vector<std::string> Names(const DirListing& l) {
  std::vector<std::string> out;
  for (const auto& d : l.dirs) out.push_back(d.Name + "/");
  for (const auto& f : l.files) out.push_back(f.Name + "." + f.Extension);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ZipFileProvider, ListsAndReadsAnArchiveMadeByZip) {
  Fixture fx;
  auto z = fx.Open(MakeZip(fx.dir, {{"README.TXT", "hello"}, {"game#0x0800.bin", "GAME"}, {"docs/a.txt", "A"}}));
  EXPECT_FALSE(z->ReadError());
  // Stored upper-case names come back lower-case, and the load address is left out of the shown
  // name.
  EXPECT_EQ(Names(z->Dir("")), (std::vector<std::string>{"docs/", "game.bin", "readme.txt"}));
  EXPECT_EQ(Names(z->DirFromBase("docs", "*.txt")), (std::vector<std::string>{"../", "a.txt"}));
  EXPECT_EQ(z->DirFromBase("nothere", "").error.message(), "Path not found");
  auto game = z->GetFileContent("", "game.bin");
  ASSERT_FALSE(game.error);
  EXPECT_EQ(std::string(game.record.Content.begin(), game.record.Content.end()), "GAME");
  EXPECT_EQ(game.record.Address, 0x800);
  // Outer slashes and letter case do not matter in a lookup.
  EXPECT_EQ(z->GetFileContent("/docs/", "A.TXT").record.Content, Bytes({'A'}));
  EXPECT_EQ(z->GetFileContent("", "missing").error.message(), "Not found");
  // The root exists without a name, but a folder given as a path without a name does not.
  EXPECT_TRUE(z->Exists("", ""));
  EXPECT_TRUE(z->Exists("docs", "a.txt"));
  EXPECT_FALSE(z->Exists("docs", ""));
  EXPECT_EQ(z->GetCurrentPath(), "/");
}

TEST(ZipFileProvider, ChangesAreWrittenBackAsAValidArchive) {
  Fixture fx;
  auto z = fx.Open(MakeZip(fx.dir, {{"README.TXT", "hello"}, {"docs/a.txt", "A"}, {"docs/sub/b.txt", "B"}}));
  // Neither folder exists yet, so both are created on the way.
  ASSERT_FALSE(z->SetFileContent("new/deep", "x.bin", Bytes{1, 2, 3}));
  ASSERT_FALSE(z->SetFileContent("", "readme.txt", Bytes{'h', 'i'}));
  // A folder with content is refused, whereas deleting a missing name succeeds.
  EXPECT_EQ(z->Delete("", "docs").message(), "directory not empty");
  EXPECT_FALSE(z->Delete("", "nothing"));
  ASSERT_FALSE(z->Rename("", "docs", "papers"));
  ASSERT_FALSE(z->SetLoadAddress("new/deep", "x.bin", 0x2000));
  EXPECT_NE(fx.Test().find("No errors detected"), std::string::npos) << fx.Test();
  std::string names = fx.List();
  for (const char* want : {"readme.txt", "new/", "new/deep/", "new/deep/x#0x2000.bin", "papers/a.txt", "papers/sub/b.txt"})
    EXPECT_NE(names.find(want), std::string::npos) << want << "\n" << names;
  // The old folder name must be gone from the whole subtree, not just from its own entry.
  EXPECT_EQ(names.find("docs/"), std::string::npos);

  // A second provider over the written archive sees the same content.
  FileRecord again;
  again.Content = fx.host->files["local/a.zip"];
  // This provider is only read, so it needs no store.
  ZipFileProvider z2(again, "local/a.zip", nullptr);
  EXPECT_EQ(z2.GetFileContent("new/deep", "x.bin").record.Address, 0x2000);
  EXPECT_EQ(z2.GetFileContent("", "readme.txt").record.Content, (Bytes{'h', 'i'}));
  EXPECT_EQ(z2.GetFileContent("papers/sub", "b.txt").record.Content, (Bytes{'B'}));
}

TEST(ZipFileProvider, NamesThatDifferOnlyInCaseAreKept) {
  Fixture fx;
  // The host file system must tell case apart, or the two names would be one file before zip runs.
  auto z = fx.Open(MakeZip(fx.dir, {{"Notes.txt", "first"}, {"NOTES.TXT", "second"}}));
  EXPECT_EQ(z->Dir("").files.size(), 2u);
  // Writing an unrelated file forces a rebuild of the archive with both names in it.
  ASSERT_FALSE(z->SetFileContent("", "other.txt", Bytes{'o'}));
  FileRecord again;
  again.Content = fx.host->files["local/a.zip"];
  ZipFileProvider z2(again, "local/a.zip", nullptr);
  std::vector<std::string> contents;
  for (const auto& f : z2.Dir("notes*").files) {
    auto r = z2.GetFileContent("", GetFilename(f.Path));
    contents.emplace_back(r.record.Content.begin(), r.record.Content.end());
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "second"}));
  EXPECT_NE(fx.Test().find("No errors detected"), std::string::npos);
}

TEST(ZipFileProvider, UnreadableArchivesRefuseChangesAndKeepTheirFile) {
  Fixture fx;
  Bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
  auto z = fx.Open(junk);
  EXPECT_TRUE(z->ReadError());
  EXPECT_FALSE(z->Exists("", "x"));
  EXPECT_TRUE(z->Dir("").files.empty());
  EXPECT_TRUE(z->SetFileContent("", "x.txt", Bytes{1}));
  EXPECT_TRUE(z->Rename("", "a", "b"));
  // The refused changes must leave the stored bytes exactly as they were.
  EXPECT_EQ(fx.host->files["local/a.zip"], junk);

  // A new, empty archive takes files.
  FileRecord none;
  auto fresh = std::make_shared<ZipFileProvider>(none, "local/new.zip", std::make_shared<ProviderFileStore>(fx.host));
  ASSERT_FALSE(fresh->SetFileContent("", "first.txt", Bytes{'1'}));
  // Test() reads "local/a.zip", so the new archive is copied there to be checked.
  fx.host->files["local/a.zip"] = fx.host->files["local/new.zip"];
  EXPECT_NE(fx.Test().find("No errors detected"), std::string::npos);
}

// The process's peak resident memory in KiB since the last reset, or -1
// where the kernel keeps none that can be reset.
long PeakKiB(bool reset) {
  // On Linux, writing 5 to clear_refs sets the peak back to the current resident size.
  if (reset && !(std::ofstream("/proc/self/clear_refs") << "5")) return -1;
  std::ifstream status("/proc/self/status");
  // The line reads like "VmHWM:   1234 kB"; atol starts after the six-letter label, skips the
  // blanks and stops at the unit.
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

TEST(ZipFileProvider, AnEntryThatClaimsMoreThanItHoldsIsRefusedInLittleMemory) {
  Fixture fx;
  Bytes zip = MakeZip(fx.dir, {{"start.cfg", "[boot]\nstartup=hello.apl\n"}});
  // Both headers claim 200 MB for the 25 bytes there are.
  auto claim = [&](const char* signature, std::size_t at) {
    auto p = std::search(zip.begin(), zip.end(), signature, signature + 4);
    ASSERT_NE(p, zip.end());
    // 200 MiB is below the provider's limit of 256 MiB for one entry, so the refusal has to come
    // from reading the data. The value 0x0C800000 is stored low byte first, as 00 00 80 0C.
    const std::uint32_t size = 200u << 20;
    for (int i = 0; i < 4; ++i) p[static_cast<std::ptrdiff_t>(at) + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  claim("PK\3\4", 22);
  claim("PK\1\2", 24);
  // The reset comes right before opening, so the earlier work of making the archive does not
  // count.
  const long before = PeakKiB(true);
  auto z = fx.Open(zip);
  const long peak = PeakKiB(false);
  EXPECT_TRUE(z->ReadError());
  // The refusal itself is checked before this point, so it is tested on systems without the
  // counter too.
  if (before < 0 || peak < 0) GTEST_SKIP() << "no resettable peak memory here";
  // 64 MiB leaves room for ordinary use but not for a 200 MiB buffer.
  EXPECT_LT(peak - before, 64 * 1024) << "KiB more at the peak";
}

}  // namespace
}  // namespace ambrel::files
