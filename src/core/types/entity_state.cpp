/*
 * Turns a state number into its printed name by a table lookup behind a range check.
 */
#include "core/types/entity_state.h"

#include <array>

namespace ambrel::types {

std::string EntityState::String() const {
  static constexpr std::array<const char*, 15> kNames = {
      "running",        "running interactive",   "stopped", "empty",
      "running function", "paused",              "input",   "break",
      "exec 6502",      "exec 6502 interactive", "remote",  "player starting",
      "playing",        "exec Z80",              "exec Z80 interactive"};
  if (value < 1 || value > 15) return "unknown";
  // States count from 1 and the table from 0, so 3 reads entry 2, "stopped".
  return kNames[static_cast<std::size_t>(value - 1)];
}

}  // namespace ambrel::types
