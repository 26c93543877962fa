/*
 * Keeps a list of ranges per slot and name under one lock. Lookups hand out copies, so no caller
 * holds a reference into the maps once the lock is released.
 */
#include "core/memory/memory_hints.h"

namespace ambrel::memory {

void MemoryHints::Create(int slot, const std::string& name, std::vector<MemoryRange> ranges) {
  if (!ValidSlot(slot)) return;
  std::lock_guard<std::mutex> l(mu_);
  hints_[slot][name] = std::move(ranges);
}

std::vector<MemoryRange> MemoryHints::Get(int slot, const std::string& name) const {
  if (!ValidSlot(slot)) return {};
  std::lock_guard<std::mutex> l(mu_);
  auto it = hints_[slot].find(name);
  return it == hints_[slot].end() ? std::vector<MemoryRange>{} : it->second;
}

bool MemoryHints::Covers(int slot, int offset) const {
  if (!ValidSlot(slot)) return false;
  std::lock_guard<std::mutex> l(mu_);
  // Ranges are half open: Base 0x400 with Size 0x400 covers 0x7FF but not 0x800.
  for (auto& [name, ranges] : hints_[slot])
    for (const MemoryRange& r : ranges)
      if (r.Base <= offset && offset < r.Base + r.Size) return true;
  return false;
}

}  // namespace ambrel::memory
