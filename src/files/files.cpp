/*
 * Carries out file operations on virtual paths by bringing each path to a lower-case, rooted form
 * and handing it to a provider. In a typical operation NormalisePath refuses escapes, the overlay
 * table may claim the path, and otherwise providers() supplies the one mount table that fits the
 * online state at that moment. Copying, recursive listing and completion are built from these
 * basic calls and so pass through the same checks. The project table and the completion cache each
 * sit behind their own mutex. Files() builds the process's instance on first use and ties its
 * reads to the bus clock.
 */
#include "files/files.h"

#include <algorithm>
#include <re2/re2.h>

#include "bus/bus.h"
#include "files/blinkenlights.h"
#include "files/hostpaths.h"
#include "files/internalfileprovider.h"
#include "files/localfileprovider.h"
#include "files/paths.h"
#include "files/userfolders.h"
#include "fmt/console.h"

namespace ambrel::files {
namespace {

const char kDenied[] = "Access is denied";

// Notes the bus clock, starts it, and stops it again at the end unless it
// was already running.
class ClockScope {
 public:
  // was_ is filled before the body runs, so it holds the state ahead of startClock(). Asking after
  // the start would find the clock running, and the destructor would leave it on.
  explicit ClockScope(Hooks& h) : h_(h), was_(h.clockRunning()) { h_.startClock(); }
  ~ClockScope() {
    if (!was_) h_.stopClock();
  }

 private:
  Hooks& h_;
  bool was_;
};

FileDef DotDot() {
  FileDef d;
  d.Name = "..";
  d.Kind = FileType::Directory;
  d.Description = "<dir>";
  return d;
}

// Expects the rooted form that NormalisePath returns: "/local/a" becomes "local/a". On an empty
// string substr would throw.
std::string WithoutLeadingSlash(const std::string& p) { return p == "/" ? "" : p.substr(1); }

// An empty rest below an overlay stands for its provider's current path.
std::string OverlayRest(const OverlayMatch& ov) {
  return ov.rest.empty() ? ov.provider->GetCurrentPath() : ov.rest;
}

}  // namespace

// Works as a stack: "/local/a/../b" pushes local and a, pops a, then pushes b, giving "/local/b".
// Empty elements are skipped, so doubled and trailing slashes vanish and "" yields "/".
std::optional<std::string> NormalisePath(const std::string& path) {
  std::vector<std::string> kept;
  for (const auto& e : Split(ToLower(path), '/')) {
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      // The first element is the mount, so ".." may pop only what lies below it. "/local/../boot"
      // is refused even though "/boot" alone is a valid path.
      if (kept.size() <= 1) return std::nullopt;  // would leave its mount
      kept.pop_back();
      continue;
    }
    kept.push_back(e);
  }
  return Rooted(Join(kept, "/"));
}

FileSystem::FileSystem(std::string userFolder, Hooks hooks)
    : userFolder_(std::move(userFolder)), hooks_(std::move(hooks)),
      overlays_(std::make_shared<OverlayTable>()) {
  auto boot = std::make_shared<InternalFileProvider>("bootsystem/boot");
  // The parameter userFolder has been moved from by now, so the body has to use the member.
  auto local = std::make_shared<LocalFileProvider>(userFolder_, true);
  auto fs = std::make_shared<LocalFileProvider>("/", false);
  MountTable common{{"boot", {boot, "boot"}}, {"local", {local, "local"}}, {"fs", {fs, "fs"}}};
  guest_ = std::make_shared<MappedFileProvider>(common, overlays_);
  signedIn_ = std::make_shared<MappedFileProvider>(common, overlays_);
  MountTable offline = common;
  offline["system"] = {std::make_shared<InternalFileProvider>("eboot/system"), "system"};
  offline_ = std::make_shared<MappedFileProvider>(offline, overlays_);
}

// The three fixed tables are set in the constructor and not replaced afterwards. The project
// pointer can change at any time, so a caller asking for it here must hold projectMu_.
std::shared_ptr<MappedFileProvider>& FileSystem::Table(TableKind kind) {
  switch (kind) {
    case TableKind::Guest: return guest_;
    case TableKind::Offline: return offline_;
    case TableKind::SignedIn: return signedIn_;
    case TableKind::Project: break;
  }
  return project_;
}

