/*
 * Checks the file interface through its public calls, comparing what they return with what lies on
 * the host disk afterwards. The Vfs fixture gives each test its own FileSystem over a temporary
 * folder with default hooks, so the offline table answers unless a test swaps the hooks. Fake
 * providers stand in for disk images, archives and extra mounts. One test runs several threads on
 * a single instance, and the last test alone uses the process-wide Files(), which needs HOME
 * redirected before its first call.
 */
#include "files/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "bus/bus.h"
#include "files/blinkenlights.h"
#include "files/fakeprovider_test.h"
#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using testing::Data;
using testing::FakeProvider;
using testing::TempDir;
using testing::Text;

std::vector<std::string> Names(const std::vector<FileDef>& defs) {
  std::vector<std::string> out;
  for (const auto& d : defs) out.push_back(d.Name);
  return out;
}

// Member order matters: user is built from outer, and fs is destroyed before the folder it works
// on.
struct Vfs : ::testing::Test {
  TempDir outer;  // holds the user folder, so escapes would land here
  std::string user = outer / "home/Documents/Ambrel";
  std::unique_ptr<FileSystem> fs;
  void SetUp() override {
    outer.MkDir("home/Documents/Ambrel");
    // No hooks are passed, so isConnected is false and CurrentTable gives Offline. That is why
    // tests mount their fakes on that table.
    fs = std::make_unique<FileSystem>(user);
  }
  // Puts content and error into one string, so a single comparison tells a wrong answer from a
  // failed read.
  std::string Read(const std::string& path, const std::string& name) {
    auto r = fs->ReadBytesViaProvider(path, name);
    return r.error ? "ERR:" + r.error.message() : Text(r.record.Content);
  }
};

TEST(NormalisePath, LowerCasesTrimsAndKeepsDotDotInsideItsMount) {
  EXPECT_EQ(*NormalisePath("/BOOT//"), "/boot");
  EXPECT_EQ(*NormalisePath("boot"), "/boot");
  EXPECT_EQ(*NormalisePath(""), "/");
  EXPECT_EQ(*NormalisePath("/local/a/../b/./c"), "/local/b/c");
  // "/local/a/../../boot" would come out as a valid "/boot", yet it is refused: the first ".."
  // pops a, and the second meets only the mount.
  for (std::string escape : {"/local/..", "/local/../..", "/local/a/../../boot", "..", "/../x"})
    EXPECT_FALSE(NormalisePath(escape)) << escape;
}

TEST_F(Vfs, BootIsReadOnlyAndTheRootListsTheMounts) {
  EXPECT_EQ(fs->WriteBytesViaProvider("/boot", "x.txt", Data("x")).message(), "Access is denied");
  EXPECT_EQ(fs->WriteBytesViaProvider("/boot/defaults", "video.cfg", Data("x")).message(),
            "Access is denied");
  EXPECT_EQ(fs->WriteBytesViaProvider("/fs/tmp", "x.txt", Data("x")).message(), "Access is denied");
  EXPECT_EQ(fs->MkdirViaProvider("/boot/new").message(), "Access is denied");
  EXPECT_EQ(fs->DeleteViaProvider("/boot/boot.apl").message(), "Access is denied");
  EXPECT_EQ(Read("/BOOT/DEFAULTS/", "Camera.CFG"), Read("boot/defaults", "camera.cfg"));
  // Needed beside the comparison above, which two identical "ERR:" strings would also satisfy.
  EXPECT_EQ(Read("/boot/defaults", "camera.cfg").substr(0, 5), "init\n");
  EXPECT_EQ(Read("/boot", "nothing.txt"), "ERR:File Not Found");
  auto root = fs->ReadDirViaProvider("/", "*.*");
  EXPECT_EQ(Names(root.dirs), (std::vector<std::string>{"boot", "fs", "local", "system"}));
  auto boot = fs->ReadDirViaProvider("/boot", "*.*");
  auto dirs = Names(boot.dirs);
  EXPECT_NE(std::find(dirs.begin(), dirs.end(), "defaults"), dirs.end());
  EXPECT_EQ(dirs.front(), "..");  // ".." sorts first here, so it is not added again
  EXPECT_EQ(std::count(dirs.begin(), dirs.end(), ".."), 1);
  // Offline, /system is the emergency volume of the built-in assets.
  EXPECT_EQ(Names(fs->ReadDirViaProvider("/system", "*.*").files), std::vector<std::string>{"autoexec"});
}

