// A small in-memory provider for the tests of this package: files are kept
// by "path/name" in a map; folders are the prefixes of the stored paths
// plus any made with MkDir.
#pragma once

#include <map>
#include <set>
#include <string>

#include "files/paths.h"
#include "files/provider.h"

namespace ambrel::files::testing {

// The maps and counters are public so that a test can set up files and check results directly.
// Nothing is locked, so use from several threads must be serialised outside.
class FakeProvider : public FileProvider {
 public:
  // With readOnly set, Delete, MkDir and SetFileContent answer Access is denied while reads and
  // listings go on, which lets a test force a failed write-back.
  explicit FakeProvider(bool readOnly = false) : readOnly_(readOnly) {}

  std::map<std::string, Bytes> files;  // key: "dir/name" or "name"
  std::set<std::string> folders;
  std::string cwd;
  // Counts the calls of GetFileContent, those for missing files included.
  int reads = 0;
  // Counts listings, whether asked for through Dir or DirFromBase.
  int lists = 0;

  // Path /local and name a.txt give local/a.txt; an empty path gives a.txt alone. Lookups and
  // changes share this form, so a leading slash makes no difference.
  static std::string Key(const std::string& path, const std::string& name) {
    std::string p = Trim(path, "/");
    return p.empty() ? name : p + "/" + name;
  }
  // Writes straight into the map, so a read-only provider can be filled too.
  void Put(const std::string& key, const std::string& text) {
    files[key] = Bytes(text.begin(), text.end());
  }
  bool IsFolder(const std::string& dir) const {
    std::string d = Trim(dir, "/");
    // The root is a folder even when nothing is stored.
    if (d.empty() || folders.count(d)) return true;
    // The slash is part of the prefix, so that game is not taken for a folder because games/big
    // exists.
    for (const auto& [k, v] : files)
      if (HasPrefix(k, d + "/")) return true;
    return false;
  }

  Error Delete(const std::string& path, const std::string& name) override {
    if (readOnly_) return Error("Access is denied");
    return files.erase(Key(path, name)) ? Error() : Error("File not found");
  }
  // The pattern is passed on but not applied: a listing holds the whole folder.
  DirListing Dir(const std::string& pattern) override { return DirFromBase(cwd, pattern); }
  DirListing DirFromBase(const std::string& path, const std::string&) override {
    ++lists;
    DirListing out;
    std::string d = Trim(path, "/");
    std::set<std::string> seen;
    // In folder local, the key local/a.txt leaves a.txt and is listed as a file, while
    // local/sub/b.txt leaves sub/b.txt and yields the folder sub.
    for (const auto& [k, v] : files) {
      std::string rel;
      if (d.empty()) rel = k;
      else if (HasPrefix(k, d + "/")) rel = k.substr(d.size() + 1);
      else continue;
      auto slash = rel.find('/');
      if (slash != std::string::npos) {
        std::string sub = rel.substr(0, slash);
        // Several files may lie below one subfolder; the set makes sure it is listed once.
        if (seen.insert(sub).second) {
          FileDef f;
          f.Name = sub;
          f.Kind = FileType::Directory;
          f.Path = d.empty() ? sub : d + "/" + sub;
          out.dirs.push_back(f);
        }
        continue;
      }
      FileDef f;
      f.Kind = FileType::File;
      f.Path = k;
      f.Extension = GetExt(rel);
      // The extra 1 is the dot: prog.apl has 8 characters, and 8 - 3 - 1 leaves prog.
      f.Name = f.Extension.empty() ? rel : rel.substr(0, rel.size() - f.Extension.size() - 1);
      f.Size = static_cast<std::int64_t>(v.size());
      // A plain pointer that does not keep this provider alive.
      f.Owner = this;
      out.files.push_back(f);
    }
    return out;
  }
  bool Exists(const std::string& path, const std::string& name) override {
    // An empty name asks about the folder itself; otherwise a file or a folder of that name will
    // do.
    if (name.empty()) return IsFolder(path);
    return files.count(Key(path, name)) || IsFolder(Key(path, name));
  }
  std::string GetCurrentPath() override { return cwd; }
  ContentResult GetFileContent(const std::string& path, const std::string& name) override {
    ++reads;
    auto it = files.find(Key(path, name));
    if (it == files.end()) return {FileRecord{}, Error("File Not Found")};
    FileRecord r;
    r.FileName = name;
    r.FilePath = path;
    r.Content = it->second;
    return {r, Error()};
  }
  bool IsReadOnly() override { return readOnly_; }
  Error Lock(const std::string&, const std::string&) override { return Error(); }
  Error Meta(const std::string&, const std::string&,
             const std::map<std::string, std::string>&) override {
    return Error("not supported");
  }
  Error MkDir(const std::string& path, const std::string& name) override {
    if (readOnly_) return Error("Access is denied");
    folders.insert(Key(path, name));
    return Error();
  }
  Error Rename(const std::string& path, const std::string& name, const std::string& to) override {
    auto it = files.find(Key(path, name));
    if (it == files.end()) return Error("file not found");
    files[Key(path, to)] = it->second;
    files.erase(Key(path, name));
    return Error();
  }
  Error SetCurrentPath(const std::string& path, bool) override {
    cwd = path;
    return Error();
  }
  Error SetFileContent(const std::string& path, const std::string& name,
                       const Bytes& data) override {
    if (readOnly_) return Error("Access is denied");
    // Creates or replaces the entry. The folder need not exist beforehand, as the key itself makes
    // it one.
    files[Key(path, name)] = data;
    return Error();
  }
  Error SetLoadAddress(const std::string&, const std::string&, int) override {
    return Error("Access is denied");
  }

 private:
  bool readOnly_;
};

}  // namespace ambrel::files::testing