void FileSystem::MountAll(TableKind table, const std::string& mount, ProviderHolder holder) {
  if (table == TableKind::Project) {
    std::lock_guard lock(projectMu_);
    if (!project_) project_ = std::make_shared<MappedFileProvider>(MountTable{}, overlays_);
    project_->Mount(mount, std::move(holder));
    return;
  }
  Table(table)->Mount(mount, std::move(holder));
}

void FileSystem::SetDriveProvider(int drive, ProviderPtr provider) {
  std::string name = drive == 0 ? "disk0" : "disk1";
  for (auto kind : {TableKind::Guest, TableKind::Offline, TableKind::SignedIn})
    Table(kind)->Mount(name, {provider, name});
}

void FileSystem::SetProject(std::shared_ptr<MappedFileProvider> table, bool on) {
  std::lock_guard lock(projectMu_);
  project_ = std::move(table);
  projectMode_ = on && project_ != nullptr;
}

bool FileSystem::ProjectMode() {
  std::lock_guard lock(projectMu_);
  return projectMode_;
}

void FileSystem::SetProjectMode(bool on) {
  std::lock_guard lock(projectMu_);
  projectMode_ = on && project_ != nullptr;
}

// The order of the tests is the order of precedence: offline or unconnected beats a missing
// session, which beats project mode, which beats the sign-in state. With the default hooks
// isConnected is false, so the result is Offline.
TableKind FileSystem::CurrentTable() {
  bool authenticated = hooks_.authenticated();
  bool connected = hooks_.isConnected();
  if (hooks_.offline() || !connected) return TableKind::Offline;
  if (hooks_.noSession()) return TableKind::Guest;
  {
    std::lock_guard lock(projectMu_);
    if (projectMode_ && project_) return TableKind::Project;
  }
  return authenticated ? TableKind::SignedIn : TableKind::Guest;
}

std::vector<ProviderPtr> FileSystem::providers() {
  const TableKind kind = CurrentTable();
  if (kind == TableKind::Project) {
    // CurrentTable has released the lock, so the project may be gone by now; guest_ is the
    // fallback. The result holds shared pointers, so a table in use survives a SetProject made
    // meanwhile.
    std::lock_guard lock(projectMu_);
    if (project_) return {project_};
    return {guest_};
  }
  return {Table(kind)};
}

ContentResult FileSystem::ReadBytesViaProvider(const std::string& path, const std::string& name) {
  LEDScope led;
  ClockScope clock(hooks_);
  auto p = NormalisePath(path);
  std::string n = ToLower(name);
  if (!p) return {FileRecord{}, Error("File Not Found")};
  std::string q = *p == "/" ? "/" : p->substr(1);
  // Must come before the overlay lookup, so that an image mounted by the hook is found by this
  // same call.
  hooks_.autoMount(q);
  if (auto ov = overlays_->hasOverlay(q); ov.found) {
    std::string rest = OverlayRest(ov);
    // If the overlay has the file its answer stands, error included; if not, the search goes on to
    // the mounts.
    if (ov.provider->Exists(rest, n)) return ov.provider->GetFileContent(rest, n);
  }
  for (const auto& prov : providers()) {
    if (!prov->Exists(q, n)) continue;
    auto r = prov->GetFileContent(q, n);
    if (!r.error) return r;
  }
  return {FileRecord{}, Error("File Not Found")};
}

Error FileSystem::WriteBytesViaProvider(const std::string& path, const std::string& name,
                                        const Bytes& data) {
  LEDScope led;
  auto p = NormalisePath(path);
  // joined serves only as a test, to catch a name that climbs: "/local" is fine by itself, but
  // with "../x.txt" it becomes "/local/../x.txt" and yields nullopt. Names that are empty or all
  // slashes are refused too.
  auto joined = NormalisePath(path + "/" + name);
  if (!p || !joined || Trim(name, "/").empty()) return Error(kDenied);
  std::string n = ToLower(name);
  if (auto ov = overlays_->hasOverlay(*p); ov.found) return ov.provider->SetFileContent(OverlayRest(ov), n, data);
  for (const auto& prov : providers())
    if (!prov->IsReadOnly()) return prov->SetFileContent(*p, n, data);
  return Error(kDenied);
}

Error FileSystem::MkdirViaProvider(const std::string& fullPath) {
  auto p = NormalisePath(fullPath);
  if (!p || *p == "/") return Error(kDenied);
  if (auto ov = overlays_->hasOverlay(*p); ov.found)
    return ov.provider->MkDir(GetPath(ov.rest), GetFilename(ov.rest));
  for (const auto& prov : providers())
    if (!prov->IsReadOnly()) return prov->MkDir(GetPath(*p), GetFilename(*p));
  return Error(kDenied);
}