TEST_F(Vfs, LoadAddressTravelsInTheStoredName) {
  outer.Write("home/Documents/Ambrel/Game#0x0800.BIN", "CODE");
  auto l = fs->ReadDirViaProvider("/local", "*.*");
  ASSERT_EQ(Names(l.files), std::vector<std::string>{"Game"});
  auto r = fs->ReadBytesViaProvider("/local", "Game.bin");
  ASSERT_FALSE(r.error);
  // 0x0800 in the host name comes back as the number 2048, and the file answers to "Game.bin"
  // without the tag.
  EXPECT_EQ(r.record.Address, 2048);
  EXPECT_EQ(Text(r.record.Content), "CODE");
  auto stored = fs->ResolveFileViaProvider("/local", "GAME");
  ASSERT_TRUE(stored);
  // No extension was given, so the base "game" is enough, and the result is the full stored name
  // with its own case.
  EXPECT_EQ(*stored, std::vector<std::string>{"Game#0x0800.BIN"});
  // An Error tests true on failure, so ASSERT_FALSE means the call succeeded. The address lives in
  // the host name, so setting it renames the file, as the next two lines check.
  ASSERT_FALSE(fs->SetLoadAddressViaProvider("/local", "game.bin", 0x2000));
  EXPECT_TRUE(outer.Has("home/Documents/Ambrel/Game#0x2000.BIN"));
  EXPECT_FALSE(outer.Has("home/Documents/Ambrel/Game#0x0800.BIN"));
  EXPECT_EQ(fs->ReadBytesViaProvider("/local", "game.bin").record.Address, 0x2000);
  // No provider holds it: success, nothing changes.
  EXPECT_FALSE(fs->SetLoadAddressViaProvider("/local", "none.bin", 1));
}

TEST_F(Vfs, EscapesFailAndCreateNothingOutsideTheUserFolder) {
  auto before = [&] {
    std::vector<std::string> all;
    for (auto& e : std::filesystem::recursive_directory_iterator(outer.path())) all.push_back(e.path());
    // Directory iteration has no fixed order, so the paths are sorted to make two snapshots
    // comparable.
    std::sort(all.begin(), all.end());
    return all;
  };
  auto was = before();
  // The climb may sit in the path, in the name or in both: "/local" with "../x.txt" is refused
  // only because the two are joined before the check. "/local/../fs/tmp" tries to cross into
  // another mount.
  struct Case {
    std::string path, name;
  } writes[] = {{"/local/../..", "x.txt"}, {"/local/..", "x.txt"}, {"/local", "../x.txt"},
                {"/local/a/../../..", "x"},  {"/local", "../../../x"}, {"/local/../fs/tmp", "x"}};
  for (const auto& c : writes) {
    EXPECT_TRUE(fs->WriteBytesViaProvider(c.path, c.name, Data("X")).failed()) << c.path << c.name;
    EXPECT_FALSE(fs->ExistsViaProvider(c.path, c.name));
  }
  EXPECT_TRUE(fs->MkdirViaProvider("/local/../../evil").failed());
  EXPECT_TRUE(fs->MkdirViaProvider("/local/..").failed());
  // This path normalises without trouble, so the refusal has to come from the mount's own
  // provider.
  EXPECT_TRUE(fs->DeleteViaProvider("/local").failed());
  EXPECT_TRUE(fs->DeleteViaProvider("/local/..").failed());
  EXPECT_TRUE(fs->CopyFileViaProviders("/boot/boot.apl", "/local/../../x.apl").failed());
  EXPECT_EQ(before(), was);
  // A write into a missing folder is refused, not created.
  EXPECT_EQ(fs->WriteBytesViaProvider("/local/nofolder", "x.txt", Data("X")).message(), "Path Not Found");
  EXPECT_EQ(before(), was);
  // ".." inside the mount is resolved.
  ASSERT_FALSE(fs->MkdirViaProvider("/local/sub"));
  ASSERT_FALSE(fs->WriteBytesViaProvider("/local/sub/../sub", "HELLO.BAS", Data("10")));
  EXPECT_TRUE(outer.Has("home/Documents/Ambrel/sub/hello.bas"));  // stored in lower case
}

