/*
 * Serves the files of one host folder. A virtual path and name are joined below basedir_ by
 * HostPath, CheckPathCI then finds the stored entry without regard to case, and the host call
 * works on that stored path. The methods that change files test writeable_ before they look at the
 * path. Callers pass the path with each call; Dir alone lists the remembered cwd_, which mu_
 * guards.
 */
#include "files/localfileprovider.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <re2/re2.h>

#include "files/hostpaths.h"
#include "files/paths.h"

namespace ambrel::files {
namespace {

const char kDenied[] = "Access is denied";

// The errno value comes in as an argument, so building the message cannot change it. A result
// reads like "remove /b/x: No such file or directory".
Error LocalHostError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + std::strerror(err));
}

// stat follows links, so a link to a folder counts as a folder. A path that cannot be read gives
// false.
bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


}  // namespace

LocalFileProvider::LocalFileProvider(std::string basedir, bool writeable)
    : writeable_(writeable), basedir_(std::move(basedir)) {}

std::optional<std::string> LocalFileProvider::HostPath(const std::string& path,
                                                       const std::string& name) const {
  return JoinInside(basedir_, path, name);
}

std::string LocalFileProvider::GetCurrentPath() {
  std::lock_guard lock(mu_);
  return cwd_;
}

Error LocalFileProvider::SetCurrentPath(const std::string& path, bool create) {
  auto host = HostPath(path, "");
  if (!host) return Error("File Not Found");
  if (!CheckPathCI(*host).found) {
    // A missing folder is made only when the caller asks for it and the provider is writable.
    if (create && writeable_) {
      (void)MkdirAll(*host, 0755);
    } else {
      return Error("File Not Found");
    }
  }
  std::lock_guard lock(mu_);
  // The virtual path is kept as given, not the host path, because ListAt joins it to the base
  // again.
  cwd_ = path;
  return Error();
}

bool LocalFileProvider::Exists(const std::string& path, const std::string& name) {
  auto host = HostPath(path, name);
  return host && CheckPathCI(*host).found;
}

ContentResult LocalFileProvider::GetFileContent(const std::string& path, const std::string& name) {
  auto host = HostPath(path, name);
  if (!host) return {FileRecord{}, Error("File Not Found")};
  auto resolved = CheckPathCI(*host);
  // A folder gives the same error as a missing file.
  if (!resolved.found || IsDir(resolved.path)) return {FileRecord{}, Error("File Not Found")};
  FileRecord r;
  // The stored name goes in first because filt works from it: "game#0x0800.bin" becomes "game.bin"
  // with Address 2048.
  r.FileName = GetFilename(resolved.path);
  r.FilePath = path;
  r.UserCanWrite = true;
  auto data = ReadBytes(resolved.path);
  Error err;
  if (data) r.Content = std::move(*data);
  else err = data.error();
  // After a failed read the record still carries its names, with empty content, so callers must
  // test the error.
  return {filt(std::move(r)), err};
}

Error LocalFileProvider::SetFileContent(const std::string& path, const std::string& name,
                                        const Bytes& data) {
  if (!writeable_) return Error(kDenied);
  auto host = HostPath(path, name);
  // The base plus a slash is the base folder itself, which is no target for a write.
  if (!host || *host == TrimRight(basedir_, "/") + "/") return Error(kDenied);
  std::string target;
  auto resolved = CheckPathCI(*host);
  // An existing entry keeps its stored name, so a write to "game.bin" lands in "game#0x0800.bin".
  if (resolved.found) {
    target = resolved.path;
  } else {
    // For a new file only the folder is looked up: "a" and "f.txt" give "A/f.txt" when the folder
    // is stored as "A". The file name keeps the caller's case.
    auto folder = CheckPathCI(Rooted(GetPath(*host)));
    if (!folder.found || !IsDir(folder.path)) return Error("Path Not Found");
    target = TrimRight(folder.path, "/") + "/" + GetFilename(*host);
  }
  if (IsDir(target)) return Error(kDenied);
  return WriteBytes(target, data, false);
}

