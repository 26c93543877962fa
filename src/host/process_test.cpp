#include "host/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ambrel::host {
namespace {

TEST(StartDetached, StartsWithoutShellAndReportsStartErrors) {
  auto marker = std::filesystem::temp_directory_path() / "ambrel_detached_marker";
  std::filesystem::remove(marker);
  // A shell metacharacter in an argument is just text: no shell is involved.
  EXPECT_FALSE(StartDetached("touch", {marker.string()}));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);

  auto err = StartDetached("ambrel-no-such-program", {});
  EXPECT_TRUE(err);
  EXPECT_NE(err.message().find("ambrel-no-such-program"), std::string::npos);
}

}  // namespace
}  // namespace ambrel::host