TEST_F(Vfs, ListingsMergeSortAndEndWithOneDotDot) {
  auto a = std::make_shared<FakeProvider>();
  a->Put("x/ab.c", "1");
  a->Put("x/a.bc", "2");
  a->Put("x/a0.x", "3");
  a->Put("x/a.b", "4");
  a->Put("x/zdir/f", "5");
  a->Put("x/-dir/f", "6");
  fs->MountAll(TableKind::Offline, "mem", {a, "mem"});
  auto l = fs->ReadDirViaProvider("/MEM/X", "*.*");
  // "a0" + "x" sorts before "a" + "b"; a.bc and ab.c share the key "abc",
  // and the first listed wins.
  std::vector<std::string> files;
  for (const auto& f : l.files) files.push_back(f.Name + "." + f.Extension);
  EXPECT_EQ(files, (std::vector<std::string>{"a0.x", "a.b", "a.bc"}));
  // "-" sorts before ".", so ".." is not the first folder and gets moved to the end.
  EXPECT_EQ(Names(l.dirs), (std::vector<std::string>{"-dir", "zdir", ".."}));
  EXPECT_EQ(l.dirs.back().Description, "<dir>");
}

TEST_F(Vfs, OverlaysAnswerAloneAndLocksRenamesReportFailed) {
  // A host folder with the same path as the overlay; its "hello" must stay hidden, since the
  // overlay alone answers ExistsViaProvider there.
  outer.Write("home/Documents/Ambrel/img.dsk/hello", "from host");
  auto image = std::make_shared<FakeProvider>();
  image->Put("other", "inside");
  fs->Overlays().AddMapping("/local/img.dsk", image);
  EXPECT_FALSE(fs->ExistsViaProvider("/local/img.dsk", "hello"));
  EXPECT_TRUE(fs->ExistsViaProvider("/local/img.dsk", "other"));
  EXPECT_EQ(Read("/local/img.dsk", "other"), "inside");
  EXPECT_EQ(Names(fs->ReadDirViaProvider("/local/img.dsk", "*.*").files), std::vector<std::string>{"other"});
  ASSERT_FALSE(fs->WriteBytesViaProvider("/local/img.dsk", "new", Data("n")));
  EXPECT_EQ(Text(image->files["new"]), "n");
  // The image file itself is deleted on its mount, not inside the overlay.
  outer.Write("home/Documents/Ambrel/disk.dsk", "IMAGE");
  fs->Overlays().AddMapping("local/disk.dsk", std::make_shared<FakeProvider>());
  ASSERT_FALSE(fs->DeleteViaProvider("/local/disk.dsk"));
  EXPECT_FALSE(outer.Has("home/Documents/Ambrel/disk.dsk"));

  outer.Write("home/Documents/Ambrel/old.txt", "o");
  // The old name is matched without regard to case, while the new one is stored exactly as
  // written.
  ASSERT_FALSE(fs->RenameViaProvider("/LOCAL", "OLD.TXT", "New.Txt"));
  EXPECT_TRUE(outer.Has("home/Documents/Ambrel/New.Txt"));
  EXPECT_EQ(fs->RenameViaProvider("/local", "none.txt", "x").message(), "Failed");
  EXPECT_EQ(fs->LockViaProvider("/boot", "boot.apl").message(), "Failed");
  EXPECT_FALSE(fs->UnlockViaProvider("/local", "new.txt"));
  EXPECT_EQ(fs->MetaUpdateViaProvider("/local", "new.txt", {{"a", "b"}}).message(), "Failed");
}

TEST_F(Vfs, NestedOverlayAnswersForItsOwnContents) {
  auto zip = std::make_shared<FakeProvider>();
  zip->Put("readme", "in zip");
  auto pak = std::make_shared<FakeProvider>();
  pak->Put("prog", "in pak");
  // Added outer first and inner second, and the other way round.
  for (int order = 0; order < 2; ++order) {
    // The deeper mapping has to win in either order, because the first path asked for lies below
    // both.
    OverlayTable table;
    if (order == 0) {
      table.AddMapping("/local/a.zip", zip);
      table.AddMapping("/local/a.zip/inner.pak", pak);
    } else {
      table.AddMapping("/local/a.zip/inner.pak", pak);
      table.AddMapping("/local/a.zip", zip);
    }
    auto inner = table.hasOverlay("local/a.zip/inner.pak/prog");
    ASSERT_TRUE(inner.found);
    EXPECT_EQ(inner.provider, pak);
    EXPECT_EQ(inner.rest, "prog");
    auto outer_match = table.hasOverlay("/local/a.zip/readme");
    ASSERT_TRUE(outer_match.found);
    EXPECT_EQ(outer_match.provider, zip);
    // "a.zips" begins with the text "a.zip" but is another element, so matching has to go by whole
    // path elements.
    EXPECT_FALSE(table.hasOverlay("local/a.zips/x").found);
  }
}

