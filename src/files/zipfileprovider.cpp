/*
 * Keeps a zip archive unpacked in content_, a table of records keyed by path inside the archive,
 * and serves folder and file requests from it. Bytes come in through ReadEntries, which uses
 * libzip to turn them into records; changes edit the table and go out through WriteBack, which
 * rebuilds the archive in memory and hands it to the store. Public methods take mu_ and then call
 * private helpers that expect it held, because the mutex is not recursive. Methods that change
 * entries stop on readError_ first, so a file that could not be decoded is not replaced by a new
 * archive.
 */
#include "files/zipfileprovider.h"

#include <re2/re2.h>
#include <zip.h>

#include <algorithm>
#include <ctime>

#include "files/hostpaths.h"
#include "files/paths.h"

namespace ambrel::files {

namespace {

// Limits on the sizes that entries claim, checked before memory is taken for them: 256 MiB for one
// entry and 1 GiB for the sum. Four entries of 256 MiB just pass; a fifth of one byte fails.
constexpr zip_uint64_t kMaxEntry = 256ull << 20;
constexpr zip_uint64_t kMaxTotal = 1ull << 30;

// Splits a stored name into base, prefix, digits and extension: "game#0x0800.bin" gives game, 0x,
// 0800 and bin.
const RE2& StoredAddressName() {
  static const RE2 re("(?i)^(.+)#(0x|[$])([a-f0-9]+)[.]([a-z0-9]+)$");
  return re;
}
// The same without an extension, since DirLocked cuts that off before matching.
const RE2& ListedAddressName() {
  static const RE2 re("(?i)^(.+)#(0x|[$])([a-f0-9]+)$");
  return re;
}

std::string LastElement(const std::string& key) {
  auto slash = key.rfind('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}
std::string Parent(const std::string& key) {
  auto slash = key.rfind('/');
  return slash == std::string::npos ? "" : key.substr(0, slash);
}
std::string NameExt(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}
std::string NameBase(const std::string& name) {
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

filerecord::Time ToTime(std::chrono::system_clock::time_point t) {
  return std::chrono::time_point_cast<filerecord::Time::duration>(t);
}

// The bytes of an empty archive: its end-of-central-directory record alone.
Bytes EmptyArchive() {
  // Past the signature the fields stay zero, which says no entries and no comment.
  Bytes b(22, 0);
  b[0] = 'P';
  b[1] = 'K';
  b[2] = 5;
  b[3] = 6;
  return b;
}

}  // namespace

std::string ZipKey(const std::string& name) { return Trim(ToLower(ReplaceAll(name, "\\", "/")), "/"); }

ZipFileProvider::ZipFileProvider(FileRecord source, std::string fullpath, FileStorePtr store)
    : source_(std::move(source)), fullpath_(std::move(fullpath)), store_(std::move(store)) {
  // ReadEntries expects mu_ held. Empty content means a new archive, so nothing is parsed and no
  // error is set.
  std::lock_guard lock(mu_);
  if (!source_.Content.empty()) readError_ = ReadEntries();
}

Bytes ZipFileProvider::ArchiveBytes() const {
  std::lock_guard lock(mu_);
  return source_.Content;
}

Error ZipFileProvider::ReadError() const {
  std::lock_guard lock(mu_);
  return readError_;
}

Error ZipFileProvider::ReadEntries() {
  // Lookup may call this again while the table is empty. After the last entry is deleted it parses
  // the empty archive and gets an empty table once more.
  if (!content_.empty() || source_.Content.empty()) return {};
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The 0 leaves the buffer ours: libzip reads straight from source_.Content, which must stay
  // unchanged until the archive is closed.
  zip_source_t* src = zip_source_buffer_create(source_.Content.data(), source_.Content.size(), 0, &zerr);
  if (!src) return Error("not a zip archive");
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &zerr);
  if (!za) {
    // Opening failed, so the source still belongs to us; after a successful open, zip_close
    // releases it.
    zip_source_free(src);
    zip_error_fini(&zerr);
    return Error("not a zip archive");
  }
  // Entries collect here and reach content_ once the whole archive has been read, so one bad entry
  // leaves no half-filled table.
  std::map<std::string, FileRecord> table;
  Error err;
  zip_uint64_t total = 0;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n && !err; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      err = Error("zip entry cannot be read");
      break;
    }
    std::string stored = st.name;
    zip_uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    total += size;
    if (size > kMaxEntry || total > kMaxTotal) {
      err = Error("zip entry too large");
      break;
    }
    FileRecord rec;
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(za, i, 0, &opsys, &attr);
    // Two signs of a folder: a trailing slash in the name, or the attribute bit that WriteBack
    // also sets on folders.
    rec.Directory = (!stored.empty() && stored.back() == '/') || (attr & 0x10);
    if (size > 0) {
      zip_file_t* f = zip_fopen_index(za, i, 0);
      if (!f) {
        err = Error("zip entry cannot be opened");
        break;
      }
      // The size is the archive's own claim: the entry grows by what is
      // read, so a few bytes that claim 256 MB take no more than they hold.
      constexpr zip_uint64_t kStep = 1u << 20;
      zip_uint64_t done = 0;
      while (done < size) {
        const zip_uint64_t step = std::min(kStep, size - done);
        rec.Content.resize(done + step);
        const zip_int64_t got = zip_fread(f, rec.Content.data() + done, step);
        // Zero is the end of the data and a negative value a read error; either way done stays
        // below size and the entry is refused.
        if (got <= 0) break;
        done += static_cast<zip_uint64_t>(got);
      }
      zip_fclose(f);
      rec.Content.resize(done);
      if (done != size) {
        err = Error("zip entry cannot be read");
        break;
      }
    }
    rec.ContentSize = static_cast<std::int64_t>(size);
    zip_uint32_t clen = 0;
    if (const char* c = zip_file_get_comment(za, i, &clen, 0)) rec.Description.assign(c, clen);
    if (st.valid & ZIP_STAT_MTIME) rec.Created = rec.Modified = ToTime(std::chrono::system_clock::from_time_t(st.mtime));
    rec.Creator = source_.Creator;
    rec.Owner = source_.Owner;
    // Names that differ only in case keep their stored spelling, so that
    // neither is lost.
    std::string key = ZipKey(stored);
    // With "Notes.txt" stored first under "notes.txt", a later "NOTES.TXT" is keyed as spelled. If
    // that key is taken too, the next one becomes "NOTES.TXT~2".
    if (table.count(key)) {
      key = Trim(ReplaceAll(stored, "\\", "/"), "/");
      for (int k = 2; table.count(key); ++k) key = Trim(ReplaceAll(stored, "\\", "/"), "/") + "~" + std::to_string(k);
    }
    rec.FileName = LastElement(key);
    rec.FilePath = Parent(key);
    table[key] = std::move(rec);
  }
  // The breaks above land here too, so the archive is closed after a failure as well.
  zip_close(za);
  zip_error_fini(&zerr);
  if (err) return err;
  content_ = std::move(table);
  return {};
}

// Finds the table key for a folder and name, ignoring letter case. An empty path and name mean the
// root: root is set and the key is empty. A path without a name finds nothing, and an unreadable
// archive hides even its root.
std::optional<std::string> ZipFileProvider::Lookup(const std::string& rawPath, const std::string& name, bool& root) {
  root = false;
  if (content_.empty()) {
    if (auto err = ReadEntries()) {
      readError_ = err;
      return std::nullopt;
    }
  }
  if (readError_) return std::nullopt;
  std::string path = Trim(rawPath, "/");
  if (path.empty() && name.empty()) {
    root = true;
    return std::string();
  }
  if (name.empty()) return std::nullopt;
  std::string lpath = ToLower(path), lname = ToLower(name);
  for (const auto& [key, rec] : content_)
    if (ToLower(rec.FilePath) == lpath && ToLower(rec.FileName) == lname) return key;
  // No plain match, so try names that carry a load address: "game.bin" finds "game#0x0800.bin".
  // This comes second so that an entry really called "game.bin" wins.
  std::string wantBase = ToLower(NameBase(name)), wantExt = ToLower(NameExt(name));
  for (const auto& [key, rec] : content_) {
    if (ToLower(rec.FilePath) != lpath) continue;
    std::string base, prefix, digits, ext;
    if (RE2::FullMatch(rec.FileName, StoredAddressName(), &base, &prefix, &digits, &ext) &&
        ToLower(base) == wantBase && ToLower(ext) == wantExt)
      return key;
  }
  return std::nullopt;
}

bool ZipFileProvider::Exists(const std::string& path, const std::string& name) {
  std::lock_guard lock(mu_);
  bool root;
  return Lookup(path, name, root).has_value();
}

ContentResult ZipFileProvider::GetFileContent(const std::string& path, const std::string& name) {
  std::lock_guard lock(mu_);
  bool root;
  auto key = Lookup(path, name, root);
  // Exists accepts the root, but it has no content to return.
  if (name.empty() || !key || root) return {FileRecord{}, Error("Not found")};
  FileRecord& rec = content_[*key];
  rec.UserCanWrite = source_.UserCanWrite;
  return {filt(rec), Error()};
}

// Builds the archive in memory from the table, keeps the bytes in source_ and then writes them to
// the store. Callers hold mu_ and have already changed content_; a failure here does not undo that
// change.
Error ZipFileProvider::WriteBack() {
  Bytes out;
  if (content_.empty()) {
    // libzip leaves no archive behind when it closes one without entries, so these bytes are made
    // by hand.
    out = EmptyArchive();
  } else {
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (!src) return Error("zip archive cannot be built");
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &zerr);
    if (!za) {
      zip_source_free(src);
      zip_error_fini(&zerr);
      return Error("zip archive cannot be built");
    }
    // zip_close and zip_discard drop the archive's reference to src. This extra one keeps the
    // finished bytes readable afterwards, and must be freed on each path below.
    zip_source_keep(src);
    Error err;
    for (const auto& [key, rec] : content_) {
      zip_int64_t idx;
      if (rec.Directory) {
        // libzip adds the trailing slash: key "docs" is stored as "docs/", which ReadEntries trims
        // back to "docs".
        idx = zip_dir_add(za, key.c_str(), ZIP_FL_ENC_UTF_8);
        if (idx >= 0) zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_DOS, 0x10);
      } else {
        // The data is not copied here but read during zip_close, so the table must not change
        // before then.
        zip_source_t* data = zip_source_buffer(za, rec.Content.data(), rec.Content.size(), 0);
        idx = data ? zip_file_add(za, key.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        // zip_file_add takes over the source only when it succeeds.
        if (data && idx < 0) zip_source_free(data);
        if (idx >= 0) zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, 0);
      }
      if (idx < 0) {
        err = Error(std::string("zip entry cannot be written: ") + zip_strerror(za));
        break;
      }
      if (!rec.Description.empty())
        zip_file_set_comment(za, idx, rec.Description.data(), static_cast<zip_uint16_t>(rec.Description.size()),
                             ZIP_FL_ENC_UTF_8);
      // A default time means that none is known, so libzip's own choice stands.
      if (rec.Modified != filerecord::Time{})
        zip_file_set_mtime(za, idx, std::chrono::system_clock::to_time_t(rec.Modified), 0);
    }
    if (err) {
      zip_discard(za);
      zip_source_free(src);
      zip_error_fini(&zerr);
      return err;
    }
    if (zip_close(za) != 0) {
      // A failed close leaves the archive open, so its error text can still be read; it has to be
      // taken before zip_discard frees it.
      err = Error(std::string("zip archive cannot be built: ") + zip_strerror(za));
      zip_discard(za);
      zip_source_free(src);
      zip_error_fini(&zerr);
      return err;
    }
    zip_stat_t st;
    if (zip_source_open(src) == 0) {
      if (zip_source_stat(src, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        out.resize(st.size);
        zip_int64_t got = zip_source_read(src, out.data(), st.size);
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) err = Error("zip archive cannot be built");
      } else {
        err = Error("zip archive cannot be built");
      }
      zip_source_close(src);
    } else {
      err = Error("zip archive cannot be built");
    }
    zip_source_free(src);
    zip_error_fini(&zerr);
    if (err) return err;
  }
  source_.Content = out;
  source_.ContentSize = static_cast<std::int64_t>(out.size());
  // Without a store the provider can still be read, and ArchiveBytes returns the rebuilt bytes,
  // but the change is reported as refused.
  if (!store_) return Error("Access is denied");
  return store_->WriteFile(GetPath(fullpath_), GetFilename(fullpath_), out);
}

