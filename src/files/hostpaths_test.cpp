#include "files/hostpaths.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "files/tempdir_test.h"

namespace ambrel::files {
namespace {

using testing::TempDir;

unsigned Mode(const std::string& path) {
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
  EXPECT_EQ(Mode(path), 0640u);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Entries(dir), 2u);

  // Appending still appends in place.
  ASSERT_FALSE(WriteBytes(path, Bytes{1, 2}, true));
  EXPECT_EQ(ReadBytes(path)->size(), grown.size() + 2);
}

}  // namespace
}  // namespace ambrel::files
