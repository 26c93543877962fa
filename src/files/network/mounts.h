// The online areas in the file system: the mounts of the guest and
// signed-in tables, the project table (`SetProject`), the "projects"
// mount's map, and the file system's hooks onto the online state.
#pragma once

#include <memory>
#include <string>

#include "files/files.h"
#include "files/network/networkprovider.h"

namespace ambrel::api {
class Service;
}

namespace ambrel::files::network {

// A cache under CacheFolder() whose user is the online client's current one.
std::shared_ptr<Cache> ProcessCache(api::Service& online);
// Points the hooks at the online state and mounts the areas.
void InstallOnline(FileSystem& fs, api::Service& online, std::shared_ptr<Cache> cache);
// Project mode on with a table for that project, or off for "".
void SetProject(FileSystem& fs, api::Service& online, std::shared_ptr<Cache> cache, const std::string& name);
// One project provider per project of the signed-in user; empty when the
// list cannot be had.
MountTable ProjectMapFunc(api::Service& online, std::shared_ptr<Cache> cache);

// The process's: Files(), Online() and a cache under CacheFolder().
void InstallProcessOnline();
void SetProject(const std::string& name);

}  // namespace ambrel::files::network
