// The memory hints of the ten slots: named lists of offset ranges (the
// machine's banks, a card's buffers) that the machine builder records and
// that sharing, the debugger and the renderers look up by name. Kept behind
// the memory map, which offers them under its own method names.
//
// Threads: any thread; one small lock, never held while calling out.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/memory/memorytypes.h"

namespace ambrel::memory {

class MemoryHints {
 public:
  // Records (or replaces) the slot's hint; an invalid slot is ignored.
  void Create(int slot, const std::string& name, std::vector<MemoryRange> ranges);
  // The hint's ranges; empty when the slot has no hint of that name.
  std::vector<MemoryRange> Get(int slot, const std::string& name) const;
  // Whether any hint of the slot covers the offset.
  bool Covers(int slot, int offset) const;

 private:
  mutable std::mutex mu_;
  std::array<std::map<std::string, std::vector<MemoryRange>>, kSlots> hints_;
};

}  // namespace ambrel::memory
