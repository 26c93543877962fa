/*
 * Gives each slot one shared recursive mutex from a table built on the first call; a slot outside
 * the table gets a new mutex on every call.
 */
#include "core/interpreter/runtime_cells.h"

#include <array>

namespace ambrel::interpreter {

std::shared_ptr<std::recursive_mutex> SlotOutputLock(int slot) {
  static const std::array<std::shared_ptr<std::recursive_mutex>, settings::kSlots> locks = [] {
    std::array<std::shared_ptr<std::recursive_mutex>, settings::kSlots> made;
    for (auto& l : made) l = std::make_shared<std::recursive_mutex>();
    return made;
  }();
  if (slot < 0 || slot >= settings::kSlots) return std::make_shared<std::recursive_mutex>();
  return locks[static_cast<std::size_t>(slot)];
}

}  // namespace ambrel::interpreter
