// The one way from one of a slot's roles to another of the same slot: a
// holder given one role that needs a second asks `RoleOf<Role>(held)`. The
// slot's interpreter plays every role; a test's fake plays only those it
// implements, and the answer is null for a role the object does not play.
// The lookup is a cross-cast: ask once and keep the answer, or ask per
// command, never per instruction.
#pragma once

namespace ambrel::interfaces {

template <class Role, class Held>
Role* RoleOf(Held& held) {
  return dynamic_cast<Role*>(&held);
}

}  // namespace ambrel::interfaces
