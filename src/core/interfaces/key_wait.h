// The key wait of the line and key inputs that run on a slot's own task
// (a line input, GET, the page wait, the editor's prompts, a popup): the
// one loop that watches the keyboard latch, parks for a stop and sees the
// machine go.
#pragma once

#include <chrono>
#include <functional>

namespace ambrel::interfaces {

class Pacing;
class ProcessorHost;
class SlotDisplay;

// Waits until a key is down at $C000, napping `nap` between looks and
// parking while another task has stopped the world (`world` none: no
// park); `between` runs after each nap (a screen update). True once a key
// is down, left latched for the caller; false when the machine is torn
// down instead (the window closed, the slot restarted).
bool WaitForKeyDown(SlotDisplay& screen, ProcessorHost& host, Pacing* world, std::chrono::milliseconds nap,
                    const std::function<void()>& between = {});

}  // namespace ambrel::interfaces
