// A temporary folder for the tests of this package, removed afterwards, and
// a HOME that points into it so that no test touches the real user's home.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/files.h"

namespace ambrel::files::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ambrel-files-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  void Write(const std::string& rel, const std::string& text) const {
    auto full = std::filesystem::path(path_) / rel;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(path_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& rel) const { return std::filesystem::exists(path_ + "/" + rel); }
  void MkDir(const std::string& rel) const { std::filesystem::create_directories(path_ + "/" + rel); }

 private:
  std::string path_;
};

// Points HOME at a folder for the scope of a test.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& home) {
    if (const char* old = std::getenv("HOME")) old_ = old, had_ = true;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (had_) ::setenv("HOME", old_.c_str(), 1);
    else ::unsetenv("HOME");
  }

 private:
  std::string old_;
  bool had_ = false;
};

// A folder of a test's own below the file system's /local, removed with
// what it holds when the test ends. It is removed on the host: the file
// layer keeps listings for a while, so a listing taken at the end can miss
// a file written a moment before, and the folder would stay behind in the
// user's data folder.
class LocalFolder {
 public:
  // A name no earlier folder of the process had ("local/<stem><pid>_<n>").
  explicit LocalFolder(const std::string& stem)
      : name_("local/" + stem + std::to_string(::getpid()) + "_" + std::to_string(++made_)) {}
  // Removed below the file system's own root, fixed at its first use, and
  // below the data folder of the HOME in force now, where a test that
  // moved HOME had files written by host path.
  ~LocalFolder() {
    std::error_code ec;
    for (const std::string& root : {Files().userFolder(), UserDataFolder()})
      std::filesystem::remove_all(std::filesystem::path(root) / name_.substr(6), ec);
  }
  LocalFolder(const LocalFolder&) = delete;
  LocalFolder& operator=(const LocalFolder&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  static inline int made_ = 0;
};

inline std::string Text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
inline std::vector<std::uint8_t> Data(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace ambrel::files::testing
