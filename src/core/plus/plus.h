// The extended command set (`@ns.name{...}`) of the BASIC dialects and the
// shell: `RegisterFunctions` files one fresh command object for each of the
// 334 keys in a dialect's tables; the program installs it as the dialects'
// registrar at start-up (core/dialect/plus_registrar.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/interfaces/role_set.h"
#include "core/settings/relaxed.h"
#include "utils/error.h"

namespace ambrel::interfaces {
class Dialecter;
class Functioner;
class NameSpaceFunctionList;
}  // namespace ambrel::interfaces

namespace ambrel::plus {

// The BASIC dialects' set: 309 registrations, 334 keys in 52 namespaces.
void RegisterFunctions(interfaces::Dialecter& d);
// The shell's own set: 29 objects under namespaces without the at-sign.
void RegisterShellFunctions(interfaces::Dialecter& d);
// A fresh command object of a type ("PlusDir"), or none for a type this
// build does not have.
std::shared_ptr<interfaces::Functioner> NewCommand(std::string_view type);
// "@ns.key" for every key that is not hidden, sorted.
std::vector<std::string> Completions(const interfaces::NameSpaceFunctionList& table);

// The debugger's state loader, which `@system.launchdebug` calls with its
// path; none until the debugger has started. One per process, like the
// debugger it reaches.
inline settings::Guarded<std::function<void(const std::string&)>> LaunchDebugHook;
// Mounts the disk image (folder, name) as a folder and, for drive 0 or 1,
// in that drive's folder; gives "/disk0/", "/disk1/" or the image's own
// path. Installed with the drive folders at start-up; none before.
inline settings::Guarded<std::function<Result<std::string>(const std::string&, const std::string&, int)>>
    MountDiskHook;

// The chat and forum front ends that `@builtin.chat` and `@builtin.forum`
// run on the calling interpreter; each returns when the user leaves it.
// Until the program installs them, stand-ins say they are not available.
class CommunityApps {
 public:
  virtual ~CommunityApps() = default;
  // An empty chat: the ordinary mode; else the remote mode for that chat.
  virtual void RunChat(const interfaces::FullScreen& e, const std::string& chat) = 0;
  virtual void RunForum(const interfaces::FullScreen& e, int forum) = 0;
};
inline settings::Guarded<std::shared_ptr<CommunityApps>> CommunityAppsRole;

}  // namespace ambrel::plus