TEST_F(Vfs, ResolveTakesNamesLiterallyAndWithoutExtension) {
  outer.Write("home/Documents/Ambrel/A+B.txt", "plus");
  outer.Write("home/Documents/Ambrel/prog.apl", "10");
  // A "+" would be an operator if the name were used as a pattern; the lookup compares plain
  // strings instead.
  EXPECT_EQ(*fs->ResolveFileViaProvider("/local", "a+b.txt"), std::vector<std::string>{"A+B.txt"});
  EXPECT_EQ(*fs->ResolveFileViaProvider("/local", "PROG"), std::vector<std::string>{"prog.apl"});
  // Finding nothing is a success with an empty list, not an error.
  EXPECT_TRUE(fs->ResolveFileViaProvider("/local", "none")->empty());
  EXPECT_EQ(Read("/local", "A+B.TXT"), "plus");
}

TEST_F(Vfs, RecursiveCopyRebuildsTheTreeAndReportsProgress) {
  outer.Write("home/Documents/Ambrel/src/a.txt", "A");
  outer.Write("home/Documents/Ambrel/src/deep/er/b.txt", "B");
  outer.Write("home/Documents/Ambrel/src/deep/c.txt", "C");
  outer.MkDir("home/Documents/Ambrel/dst");
  auto all = fs->RecursiveDirViaProvider("/local/src", "*.*");
  EXPECT_TRUE(all.dirs.empty());
  EXPECT_EQ(all.files.size(), 3u);
  std::vector<double> seen;
  ASSERT_FALSE(fs->RecursiveCopyViaProvider("/local/src", "/local/dst", [&](double f) { seen.push_back(f); }));
  EXPECT_EQ(outer.Read("home/Documents/Ambrel/dst/src/a.txt"), "A");
  EXPECT_EQ(outer.Read("home/Documents/Ambrel/dst/src/deep/er/b.txt"), "B");
  EXPECT_EQ(outer.Read("home/Documents/Ambrel/dst/src/deep/c.txt"), "C");
  EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0 / 3, 2.0 / 3}));
  ASSERT_FALSE(fs->CopyFileViaProviders("/boot/boot.apl", "/local/copy.apl"));
  EXPECT_EQ(outer.Read("home/Documents/Ambrel/copy.apl").substr(0, 2), "10");
}

TEST_F(Vfs, CompletionsOfferMatchesAndReuseAListing) {
  auto a = std::make_shared<FakeProvider>();
  a->Put("games/x", "1");
  a->Put("gadget.bin", "1");
  a->Put("other.txt", "1");
  fs->MountAll(TableKind::Offline, "mem", {a, "mem"});
  auto c = fs->GetCompletions("/mem/GA");
  EXPECT_EQ(c.folders, std::vector<std::string>{"/mem/games"});
  EXPECT_EQ(c.files, std::vector<std::string>{"/mem/gadget"});
  // Counts the fake's listings so far; the next query has another prefix but the same base
  // "/mem/", so the number must not grow.
  int lists = a->lists;
  c = fs->GetCompletions("/mem/o");
  EXPECT_EQ(c.files, std::vector<std::string>{"/mem/other"});
  EXPECT_EQ(a->lists, lists);  // the cached listing served
  c = fs->GetCompletions("/mem/");
  // An empty prefix matches every entry, ".." included, and the doubled slash is folded into one.
  EXPECT_EQ(c.folders, (std::vector<std::string>{"/mem/..", "/mem/games"}));
}

