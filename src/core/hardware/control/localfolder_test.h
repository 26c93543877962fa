// The user's folder of the process's file system for a test. The file
// system keeps the folder of the HOME it was first made under; a test sets
// a HOME of its own first (so that a file system made now never reaches
// the real user's folder), then writes into whatever folder the file
// system uses, making it again when an earlier test removed it, and
// removes what it made.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "files/files.h"
#include "files/tempdir_test.h"

namespace ambrel::control::testing {

class LocalFolder {
 public:
  LocalFolder() : scoped_(home_.path()), root_(files::Files().userFolder()) {
    std::filesystem::path top = root_;
    while (!top.parent_path().empty() && !std::filesystem::exists(top.parent_path())) top = top.parent_path();
    if (!std::filesystem::exists(root_)) {
      made_ = top;
      std::filesystem::create_directories(root_);
    }
  }
  ~LocalFolder() {
    std::error_code ec;
    if (!made_.empty()) std::filesystem::remove_all(made_, ec);
  }
  LocalFolder(const LocalFolder&) = delete;
  LocalFolder& operator=(const LocalFolder&) = delete;

  // Paths below the user's folder ("local" in the file system).
  void Write(const std::string& rel, const std::string& text) const {
    auto full = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& rel) const { return std::filesystem::exists(root_ + "/" + rel); }
  void Remove(const std::string& rel) const {
    std::error_code ec;
    std::filesystem::remove_all(root_ + "/" + rel, ec);
  }
  // A folder outside the file system's areas, on the host.
  const files::testing::TempDir& Host() const { return home_; }

 private:
  files::testing::TempDir home_;
  files::testing::ScopedHome scoped_;
  std::string root_;
  std::filesystem::path made_;
};

}  // namespace ambrel::control::testing
