#include "spooler/spooler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ambrel::spooler {
namespace {

namespace fs = std::filesystem;

// A folder with a stand-in `lp` first on PATH for the test's life.
class StubLP {
 public:
  explicit StubLP(const std::string& body)
      : dir_(fs::temp_directory_path() / ("ambrel-lp-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path lp = dir_ / "lp";
    std::ofstream(lp) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(lp, fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
  }
  ~StubLP() {
    ::setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }
  fs::path Dir() const { return dir_; }
  std::string Log() const {
    std::ifstream in(dir_ / "args");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  fs::path dir_;
  std::string oldPath_;
};

TEST(CupsSpooler, PathIsOneArgumentAndNoShellSeesIt) {
  StubLP lp(R"(printf '%s\n' "$#" "$@" > "$(dirname "$0")/args")");
  const std::string path = (lp.Dir() / "a b;touch pwned $(touch pwned2)" / "print-1.pdf").string();
  EXPECT_FALSE(CupsSpooler().SpoolPDF(path));
  EXPECT_EQ(lp.Log(), "1\n" + path + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  // A relative path never reaches lp, where it could pass for an option.
  EXPECT_TRUE(CupsSpooler().SpoolPDF("-o evil"));
}

TEST(CupsSpooler, FailuresAndAHungQueueAreReported) {
  {
    StubLP lp("exit 3");
    Error err = CupsSpooler().SpoolPDF("/tmp/x.pdf");
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("exit status 3"), std::string::npos) << err.message();
  }
  StubLP lp("sleep 60; sleep 60");
  const auto start = std::chrono::steady_clock::now();
  Error err = CupsSpooler(std::chrono::milliseconds(300)).SpoolPDF("/tmp/x.pdf");
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("did not finish in time"), std::string::npos) << err.message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace ambrel::spooler
