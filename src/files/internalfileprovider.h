// One folder of the built-in asset store as a read-only provider: "boot"
// (bootsystem/boot) in every table, "system" (eboot/system) while offline.
// Every change fails with "Access is denied"; names compare with case, as
// the store does; a read record carries only `Content`.
//
// An empty path addresses the base folder for reads as well as for
// `Exists` (never the folder last listed), so a file directly under the
// mount point always reads as the file that `Exists` found.
#pragma once

#include <mutex>
#include <string>

#include "assets/assets.h"
#include "files/provider.h"

namespace ambrel::files {

class InternalFileProvider : public FileProvider {
 public:
  explicit InternalFileProvider(std::string basedir, const assets::AssetStore& store = assets::Store());

  Error Delete(const std::string&, const std::string&) override { return Error("Access is denied"); }
  DirListing Dir(const std::string& pattern) override;
  DirListing DirFromBase(const std::string& path, const std::string& pattern) override;
  bool Exists(const std::string& path, const std::string& name) override;
  std::string GetCurrentPath() override;
  ContentResult GetFileContent(const std::string& path, const std::string& name) override;
  bool IsReadOnly() override { return true; }
  // Fails, so that editors open built-in files for viewing only.
  Error Lock(const std::string&, const std::string&) override { return Error("Access is denied"); }
  Error Meta(const std::string&, const std::string&,
             const std::map<std::string, std::string>&) override {
    return Error("Not supported");
  }
  Error MkDir(const std::string&, const std::string&) override { return Error("Access is denied"); }
  Error Rename(const std::string&, const std::string&, const std::string&) override {
    return Error("Access is denied");
  }
  Error SetCurrentPath(const std::string& path, bool create) override;
  Error SetFileContent(const std::string&, const std::string&, const Bytes&) override {
    return Error("Access is denied");
  }
  Error SetLoadAddress(const std::string&, const std::string&, int) override {
    return Error("Access is denied");
  }

 private:
  std::string AssetName(const std::string& path, const std::string& name) const;
  DirListing ListAt(const std::string& cwd, const std::string& pattern);

  const assets::AssetStore& store_;
  std::mutex mu_;
  std::string cwd_;
  std::string basedir_;
};

}  // namespace ambrel::files