Error FileSystem::DeleteViaProvider(const std::string& fullPath) {
  LEDScope led;
  auto p = NormalisePath(fullPath);
  // The root is never deleted; a mount point's own provider refuses to
  // remove its base folder.
  if (!p || *p == "/") return Error(kDenied);
  // The image or archive file itself (an empty rest) is deleted by the
  // mounts, not inside its own overlay.
  if (auto ov = overlays_->hasOverlay(*p); ov.found && !ov.rest.empty()) {
    if (ov.provider->Exists(GetPath(ov.rest), GetFilename(ov.rest)))
      return ov.provider->Delete(GetPath(ov.rest), GetFilename(ov.rest));
  }
  for (const auto& prov : providers())
    if (!prov->IsReadOnly()) return prov->Delete(GetPath(*p), GetFilename(*p));
  return Error(kDenied);
}

bool FileSystem::ExistsViaProvider(const std::string& path, const std::string& name) {
  LEDScope led;
  auto p = NormalisePath(path);
  auto joined = NormalisePath(path + "/" + name);
  if (!p || !joined) return false;
  std::string n = ToLower(name);
  hooks_.autoMount(*p);
  std::string q = WithoutLeadingSlash(*p);
  // Here an overlay answers alone: a host file of the same name beneath it is not reported.
  if (auto ov = overlays_->hasOverlay(q); ov.found) return ov.provider->Exists(OverlayRest(ov), n);
  for (const auto& prov : providers())
    if (prov->Exists(q.empty() ? prov->GetCurrentPath() : q, n)) return true;
  return false;
}

Error FileSystem::CopyFileViaProviders(const std::string& from, const std::string& to) {
  LEDScope led;
  std::string f = ToLower(from), t = ToLower(to);
  auto src = ReadBytesViaProvider(GetPath(f), GetFilename(f));
  if (src.error) return src.error;
  return WriteBytesViaProvider(GetPath(t), GetFilename(t), src.record.Content);
}

Error FileSystem::SetLoadAddressViaProvider(const std::string& path, const std::string& name,
                                            int address) {
  LEDScope led;
  auto p = NormalisePath(path);
  if (!p) return Error(kDenied);
  std::string n = ToLower(name);
  if (auto ov = overlays_->hasOverlay(*p); ov.found && ov.provider->Exists(OverlayRest(ov), n))
    return ov.provider->SetLoadAddress(OverlayRest(ov), n, address);
  for (const auto& prov : providers())
    if (prov->Exists(*p, n)) return prov->SetLoadAddress(*p, n, address);
  // A file that no provider holds counts as success with nothing changed, unlike in the lock and
  // rename calls.
  return Error();
}

Error FileSystem::LockViaProvider(const std::string& path, const std::string& name) {
  LEDScope led;
  auto p = NormalisePath(path);
  if (!p) return Error("Failed");
  // An Error tests true when it holds a failure, so !Lock(...) means success and ends the loop. A
  // provider's own message is dropped in favour of "Failed".
  for (const auto& prov : providers())
    if (!prov->Lock(*p, ToLower(name))) return Error();
  return Error("Failed");
}

Error FileSystem::UnlockViaProvider(const std::string& path, const std::string& name) {
  // The provider interface has one lock operation, which also unlocks.
  return LockViaProvider(path, name);
}

Error FileSystem::RenameViaProvider(const std::string& path, const std::string& name,
                                    const std::string& newName) {
  LEDScope led;
  auto p = NormalisePath(path);
  if (!p) return Error("Failed");
  for (const auto& prov : providers())
    if (!prov->Rename(*p, ToLower(name), newName)) return Error();
  return Error("Failed");
}

Error FileSystem::MetaUpdateViaProvider(const std::string& path, const std::string& name,
                                        const std::map<std::string, std::string>& meta) {
  LEDScope led;
  auto p = NormalisePath(path);
  if (!p) return Error("Failed");
  for (const auto& prov : providers())
    if (!prov->Meta(*p, ToLower(name), meta)) return Error();
  return Error("Failed");
}