// Adds the missing folders from the outermost inwards: "new/deep" makes "new" and then "new/deep".
// The archive is written once per added folder, and the first failed write ends the walk. Folders
// already there cause no write.
Error ZipFileProvider::MkDirLocked(const std::string& path, const std::string& name) {
  std::string folder = ToLower(name.empty() ? path : path + "/" + name);
  std::string prefix;
  for (const auto& part : Split(folder, '/')) {
    if (part.empty()) continue;
    std::string parent = prefix;
    prefix = prefix.empty() ? part : prefix + "/" + part;
    if (content_.count(prefix)) continue;
    FileRecord rec;
    rec.FileName = part;
    rec.FilePath = parent;
    rec.Directory = true;
    rec.Created = rec.Modified = ToTime(std::chrono::system_clock::now());
    content_[prefix] = rec;
    if (auto err = WriteBack()) return err;
  }
  return {};
}

Error ZipFileProvider::MkDir(const std::string& path, const std::string& name) {
  std::lock_guard lock(mu_);
  // Without this check the new folder would be written over a file that could not be read.
  if (readError_) return readError_;
  return MkDirLocked(path, name);
}

Error ZipFileProvider::SetFileContent(const std::string& path, const std::string& name, const Bytes& data) {
  std::lock_guard lock(mu_);
  bool root;
  // The result is not used; the call makes sure that the table is loaded and readError_ is
  // current.
  Lookup(path, name, root);
  if (readError_) return readError_;
  // With an empty path the joined name is "/readme.txt", and ZipKey trims it to "readme.txt".
  std::string key = ZipKey(path + "/" + name);
  auto it = content_.find(key);
  auto now = ToTime(std::chrono::system_clock::now());
  if (it != content_.end()) {
    it->second.Content = data;
    it->second.ContentSize = static_cast<std::int64_t>(data.size());
    it->second.Modified = now;
  } else {
    std::string p = Trim(path, "/");
    if (!p.empty()) {
      // MkDir would lock mu_ a second time, so the locked helper is called.
      if (auto err = MkDirLocked(p, "")) return err;
    }
    FileRecord rec;
    rec.FileName = LastElement(key);
    rec.FilePath = Parent(key);
    rec.Content = data;
    rec.ContentSize = static_cast<std::int64_t>(data.size());
    rec.Created = rec.Modified = now;
    content_[key] = rec;
  }
  return WriteBack();
}

