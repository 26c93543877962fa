// The pending memory locks of each slot: address to value, rebuilt by the
// machine host whenever a slot's presentation state is applied. A sliced
// run copies its slot's table into the core's `LockValue` when that is
// empty.
//
// One process-wide table of ten, guarded by its own lock; read and written
// from any task.
#pragma once

#include <cstdint>
#include <map>

namespace ambrel::mos6502 {

class PendingMemoryLocks {
 public:
  using Table = std::map<std::int64_t, std::uint64_t>;
  // A copy of the slot's table (empty for a slot outside 0..9).
  static Table Get(int slot);
  static void Set(int slot, Table table);
};

}  // namespace ambrel::mos6502
