// Scratch folders that the test program removes when it ends: for files a
// shared fixture or a helper hands on (a reference many tests read, a file
// a helper's caller reads), where a folder scoped to one test would go too
// soon.
#pragma once

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace ambrel::testsupport {

// Makes the folder (and its parents) and has it removed, with what it
// holds, when the program ends; the folder's path.
inline std::filesystem::path RemovedAtExit(const std::filesystem::path& dir) {
  struct Folders {
    std::mutex lock;
    std::vector<std::filesystem::path> made;
    ~Folders() {
      std::error_code ec;
      for (const auto& made_dir : made) std::filesystem::remove_all(made_dir, ec);
    }
  };
  static Folders folders;
  std::filesystem::create_directories(dir);
  std::lock_guard hold(folders.lock);
  folders.made.push_back(dir);
  return dir;
}

}  // namespace ambrel::testsupport
