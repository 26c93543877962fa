// A host folder as a provider: "local" (the user data folder, writable) and
// "fs" (the host root, read-only) in the mount tables.
//
// Virtual paths map onto host paths without regard to case (`CheckPathCI`),
// a load address lives in the stored name ("game#0x0800.bin" is read as
// "game.bin" with Address 2048), and the first-line REM comment of a BASIC
// file ("x.a", "x.i") is its description.
//
// No path leaves the base folder: ".." is resolved within it and a path
// that would climb above it is refused ("Access is denied" for changes,
// not found for reads). A write whose folder does not exist is refused
// with "Path Not Found"; missing folders are never created by a write.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "files/provider.h"

namespace ambrel::files {

class LocalFileProvider : public FileProvider {
 public:
  LocalFileProvider(std::string basedir, bool writeable);

  Error Delete(const std::string& path, const std::string& name) override;
  DirListing Dir(const std::string& pattern) override;
  DirListing DirFromBase(const std::string& path, const std::string& pattern) override;
  bool Exists(const std::string& path, const std::string& name) override;
  std::string GetCurrentPath() override;
  ContentResult GetFileContent(const std::string& path, const std::string& name) override;
  bool IsReadOnly() override { return !writeable_; }
  Error Lock(const std::string&, const std::string&) override { return Error(); }
  Error Meta(const std::string& path, const std::string& name,
             const std::map<std::string, std::string>& meta) override;
  Error MkDir(const std::string& path, const std::string& name) override;
  Error Rename(const std::string& path, const std::string& name,
               const std::string& newName) override;
  Error SetCurrentPath(const std::string& path, bool create) override;
  Error SetFileContent(const std::string& path, const std::string& name,
                       const Bytes& data) override;
  Error SetLoadAddress(const std::string& path, const std::string& name, int address) override;

  const std::string& basedir() const { return basedir_; }

 private:
  // The host path of (path, name) below the base, nullopt when it would
  // leave the base.
  std::optional<std::string> HostPath(const std::string& path, const std::string& name) const;
  DirListing ListAt(const std::string& cwd, const std::string& pattern);

  std::mutex mu_;
  std::string cwd_;
  bool writeable_;
  std::string basedir_;
};

}  // namespace ambrel::files
