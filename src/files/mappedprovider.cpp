/*
 * Routes each file call to one of several providers according to its virtual path.
 * ResolveProviderPathFile tries the overlays first, then the mount named by the first path
 * element, then the provider mounted under the empty name, and hands back the path that is left
 * for that provider. Reading, writing content and setting a load address use cwd_ when the path is
 * empty; the other file operations take the path as given. mu_ guards mappings_ and cwd_ and is
 * released before a provider is called, while the overlay table has its own lock.
 */
#include "files/mappedprovider.h"

#include "files/paths.h"
#include "fmt/console.h"

namespace ambrel::files {

void OverlayTable::AddMapping(const std::string& path, ProviderPtr provider) {
  // Outer slashes are dropped but the case is kept, as lookups fold it. Adding the same path again
  // replaces its provider.
  std::string key = Trim(path, "/");
  fmt::Printf("OVERLAY ADDED: %s", key);
  std::unique_lock lock(mu_);
  entries_[key] = std::move(provider);
}

OverlayMatch OverlayTable::hasOverlay(const std::string& path) const {
  std::shared_lock lock(mu_);
  if (entries_.empty()) return {};
  std::string lower = ToLower(path);
  std::string stripped = TrimLeft(path, "/");
  std::string lowerStripped = ToLower(stripped);
  // The prefix must end at an element boundary: "local/a.dsk" covers
  // "local/a.dsk/x" but not the different file "local/a.dsks/x".
  auto covers = [](const std::string& p, const std::string& k) {
    // The sizes are compared first, so the character after the prefix is read only when the path
    // is longer. An empty key covers every path.
    return HasPrefix(p, k) && (p.size() == k.size() || p[k.size()] == '/' || k.empty());
  };
  for (const auto& [key, provider] : entries_) {
    std::string k = ToLower(key);
    // The match uses folded text, but the rest is cut from the original: with key "local/a.dsk",
    // "LOCAL/A.DSK/Sub/x" leaves "Sub/x".
    if (covers(lower, k)) return {true, Trim(path.substr(k.size()), "/"), provider};
    // The second try covers paths that start with a slash, since keys are stored without one.
    if (covers(lowerStripped, k)) return {true, Trim(stripped.substr(k.size()), "/"), provider};
  }
  return {};
}

// A null overlay table is replaced by an empty one, so lookups can use overlays_ without a test.
MappedFileProvider::MappedFileProvider(MountTable mappings, OverlayPtr overlays, MapBuilder builder)
    : mappings_(std::move(mappings)),
      overlays_(overlays ? std::move(overlays) : std::make_shared<OverlayTable>()),
      mapbuilder_(std::move(builder)) {}

void MappedFileProvider::Mount(const std::string& name, ProviderHolder holder) {
  // Lookups fold the path element to lower case but not the table key, so a mount name must be
  // lower case to be found.
  std::lock_guard lock(mu_);
  mappings_[name] = std::move(holder);
}

MountTable MappedFileProvider::Mappings() const {
  // Returns a copy made under the lock, so callers can walk it after the lock is gone.
  std::lock_guard lock(mu_);
  return mappings_;
}

Resolved MappedFileProvider::ResolveProviderPathFile(const std::string& path,
                                                     const std::string& name) const {
  std::string p = Trim(path, "/ ");
  std::string n = Trim(name, "/ ");
  // Overlays win over mounts, and their lock is released before mu_ is taken, so the two are never
  // nested here.
  if (auto ov = overlays_->hasOverlay(p); ov.found) return {ov.provider, ov.rest, n};
  std::lock_guard lock(mu_);
  auto root = mappings_.find("");
  // This stays null when nothing is mounted under the empty name, so callers must test the
  // provider they get back.
  ProviderPtr rootProvider = root != mappings_.end() ? root->second.Provider : nullptr;
  if (!p.empty()) {
    auto parts = Split(p, '/');
    // "/Local/Games/x" finds the mount "local" and leaves "Games/x", with its case kept for the
    // provider.
    auto it = mappings_.find(ToLower(parts[0]));
    if (it != mappings_.end() && !parts[0].empty()) {
      parts.erase(parts.begin());
      return {it->second.Provider, Join(parts, "/"), n};
    }
    return {rootProvider, p, n};
  }
  // With no path the name may itself be a mount: "local" then means the top of that mount, and no
  // name is passed on. An empty name finds the root mount in the same way.
  auto it = mappings_.find(ToLower(n));
  if (it != mappings_.end()) return {it->second.Provider, "", ""};
  return {rootProvider, "", n};
}

std::string MappedFileProvider::PathOrCwd(const std::string& path) const {
  if (!path.empty()) return path;
  std::lock_guard lock(mu_);
  return cwd_;
}

std::string MappedFileProvider::GetCurrentPath() {
  std::lock_guard lock(mu_);
  return cwd_;
}

Error MappedFileProvider::SetCurrentPath(const std::string& path, bool) {
  std::lock_guard lock(mu_);
  // The path is stored unchecked and the create flag has no effect.
  cwd_ = path;
  return Error();
}

bool MappedFileProvider::Exists(const std::string& path, const std::string& name) {
  auto r = ResolveProviderPathFile(path, name);
  // Without a provider only the root counts as existing. DirFromBase needs this to list the mounts
  // when there is no root provider.
  if (!r.provider) return r.rest.empty() && r.name.empty();
  return r.provider->Exists(r.rest, r.name);
}

ContentResult MappedFileProvider::GetFileContent(const std::string& path, const std::string& name) {
  auto r = ResolveProviderPathFile(PathOrCwd(path), name);
  if (!r.provider) return {FileRecord{}, Error("File Not Found")};
  return r.provider->GetFileContent(r.rest, r.name);
}

Error MappedFileProvider::SetFileContent(const std::string& path, const std::string& name,
                                         const Bytes& data) {
  auto r = ResolveProviderPathFile(PathOrCwd(path), name);
  if (!r.provider) return Error("No handler for path [" + r.rest + "]");
  return r.provider->SetFileContent(r.rest, r.name, data);
}

Error MappedFileProvider::SetLoadAddress(const std::string& path, const std::string& name,
                                         int address) {
  auto r = ResolveProviderPathFile(PathOrCwd(path), name);
  if (!r.provider) return Error("File Not Found");
  return r.provider->SetLoadAddress(r.rest, r.name, address);
}

Error MappedFileProvider::MkDir(const std::string& path, const std::string& name) {
  auto r = ResolveProviderPathFile(path, name);
  if (!r.provider) return Error("File Not Found");
  return r.provider->MkDir(r.rest, r.name);
}

Error MappedFileProvider::Delete(const std::string& path, const std::string& name) {
  auto r = ResolveProviderPathFile(path, name);
  if (!r.provider) return Error("File Not Found");
  return r.provider->Delete(r.rest, r.name);
}

Error MappedFileProvider::Lock(const std::string& path, const std::string& name) {
  auto r = ResolveProviderPathFile(path, name);
  if (!r.provider) return Error("File Not Found");
  return r.provider->Lock(r.rest, r.name);
}

Error MappedFileProvider::Meta(const std::string& path, const std::string& name,
                               const std::map<std::string, std::string>& meta) {
  auto r = ResolveProviderPathFile(path, name);
  if (!r.provider) return Error("File Not Found");
  return r.provider->Meta(r.rest, r.name, meta);
}

Error MappedFileProvider::Rename(const std::string& path, const std::string& name,
                                 const std::string& newName) {
  auto r = ResolveProviderPathFile(path, name);
  if (!r.provider) return Error("File Not Found");
  return r.provider->Rename(r.rest, r.name, newName);
}

DirListing MappedFileProvider::ListAt(const std::string& dir, const std::string& pattern) {
  if (dir.empty()) {
    std::lock_guard lock(mu_);
    // The builder's table replaces the old one entirely, so an entry added by Mount lasts only if
    // the builder returns it too. The builder runs while mu_ is held.
    if (mapbuilder_) mappings_ = mapbuilder_();
  }
  auto mountEntries = [&](DirListing& out) {
    // Mappings takes mu_ itself, so this must not be called with the lock held; the block above
    // ends for that reason.
    for (const auto& [mount, holder] : Mappings()) {
      // The root mount has an empty name and gets no entry of its own, as its content is listed
      // directly.
      if (Trim(mount, " ").empty()) continue;
      FileDef d;
      d.Name = mount;
      d.Path = dir + "/" + mount;
      d.Kind = FileType::Directory;
      d.Owner = this;
      d.Description = "<dir>";
      out.dirs.push_back(std::move(d));
    }
  };
  auto r = ResolveProviderPathFile(dir, "");
  if (!r.provider) {
    DirListing out;
    if (dir.empty()) mountEntries(out);
    return out;
  }
  std::string base = (r.rest.empty() || r.rest == "/") ? r.name : r.rest;
  r.provider->SetCurrentPath(r.rest, false);
  DirListing out = r.provider->DirFromBase(base, pattern);
  // A sub-folder gets an entry leading up; the root gets the mounts, after the root provider's own
  // entries.
  if (!dir.empty() && dir != "/") {
    FileDef up;
    up.Name = "..";
    up.Path = dir + "/..";
    up.Kind = FileType::Directory;
    up.Owner = this;
    up.Description = "<dir>";
    out.dirs.push_back(std::move(up));
  } else {
    mountEntries(out);
  }
  return out;
}

DirListing MappedFileProvider::Dir(const std::string& pattern) {
  std::string dir;
  {
    std::lock_guard lock(mu_);
    // ListAt knows the root by an empty string, so "/" is reduced to that form.
    if (cwd_ == "/") cwd_.clear();
    cwd_ = ReplaceAll(cwd_, "//", "/");
    dir = cwd_;
  }
  // The lock has ended with the block above, because ListAt takes mu_ again.
  return ListAt(dir, pattern);
}

DirListing MappedFileProvider::DirFromBase(const std::string& path, const std::string& pattern) {
  // An unknown path gives an empty listing without an error.
  if (!Exists(path, "")) return {};
  // "/" becomes empty, so ListAt refreshes the table and adds the mounts. cwd_ is left as it was.
  std::string dir = path == "/" ? "" : ReplaceAll(path, "//", "/");
  return ListAt(dir, pattern);
}

}  // namespace ambrel::files