DirListing FileSystem::ReadDirViaProvider(const std::string& path, const std::string& pattern) {
  LEDScope led;
  auto p = NormalisePath(path);
  if (!p) return {};
  std::string pat = ToLower(pattern);
  std::vector<DirListing> sources;
  bool root = *p == "/";
  OverlayMatch ov = root ? OverlayMatch{} : overlays_->hasOverlay(*p);
  if (ov.found) {
    sources.push_back(ov.provider->DirFromBase(OverlayRest(ov), pat));
  } else {
    for (const auto& prov : providers()) sources.push_back(prov->DirFromBase(*p, pat));
  }
  std::map<std::string, FileDef> dirs, files;
  for (auto& s : sources) {
    // emplace keeps the first entry for a key, so earlier sources win, and the map sorts the
    // output. Files are keyed without a dot: "a" + "bc" and "ab" + "c" both make "abc", and one is
    // listed.
    for (auto& d : s.dirs) dirs.emplace(d.Name, std::move(d));
    for (auto& f : s.files) files.emplace(f.Name + f.Extension, std::move(f));
  }
  DirListing out;
  for (auto& [k, d] : dirs) out.dirs.push_back(std::move(d));
  for (auto& [k, f] : files) out.files.push_back(std::move(f));
  // In byte order ".." comes first unless a name such as "-dir" precedes it. A leading ".." is
  // left in place; otherwise any copy is removed and one is appended.
  if (!root && (out.dirs.empty() || out.dirs.front().Name != "..")) {
    // ".." goes last, once.
    std::erase_if(out.dirs, [](const FileDef& d) { return d.Name == ".."; });
    out.dirs.push_back(DotDot());
  }
  return out;
}

Result<std::vector<std::string>> FileSystem::ResolveFileViaProvider(const std::string& path,
                                                                    const std::string& name) {
  LEDScope led;
  hooks_.autoMount(path);
  std::string ext = GetExt(name);
  std::string pattern = ext.empty() ? "*.*" : "*." + ext;
  auto listing = ReadDirViaProvider(path, pattern);
  if (listing.error) return listing.error;
  // Splits a stored name: "Game#0x0800.BIN" gives the base "Game", the address "0x" and "0800",
  // and the extension "BIN". The extension is required, so a name without one can match only
  // through the whole-name comparison.
  static const RE2 stored("(?i)^([^#]+)(#(0x|[$])([a-z0-9]+))?([.]([a-z0-9]+))$");
  std::string want = ToLower(name);
  for (const auto& f : listing.files) {
    std::string s = GetFilename(f.Path);
    if (ToLower(s) == want) return std::vector<std::string>{s};
    std::string base, addr, prefix, digits, dotExt, e;
    if (RE2::FullMatch(s, stored, &base, &addr, &prefix, &digits, &dotExt, &e)) {
      std::string b = ToLower(base), x = ToLower(e);
      if (want == b + "." + x || (ext.empty() && want == b)) return std::vector<std::string>{s};
    }
  }
  return std::vector<std::string>{};
}

void FileSystem::RecursiveDir(const std::string& path, const std::string& pattern, int depth,
                              std::vector<FileDef>& out) {
  auto listing = ReadDirViaProvider(path, pattern);
  for (auto f : listing.files) {
    // Path becomes the folder that was listed, in VFS form; RecursiveCopyViaProvider needs it to
    // read the file and place its copy.
    f.Path = path;
    out.push_back(std::move(f));
  }
  // A folder that links back to an ancestor must not recurse for ever.
  if (depth >= 64) return;
  for (const auto& d : listing.dirs) {
    // The dot test keeps ".." from leading the walk back up. It also passes over folders whose
    // names begin with a dot.
    if (HasPrefix(d.Name, ".") || !d.Extension.empty()) continue;
    RecursiveDir(TrimRight(path, "/") + "/" + d.Name, pattern, depth + 1, out);
  }
}

DirListing FileSystem::RecursiveDirViaProvider(const std::string& path, const std::string& pattern) {
  DirListing out;
  auto p = NormalisePath(path);
  if (!p) return out;
  RecursiveDir(*p, pattern, 0, out.files);
  return out;
}

