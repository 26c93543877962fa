// The control API in the running program: `ProgramControl` plays the
// routes' `ControlHost` over the window's parts and the machine host, and
// the render thread carries out the window request queue through the
// window's own handlers (`ProgramFrameHost::DrainWindowRequests`).
//
// The control server is one per process: started once, for -control-port,
// and kept until the process ends.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>

#include "core/interfaces/slot_roles.h"
#include "utils/error.h"

namespace ambrel::app {

struct WindowParts;
}  // namespace ambrel::app
namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::app {

// The roles of the slot's root interpreter; a request in the first seconds
// of the program, or just after a slot was chosen or restarted, waits for
// it (at most 10 s). None for a slot number outside 0 to 9.
interfaces::SlotRoles SlotInterpreter(WindowParts& parts, int slot);

// A request's answer for a slot that has no machine (yet).
Error NoMachine(int slot);

// Hands a drive request of `kind` (a Disk II or SmartPort message) to the
// slot's own loop, which carries it at once between two of its steps, at
// the prompt as under machine code, and waits for it. True when a card
// took it.
bool RequestSlotDrives(WindowParts& parts, int slot, int kind, std::any payload);

namespace detail {
template <class T>
inline constexpr bool kIsRoleSet = false;
template <class... Roles>
inline constexpr bool kIsRoleSet<interfaces::RoleSet<Roles...>> = true;
}  // namespace detail

// Runs `work` on the slot's role `Roles`, or on its set of roles when
// `Roles` is a `RoleSet` (role_set.h). The display helpers stop their
// caller with a failure when the slot's profile lacks a layer: that is the
// request's answer, not the server's end.
template <class Roles, class F>
Error OnSlot(WindowParts& parts, int slot, F&& work) {
  const interfaces::SlotRoles roles = SlotInterpreter(parts, slot);
  try {
    if constexpr (detail::kIsRoleSet<Roles>) {
      if (std::optional<Roles> set = roles.Take<Roles>()) return work(*set);
    } else {
      if (Roles* role = roles.Get<Roles>()) return work(*role);
    }
  } catch (const Failure& f) {
    return f.error();
  }
  return NoMachine(slot);
}

// Starts the server on `listenAddress` ("": the loopback only) and `port`;
// `close` closes the window as the user's close does; `assemblerService`
// is the remote assembler's "host[:port]" (empty: none).
Error StartProgramControl(WindowParts& parts, memory::MemoryMap& mm, const std::string& listenAddress, int port,
                          const std::string& assemblerService, std::function<void()> close);

}  // namespace ambrel::app
