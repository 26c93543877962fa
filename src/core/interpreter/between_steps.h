// Work another thread hands a slot's machine: it runs on the machine's own
// loop, between two of its steps, so nothing the machine does itself (a
// statement, its start-up, a line typed in) falls in the middle of it.
#pragma once

#include <chrono>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/interfaces/slot_roles.h"
#include "utils/error.h"

namespace ambrel::interpreter {

// The work gets the roles of the interpreter it runs against.
using LoopWork = std::function<Error(const interfaces::SlotRoles&)>;

// Runs `work` against the slot's innermost interpreter on its loop and
// waits at most `limit` for it; the work's error is returned, or the
// loop's ("the machine did not answer in time"). A paused slot's loop
// serves no tasks and steps nothing, so there, as for an interpreter with
// no machine, the work runs on the calling thread against the slot given.
// Work the limit gave up on may still run later: it must own what it uses.
// Never call it from the slot's own loop.
Error RunBetweenSteps(const interfaces::SlotRoles& slot, const LoopWork& work,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));

namespace between_steps {
// The role a work of one role takes: its call's one parameter.
template <class F>
struct RoleOfWork : RoleOfWork<decltype(&F::operator())> {};
template <class C, class R, class A>
struct RoleOfWork<R (C::*)(A) const> {
  using type = std::remove_reference_t<A>;
};
template <class C, class R, class A>
struct RoleOfWork<R (C::*)(A)> {
  using type = std::remove_reference_t<A>;
};
}  // namespace between_steps

// The same from the slot itself, and for work that takes one of the
// slot's roles by reference: that work fails, and does not run, when the
// interpreter lacks the role.
template <class Slot, class Work>
requires(!std::is_convertible_v<Work, LoopWork> ||
         !std::same_as<std::remove_cvref_t<Slot>, interfaces::SlotRoles>)
Error RunBetweenSteps(Slot&& slot, Work work, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  interfaces::SlotRoles roles;
  if constexpr (std::same_as<std::remove_cvref_t<Slot>, interfaces::SlotRoles>)
    roles = slot;
  else
    roles = interfaces::SlotRoles(&slot);
  if constexpr (std::is_convertible_v<Work, LoopWork>) {
    return RunBetweenSteps(roles, LoopWork(std::move(work)), limit);
  } else {
    using Role = std::remove_cv_t<typename between_steps::RoleOfWork<Work>::type>;
    LoopWork one = [work = std::move(work)](const interfaces::SlotRoles& on) -> Error {
      Role* role = on.Get<Role>();
      return role != nullptr ? work(*role) : Error("the slot does not play the work's role");
    };
    return RunBetweenSteps(roles, one, limit);
  }
}

}  // namespace ambrel::interpreter
