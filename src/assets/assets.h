// The built-in asset store: files compiled into the program (boot volume
// and default settings, the emergency system volume, images, and later
// ROM images, profiles, fonts and the debugger page), kept gzip-compressed
// and handed out uncompressed on request.
//
// Names are relative paths with "/" ("bootsystem/boot/boot.apl"), case
// counts; a "\" in a name is read as "/" and nothing else is normalised.
// Folders exist only in the tree: `Asset` and `AssetInfo` of a folder fail,
// `AssetDir` lists its children (in no defined order).
//
// The store is built on first use and only read afterwards, so any thread
// may call it without a lock. Nothing is cached: every read decompresses
// into a new buffer that belongs to the caller.
//
// The files themselves live in src/assets/files, each with its origin in
// src/assets/MANIFEST.txt; embed.py packs them at build time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::assets {

using Bytes = std::vector<std::uint8_t>;

// One packed file as the generated table holds it.
struct StoredAsset {
  const char* name;
  const char* gzip;          // the gzip stream
  std::size_t gzipSize;
  std::int64_t size;         // uncompressed length
  std::uint32_t mode;        // permission bits
  std::int64_t modTime;      // seconds since 1970
};

// The generated table of the program's own assets.
std::span<const StoredAsset> BuiltInAssets();

// The file description (`bindataFileInfo`).
class AssetFileInfo {
 public:
  AssetFileInfo(std::string name, std::int64_t size, std::uint32_t mode, std::int64_t modTime)
      : name_(std::move(name)), size_(size), mode_(mode), modTime_(modTime) {}
  const std::string& Name() const { return name_; }  // the whole asset name
  std::int64_t Size() const { return size_; }
  std::uint32_t Mode() const { return mode_; }
  std::int64_t ModTime() const { return modTime_; }
  bool IsDir() const { return false; }

 private:
  std::string name_;
  std::int64_t size_;
  std::uint32_t mode_;
  std::int64_t modTime_;
};

// A store over a table; the process uses one over BuiltInAssets().
class AssetStore {
 public:
  explicit AssetStore(std::span<const StoredAsset> table);

  Result<Bytes> Asset(const std::string& name) const;
  // Throws Failure("asset: Asset(" + name + "): " + error) when missing.
  Bytes MustAsset(const std::string& name) const;
  Result<AssetFileInfo> AssetInfo(const std::string& name) const;
  Result<std::vector<std::string>> AssetDir(const std::string& name) const;

 private:
  struct Node {
    const StoredAsset* file = nullptr;
    std::map<std::string, std::unique_ptr<Node>> children;
  };
  struct Entry {
    Bytes bytes;
    AssetFileInfo info;
  };
  Result<Entry> Access(const StoredAsset& a) const;
  const StoredAsset* Find(const std::string& name) const;

  std::map<std::string, const StoredAsset*> table_;
  Node root_;
};

// The process's store and its four operations.
const AssetStore& Store();
Result<Bytes> Asset(const std::string& name);
Bytes MustAsset(const std::string& name);
Result<AssetFileInfo> AssetInfo(const std::string& name);
Result<std::vector<std::string>> AssetDir(const std::string& name);

}  // namespace ambrel::assets
