// The network file cache: one file per fetched file under
// HOME/Documents/Ambrel/FILECACHE/<user>/<context>/<folder>/<name>.obj,
// each holding the whole `FileRecord` in BSON with the MD5 of its content,
// checked whenever the entry file is read in a state not checked before:
// the cache remembers, per entry file, the host's view of it (device,
// inode, size, modification and change times) when its checksum last
// held, and a read that finds the file unchanged before and after
// reading it skips the digest. A state is remembered only once its change
// time lies two seconds back, so that a later write cannot leave the same
// view (coarse host time stamps, FAT's two seconds included); a file
// changed outside the program always gets a new change time. The context names the area ("system", "legacy",
// "project/<name>", "unknown", ...); spaces in the folder and name become
// "_", and "()[]'" are dropped.
//
// Entries stay under the cache folder: a user name holding "/", NUL or
// "..", or a context, folder or name with a ".." element or NUL, is refused
// ("invalid cache path"). No lock over the files: entries are written whole
// and flushed, and a torn read changes the file's view while it is read, so
// it is digested and fails its checksum. A small lock guards the
// remembered views.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "filerecord/filerecord.h"
#include "utils/error.h"

namespace ambrel::files::network {

using filerecord::Bytes;
using filerecord::FileRecord;

// The safe form of a path part.
std::string Sanitize(std::string text);

struct CachedFile {
  FileRecord record;
  Error error;
};

class Cache {
 public:
  // root: the cache folder (absolute); user: the online user name, asked
  // on every call.
  Cache(std::string root, std::function<std::string()> user);
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The entry's folder and its file name without ".obj".
  Result<std::pair<std::string, std::string>> getPath(const std::string& context, const std::string& key) const;
  bool IsCached(const std::string& context, const std::string& key) const;
  CachedFile Get(const std::string& context, const std::string& key) const;
  // Stores under FilePath/FileName; fills in Checksum and ContentSize.
  Error Put(const std::string& context, FileRecord& record) const;
  // New content (and a non-zero address) into a valid entry, else Put.
  Error Upsert(const std::string& context, const FileRecord& record) const;
  // The content held in an entry file at a host path (checksum not tested).
  static Result<Bytes> Extract(const std::string& path);

 private:
  // The host's view of an entry file.
  struct View {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0;  // times in ns
    bool operator==(const View&) const = default;
  };
  static bool Look(const std::string& file, View& view);
  bool Checked(const std::string& file, const View& view) const;
  void Remember(const std::string& file, const View& view) const;
  void Forget(const std::string& file) const;

  std::string root_;
  std::function<std::string()> user_;
  mutable std::mutex checkedMu_;
  mutable std::unordered_map<std::string, View> checked_;
};

// The cache folder of the process: HOME + "/Documents/Ambrel/FILECACHE".
std::string CacheFolder();

// Writes the content of an entry file to a file of its name (less ".obj")
// in the current folder.
Error ExtractFromCache(const std::string& path);

}  // namespace ambrel::files::network
