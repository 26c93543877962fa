// One slot's roles as the host of the slots hands them out: a pointer per
// role, null for a role the object does not play. The host builds it from
// the concrete interpreter by derived-to-base conversions, so a lookup costs
// a few pointer copies and no cross-cast; a test's fake plays only the roles
// its test uses. A caller takes the role it needs with `Get`, or a set of
// them with `Take`.
//
// Roles the host hands out also keep the slot's machine alive (`Keep`): a
// machine that was replaced is freed only once no roles of it are held, so
// a caller that uses a role beyond one call keeps the SlotRoles it came
// from (or its `Keep`), never the bare role pointer. Roles made from a bare
// pointer keep nothing.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace ambrel::interfaces {

// Declared only: the wiring role hands out its parent and child as roles, so
// this header sits below every role's own.
class ProcessorHost;
class SlotWiring;
class ExecutionControl;
class Pacing;
class ProgramStore;
class CallsAndVariables;
class TextInput;
class TextOutput;
class SlotFiles;
class SlotDisplay;
class MachineCode;
class ServiceBusClient;
class SlotAudio;
class RecordingControl;
class RemoteControl;
template <class... Roles>
class RoleSet;

class SlotRoles {
 public:
  SlotRoles() = default;
  SlotRoles(std::nullptr_t) {}  // NOLINT: implicit by design, "no slot"
  // From a slot, or none when it is null.
  template <class Slot>
  requires(!std::same_as<Slot, SlotRoles>) SlotRoles(Slot* slot)  // NOLINT: implicit by design
      : roles_{Base<ProcessorHost>(slot), Base<SlotWiring>(slot), Base<ExecutionControl>(slot),
               Base<Pacing>(slot), Base<ProgramStore>(slot), Base<CallsAndVariables>(slot),
               Base<TextInput>(slot), Base<TextOutput>(slot), Base<SlotFiles>(slot),
               Base<SlotDisplay>(slot), Base<MachineCode>(slot), Base<ServiceBusClient>(slot),
               Base<SlotAudio>(slot), Base<RecordingControl>(slot), Base<RemoteControl>(slot)} {}

  // The same roles, keeping `keep` (the machine that owns them) alive.
  template <class Slot>
  requires(!std::same_as<Slot, SlotRoles>) SlotRoles(Slot* slot, std::shared_ptr<const void> keep)
      : SlotRoles(slot) {
    keep_ = std::move(keep);
  }

  // The role, or null when the slot does not play it (or there is no slot).
  template <class Role>
  Role* Get() const {
    return std::get<Role*>(roles_);
  }
  // A set of the slot's roles (role_set.h); none when it lacks one of them.
  template <class Set>
  std::optional<Set> Take() const {
    return Taker<Set>::From(*this);
  }

  explicit operator bool() const {
    return std::apply([](auto*... r) { return ((r != nullptr) || ...); }, roles_);
  }
  // Two roles are the same slot whatever keeps them.
  friend bool operator==(const SlotRoles& a, const SlotRoles& b) { return a.roles_ == b.roles_; }

  // What keeps the machine of these roles alive; none for roles made from
  // a bare pointer.
  const std::shared_ptr<const void>& Keep() const { return keep_; }
  // These roles, keeping what `from` keeps when they keep nothing of their
  // own (a child reached through the wiring lives in the same machine).
  SlotRoles KeptBy(const SlotRoles& from) && {
    if (!keep_) keep_ = from.keep_;
    return std::move(*this);
  }

 private:
  template <class Role, class Slot>
  static Role* Base(Slot* slot) {
    if constexpr (std::derived_from<Slot, Role>)
      return slot;
    else
      return nullptr;
  }

  template <class Set>
  struct Taker;
  template <class... Roles>
  struct Taker<RoleSet<Roles...>> {
    static std::optional<RoleSet<Roles...>> From(const SlotRoles& s) {
      if (((s.Get<Roles>() == nullptr) || ...)) return std::nullopt;
      return RoleSet<Roles...>(*s.Get<Roles>()...);
    }
  };

  std::tuple<ProcessorHost*, SlotWiring*, ExecutionControl*, Pacing*, ProgramStore*, CallsAndVariables*,
             TextInput*, TextOutput*, SlotFiles*, SlotDisplay*, MachineCode*, ServiceBusClient*, SlotAudio*,
             RecordingControl*, RemoteControl*>
      roles_{};
  std::shared_ptr<const void> keep_;
};

// The deepest child of the slot, the interpreter that runs: the slot itself
// when it has none (or plays no wiring role), none for none.
SlotRoles Deepest(SlotRoles slot);
// Every role of the interpreter that plays `slot` (`SlotWiring::GetSelf`),
// none when it plays no wiring role. A cross-cast: once per command.
SlotRoles RolesOf(ProcessorHost& slot);

}  // namespace ambrel::interfaces