Error LocalFileProvider::Delete(const std::string& path, const std::string& name) {
  if (!writeable_) return Error(kDenied);
  auto host = HostPath(path, name);
  // The base folder itself is never removed.
  if (!host || *host == TrimRight(basedir_, "/") + "/") return Error(kDenied);
  auto resolved = CheckPathCI(*host);
  if (!resolved.found) return Error("File not found");
  struct stat st;
  // lstat looks at a link itself, so a link to a folder is unlinked and the folder behind it
  // stays.
  if (::lstat(resolved.path.c_str(), &st) != 0) return LocalHostError("stat", resolved.path, errno);
  if (S_ISDIR(st.st_mode)) {
    auto names = getFilenames(resolved.path);
    if (!names) return names.error();
    // Hidden files count as well: a folder holding just ".keep" is refused.
    if (!names->empty()) return Error("dir not empty");
    if (::rmdir(resolved.path.c_str()) != 0) return LocalHostError("remove", resolved.path, errno);
    return Error();
  }
  if (::unlink(resolved.path.c_str()) != 0) return LocalHostError("remove", resolved.path, errno);
  return Error();
}

Error LocalFileProvider::Rename(const std::string& path, const std::string& name,
                                const std::string& newName) {
  if (!writeable_) return Error(kDenied);
  // A new name stays in the same folder.
  if (newName.empty() || newName == "." || newName == ".." ||
      newName.find('/') != std::string::npos)
    return Error(kDenied);
  auto host = HostPath(path, name);
  if (!host || *host == TrimRight(basedir_, "/") + "/") return Error(kDenied);
  auto resolved = CheckPathCI(*host);
  if (!resolved.found) return Error("file not found");
  // The new name is taken literally. A load address in the old stored name is not carried over.
  std::string to = Rooted(GetPath(resolved.path)) + "/" + newName;
  to = ReplaceAll(to, "//", "/");
  if (std::rename(resolved.path.c_str(), to.c_str()) != 0) return LocalHostError("rename", to, errno);
  return Error();
}

Error LocalFileProvider::MkDir(const std::string& path, const std::string& name) {
  if (!writeable_) return Error(kDenied);
  // An empty name succeeds without making anything.
  if (name.empty()) return Error();
  auto host = HostPath(path, name);
  if (!host) return Error(kDenied);
  // Reuse the stored case of the folders that exist; append the rest.
  std::string base = TrimRight(basedir_, "/");
  std::string rel = host->substr(base.size());
  std::string built = base.empty() ? "" : base;
  // Walks down from the base one element at a time. With "A" stored, "a/b/c" becomes "A", then
  // "A/b", then "A/b/c". Where no folder matches, the element stays as the caller wrote it, and
  // MkdirAll creates it at the end.
  for (const auto& e : Split(rel, '/')) {
    if (e.empty()) continue;
    std::string want = ToLower(e);
    std::string next = built + "/" + e;
    // A base of "/" is trimmed to an empty string, so the root has to be named here.
    if (auto names = getFilenames(built.empty() ? "/" : built)) {
      for (const auto& n : *names)
        if (ToLower(n) == want && IsDir(built + "/" + n)) {
          next = built + "/" + n;
          break;
        }
    }
    built = next;
  }
  return MkdirAll(built, 0755);
}

Error LocalFileProvider::Meta(const std::string&, const std::string&,
                              const std::map<std::string, std::string>&) {
  return Error("Not supported");
}

DirListing LocalFileProvider::DirFromBase(const std::string& path, const std::string& pattern) {
  // A missing folder gives an empty listing without an error, whereas ListAt would report "I/O
  // Error".
  if (!Exists(path, "")) return {};
  return ListAt(path, pattern);
}

DirListing LocalFileProvider::Dir(const std::string& pattern) { return ListAt(GetCurrentPath(), pattern); }

