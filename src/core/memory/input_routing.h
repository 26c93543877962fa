// The input routing of the ten slots, kept by the memory map and worked by
// InputView (input_view.h): each slot's key queue, which slot a slot's keys
// and paddles go to, and the key and paddle remaps. The keys themselves are
// words of slot memory (the queues'); only the routing lives here.
#pragma once

#include <array>
#include <map>
#include <mutex>

#include "core/memory/keyqueue.h"
#include "core/memory/memorytypes.h"
#include "core/settings/relaxed.h"

namespace ambrel::memory {

struct InputRouting {
  // -1 or the slot itself: its own input; another slot's index: that
  // slot's; 10 and above: blocked.
  std::array<settings::Relaxed<int>, kSlots> keyIndex;
  // Where added keys go instead (-1: where keyIndex says; a new map sends
  // them to slot 0 until the slot's machine switches that off), and whether
  // the slot then takes keys from its own queue only.
  std::array<settings::Relaxed<int>, kSlots> keyIndexWrite;
  std::array<settings::Relaxed<bool>, kSlots> keyIndexWriteOnly;
  std::array<KeyQueue, kSlots> keys;
  mutable std::mutex mu;  // guards the two maps
  std::array<std::map<Word, Word>, kSlots> keyMap;
  std::array<std::map<int, int>, kSlots> paddleMap;
};

}  // namespace ambrel::memory