Error ZipFileProvider::Delete(const std::string& path, const std::string& name) {
  std::lock_guard lock(mu_);
  bool root;
  Lookup(path, name, root);
  if (readError_) return readError_;
  std::string key = ZipKey(path + "/" + name);
  // Looks for keys below the folder, so it also works where the folder has no entry of its own.
  // The slash keeps "docs" from matching "docs2/a.txt".
  for (const auto& [k, rec] : content_)
    if (HasPrefix(k, key + "/")) return Error("directory not empty");
  // A name that is not there counts as deleted, and nothing is written.
  if (!content_.erase(key)) return {};
  return WriteBack();
}

// Gives an entry a new name in the same folder and takes what lies below it along. Map keys cannot
// be edited in place, so the records move into a new table.
Error ZipFileProvider::Rename(const std::string& path, const std::string& name, const std::string& newName) {
  std::lock_guard lock(mu_);
  bool root;
  Lookup(path, name, root);
  if (readError_) return readError_;
  std::string from = ZipKey(path + "/" + name), to = ZipKey(path + "/" + newName);
  std::map<std::string, FileRecord> next;
  for (auto& [k, rec] : content_) {
    std::string key = k;
    if (k == from || HasPrefix(k, from + "/")) {
      // Renaming "docs" to "papers" turns "docs/sub/b.txt" into "papers" plus "/sub/b.txt".
      key = to + k.substr(from.size());
      rec.FileName = LastElement(key);
      rec.FilePath = Parent(key);
    }
    next[key] = std::move(rec);
  }
  content_ = std::move(next);
  return WriteBack();
}

