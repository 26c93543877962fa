// A zip archive shown as a writable folder. The whole archive is unpacked
// into memory as a table of entries keyed by their lower-cased names; every
// change rebuilds the archive from the table (names lower-case, every entry
// Deflate-compressed) and writes it back to the file it came from.
//
// Driven by: the auto-mount of archives found on a path, the file catalog
// when it makes a new archive, and the pak container built on it.
//
// Entries whose names differ only in letter case are all kept: the first
// takes the lower-cased key, the others keep their names as stored, so no
// entry is dropped when the archive is written back. An archive whose bytes
// cannot be read as a zip refuses every change, so its file survives.
// Entries larger than 256 MiB, or archives that unpack to more than 1 GiB,
// are refused as unreadable.
//
// Thread-safe: one lock guards the table, the current folder and the
// source record.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "files/backingfile.h"
#include "files/provider.h"

namespace ambrel::files {

class ZipFileProvider : public FileProvider {
 public:
  // source holds the archive's bytes (empty: a new, empty archive);
  // fullpath is the archive's virtual path, where changes are written.
  ZipFileProvider(FileRecord source, std::string fullpath, FileStorePtr store);

  Error ChDir(const std::string& path) override;
  Error Delete(const std::string& path, const std::string& name) override;
  DirListing Dir(const std::string& pattern) override;
  DirListing DirFromBase(const std::string& path, const std::string& pattern) override;
  bool Exists(const std::string& path, const std::string& name) override;
  std::string GetCurrentPath() override { return "/"; }
  ContentResult GetFileContent(const std::string& path, const std::string& name) override;
  bool IsReadOnly() override { return false; }
  Error Lock(const std::string&, const std::string&) override { return Error(); }
  Error Meta(const std::string&, const std::string&, const std::map<std::string, std::string>&) override {
    return Error();
  }
  Error MkDir(const std::string& path, const std::string& name) override;
  Error Rename(const std::string& path, const std::string& name, const std::string& newName) override;
  Error SetCurrentPath(const std::string&, bool) override { return Error(); }
  Error SetFileContent(const std::string& path, const std::string& name, const Bytes& data) override;
  Error SetLoadAddress(const std::string& path, const std::string& name, int address) override;

  // The archive's bytes as last built (or as given).
  Bytes ArchiveBytes() const;
  // The error of reading the archive, if it could not be read.
  Error ReadError() const;

 private:
  Error ReadEntries();
  std::optional<std::string> Lookup(const std::string& path, const std::string& name, bool& root);
  Error WriteBack();
  Error MkDirLocked(const std::string& path, const std::string& name);
  Error ChDirLocked(const std::string& path);
  DirListing DirLocked(const std::string& pattern);

  mutable std::mutex mu_;
  std::map<std::string, FileRecord> content_;
  bool canupdate_ = true;
  FileRecord source_;
  std::string fullpath_;
  std::string cwd_;
  FileStorePtr store_;
  Error readError_;
};

// An entry key: "\" made "/", lower-cased, "/" trimmed at both ends.
std::string ZipKey(const std::string& name);

}  // namespace ambrel::files
