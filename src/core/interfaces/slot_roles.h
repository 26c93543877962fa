// One slot's roles as the host of the slots hands them out: a pointer per
// role, null for a role the object does not play. The host builds it from
// the concrete interpreter by derived-to-base conversions, so a lookup costs
// a few pointer copies and no cross-cast; a test's fake plays only the roles
// its test uses. A caller takes the role it needs with `Get`, or a set of
// them with `Take`.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <tuple>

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
  friend bool operator==(const SlotRoles& a, const SlotRoles& b) = default;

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
};

// The deepest child of the slot, the interpreter that runs: the slot itself
// when it has none (or plays no wiring role), none for none.
SlotRoles Deepest(SlotRoles slot);
// Every role of the interpreter that plays `slot` (`SlotWiring::GetSelf`),
// none when it plays no wiring role. A cross-cast: once per command.
SlotRoles RolesOf(ProcessorHost& slot);

}  // namespace ambrel::interfaces