DirListing LocalFileProvider::ListAt(const std::string& cwd, const std::string& pattern) {
  DirListing out;
  RE2 accept(PatternToRegex(pattern, true));
  if (!cwd.empty() && cwd != "/" && cwd != "\\") {
    FileDef up;
    up.Name = "..";
    up.Path = cwd;
    up.Kind = FileType::Directory;
    up.Owner = this;
    out.dirs.push_back(std::move(up));
  }
  auto host = HostPath(cwd, "");
  // A path that would leave the base is handled like a folder that was not found.
  FoundPath folder = host ? CheckPathCI(*host) : FoundPath{};
  auto names = folder.found ? getFilenames(folder.path) : Result<std::vector<std::string>>(Error("I/O Error"));
  if (!names) {
    out.error = Error("I/O Error");
    return out;
  }
  std::string stored = TrimRight(folder.path, "/");
  // Compiled once and shared by later calls. The first group takes the name before the address, so
  // "game#0x0800" yields "game".
  static const RE2 addressName("(?i)^(.+)#(0x|[$])([a-f0-9]+)$");
  for (const auto& n : *names) {
    std::string full = stored + "/" + n;
    struct stat st;
    // An entry that vanished since the listing, or a link with no target, is skipped and does not
    // fail the whole listing.
    if (::stat(full.c_str(), &st) != 0) continue;
    FileDef d;
    d.Path = full;
    d.Owner = this;
    // Folders are handled before the dot and pattern tests, so ".git" is listed whatever the
    // pattern is.
    if (S_ISDIR(st.st_mode)) {
      if (n == "." || n == "..") continue;
      d.Kind = FileType::Directory;
      d.Name = n;
      d.Description = "<dir>";
      out.dirs.push_back(std::move(d));
      continue;
    }
    if (HasPrefix(n, ".")) continue;
    if (!RE2::PartialMatch(n, accept)) continue;
    d.Kind = FileType::File;
    d.Size = st.st_size;
    d.Extension = GetExt(n);
    // A name without a dot stays whole; otherwise it is cut at the last dot, so "x." gives "x".
    d.Name = d.Extension.empty() && n.find('.') == std::string::npos
                 ? n
                 : n.substr(0, n.rfind('.'));
    // The comparison respects case: "y.A" is listed without a description. A file that cannot be
    // read is still listed.
    if (d.Extension == "a" || d.Extension == "i") {
      if (auto content = ReadBytes(full)) d.Description = RemDescription(*content);
    }
    std::string base;
    // This runs after the pattern test, so patterns see the stored name with its address.
    if (RE2::FullMatch(d.Name, addressName, &base)) d.Name = base;
    out.files.push_back(std::move(d));
  }
  return out;
}

Error LocalFileProvider::SetLoadAddress(const std::string& path, const std::string& name,
                                        int address) {
  if (!writeable_) return Error(kDenied);
  auto host = HostPath(path, name);
  if (!host) return Error(kDenied);
  auto resolved = CheckPathCI(*host);
  if (!resolved.found) return Error("file not found");
  // The record's FileName has already lost its old address, so a second call replaces the address
  // and does not append another.
  auto read = GetFileContent(path, name);
  if (read.error) return read.error;
  std::string fileName = read.record.FileName;
  std::string ext = GetExt(fileName);
  std::string base = ext.empty() && fileName.find('.') == std::string::npos
                         ? fileName
                         : fileName.substr(0, fileName.rfind('.'));
  std::string folder = Rooted(GetPath(resolved.path));
  std::string target = ReplaceAll(folder + "/" + FormatLoadAddressName(base, address, ext), "//", "/");
  if (target == resolved.path) return Error();  // already carries this address
  if (ToLower(target) == ToLower(resolved.path)) {
    // Only the letter case differs: a rename, never a remove of the same file.
    if (std::rename(resolved.path.c_str(), target.c_str()) != 0)
      return LocalHostError("rename", target, errno);
    return Error();
  }
  // The new file is written before the old one is removed, so a failed write leaves the old
  // content in place.
  if (auto err = WriteBytes(target, read.record.Content, false); err) return err;
  if (::unlink(resolved.path.c_str()) != 0) return LocalHostError("remove", resolved.path, errno);
  return Error();
}

}  // namespace ambrel::files
