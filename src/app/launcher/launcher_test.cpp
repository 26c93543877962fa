/*
 * Drives OnDropFiles, DriveAt and LaunchProblem over real files in a temporary directory, with a
 * recording target standing in for the rest of the program. The target turns animations and media
 * changes into strings in the order they come, so an expected list also checks that the animation
 * starts before the media change. Songs for a tracker bypass that log and travel over the service
 * bus, where a subscriber collects them. The target's selected slot and the subscriber's slot must
 * therefore stay the same number.
 */
#include "app/launcher/launcher.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/hardware/servicebus/servicebus.h"
#include "fmt/format.h"

namespace ambrel::launcher {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecordingTarget : public DropTarget {
 public:
  bool splash = false, tracker = false;
  std::vector<std::string> calls;

  bool SplashActive() override { return splash; }
  bool HostReady() override { return true; }
  int SelectedSlot() override { return 2; }
  bool TrackerActive(int) override { return tracker; }
  // The halves meet at 512, so in the cases below x = 100 falls to drive 1 and x = 700 to drive 2.
  int WindowWidth() override { return 1024; }
  void StartDropAnimation(int kind) override { calls.push_back(fmt::Sprintf("anim %d", kind)); }
  Error MediaChange(int slot, int drive, const std::string& path) override {
    // Logging the bare file name keeps the expected strings free of the temporary directory, whose
    // path differs from run to run.
    calls.push_back(fmt::Sprintf("media %d %d %s", slot, drive,
                                 std::filesystem::path(path).filename().string()));
    // Each media change reports a failure, so the expectations hold only while a drop disregards
    // the result.
    return Error("ignored");
  }
};

class SongBus final : public servicebus::ServiceBusSubscriber {
 public:
  SongBus() { servicebus::Subscribe(2, servicebus::DroppedSong, this); }
  // The bus was given a pointer to this object, so the subscription has to end before the object
  // does.
  ~SongBus() override { servicebus::Unsubscribe(2, this); }
  std::vector<std::string> songs;
  void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest&) override {
    return {{}, false};
  }
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& r) override {
    // The cast throws std::bad_any_cast if the payload is anything but a std::string.
    songs.push_back(std::any_cast<std::string>(r.Payload));
  }
};

class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files. Tests
    // within one process share the path, which is why TearDown removes the whole tree.
    dir = std::filesystem::temp_directory_path() /
          ("ambrel-drop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Write("game.dsk", 143360);
    Write("big.po", 800 * 1024);
    Write("bundle.pak", 10);
    Write("BUNDLE.PAK", 10);
    Write("tape.wav", 10);
    Write("tune.sng", 10);
    Write("notes.txt", 10);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const std::string& name, std::size_t size) {
    // The temporary stream is closed at the end of the statement, so the file has its full size
    // before a test looks at it.
    std::ofstream(dir / name, std::ios::binary) << std::string(size, '\0');
  }
  std::string P(const std::string& name) { return (dir / name).string(); }

  std::filesystem::path dir;
  RecordingTarget target;
};

TEST_F(DropTest, DriveAndAnimationByPointerAndKind) {
  const struct {
    std::string file;
    double x;
    std::vector<std::string> calls;
  } cases[] = {
      {"game.dsk", 100, {"anim 1", "media 2 1 game.dsk"}},
      {"game.dsk", 700, {"anim 2", "media 2 2 game.dsk"}},
      {"big.po", 100, {"anim 3", "media 2 1 big.po"}},
      {"bundle.pak", 900, {"anim 4", "media 2 2 bundle.pak"}},
      // The table knows PAK in capitals, the pak kind wants it lower case.
      {"BUNDLE.PAK", 100, {"media 2 1 BUNDLE.PAK"}},
      {"tape.wav", 100, {"anim 5", "media 2 1 tape.wav"}},
      {"notes.txt", 100, {"media 2 1 notes.txt"}},
      // Beyond the window's edges the nearer drive.
      {"game.dsk", 5000, {"anim 2", "media 2 2 game.dsk"}},
      {"game.dsk", -900, {"anim 1", "media 2 1 game.dsk"}},
  };
  for (const auto& c : cases) {
    target.calls.clear();
    // The second path must leave no trace in the calls, since a drop uses only its first.
    OnDropFiles(target, {P(c.file), P("notes.txt")}, false, c.x, 10);
    EXPECT_EQ(target.calls, c.calls) << c.file << " at " << c.x;
  }
}

TEST_F(DropTest, ALaunchGoesToDriveOneWithoutAnimation) {
  // x = 900 is on the right half and would mean drive 2 for an ordinary drop; the forced flag
  // overrides it and drops the animation too.
  OnDropFiles(target, {P("game.dsk")}, true, 900, 10);
  EXPECT_THAT(target.calls, ElementsAre("media 2 1 game.dsk"));
}

TEST_F(DropTest, SongsGoToARunningTrackerOnly) {
  SongBus bus;
  OnDropFiles(target, {P("tune.sng")}, false, 10, 10);
  EXPECT_THAT(target.calls, ElementsAre("media 2 1 tune.sng"));
  EXPECT_THAT(bus.songs, IsEmpty());
  target.calls.clear();
  target.tracker = true;
  OnDropFiles(target, {P("tune.sng")}, false, 10, 10);
  EXPECT_THAT(target.calls, IsEmpty());
  EXPECT_THAT(bus.songs, ElementsAre(P("tune.sng")));
}

TEST_F(DropTest, NothingDuringTheSplashOrWithoutPaths) {
  target.splash = true;
  OnDropFiles(target, {P("game.dsk")}, false, 10, 10);
  // With the splash off again, the empty path list alone must keep the log empty; one check at the
  // end covers both drops.
  target.splash = false;
  OnDropFiles(target, {}, false, 10, 10);
  EXPECT_THAT(target.calls, IsEmpty());
  EXPECT_EQ(DriveAt(0, 1), 1) << "a window without halves";
}

TEST_F(DropTest, ALaunchSaysWhyAFileCannotBeOpened) {
  Write("empty.dsk", 0);
  Write("short.dsk", 1000);
  Write("thirteen.d13", 116480);
  Write("bad.woz", 300);
  Write("junk.xyz", 10);
  // A directory with a disk image's extension, to show that the name alone does not let it pass.
  std::filesystem::create_directories(dir / "folder.dsk");
  const struct {
    std::string file, problem;
  } cases[] = {
      {"game.dsk", ""},
      {"thirteen.d13", ""},
      {"big.po", ""},
      {"notes.txt", ""},
      {"bundle.pak", ""},
      {"nosuch.dsk", "no such file"},
      {"folder.dsk", "not a file"},
      {"empty.dsk", "the file is empty"},
      {"short.dsk", "not a disk image (1000 bytes)"},
      {"bad.woz", "not a disk image (300 bytes)"},
      {"junk.xyz", "not a kind of file this program opens"},
  };
  for (const auto& c : cases) EXPECT_EQ(LaunchProblem(P(c.file)), c.problem) << c.file;
}

}  // namespace
}  // namespace ambrel::launcher
