/*
 * Hands the work to the machine as a "vm.plus.run" request, or calls it directly when no machine
 * can serve one.
 */
#include "core/interpreter/between_steps.h"

#include <any>

#include "core/interfaces/pacing.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/vm.h"

namespace ambrel::interpreter {

Error RunBetweenSteps(const interfaces::SlotRoles& slot, const LoopWork& work,
                      std::chrono::milliseconds limit) {
  interfaces::ProcessorHost* host = slot.Get<interfaces::ProcessorHost>();
  interfaces::Pacing* world = slot.Get<interfaces::Pacing>();
  interfaces::VM* vm = host != nullptr ? host->VM() : nullptr;
  if (vm == nullptr || (world != nullptr && world->IsWaitingForWorld())) return work(slot);
  // The argument holds its own copy of `work`, so a run after the limit outlives this call.
  auto [value, err] = vm->ExecuteRequestWithin("vm.plus.run", {std::any(work)}, limit);
  if (err) return err;
  // The work's own error arrives as the reply's value; a reply of another type gives null here and
  // counts as success.
  if (const Error* failed = std::any_cast<Error>(&value)) return *failed;
  return {};
}

}  // namespace ambrel::interpreter
