/*
 * Tests the cache alone in a temporary folder, then the network provider and its mounts against a
 * fake service on the loopback address. Entries are made stale by setting their file times back
 * instead of waiting, and traffic is judged by decoding what the fake received. Steps within a
 * test build on each other: request counts add up, and later reads depend on the entries and
 * faults left by earlier steps.
 */
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "api/client.h"
#include "encoding/ffpak/ffpak.h"
#include "filerecord/codec.h"
#include "files/network/cache.h"
#include "files/network/mounts.h"
#include "files/network/networkprovider.h"
#include "files/hostpaths.h"
#include "testsupport/fake_service.h"

namespace ambrel::files::network {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The process id keeps parallel runs apart, and the random part separates folders within one run,
// since an unseeded rand gives every process the same sequence. The destructor clears up even when
// an ASSERT leaves the test early.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("online-cache-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(std::rand()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

std::vector<std::string> Sent(const testsupport::FakeService& fake, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : fake.Received())
    if (line.starts_with(prefix)) {
      // Cuts the four characters of the prefix and the last two of the line, six in all, so the
      // prefix passed in must be four long, such as "SLD#". What remains is packed and must be
      // unpacked before it can be compared.
      std::string body = line.substr(4, line.size() - 6);
      out.push_back(Text(ffpak::FFUnpack(B(body))));
    }
  return out;
}