TEST_F(Vfs, TheTableFollowsTheOnlineState) {
  bool connected = true, noSession = true;
  // The hooks capture the locals by reference, so changing a variable changes the online state for
  // the next call.
  fs->hooks().isConnected = [&] { return connected; };
  fs->hooks().noSession = [&] { return noSession; };
  auto root = [&] { return Names(fs->ReadDirViaProvider("/", "*.*").dirs); };
  EXPECT_EQ(root(), (std::vector<std::string>{"boot", "fs", "local"}));  // guest: no system area yet
  auto project = std::make_shared<MappedFileProvider>(MountTable{{"userdata", {std::make_shared<FakeProvider>(), ""}}},
                                                      fs->overlays());
  fs->SetProject(project, true);
  EXPECT_EQ(root(), (std::vector<std::string>{"boot", "fs", "local"}));  // no session still wins
  noSession = false;
  EXPECT_EQ(root(), std::vector<std::string>{"userdata"});
  EXPECT_EQ(Read("/boot", "boot.apl"), "ERR:File Not Found");  // the project table has no boot
  EXPECT_EQ(fs->CurrentTable(), TableKind::Project);
  // Project mode alone goes off and on again; the table stays.
  fs->SetProjectMode(false);
  EXPECT_FALSE(fs->ProjectMode());
  // There is a session, but authenticated still has its default of false, so the guest table is
  // chosen.
  EXPECT_EQ(fs->CurrentTable(), TableKind::Guest);
  fs->hooks().authenticated = [] { return true; };
  EXPECT_EQ(fs->CurrentTable(), TableKind::SignedIn);
  fs->SetProjectMode(true);
  EXPECT_EQ(root(), std::vector<std::string>{"userdata"});
  connected = false;
  // A lost connection outranks project mode and the sign-in, though both are still set.
  EXPECT_EQ(fs->CurrentTable(), TableKind::Offline);
  EXPECT_EQ(root(), (std::vector<std::string>{"boot", "fs", "local", "system"}));
}

TEST_F(Vfs, TheDriveLightIsOnOnlyWhileACallRuns) {
  std::vector<bool> seen;
  LED0Callbacks().Set(9, [&](bool on) { seen.push_back(on); });
  Read("/boot/defaults", "video.cfg");
  // The callback refers to seen, so it is removed before that vector goes away.
  LED0Callbacks().Set(9, nullptr);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(seen.front());
  EXPECT_FALSE(seen.back());
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), std::count(seen.begin(), seen.end(), false));
}

TEST(ConcurrentVfs, TasksShareTablesOverlaysAndCaches) {
  TempDir t;
  t.MkDir("u");
  FileSystem fs(t / "u");
  std::atomic<int> failures{0};
  std::vector<std::thread> tasks;
  for (int i = 0; i < 4; ++i) {
    tasks.emplace_back([&, i] {
      for (int k = 0; k < 30; ++k) {
        // Each thread has its own file, so a read right after the write must succeed; the tables,
        // overlays and completion cache are what the threads contend for.
        std::string name = "f" + std::to_string(i) + ".txt";
        if (fs.WriteBytesViaProvider("/local", name, Data("x"))) ++failures;
        if (fs.ReadBytesViaProvider("/local", name).error) ++failures;
        fs.ReadDirViaProvider(k % 2 ? "/local" : "/boot/defaults", "*.*");
        fs.GetCompletions("/local/f");
        // Three mount names are reused over 30 rounds in four threads, so mappings are added again
        // while others look them up.
        fs.Overlays().AddMapping("/local/o" + std::to_string(k % 3), std::make_shared<FakeProvider>());
        fs.ExistsViaProvider("/local/o1", "x");
      }
    });
  }
  // Joined before fs and the folder are destroyed; a std::thread still joinable at its destruction
  // ends the program.
  for (auto& t : tasks) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ambrel::files

namespace ambrel::files {
namespace {

// The one test that touches the process's file system: HOME points at a
// temporary folder before its first use.
TEST(ProcessFileSystem, PreparesTheUserFolderOnFirstUse) {
  TempDir home;
  testing::ScopedHome scoped(home.path());
  // A write into a missing folder is refused, so success shows that preparing the user folder also
  // created MyDisks.
  ASSERT_FALSE(Files().WriteBytesViaProvider("/local/MyDisks", "note.txt", Data("hi")));
  EXPECT_EQ(home.Read("Documents/Ambrel/MyDisks/note.txt"), "hi");
  EXPECT_EQ(Text(Files().ReadBytesViaProvider("/local/mydisks", "NOTE.TXT").record.Content), "hi");
  EXPECT_TRUE(Files().ExistsViaProvider("/boot/defaults", "video.cfg"));
  // A read leaves the video-sync clock as it found it.
  auto& clock = bus::VideoSyncClock::Process();
  // Starting from a stopped clock makes the read start it, and the check then shows that the read
  // stopped it again.
  clock.StopClock();
  Files().ReadBytesViaProvider("/boot/defaults", "video.cfg");
  EXPECT_FALSE(clock.ClockRunning());
  // The other case: a clock already running must not be stopped by the read.
  clock.StartClock(clock.ClockInterval());
  Files().ReadBytesViaProvider("/boot/defaults", "video.cfg");
  EXPECT_TRUE(clock.ClockRunning());
  clock.StopClock();
}

}  // namespace
}  // namespace ambrel::files
