// The mount dispatcher and the overlay table.
//
// `MappedFileProvider` owns a table of mount names and hands each request to
// the provider mounted under the first element of the path (case ignored
// for the mount name only); paths whose first element names no mount go to
// the root mount "" when there is one. Its root listing is the root mount's
// listing followed by one "<dir>" entry per mount name. A dispatcher with a
// `MapBuilder` rebuilds its table each time its root is listed.
//
// `OverlayTable` attaches a provider to any path prefix (a disk image or an
// archive that lies on a path); it is consulted before the mounts, by the
// file interface and by every dispatcher's resolution step. It only grows:
// adding an existing key replaces its provider.
//
// Both are shared by every task: the dispatcher guards its table and its
// current folder with a mutex (never held while a mounted provider works),
// the overlay table with a shared mutex.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "files/provider.h"

namespace ambrel::files {

struct OverlayMatch {
  bool found = false;
  std::string rest;  // the path below the prefix, "/" trimmed at both ends
  ProviderPtr provider;
};

class OverlayTable {
 public:
  // The key is the path with "/" trimmed at both ends, case kept.
  void AddMapping(const std::string& path, ProviderPtr provider);
  // A case-insensitive prefix test that ends at an element boundary
  // ("local/a.dsk" covers "local/a.dsk/x", not "local/a.dsks/x"), tried on
  // the path as given and then without its leading "/".
  OverlayMatch hasOverlay(const std::string& path) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, ProviderPtr> entries_;
};

using OverlayPtr = std::shared_ptr<OverlayTable>;
using MapBuilder = std::function<MountTable()>;

struct Resolved {
  ProviderPtr provider;  // null when nothing serves the path
  std::string rest;
  std::string name;
};

class MappedFileProvider : public FileProvider {
 public:
  MappedFileProvider(MountTable mappings, OverlayPtr overlays, MapBuilder builder = nullptr);

  // The single routing step of every forwarding operation.
  Resolved ResolveProviderPathFile(const std::string& path, const std::string& name) const;

  // Adds or replaces one mount (start-up wiring, the drive providers).
  void Mount(const std::string& name, ProviderHolder holder);
  MountTable Mappings() const;

  Error Delete(const std::string& path, const std::string& name) override;
  DirListing Dir(const std::string& pattern) override;
  DirListing DirFromBase(const std::string& path, const std::string& pattern) override;
  bool Exists(const std::string& path, const std::string& name) override;
  std::string GetCurrentPath() override;
  ContentResult GetFileContent(const std::string& path, const std::string& name) override;
  bool IsReadOnly() override { return false; }
  Error Lock(const std::string& path, const std::string& name) override;
  Error Meta(const std::string& path, const std::string& name,
             const std::map<std::string, std::string>& meta) override;
  Error MkDir(const std::string& path, const std::string& name) override;
  Error Rename(const std::string& path, const std::string& name,
               const std::string& newName) override;
  Error SetCurrentPath(const std::string& path, bool create) override;
  Error SetFileContent(const std::string& path, const std::string& name,
                       const Bytes& data) override;
  Error SetLoadAddress(const std::string& path, const std::string& name,
                       int address) override;

 private:
  DirListing ListAt(const std::string& dir, const std::string& pattern);
  std::string PathOrCwd(const std::string& path) const;

  mutable std::mutex mu_;
  std::string cwd_;
  MountTable mappings_;
  OverlayPtr overlays_;
  MapBuilder mapbuilder_;
};

}  // namespace ambrel::files