// Sets access and modification time back, in whole seconds. The host moves the change time to now
// as it does so, which means that a freshly aged entry is digested on its next read.
void AgeFile(const std::string& path, int seconds) {
  struct timeval now {};
  ::gettimeofday(&now, nullptr);
  struct timeval t[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
  ::utimes(path.c_str(), t);
}

TEST(NetworkCache, EntryPathsAndChecks) {
  TempDir dir;
  std::string user = "system";
  // The user is captured by reference, so assigning to the variable below switches the user for
  // the next call.
  Cache cache(dir.path.string(), [&] { return user; });
  auto p = cache.getPath("legacy", "/games/ROBOT WAR (1).bas");
  ASSERT_TRUE(p.ok());
  // The leading slash goes, the folder "games" follows the context, spaces turn into "_" and the
  // brackets vanish.
  EXPECT_EQ(p->first + "/" + p->second + ".obj", dir.path.string() + "/system/legacy/games/ROBOT_WAR_1.bas.obj");
  auto readme = cache.getPath("system", "README");
  ASSERT_TRUE(readme.ok());
  // A key without a folder leaves a trailing slash on the folder part; the host reads the doubled
  // slash in the joined path as one.
  EXPECT_EQ(readme->first, dir.path.string() + "/system/system/");
  // The explicit length of 3 keeps the NUL inside the string; the literal alone would end at "a".
  for (const std::string& u : {std::string(".."), std::string("a/b"), std::string(), std::string("a\0b", 3)}) {
    user = u;
    EXPECT_FALSE(cache.getPath("system", "x").ok()) << u;
  }
  user = "system";
  EXPECT_FALSE(cache.getPath("project/..", "x").ok());
  EXPECT_FALSE(cache.getPath("system", "a/../../x").ok());
  EXPECT_FALSE(cache.getPath("system", std::string("a\0b", 3)).ok());

  FileRecord r;
  r.FilePath = "games";
  r.FileName = "g.bas";
  r.Content = B("10 PRINT");
  r.Address = 0x803;
  ASSERT_FALSE(cache.Put("system", r));
  // Put fills in these two fields of the caller's record: "10 PRINT" is 8 bytes long.
  EXPECT_EQ(r.ContentSize, 8);
  EXPECT_EQ(r.Checksum, api::Md5(r.Content));
  auto got = cache.Get("system", "games/g.bas");
  ASSERT_FALSE(got.error);
  EXPECT_EQ(Text(got.record.Content), "10 PRINT");
  // Upsert keeps the address unless a new one is given.
  FileRecord update;
  update.FilePath = "games";
  update.FileName = "g.bas";
  update.Content = B("20 END");
  // The update carries no address, so the entry keeps 0x803 while its content changes.
  ASSERT_FALSE(cache.Upsert("system", update));
  EXPECT_EQ(cache.Get("system", "games/g.bas").record.Address, 0x803);
  update.Address = 0x2000;
  ASSERT_FALSE(cache.Upsert("system", update));
  EXPECT_EQ(cache.Get("system", "games/g.bas").record.Address, 0x2000);
  // A changed entry fails its checksum but is still there.
  std::string file = dir.path.string() + "/system/system/games/g.bas.obj";
  auto bytes = *ReadBytes(file);
  EXPECT_EQ(cache.Get("system", "nothing").error.message(), "not found");
  FileRecord tampered;
  ASSERT_FALSE(filerecord::FromBSON(bytes, tampered));
  // Only the content is replaced. The record is written straight to the file, because Put would
  // work out a matching checksum.
  tampered.Content = B("evil");
  {
    auto out = filerecord::ToBSON(tampered);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
  }
  EXPECT_EQ(cache.Get("system", "games/g.bas").error.message(), "Signature mismatch");
  // IsCached looks for the file alone, so it still says yes after Get has refused the entry.
  EXPECT_TRUE(cache.IsCached("system", "games/g.bas"));
  std::ofstream(file, std::ios::binary) << "not bson";
  // Bytes that cannot be decoded give the same message as a wrong checksum.
  EXPECT_EQ(cache.Get("system", "games/g.bas").error.message(), "Signature mismatch");
}

// A settled entry read once is not digested again while the host shows it
// unchanged; a change of the same size, its modification time put back,
// still fails its checksum (the change time moves).
TEST(NetworkCache, AnEntryCheckedOnceStillCatchesAQuietChange) {
  TempDir dir;
  Cache cache(dir.path.string(), [] { return std::string("system"); });
  FileRecord r;
  r.FilePath = "games";
  r.FileName = "g.bas";
  r.Content = B("10 PRINT 1");
  ASSERT_FALSE(cache.Put("system", r));
  const std::string file = dir.path.string() + "/system/system/games/g.bas.obj";
  // Ageing has to come before the wait, since it moves the change time itself. The 2100 ms then
  // pass the two-second limit, and the first Get can remember the view.
  AgeFile(file, 60);
  const auto modified = fs::last_write_time(file);
  std::this_thread::sleep_for(2100ms);  // the change time settles
  ASSERT_FALSE(cache.Get("system", "games/g.bas").error);
  ASSERT_FALSE(cache.Get("system", "games/g.bas").error) << "remembered";
  // Same length, same modification time, other content.
  FileRecord tampered;
  ASSERT_FALSE(filerecord::FromBSON(*ReadBytes(file), tampered));
  tampered.Content = B("10 PRINT 2");
  const auto out = filerecord::ToBSON(tampered);
  // Equal sizes leave only the change time to give the edit away.
  ASSERT_EQ(out.size(), fs::file_size(file));
  // Opening with ios::in as well keeps the file from being cut to nothing first: the bytes are
  // overwritten in place, so inode and size stay as they were.
  std::ofstream(file, std::ios::binary | std::ios::in).write(reinterpret_cast<const char*>(out.data()),
                                                             static_cast<std::streamsize>(out.size()));
  fs::last_write_time(file, modified);
  ASSERT_EQ(fs::file_size(file), out.size());
  // The moved change time no longer matches the remembered view, so the content is digested and
  // fails. A failed state is not remembered, so the second read digests and fails as well.
  EXPECT_EQ(cache.Get("system", "games/g.bas").error.message(), "Signature mismatch");
  EXPECT_EQ(cache.Get("system", "games/g.bas").error.message(), "Signature mismatch") << "forgotten, not relearnt";
}

TEST(NetworkCache, ExtractWritesTheContentHere) {
  TempDir dir;
  Cache cache(dir.path.string(), [] { return std::string("system"); });
  FileRecord r;
  r.FilePath = "x";
  r.FileName = "GAME.bas";
  r.Content = B("10 REM");
  ASSERT_FALSE(cache.Put("system", r));
  auto old = fs::current_path();
  // The extracted file lands in the current folder, so the test moves into its temporary one and
  // goes back at the end.
  fs::current_path(dir.path);
  EXPECT_FALSE(ExtractFromCache(dir.path.string() + "/system/system/x/GAME.bas.obj"));
  EXPECT_EQ(Text(*ReadBytes("GAME.bas")), "10 REM");
  // A match at position 0 means "starts with"; the read error that follows is left open.
  EXPECT_EQ(ExtractFromCache("missing.obj").message().rfind("Extract failed: missing.obj: ", 0), 0u);
  // An empty object file is refused by name, and nothing is written.
  std::ofstream("EMPTY.obj").close();
  EXPECT_EQ(ExtractFromCache("EMPTY.obj").message(), "Extract failed: EMPTY.obj: empty BSON document");
  EXPECT_FALSE(fs::exists("EMPTY"));
  fs::current_path(old);
}

// Gives each test a fake service of its own, a client connected to it and an empty cache. The
// session string of 32 "S" passed to the fake must equal the one in the settings; the tests find
// it again at the front of the request bodies.
class NetworkProvider : public ::testing::Test {
 protected:
  NetworkProvider() : fake("online-provider", {"--system-session", std::string(32, 'S')}) {
    api::OnlineSettings s;
    s.host = "127.0.0.1";
    s.port = std::to_string(fake.Port());
    s.legacyPort = std::to_string(fake.HttpPort());
    s.systemSession = std::string(32, 'S');
    service = std::make_unique<api::Service>(s, clock);
    // An Error converts to true when something failed, so EXPECT_FALSE means success here and
    // throughout. ASSERT cannot be used, as it returns from the function, which a constructor does
    // not allow.
    EXPECT_FALSE(service->NetworkInit("127.0.0.1"));
    cache = std::make_shared<Cache>(dir.path.string(), [] { return std::string("system"); });
  }
  std::shared_ptr<NetworkUserFileProvider> Make(Area a) {
    // The client is looked up on each call, so a provider made early follows later changes of the
    // service.
    return std::make_shared<NetworkUserFileProvider>(a, [this] { return service->Current(); }, cache);
  }
  static Area System() {
    Area a;
    a.writeable = a.system = true;
    return a;
  }
  static Area Media() {
    Area a;
    a.shared = true;
    a.basedir = "media";
    return a;
  }

  testsupport::FakeService fake;
  TempDir dir;
  tethra::FakeClock clock;
  // Members are destroyed in reverse order, so the service goes before the clock it was given and
  // the fake it talks to.
  std::unique_ptr<api::Service> service;
  std::shared_ptr<Cache> cache;
};

TEST_F(NetworkProvider, ReadsThroughTheCache) {
  fake.Put("system/games/chess.apl", "10 PRINT \"NET OK\"");
  auto p = Make(System());
  auto first = p->GetFileContent("games", "chess.apl");
  ASSERT_FALSE(first.error) << first.error.message();
  EXPECT_EQ(Text(first.record.Content), "10 PRINT \"NET OK\"");
  // One load request for the first read; it also leaves the entry that the next read uses.
  EXPECT_EQ(Sent(fake, "SLD#").size(), 1u);
  // Fresh: no request at all.
  EXPECT_FALSE(p->GetFileContent("games", "chess.apl").error);
  // Loads and checks together still number one, so the second read was answered from the cache.
  EXPECT_EQ(Sent(fake, "SLD#").size() + Sent(fake, "SCF#").size(), 1u);
  std::string entry = dir.path.string() + "/system/system/games/chess.apl.obj";
  ASSERT_TRUE(fs::exists(entry));
  // At 61 seconds the entry no longer counts as fresh, and the next read asks whether it still
  // holds.
  AgeFile(entry, 61);
  EXPECT_FALSE(p->GetFileContent("games", "chess.apl").error);
  auto checks = Sent(fake, "SCF#");
  ASSERT_EQ(checks.size(), 1u);
  auto sum = api::Md5(B("10 PRINT \"NET OK\""));
  // The check carries the 32-character session followed by the 16 raw bytes of the MD5, so the
  // digest starts at offset 32.
  EXPECT_EQ(checks[0].substr(32, 16), std::string(sum.begin(), sum.end()));
  // The service's copy changed: it replaces the entry.
  fake.Put("system/games/chess.apl", "20 END");
  // Without ageing, the entry could be served as fresh and the new copy would go unnoticed.
  AgeFile(entry, 61);
  auto changed = p->GetFileContent("games", "chess.apl");
  EXPECT_EQ(Text(changed.record.Content), "20 END");
  EXPECT_EQ(Text(cache->Get("system", "games/chess.apl").record.Content), "20 END");
  // An odd answer to the check never replaces the copy.
  fake.Faults(R"({"SCF": "foreign"})");
  AgeFile(entry, 61);
  auto odd = p->GetFileContent("games", "chess.apl");
  // The caller gets an error for the odd answer, while the entry on disk stays as it was.
  EXPECT_TRUE(odd.error);
  EXPECT_EQ(Text(cache->Get("system", "games/chess.apl").record.Content), "20 END");
}

TEST_F(NetworkProvider, RemoteInstanceAreaRefetchesAndRefusesChanges) {
  fake.Put("remote/box/hello.bas", "10 PRINT 1");
  Area a;
  a.writeable = a.remint = true;
  a.remintname = "box";
  auto p = Make(a);
  auto first = p->GetFileContent("", "hello.bas");
  ASSERT_FALSE(first.error) << first.error.message();
  EXPECT_EQ(Text(first.record.Content), "10 PRINT 1");
  // A stale copy is fetched again: there is no cache check for an instance.
  fake.Put("remote/box/hello.bas", "20 END");
  AgeFile(dir.path.string() + "/system/remote/hello.bas.obj", 61);
  EXPECT_EQ(Text(p->GetFileContent("", "hello.bas").record.Content), "20 END");
  // One load for the first read and one for the stale copy.
  EXPECT_EQ(Sent(fake, "ILD#").size(), 2u);
  // Changes have no request of their own: refused, never sent to the user's area.
  const std::size_t before = fake.Received().size();
  // True means an error came back, which is the refusal expected from each of the four calls.
  EXPECT_TRUE(p->Delete("", "hello.bas"));
  EXPECT_TRUE(p->Rename("", "hello.bas", "bye.bas"));
  EXPECT_TRUE(p->SetFileContent("", "new.bas", B("x")));
  EXPECT_TRUE(p->SetLoadAddress("", "hello.bas", 0x800));
  EXPECT_EQ(fake.Received().size(), before);
  EXPECT_EQ(fake.Read("remote/box/hello.bas"), "20 END");
}

TEST_F(NetworkProvider, LoadAddressNamesAreNormalised) {
  fake.Put("system/GAME#0x0803.bin", "xy");
  auto p = Make(System());
  auto r = p->GetFileContent("", "GAME#0x0803.bin");
  ASSERT_FALSE(r.error) << r.error.message();
  // The "#0x0803" part is taken out of the name and becomes the load address; the full name is
  // kept as the description.
  EXPECT_EQ(r.record.FileName, "GAME.bin");
  EXPECT_EQ(r.record.Address, 0x803);
  EXPECT_EQ(r.record.Description, "GAME#0x0803.bin");
}

TEST_F(NetworkProvider, LargeStoresGoInPieces) {
  auto p = Make(System());
  // 40000 bytes split into 16384 + 16384 + 7232: one store followed by two appends.
  Bytes data(40000);
  // The values wrap at 256, so index 37 gives 259 - 256 = 3, and the data holds NULs and bytes
  // above 127 as well as text.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_FALSE(p->SetFileContent("big", "file.bin", data));
  auto stores = Sent(fake, "SSV#");
  auto appends = Sent(fake, "ASF#");
  ASSERT_EQ(stores.size(), 1u);
  ASSERT_EQ(appends.size(), 2u);
  const std::string prefix = std::string(32, 'S') + "big/file.bin:";
  EXPECT_EQ(stores[0].size(), prefix.size() + 16384);
  // An append has two colons after the name where the store has one, hence the longer prefix.
  EXPECT_EQ(appends[0].size(), std::string(32, 'S').size() + std::string("big/file.bin::").size() + 16384);
  EXPECT_EQ(appends[1].size(), std::string(32, 'S').size() + std::string("big/file.bin::").size() + 7232);
  EXPECT_EQ(fake.Read("system/big/file.bin"), Text(data));
  EXPECT_EQ(cache->Get("system", "big/file.bin").record.Content, data);
  // A refused second piece stops the store; the cache keeps its entry.
  fake.Faults(R"({"ASF": "err:full"})");
  Bytes other(40000, 1);
  EXPECT_EQ(p->SetFileContent("big", "file.bin", other).message(), "full");
  // Two appends came from the first store and one from this one: after the refusal, the third
  // piece is not sent.
  EXPECT_EQ(Sent(fake, "ASF#").size(), 3u);
  // The entry still holds the first data, so a store that stops halfway does not reach the cache.
  EXPECT_EQ(cache->Get("system", "big/file.bin").record.Content, data);
  // Empty content is one empty store.
  fake.Faults("{}");
  ASSERT_FALSE(p->SetFileContent("", "empty", {}));
  // With an empty folder the name still gets its slash, giving "/empty", and nothing follows the
  // colon.
  EXPECT_EQ(Sent(fake, "SSV#").back(), std::string(32, 'S') + "/empty:");
}

TEST_F(NetworkProvider, ListingsAndFolders) {
  auto p = Make(System());
  // The listing's CR LF go escaped, as a binary bundle carries them.
  fake.Faults(std::string(R"({"SDR": "line:DIR#)") + "D:games:0:Games\\u00ff\\u008d\\u00ff\\u008aF:FOO#0x2000.bin:512:Demo\\u00ff\\u008d\\u00ff\\u008aF:README:12:\\u00ff\\u008d\\u00ff\\u008aF:short\\u00ff\\u008d\\u00ff\\u008aF:X:0x10:a:b" + "\"}");
  auto root = p->Dir("*");
  ASSERT_FALSE(root.error) << root.error.message();
  ASSERT_EQ(root.dirs.size(), 1u);  // no ".." at the root
  EXPECT_EQ(root.dirs[0].Name, "games");
  EXPECT_EQ(root.dirs[0].Description, "Games");
  // Four "F" lines were sent; "short" has no size or description and is left out.
  ASSERT_EQ(root.files.size(), 3u);
  EXPECT_EQ(root.files[0].Name, "FOO");
  EXPECT_EQ(root.files[0].Extension, "bin");
  // The path keeps the name as the service listed it, tag and extension included, while Name and
  // Extension are split from the cleaned form.
  EXPECT_EQ(root.files[0].Path, "/FOO#0x2000.bin");
  EXPECT_EQ(root.files[0].Size, 512);
  EXPECT_EQ(root.files[0].Description, "Demo");
  EXPECT_EQ(root.files[1].Name, "README");
  EXPECT_EQ(root.files[1].Extension, "");
  // Sizes may be written in hex: 0x10 is 16.
  EXPECT_EQ(root.files[2].Size, 16);
  // Only the first three colons separate fields, so a later one stays in the description.
  EXPECT_EQ(root.files[2].Description, "a:b");
  p->SetCurrentPath("games", false);
  auto sub = p->DirFromBase("other", "*");
  // Listing another base must leave the provider's own folder where SetCurrentPath put it.
  EXPECT_EQ(p->GetCurrentPath(), "games");
  ASSERT_FALSE(sub.dirs.empty());
  // Below the root the list starts with "..", whose path is the listed folder itself.
  EXPECT_EQ(sub.dirs[0].Name, "..");
  EXPECT_EQ(sub.dirs[0].Path, "other");
}

TEST_F(NetworkProvider, MediaFoldersCarryTheirBase) {
  fake.Put("legacy/media/x/a.txt", "hi");
  auto p = Make(Media());
  p->DirFromBase("x", "*");
  // The base folder is joined in front of the one asked for; the area without a base, further
  // down, sends just "x".
  EXPECT_EQ(Sent(fake, "LDR#").back(), std::string(32, 'S') + "media/x:*");
  Area whole_area;
  whole_area.shared = true;
  auto whole = Make(whole_area);
  whole->DirFromBase("x", "*");
  EXPECT_EQ(Sent(fake, "LDR#").back(), std::string(32, 'S') + "x:*");
  auto r = p->GetFileContent("x", "a.txt");
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(Text(r.record.Content), "hi");
  // Files of a shared area come over HTTP, so the request appears in the fake's log with the base
  // folder in its path.
  EXPECT_NE(fake.Log().find("H GET /meta/legacy/media/x/a.txt"), std::string::npos);
  // The area was built without the writeable flag.
  EXPECT_TRUE(p->IsReadOnly());
}

TEST_F(NetworkProvider, EmptyNamesNeedNoRequest) {
  auto p = Make(System());
  auto before = fake.Received().size();
  // An empty name refers to the folder alone: it is reported as existing, and Lock and Delete
  // succeed without doing anything.
  EXPECT_TRUE(p->Exists("games", ""));
  EXPECT_FALSE(p->Lock("games", ""));
  EXPECT_FALSE(p->Delete("games", ""));
  EXPECT_EQ(fake.Received().size(), before);
  fake.Put("system/games/adventure", "a");
  // Outer slashes and letter case make no difference: "/games/" and "Adventure" find
  // "games/adventure".
  EXPECT_TRUE(p->Exists("/games/", "Adventure"));
  EXPECT_FALSE(p->Exists("games", "missing"));
}

TEST_F(NetworkProvider, UserAreaEntriesLieUnderUnknown) {
  Area user;
  user.writeable = true;
  // An area with neither a system, shared nor project flag falls back to "unknown"; a project adds
  // its name, so equal file names in two projects get separate entries.
  EXPECT_EQ(Make(user)->CacheContext(), "unknown");
  Area proj;
  proj.writeable = proj.project = proj.editable = true;
  proj.projectname = "alpha";
  EXPECT_EQ(Make(proj)->CacheContext(), "project/alpha");
  EXPECT_EQ(Make(Media())->CacheContext(), "legacy");
}

TEST_F(NetworkProvider, MountsAndTableChoice) {
  fake.Put("system/games/chess.apl", "10 PRINT 1");
  TempDir user;
  FileSystem files(user.path.string());
  InstallOnline(files, *service, cache);
  auto r = files.ReadBytesViaProvider("/system/games", "chess.apl");
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(Text(r.record.Content), "10 PRINT 1");
  service->SetOffline(true);
  auto offline = files.ReadBytesViaProvider("/system/games", "chess.apl");
  // Offline the read fails although the same file was read a moment ago.
  EXPECT_TRUE(offline.error);
  service->SetOffline(false);
  // No project exists yet, so the map is empty; the files stored next bring the two projects into
  // being.
  EXPECT_TRUE(ProjectMapFunc(*service, cache).empty());
  fake.Put("project/alpha/x.bas", "1");
  fake.Put("project/beta/x.bas", "2");
  auto projects = ProjectMapFunc(*service, cache);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_TRUE(projects.count("alpha") && projects.count("beta"));
  // Project mode: the root is the project's area.
  SetProject(files, *service, cache, "beta");
  // Both projects hold an x.bas, so the content "2" proves that the root is beta's area and not
  // alpha's.
  auto inProject = files.ReadBytesViaProvider("/", "x.bas");
  ASSERT_FALSE(inProject.error) << inProject.error.message();
  EXPECT_EQ(Text(inProject.record.Content), "2");
  // The empty name turns project mode off again.
  SetProject(files, *service, cache, "");
}

}  // namespace
}  // namespace ambrel::files::network