Error ZipFileProvider::SetLoadAddress(const std::string& path, const std::string& name, int address) {
  std::lock_guard lock(mu_);
  bool root;
  auto key = Lookup(path, name, root);
  if (!key || root) return readError_ ? readError_ : Error("file not found");
  // Copied, because erasing the old key below destroys the record in the table.
  FileRecord rec = content_[*key];
  std::string base, prefix, digits, ext;
  // A name that already has an address gives up its bare base, so the new address replaces the old
  // one instead of following it.
  if (!RE2::FullMatch(rec.FileName, StoredAddressName(), &base, &prefix, &digits, &ext)) {
    base = NameBase(rec.FileName);
    ext = NameExt(rec.FileName);
  }
  rec.FileName = FormatLoadAddressName(base, address, ext);
  // The stored name carries the address, so the entry is kept under it.
  std::string newKey = rec.FilePath.empty() ? rec.FileName : rec.FilePath + "/" + rec.FileName;
  // Erase comes before insert: if the address is unchanged both keys are equal, and the other
  // order would drop the entry.
  content_.erase(*key);
  content_[newKey] = rec;
  return WriteBack();
}

// Resolves path from the root if it starts with "/", otherwise from cwd_. cwd_ is kept in the form
// of a key, lower-case without outer slashes and empty for the root. On an error it stays as it
// was.
Error ZipFileProvider::ChDirLocked(const std::string& path) {
  std::string target = HasPrefix(path, "/") ? path : cwd_ + "/" + path;
  target = Trim(ToLower(target), "/");
  if (!target.empty() && !content_.count(target)) return Error("Path not found");
  cwd_ = target;
  return {};
}

