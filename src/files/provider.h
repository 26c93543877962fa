// The provider interface of the virtual file system. Every source of files
// (a host folder, the built-in assets, a disk image, a zip archive, an
// online area, a container) is one `FileProvider`; the file interface
// (files.h) routes each request to one through a `MappedFileProvider`.
//
// Paths handed to a provider are (path, name): path is the folder inside the
// provider ("a/b", normally without a leading "/"), name the file in it; an
// empty name addresses the folder itself. The file interface lower-cases
// both before they arrive.
//
// Providers are shared by every task that uses files, so each guards its own
// current folder; a listing of another folder (`DirFromBase`) never disturbs
// a concurrent caller's current folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filerecord/filerecord.h"
#include "utils/error.h"

namespace ambrel::files {

using filerecord::Bytes;
using filerecord::FileRecord;

class FileProvider;

enum class FileType : int { File = 1, Directory = 2 };

// One directory entry of a listing.
struct FileDef {
  std::string Name;        // display name: files without extension/load address
  std::string Path;        // where the providing source keeps it (form per provider)
  FileType Kind = FileType::File;
  std::int64_t Size = 0;
  bool Writable = false;   // never set by any provider
  FileProvider* Owner = nullptr;  // the provider that produced the entry (not owned)
  std::string Extension;   // text after the last "."; empty for folders
  std::string Description;

  bool operator==(const FileDef&) const = default;
};

// The two lists of a listing and its error.
struct DirListing {
  std::vector<FileDef> dirs;
  std::vector<FileDef> files;
  Error error;
};

// A read: the record (possibly partly filled) and its error.
struct ContentResult {
  FileRecord record;
  Error error;
};

// The four values of `Share`, which nothing calls.
struct ShareResult {
  std::string first, second;
  bool ok = false;
  Error error;
};

class FileProvider {
 public:
  virtual ~FileProvider() = default;

  // Declared by the interface; only the zip provider gives it a meaning.
  virtual Error ChDir(const std::string& path) { (void)path; return Error(); }
  virtual Error Delete(const std::string& path, const std::string& name) = 0;
  virtual DirListing Dir(const std::string& pattern) = 0;
  virtual DirListing DirFromBase(const std::string& path, const std::string& pattern) = 0;
  virtual bool Exists(const std::string& path, const std::string& name) = 0;
  virtual std::string GetCurrentPath() = 0;
  virtual ContentResult GetFileContent(const std::string& path, const std::string& name) = 0;
  virtual int GetPriority() { return 0; }
  virtual bool IsReadOnly() = 0;
  virtual bool IsVisible() { return true; }
  virtual Error Lock(const std::string& path, const std::string& name) = 0;
  virtual Error Meta(const std::string& path, const std::string& name,
                     const std::map<std::string, std::string>& meta) = 0;
  virtual Error MkDir(const std::string& path, const std::string& name) = 0;
  virtual Error Rename(const std::string& path, const std::string& name,
                       const std::string& newName) = 0;
  virtual Error SetCurrentPath(const std::string& path, bool create) = 0;
  virtual Error SetFileContent(const std::string& path, const std::string& name,
                               const Bytes& data) = 0;
  virtual Error SetLoadAddress(const std::string& path, const std::string& name,
                               int address) = 0;
  virtual ShareResult Share(const std::string& path, const std::string& name) {
    (void)path; (void)name;
    return {};
  }
  virtual Error Validate(FileRecord& record) { (void)record; return Error(); }
};

using ProviderPtr = std::shared_ptr<FileProvider>;

// One mount-table entry. Dispatch uses `Provider` only; `BasePath` is the
// name the mount is known by on its source and is carried along.
struct ProviderHolder {
  ProviderPtr Provider;
  std::string BasePath;
};

using MountTable = std::map<std::string, ProviderHolder>;

}  // namespace ambrel::files
