// The network file cache: one file per fetched file under
// HOME/Documents/Ambrel/FILECACHE/<user>/<context>/<folder>/<name>.obj,
// each holding the whole `FileRecord` in BSON with the MD5 of its content,
// checked on every read. The context names the area ("system", "legacy",
// "project/<name>", "unknown", ...); spaces in the folder and name become
// "_", and "()[]'" are dropped.
//
// Entries stay under the cache folder: a user name holding "/", NUL or
// "..", or a context, folder or name with a ".." element or NUL, is refused
// ("invalid cache path"). No lock: entries are written whole and flushed,
// and a torn read fails its checksum.
#pragma once

#include <functional>
#include <string>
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
  std::string root_;
  std::function<std::string()> user_;
};

// The cache folder of the process: HOME + "/Documents/Ambrel/FILECACHE".
std::string CacheFolder();

// Writes the content of an entry file to a file of its name (less ".obj")
// in the current folder.
Error ExtractFromCache(const std::string& path);

}  // namespace ambrel::files::network