Error FileSystem::RecursiveCopyViaProvider(const std::string& from, const std::string& to,
                                           const std::function<void(double)>& progress) {
  auto s = NormalisePath(from);
  auto d = NormalisePath(to);
  if (!s || !d) return Error(kDenied);
  std::string parent = Rooted(GetPath(*s));
  // Cutting at the parent keeps the source folder's own name. From "/local/src" the parent is
  // "/local", six characters, so cut is 7 and "/local/src/deep" gives "src/deep".
  std::size_t cut = parent == "/" ? 1 : parent.size() + 1;
  auto all = RecursiveDirViaProvider(*s, "*.*");
  if (all.error) return all.error;
  std::vector<std::string> made;
  // Folders are derived from the file list, so one with no files anywhere below it is not created.
  // made skips folders already handled.
  for (const auto& f : all.files) {
    std::string rel = f.Path.size() > cut ? f.Path.substr(cut) : "";
    if (std::find(made.begin(), made.end(), rel) != made.end()) continue;
    made.push_back(rel);
    std::string reached = *d;
    for (const auto& e : Split(rel, '/')) {
      if (e.empty()) continue;
      if (!ExistsViaProvider(reached, e))
        if (auto err = MkdirViaProvider(TrimRight(reached, "/") + "/" + e); err) return err;
      reached = TrimRight(reached, "/") + "/" + e;
    }
  }
  std::size_t n = all.files.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = all.files[i];
    // Reported before each file, so three files give 0, 1/3 and 2/3. With no files the loop, and
    // so the division, is skipped.
    if (progress) progress(static_cast<double>(i) / static_cast<double>(n));
    std::string name = f.Extension.empty() ? f.Name : f.Name + "." + f.Extension;
    auto r = ReadBytesViaProvider(f.Path, name);
    if (r.error) return r.error;
    std::string rel = f.Path.size() > cut ? f.Path.substr(cut) : "";
    if (auto err = WriteBytesViaProvider(TrimRight(*d, "/") + "/" + rel, name, r.record.Content); err)
      return err;
  }
  return Error();
}

Completions FileSystem::GetCompletions(const std::string& partial) {
  std::string base, prefix;
  if (partial.empty() || HasSuffix(partial, "/")) {
    base = partial;
  } else {
    auto parts = Split(partial, '/');
    prefix = parts.back();
    parts.pop_back();
    base = Join(parts, "/") + "/";
  }
  fmt::Printf("Base: [%s], Prefix: [%s]\n", base, prefix);
  // The whole folder is cached under its lower-cased base and the prefix applied afterwards, so
  // "/mem/GA" and "/mem/o" share one entry.
  std::string key = ToLower(base);
  auto now = std::chrono::steady_clock::now();
  std::vector<FileDef> dirs, files;
  bool hit = false;
  {
    std::lock_guard lock(cacheMu_);
    auto it = completions_.find(key);
    if (it != completions_.end() && it->second.expires > now) {
      dirs = it->second.dirs;
      files = it->second.files;
      hit = true;
    }
  }
  if (!hit) {
    // The listing runs without cacheMu_, so a slow provider does not block other completions. Two
    // threads may list the same folder at once; the later store wins.
    auto listing = ReadDirViaProvider(base, "*.*");
    dirs = listing.dirs;
    files = listing.files;
    std::lock_guard lock(cacheMu_);
    completions_[key] = {dirs, files, now + std::chrono::seconds(60)};
  }
  Completions out;
  std::string lp = ToLower(prefix);
  for (const auto& d : dirs)
    if (HasPrefix(ToLower(d.Name), lp)) out.folders.push_back(ReplaceAll(base + "/" + d.Name, "//", "/"));
  for (const auto& f : files)
    if (HasPrefix(ToLower(f.Name), lp)) out.files.push_back(ReplaceAll(base + "/" + f.Name, "//", "/"));
  std::sort(out.folders.begin(), out.folders.end());
  std::sort(out.files.begin(), out.files.end());
  return out;
}

std::string UserDataFolder() { return GetUserDirectory("Documents/Ambrel"); }

FileSystem& Files() {
  // Prepared once, before the first file call; a failed migration of the
  // older folder stops the start-up with its error.
  static FileSystem* fs = [] {
    // If this throws, the static stays uninitialised and the next call to Files() tries again.
    if (auto err = PrepareUserFolders(); err) throw Failure(err);
    Hooks hooks;
    // Hooks not set here keep their defaults, so the offline table is used until other code
    // replaces them through hooks().
    hooks.clockRunning = [] { return bus::VideoSyncClock::Process().ClockRunning(); };
    hooks.startClock = [] {
      auto& clock = bus::VideoSyncClock::Process();
      clock.StartClock(clock.ClockInterval());
    };
    hooks.stopClock = [] { bus::StopClock(); };
    return new FileSystem(UserDataFolder(), std::move(hooks));
  }();
  return *fs;
}

}  // namespace ambrel::files
