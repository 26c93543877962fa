// A presentation state applied to a slot and captured from it: the
// palettes of its layers, render modes, lights, background colour, camera
// 0, input mapping, speaker and sound-chip balance, hardware options and
// memory locks, overlay and backdrop, in one fixed order.
//
// Values come from files the user may edit: one that does not parse is
// skipped with a console line; one out of range is clamped to its range
// (volumes, balances, light levels) or refused (modes, palette sizes,
// indices, paste speed), never used as an index. A task that the machine
// refuses ends the input or the hardware section, as the files expect.
//
// Threads: `Apply` sends tasks to the slot's machine and waits for their
// replies, so it runs on any thread but that machine's loop; on the loop
// itself (the "vm.presentation.apply" task) the caller passes a sender
// that carries the tasks out directly. The slot's registers and the
// process settings it writes are relaxed cells the frame loop reads. The
// delayed paste and CPU speed run on a timer task after `Apply` has
// returned, on the slot's interpreter of that time (a rebuilt machine gets
// them); nothing waits for them.
#pragma once

#include <any>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/interfaces/role_set.h"
#include "presentation/presentation.h"
#include "presentation/slotstate/timer.h"
#include "utils/error.h"

namespace ambrel::slotstate {

using presentation::Presentation;

// What applying and capturing a state reach in the slot: its memory and
// layers, its working folder and slot host, and its log.
using SlotRoles = interfaces::RoleSet<interfaces::ProcessorHost, interfaces::SlotWiring,
                                      interfaces::ExecutionControl, interfaces::SlotDisplay>;

// How Apply's tasks reach the machine: its inbox by default.
using TaskSender =
    std::function<std::pair<std::any, Error>(const std::string& action, const std::vector<std::any>& args)>;

// Where Apply's delayed work goes and whom it reaches when it runs.
struct Later {
  Timer* timer = nullptr;  // none: the process's timer task
  // The slot's interpreter at the time the work runs, or none when the slot
  // has none; by default the slot host's. Held while the work runs.
  std::function<interfaces::SlotRoles(int slot)> interpreter;
};

// The paste waits the state's delay; the CPU speed always waits this long.
inline constexpr std::chrono::milliseconds kCPUSpeedDelay{3000};

// Applies every section under the key prefix ("init") to the slot of the
// interpreter. Problems with single keys are logged and skipped; the
// result is always no error.
Error Apply(Presentation& p, const std::string& prefix, const SlotRoles& e,
            TaskSender send = {}, Later later = {});

// The slot's current state, to be saved in `folder`.
Presentation NewPresentationState(const SlotRoles& e, const std::string& folder);

}  // namespace ambrel::slotstate