Error ZipFileProvider::ChDir(const std::string& path) {
  std::lock_guard lock(mu_);
  return ChDirLocked(path);
}

// Lists the direct children of cwd_. The pattern filters files but not folders, and an empty one
// stands for "*.*".
DirListing ZipFileProvider::DirLocked(const std::string& rawPattern) {
  DirListing out;
  bool root;
  Lookup("", "", root);
  RE2 re(PatternToRegex(rawPattern.empty() ? "*.*" : rawPattern, true));
  if (!cwd_.empty() && cwd_ != "/") {
    FileDef up;
    up.Kind = FileType::Directory;
    up.Name = "..";
    up.Path = cwd_;
    up.Owner = this;
    out.dirs.push_back(up);
  }
  for (const auto& [key, rec] : content_) {
    if (rec.FilePath != cwd_) continue;
    FileDef f;
    f.Owner = this;
    // Path keeps the stored name with its address, while Name below loses it: "game#0x0800.bin" is
    // shown as "game" with extension "bin".
    f.Path = cwd_.empty() ? rec.FileName : cwd_ + "/" + rec.FileName;
    if (rec.Directory) {
      f.Kind = FileType::Directory;
      f.Name = rec.FileName;
      f.Description = "<dir>";
      out.dirs.push_back(f);
      continue;
    }
    if (!RE2::PartialMatch(rec.FileName, re)) continue;
    f.Kind = FileType::File;
    f.Size = rec.ContentSize;
    f.Extension = NameExt(rec.FileName);
    f.Name = NameBase(rec.FileName);
    std::string base, prefix, digits;
    if (RE2::FullMatch(f.Name, ListedAddressName(), &base, &prefix, &digits)) f.Name = base;
    out.files.push_back(f);
  }
  return out;
}

DirListing ZipFileProvider::Dir(const std::string& pattern) {
  std::lock_guard lock(mu_);
  return DirLocked(pattern);
}

DirListing ZipFileProvider::DirFromBase(const std::string& path, const std::string& pattern) {
  std::lock_guard lock(mu_);
  // cwd_ is borrowed for this listing: cleared so that path counts from the root, and restored on
  // both ways out. The lock is held throughout, so other callers do not see the change.
  std::string saved = cwd_;
  cwd_.clear();
  if (auto err = ChDirLocked(path)) {
    cwd_ = saved;
    DirListing out;
    out.error = err;
    return out;
  }
  DirListing out = DirLocked(pattern);
  cwd_ = saved;
  return out;
}

}  // namespace ambrel::files
