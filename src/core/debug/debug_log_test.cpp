/*
 * Checks the log's file name, buffering, switching and failure path. The fixture creates a random
 * temporary home folder and removes it afterwards, and Make fixes the clock, so names can be
 * predicted and two starts within one test use the same file.
 */
#include "core/debug/debug_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/error.h"
#include "utils/text.h"

namespace ambrel::debug {
namespace {

class DebugLogTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("ambrel_home_" + utils::RandStringRunes(8));
    std::filesystem::create_directories(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // The log is built in place in the caller, since it can be neither copied nor moved. Its home
  // function captures the fixture, so it must not outlive the test.
  DebugLog Make(int second = 59) {
    return DebugLog([this] { return home_.string(); },
                    [second] {
                      std::tm t{};
                      // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and
                      // 01 in the name.
                      t.tm_year = 124;
                      t.tm_mon = 0;
                      t.tm_mday = 31;
                      t.tm_hour = 23;
                      t.tm_min = 59;
                      t.tm_sec = second;
                      return t;
                    });
  }
  std::string Contents(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::filesystem::path home_;
};

TEST_F(DebugLogTest, NameCreatesTheDataFolder) {
  auto log = Make();
  EXPECT_EQ(log.GetLogFilename(),
            home_.string() + "/Documents/Ambrel/vantor_debug_20240131_235959.log");
  log.SetDebug(true);  // the folder does not exist yet
  EXPECT_TRUE(log.file_open());
  EXPECT_TRUE(std::filesystem::exists(log.GetLogFilename()));
  log.SetDebug(false);
}

TEST_F(DebugLogTest, BuffersHundredLinesThenWritesAll) {
  auto log = Make();
  log.SetDebug(true);
  auto path = log.GetLogFilename();
  log.Log(1234, 100, 1, "DO", "PRINT");
  EXPECT_EQ(Contents(path), "");
  // With the line logged above, this makes 1 + 99 = 100 waiting lines, the most that stay in
  // memory.
  for (int i = 1; i < 100; ++i) log.Log(i, 10, 0, "OP", "x");
  EXPECT_EQ(Contents(path), "") << "100 lines wait";
  log.Log(5, 20, 2, "EVAL", "last");
  auto all = Contents(path);
  EXPECT_EQ(all.rfind("[00001234.000100.01]    DO PRINT\r\n", 0), 0u);
  EXPECT_NE(all.find("[00000005.000020.02]  EVAL last\r\n"), std::string::npos);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 101);

  log.Log(6, 1, 1, "VAR", "tail");
  // Switching off writes the one waiting line, giving 101 + 1 = 102, and closes the file.
  log.SetDebug(false);
  EXPECT_FALSE(log.file_open());
  auto final_text = Contents(path);
  EXPECT_EQ(std::count(final_text.begin(), final_text.end(), '\n'), 102);
}

TEST_F(DebugLogTest, OffDropsLinesAndSwitchingTwiceStartsAnew) {
  auto log = Make();
  log.StartLogging();  // a file is open but the flag is off
  log.Log(1, 1, 1, "DO", "dropped");
  log.Flush();
  EXPECT_EQ(Contents(log.GetLogFilename()), "");

  log.SetDebug(true);
  log.Log(1, 1, 1, "DO", "first");
  // The restart writes "first" to the old file and closes it, then truncates that same file, so
  // the line is gone.
  log.SetDebug(true);  // same second: same name, truncated after the flush
  EXPECT_EQ(Contents(log.GetLogFilename()), "");
  log.Log(2, 2, 2, "DO", "second");
  log.SetDebug(false);
  EXPECT_EQ(Contents(log.GetLogFilename()), "[00000002.000002.02]    DO second\r\n");
}

TEST_F(DebugLogTest, UncreatableFileEscapesAndKeepsFlag) {
  // Nothing can be created under /proc: the folder step fails silently, then the open throws
  // before the flag is set.
  DebugLog log([] { return std::string("/proc/none"); }, [] { return std::tm{}; });
  EXPECT_THROW(log.SetDebug(true), Failure);
  EXPECT_FALSE(log.enabled());
}

}  // namespace
}  // namespace ambrel::debug
