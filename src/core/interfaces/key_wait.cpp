/*
 * Polls the slot's keyboard latch until it reads 128 or more, or until the slot's machine is
 * dying.
 */
#include "core/interfaces/key_wait.h"

#include <thread>

#include "core/interfaces/pacing.h"
#include "core/interfaces/processor_host.h"
#include "core/interfaces/slot_display.h"
#include "core/interfaces/vm.h"

namespace ambrel::interfaces {

bool WaitForKeyDown(SlotDisplay& screen, ProcessorHost& host, Pacing* world, std::chrono::milliseconds nap,
                    const std::function<void()>& between) {
  while (screen.GetMemory(0xC000) < 128) {
    if (world != nullptr) world->ParkWhileStopped();
    // Asked after the park, which a teardown also ends; a key already latched returns true before
    // this is reached.
    if (interfaces::VM* vm = host.VM(); vm != nullptr && vm->IsDying()) return false;
    std::this_thread::sleep_for(nap);
    if (between) between();
  }
  return true;
}

}  // namespace ambrel::interfaces
