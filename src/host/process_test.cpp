#include "host/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace ambrel::host {
namespace {

// Waits generously (the machine may be loaded) for a file to appear.
bool AppearsWithin(const std::filesystem::path& p, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(p)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(StartDetached, ShellMetacharactersInAnArgumentAreJustText) {
  // The child runs in our working folder, so the test works in a folder of
  // its own: `touch` must create a file of exactly this name and nothing
  // else. Through a shell, the same argument would create "a", try to run
  // "b", and create "x" from the command substitution.
  auto dir = std::filesystem::temp_directory_path() /
             ("ambrel_detached_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::string name = "a;b $(touch x)";
  EXPECT_FALSE(StartDetached("touch", {name}));
  std::filesystem::current_path(previous);

  EXPECT_TRUE(AppearsWithin(dir / name, std::chrono::seconds(20)));
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{name});
  std::filesystem::remove_all(dir);
}

TEST(StartDetached, ReportsStartErrors) {
  auto err = StartDetached("ambrel-no-such-program", {});
  EXPECT_TRUE(err);
  EXPECT_NE(err.message().find("ambrel-no-such-program"), std::string::npos);
}

TEST(RunAndWait, ExitStatusSignalsAndWhatTheChildInherits) {
  struct Case {
    std::string script;
    const char* error;  // a part of the error, or nullptr for success
  };
  // A descriptor the test opens without close-on-exec: the child must not
  // see it, and it reads end-of-file on its standard input.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string open = "/proc/self/fd/" + std::to_string(fds[0]);
  const Case cases[] = {
      {"exit 0", nullptr},
      {"exit 4", "exit status 4"},
      {"kill -TERM $$", "signal 15"},
      {"test ! -e " + open, nullptr},
      {"read line; test $? -ne 0", nullptr},
  };
  for (const auto& c : cases) {
    Error err = RunAndWait("sh", {"-c", c.script}, std::chrono::seconds(60));
    if (c.error == nullptr) {
      EXPECT_FALSE(err) << c.script << ": " << err.message();
    } else {
      ASSERT_TRUE(err) << c.script;
      EXPECT_NE(err.message().find(c.error), std::string::npos) << err.message();
    }
  }
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_TRUE(RunAndWait("ambrel-no-such-program", {}, std::chrono::seconds(1)));
}

TEST(RunAndWait, TimeLimitStopsAHungChild) {
  const auto start = std::chrono::steady_clock::now();
  // A child that never ends on its own: the call still returns.
  Error err = RunAndWait("sh", {"-c", "sleep 60; true"}, std::chrono::milliseconds(200));
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("did not finish in time"), std::string::npos) << err.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
}

}  // namespace
}  // namespace ambrel::host
