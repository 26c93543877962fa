/*
 * Connects the online service to a file system by building area descriptions, wrapping each in a
 * provider and mounting it. Providers, hooks and the cache's user function ask the service anew on
 * each call instead of keeping a client, so they follow a change of session. They hold the service
 * by reference, so it must outlive them. The providers made by one call share the cache passed in.
 */
#include "files/network/mounts.h"

#include "api/client.h"

namespace ambrel::files::network {

namespace {
ClientSource SourceOf(api::Service& online) {
  return [&online] { return online.Current(); };
}

ProviderPtr Provider(api::Service& online, const std::shared_ptr<Cache>& cache, Area area) {
  return std::make_shared<NetworkUserFileProvider>(std::move(area), SourceOf(online), cache);
}

// The base folder goes in front of each requested folder: with "media", "x" is asked for as
// "media/x"; with "" it stays "x".
Area Shared(const std::string& basedir) {
  Area a;
  a.shared = true;
  a.basedir = basedir;
  return a;
}

Area Project(const std::string& name, bool shared) {
  Area a;
  a.writeable = a.project = a.editable = true;
  a.shared = shared;
  a.projectname = name;
  return a;
}
}  // namespace

std::shared_ptr<Cache> ProcessCache(api::Service& online) {
  return std::make_shared<Cache>(CacheFolder(), [&online] {
    // There may be no current client, in which case entries go to "system".
    auto c = online.Current();
    return c ? c->Username() : std::string("system");
  });
}

void InstallOnline(FileSystem& fs, api::Service& online, std::shared_ptr<Cache> cache) {
  Hooks& h = fs.hooks();
  h.offline = [&online] { return online.Offline(); };
  h.noSession = [&online] { return online.NoSession(); };
  h.isConnected = [&online] { return online.IsConnected(); };
  h.authenticated = [&online] { return online.Authenticated(); };
  Area system;
  system.writeable = system.system = true;
  Area user;
  user.writeable = true;
  // Each pass makes new providers, so the two tables share cached entries but not provider
  // objects.
  for (auto table : {TableKind::Guest, TableKind::SignedIn}) {
    fs.MountAll(table, "system", {Provider(online, cache, system), "system"});
    fs.MountAll(table, "media", {Provider(online, cache, Shared("media")), "media"});
    fs.MountAll(table, "lumopaks", {Provider(online, cache, Shared("lumopaks")), "lumopaks"});
    fs.MountAll(table, "appleii", {Provider(online, cache, Shared("")), "appleii"});
    fs.MountAll(table, "spectrum", {Provider(online, cache, Shared("spectrum")), "spectrum"});
  }
  // Only the signed-in table gets the user's own area as its root here.
  fs.MountAll(TableKind::SignedIn, "", {Provider(online, cache, user), ""});
  // The table starts empty and is filled when "projects" is listed. The builder keeps its own
  // reference to the cache.
  auto projects = std::make_shared<MappedFileProvider>(
      MountTable{}, fs.overlays(), [&online, cache] { return ProjectMapFunc(online, cache); });
  fs.MountAll(TableKind::SignedIn, "projects", {projects, "projects"});
}

void SetProject(FileSystem& fs, api::Service& online, std::shared_ptr<Cache> cache, const std::string& name) {
  if (name.empty()) {
    fs.SetProject(nullptr, false);
    return;
  }
  Area user;
  user.writeable = true;
  // Paths under "userdata" reach the user's area; the rest fall through to the project.
  MountTable t{{"userdata", {Provider(online, cache, user), "userdata"}},
               {"", {Provider(online, cache, Project(name, true)), ""}}};
  fs.SetProject(std::make_shared<MappedFileProvider>(std::move(t), fs.overlays()), true);
}

MountTable ProjectMapFunc(api::Service& online, std::shared_ptr<Cache> cache) {
  MountTable out;
  auto c = online.Current();
  if (!c || online.Offline()) return out;
  auto names = c->FetchProjectList();
  if (!names.ok()) return out;
  // An empty name is skipped because "" would become the root mount and catch every unknown
  // project name.
  for (const auto& n : *names)
    if (!n.empty()) out[n] = {Provider(online, cache, Project(n, false)), n};
  return out;
}

namespace {
// Built on first use and then kept, so installing and switching projects work on the same cache
// and remembered views.
std::shared_ptr<Cache>& TheCache() {
  static auto cache = ProcessCache(api::Online());
  return cache;
}
}  // namespace

void InstallProcessOnline() { InstallOnline(Files(), api::Online(), TheCache()); }

void SetProject(const std::string& name) { SetProject(Files(), api::Online(), TheCache(), name); }

}  // namespace ambrel::files::network
