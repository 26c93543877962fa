/*
 * Keeps the slots' tables behind one mutex and passes them by value, so a caller walks its own
 * copy without holding the lock.
 */
#include "core/hardware/cpu/mos6502/pending_locks.h"

#include <array>
#include <mutex>

namespace ambrel::mos6502 {

namespace {
struct Store {
  std::mutex mu;
  std::array<PendingMemoryLocks::Table, 10> tables;
};
Store& TheStore() {
  static Store store;
  return store;
}
}  // namespace

PendingMemoryLocks::Table PendingMemoryLocks::Get(int slot) {
  if (slot < 0 || slot >= 10) return {};
  Store& s = TheStore();
  std::lock_guard<std::mutex> l(s.mu);
  return s.tables[slot];
}

void PendingMemoryLocks::Set(int slot, Table table) {
  if (slot < 0 || slot >= 10) return;
  Store& s = TheStore();
  std::lock_guard<std::mutex> l(s.mu);
  // Replaces the whole table, so addresses missing from the new one are dropped.
  s.tables[slot] = std::move(table);
}

}  // namespace ambrel::mos6502
