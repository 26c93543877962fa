/*
 * Serves one folder of the asset store as a browsable file tree. Reads, existence checks and
 * listings turn a caller's path into an asset name under `basedir_` and then query the store. The
 * only state that changes is the current folder, which `SetCurrentPath` sets and `Dir` lists.
 * `mu_` guards just that string, so store lookups run without the lock.
 */
#include "files/internalfileprovider.h"

#include <re2/re2.h>

#include "files/hostpaths.h"
#include "files/paths.h"

namespace ambrel::files {

InternalFileProvider::InternalFileProvider(std::string basedir, const assets::AssetStore& store)
    : store_(store), basedir_(std::move(basedir)) {}

std::string InternalFileProvider::AssetName(const std::string& path, const std::string& name) const {
  std::vector<std::string> elements;
  for (const auto& e : Split(path, '/')) elements.push_back(e);
  elements.push_back(name);
  return GetRelativePath(basedir_, elements);
}

std::string InternalFileProvider::GetCurrentPath() {
  std::lock_guard lock(mu_);
  return cwd_;
}

Error InternalFileProvider::SetCurrentPath(const std::string& path, bool) {
  // The folder is looked up before `cwd_` changes, so a failed call leaves the current folder as
  // it was.
  std::string folder = TrimRight(AssetName(path, ""), "/");
  if (!store_.AssetDir(folder)) return Error("File Not Found");
  std::lock_guard lock(mu_);
  cwd_ = path;
  return Error();
}

bool InternalFileProvider::Exists(const std::string& path, const std::string& name) {
  std::string asset = AssetName(path, name);
  if (name.empty()) asset = TrimRight(asset, "/");
  return store_.AssetInfo(asset) || store_.AssetDir(asset);
}

ContentResult InternalFileProvider::GetFileContent(const std::string& path, const std::string& name) {
  auto bytes = store_.Asset(AssetName(path, name));
  if (!bytes) return {FileRecord{}, bytes.error()};
  FileRecord r;
  r.Content = std::move(*bytes);
  return {std::move(r), Error()};
}

// An absent folder gives an empty listing with no "I/O Error", because `ListAt` is never reached.
DirListing InternalFileProvider::DirFromBase(const std::string& path, const std::string& pattern) {
  if (!Exists(path, "")) return {};
  return ListAt(path, pattern);
}

DirListing InternalFileProvider::Dir(const std::string& pattern) { return ListAt(GetCurrentPath(), pattern); }

DirListing InternalFileProvider::ListAt(const std::string& cwd, const std::string& pattern) {
  DirListing out;
  // The expression is case-sensitive and unanchored. An empty pattern means "*.*", which needs a
  // dot, so a file named "README" is left out.
  RE2 accept(PatternToRegex(pattern, false));
  std::string folder = AssetName(cwd, "");
  if (HasSuffix(folder, "/")) folder.pop_back();
  // Added before the store is asked, so a listing that fails below the base still carries "..".
  if (!cwd.empty() && cwd != "/" && cwd != "\\") {
    FileDef up;
    up.Name = "..";
    up.Kind = FileType::Directory;
    up.Path = cwd;
    up.Owner = this;
    out.dirs.push_back(std::move(up));
  }
  auto children = store_.AssetDir(folder);
  if (!children) {
    out.error = Error("I/O Error");
    return out;
  }
  // "^" matches only at the start of the text, so just the first line counts, and it must have a
  // line end: "10 REM HELLO" followed by a line feed gives "HELLO".
  static const RE2 rem("^[0-9]+[ ]+REM[ ]+(.*)[\r\n]");
  for (const auto& child : *children) {
    std::string full = TrimRight(folder + "/" + child, "/");
    FileDef d;
    d.Owner = this;
    // A child without asset info is taken as a folder, and the pattern does not filter folders.
    if (auto info = store_.AssetInfo(full)) {
      if (!RE2::PartialMatch(info->Name(), accept)) continue;
      std::string last = GetFilename(info->Name());
      d.Kind = FileType::File;
      d.Path = folder + "/" + last;
      d.Size = info->Size();
      d.Extension = GetExt(last);
      // Cuts at the last dot: "a.b.i" becomes "a.b".
      d.Name = last.find('.') == std::string::npos ? last : last.substr(0, last.rfind('.'));
      if (d.Extension == "a" || d.Extension == "i") {
        if (auto content = store_.Asset(full)) {
          std::string text(content->begin(), content->end());
          std::string desc;
          if (RE2::PartialMatch(text, rem, &desc)) d.Description = desc;
        }
      }
      out.files.push_back(std::move(d));
    } else {
      if (child == "." || child == "..") continue;
      d.Kind = FileType::Directory;
      d.Name = child;
      d.Path = folder + "/" + child;
      out.dirs.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace ambrel::files
