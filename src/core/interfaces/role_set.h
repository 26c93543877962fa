// A few roles of one slot, taken together: a helper called per character or
// per plotted point that needs two or three roles takes them as one set,
// built from the slot by the derived-to-base conversions at the call (no
// cross-cast, which costs a few hundred nanoseconds), and hands a narrower
// set on to the helpers it calls. A role outside the set is asked for with
// `RoleOf` once per command. The dialects' screen operations take the
// `Display` and `Console` sets too, so the sets live beside the roles.
#pragma once

#include <concepts>
#include <optional>
#include <tuple>

#include "core/interfaces/calls_and_variables.h"
#include "core/interfaces/execution_control.h"
#include "core/interfaces/pacing.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/program_store.h"
#include "core/interfaces/recording_control.h"
#include "core/interfaces/role_of.h"
#include "core/interfaces/slot_audio.h"
#include "core/interfaces/slot_display.h"
#include "core/interfaces/slot_files.h"
#include "core/interfaces/slot_wiring.h"
#include "core/interfaces/text_input.h"
#include "core/interfaces/text_output.h"

namespace ambrel::interfaces {

template <class Role, class... Set>
inline constexpr bool kRoleIn = (std::same_as<Role, Set> || ...);

template <class... Roles>
class RoleSet {
 public:
  // From the slot itself.
  template <class Slot>
  requires(std::derived_from<Slot, Roles>&&...) RoleSet(Slot& slot)
      : roles_{static_cast<Roles*>(&slot)...} {}  // NOLINT: implicit by design
  // From a set that holds at least these roles.
  template <class... Wider>
  requires(kRoleIn<Roles, Wider...>&&...) RoleSet(const RoleSet<Wider...>& wider)
      : roles_{wider.template Find<Roles>()...} {}  // NOLINT
  // From the slot's roles as the host hands them out: pointer copies, no
  // cast. A role the slot does not play is null, as in a set of no slot.
  RoleSet(const SlotRoles& slot) : roles_{slot.Get<Roles>()...} {}  // NOLINT: implicit by design
  // No slot: every role null. Logo's driver runs its primitives so when no
  // slot stands behind it; a body asks `if (set)` before it reaches a role.
  RoleSet() = default;
  // From the roles themselves, each already at hand.
  explicit RoleSet(Roles&... roles) : roles_{&roles...} {}

  // From one role of the slot, the others asked of `RoleOf` (a cross-cast
  // each, so once per command); none when the slot lacks one of them.
  template <class Held>
  static std::optional<RoleSet> Of(Held& held) {
    RoleSet set(std::tuple<Roles*...>{RoleOf<Roles>(held)...});
    if (((std::get<Roles*>(set.roles_) == nullptr) || ...)) return std::nullopt;
    return set;
  }

  template <class Role>
  Role& As() const {
    return *std::get<Role*>(roles_);
  }
  // The role, null in a set built without a slot.
  template <class Role>
  Role* Find() const {
    return std::get<Role*>(roles_);
  }
  explicit operator bool() const { return std::get<0>(roles_) != nullptr; }
  // A role outside the set, by cross-cast: once per command, never per
  // character. Null when the slot does not play it.
  template <class Role>
  Role* Ask() const {
    return RoleOf<Role>(*std::get<0>(roles_));
  }

 private:
  explicit RoleSet(std::tuple<Roles*...> roles) : roles_(roles) {}
  std::tuple<Roles*...> roles_;
};

// The screen helpers' view: the slot index and memory map, and the slot's
// memory and layers.
using Display = RoleSet<ProcessorHost, SlotDisplay>;
// What printing a character reads besides: the output channel and cursor
// state, the DOS command a Ctrl-D starts, and the typed-ahead Ctrl-C that
// lets a breakable program run at full speed.
using Console = RoleSet<ProcessorHost, SlotDisplay, TextOutput, TextInput, SlotFiles,
                        ExecutionControl, Pacing>;
// A slot's whole machine as a freeze snapshot, a recording and its playback
// see it: the memory and layers, the child and profile (wiring), the run
// state, the world's pause, the program, its position and call stack, and
// the memory image in and out.
using Snapshot = RoleSet<ProcessorHost, SlotWiring, ExecutionControl, Pacing, ProgramStore, CallsAndVariables,
                         SlotDisplay, RecordingControl>;
// The slot's recordings and remote link: a snapshot's roles, and the text
// output their messages go to.
using SnapshotWithText = RoleSet<ProcessorHost, SlotWiring, ExecutionControl, Pacing, ProgramStore,
                                 CallsAndVariables, SlotDisplay, RecordingControl, TextOutput>;
// A full-screen tool's view (the editor, the help viewer, the menu tree,
// the file manager): a snapshot's roles for the menu's freeze and
// recording entries, the console's for drawing and reading keys, and the
// slot's audio, which the file manager stops before it plays a file.
using FullScreen = RoleSet<ProcessorHost, SlotWiring, ExecutionControl, Pacing, ProgramStore, CallsAndVariables,
                           SlotDisplay, RecordingControl, TextOutput, TextInput, SlotFiles, SlotAudio>;
// A user function's call: the program and position it comes back to, the
// call it enters and the variables its arguments read, the run state, and
// the dialect that computes its body.
using FunctionCall = RoleSet<ProcessorHost, SlotWiring, ProgramStore, CallsAndVariables>;
// A statement's roles: what loading a program file
// (the profile again, a language switched, each line entered) and reading
// an INPUT line use.
using StatementRoles = RoleSet<ProcessorHost, SlotWiring, ExecutionControl, Pacing, ProgramStore,
                               CallsAndVariables, TextInput, TextOutput, SlotFiles, SlotDisplay>;
// What a statement runs against: its program and position, variables and
// call stack, memory, screen, keyboard and files, and the slot's dialect; it
// holds the `Console` roles, so a statement prints through it. The
// interpreter builds it once and hands it to every statement.
using CallerRoles = StatementRoles;
// It carries every role the slot plays as well, made with it: a function's
// `SetEntity` and a full-screen tool take them from there, so a call copies
// pointers and casts nothing.
class Caller : public CallerRoles {
 public:
  Caller() = default;
  template <class S>
  requires(std::derived_from<S, ProcessorHost>&& std::constructible_from<StatementRoles, S&>)
      Caller(S& slot)  // NOLINT: implicit by design
      : Caller(SlotRoles(&slot)) {}

  // From the slot's roles; none when it lacks one of the statement's.
  static std::optional<Caller> From(const SlotRoles& slot) {
    if (!slot.Take<StatementRoles>()) return std::nullopt;
    return Caller(slot);
  }

  const SlotRoles& Roles() const { return roles_; }

 private:
  explicit Caller(const SlotRoles& slot) : CallerRoles(slot), roles_(slot) {}
  SlotRoles roles_;
};

}  // namespace ambrel::interfaces
