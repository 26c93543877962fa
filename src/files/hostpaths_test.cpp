#include "files/hostpaths.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using testing::TempDir;

unsigned PermissionBits(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::size_t Entries(const TempDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

// A file-size limit stands for a full disk: the write stops part way with
// EFBIG (the signal that would end the process is ignored meanwhile).
Error WriteWithRoomFor(rlim_t room, const std::string& path, const Bytes& data) {
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small{room, saved.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &small);
  Error err = WriteBytes(path, data, false);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  return err;
}

TEST(HostWrite, AFailedWriteKeepsTheOldFileAndItsMode) {
  TempDir dir;
  const std::string path = dir / "disk.dsk";
  const Bytes old(143360, 0xA5);
  ASSERT_FALSE(WriteBytes(path, old, false));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

  // Growing the image past the room left fails; the old image stays whole
  // and no temporary file is left beside it.
  EXPECT_TRUE(WriteWithRoomFor(150000, path, Bytes(151552, 0x5A)));
  EXPECT_EQ(*ReadBytes(path), old);
  EXPECT_EQ(Entries(dir), 1u);

  // A write that succeeds replaces the file and keeps its mode; through a
  // link it replaces the file the link names and the link stays.
  const std::string link = dir / "link.dsk";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  const Bytes grown(151552, 0x5A);
  ASSERT_FALSE(WriteBytes(link, grown, false));
  EXPECT_EQ(*ReadBytes(path), grown);
  EXPECT_EQ(PermissionBits(path), 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Entries(dir), 2u);

  // Appending still appends in place.
  ASSERT_FALSE(WriteBytes(path, Bytes{1, 2}, true));
  EXPECT_EQ(ReadBytes(path)->size(), grown.size() + 2);
}

// A child process in a mount namespace of its own writes on a 256 KiB
// tmpfs: the old 143,360-byte image fits, growing it to 151,552 bytes does
// not. Skipped where no namespace can be made (no privilege).
TEST(HostWrite, AFullDeviceKeepsTheOldImage) {
  TempDir dir;
  const std::string mnt = dir / "full";
  std::filesystem::create_directories(mnt);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(77);
    // The mount stays in this namespace: nothing propagates back.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) ::_exit(77);
    const std::string path = mnt + "/disk.dsk";
    Bytes old(143360);
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = static_cast<std::uint8_t>(i * 7);
    if (WriteBytes(path, old, false)) ::_exit(1);
    if (!WriteBytes(path, Bytes(151552, 0x5A), false)) ::_exit(2);  // must fail: no room
    auto back = ReadBytes(path);
    if (!back.ok() || *back != old) ::_exit(3);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mnt)) ++entries;
    ::_exit(entries == 1 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: first write, 2: the full write succeeded, 3: old image "
                                       "changed, 4: a temporary file was left";
}

// A process killed while it writes a new image leaves the old one whole.
TEST(HostWrite, AKillMidWriteKeepsTheOldImage) {
  TempDir dir;
  const std::string path = dir / "disk.dsk";
  const Bytes old(143360, 0xA5);
  bool killedMidWrite = false;
  // The kill lands while the new file is partly written; should the
  // write end first, the next try replaces the old image again.
  for (int attempt = 0; attempt < 5 && !killedMidWrite; ++attempt) {
    ASSERT_FALSE(WriteBytes(path, old, false));
    const std::size_t size = 64u << 20;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WriteBytes(path, Bytes(size, 0x5A), false);
      ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string part;
    bool partial = false;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().extension() == ".part") part = e.path().string();
      std::error_code ec;
      const auto written = part.empty() ? 0 : std::filesystem::file_size(part, ec);
      if (!ec && written > 0) {
        partial = written < size;
        break;
      }
      if (::waitpid(child, nullptr, WNOHANG) == child) break;  // done before it was seen
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Either image, whole; never a mix.
    auto back = ReadBytes(path);
    ASSERT_TRUE(back.ok());
    const bool isNew = back->size() == size && std::all_of(back->begin(), back->end(),
                                                           [](std::uint8_t b) { return b == 0x5A; });
    EXPECT_TRUE(*back == old || isNew) << back->size() << " bytes";
    killedMidWrite = partial && *back == old;
  }
  ASSERT_TRUE(killedMidWrite) << "the write always ended before the kill";
  EXPECT_EQ(*ReadBytes(path), old);
  // The killed write's leftover goes with the next write of the image; a
  // live process's, and other files, stay.
  const std::string live = path + "." + std::to_string(::getppid()) + "-7.part";
  const std::string other = dir / "disk.dsk.notes.part";
  ASSERT_FALSE(WriteBytes(live, Bytes(3, 1), false));
  ASSERT_FALSE(WriteBytes(other, Bytes(3, 1), false));
  ASSERT_FALSE(WriteBytes(path, old, false));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"disk.dsk", "disk.dsk." + std::to_string(::getppid()) + "-7.part",
                                            "disk.dsk.notes.part"}));
}

}  // namespace
}  // namespace ambrel::files

namespace ambrel::files {
namespace {

TEST(PatternToRegexTest, ExtensionChoiceAndLiteralBrackets) {
  const RE2 choice(PatternToRegex("*.(dsk|po)", true));
  EXPECT_TRUE(RE2::PartialMatch("game.DSK", choice));
  EXPECT_TRUE(RE2::PartialMatch("hd.po", choice));
  EXPECT_FALSE(RE2::PartialMatch("notes.txt", choice));
  // An unbalanced bracket is taken as a character.
  const RE2 literal(PatternToRegex("a(b*", false));
  ASSERT_TRUE(literal.ok());
  EXPECT_TRUE(RE2::PartialMatch("a(bcd", literal));
}

}  // namespace
}  // namespace ambrel::files
