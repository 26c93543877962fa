/*
 * Finds the block that serves an address and reads bytes through it without going through the
 * running processor. Lookups start from the page's current mapping, and a bank choice then swaps
 * the block for its twin by label. Peeking builds on that lookup and searching builds on peeking,
 * so both follow the same bank rule. Nothing is kept between calls.
 */
#include "debugger/memory.h"

#include "core/memory/mmu.h"

#include <string>

namespace ambrel::debugger {

namespace {

std::string Replaced(std::string label, const std::string& from, const std::string& to) {
  for (std::size_t at = label.find(from); at != std::string::npos; at = label.find(from, at + to.size())) {
    label.replace(at, from.size(), to);
  }
  return label;
}

memory::MemoryBlock* Mapped(const memory::MemoryManagementUnit& unit, std::int64_t address, Access mode) {
  const int page = static_cast<int>((address >> 8) & 0xFF);
  if (page == 0xC0) return nullptr;
  return mode == Access::kWrite ? unit.PageWrite(page) : unit.PageRead(page);
}

}  // namespace

memory::MemoryBlock* MemBlock(const memory::MemoryManagementUnit& unit, std::int64_t address, bool aux, Access mode) {
  memory::MemoryBlock* b = Mapped(unit, address, mode);
  if (b == nullptr) return nullptr;
  // A mapped "main.ram" with aux set becomes a lookup of "aux.ram"; a block already in the wanted
  // bank is returned as it is.
  const std::string& label = b->Label;
  std::string twin;
  if (aux && label.rfind("main.", 0) == 0) twin = Replaced(label, "main.", "aux.");
  else if (!aux && label.rfind("aux.", 0) == 0) twin = Replaced(label, "aux.", "main.");
  else return b;
  return unit.Get(twin).get();
}

std::pair<bool, bool> MemoryBanks(const memory::MemoryManagementUnit& unit, std::int64_t address, Access mode) {
  const memory::MemoryBlock* b = Mapped(unit, address & 0xFFFF, mode);
  if (b == nullptr) return {false, false};
  return {b->Label.rfind("main.", 0) == 0, b->Label.rfind("aux.", 0) == 0};
}

std::optional<int> PeekBank(const memory::MemoryManagementUnit& unit, std::int64_t address, bool aux) {
  // The page lookup masks the address, so without this check $10200 would be read as $0200.
  if (address < 0 || address > 0xFFFF) return std::nullopt;
  memory::MemoryBlock* b = MemBlock(unit, address, aux, Access::kRead);
  if (b == nullptr) return std::nullopt;
  memory::Word w = 0;
  if (!b->Peek(static_cast<int>(address), &w)) return std::nullopt;
  return static_cast<int>(w & 0xFF);
}

std::optional<MemSearchResult> SearchMemory(const memory::MemoryManagementUnit& unit, std::int64_t start, bool aux,
                                            const std::vector<int>& pattern) {
  if (pattern.empty()) return std::nullopt;
  start &= 0xFFFF;
  std::int64_t found = -1;
  std::size_t j = 0;
  int c = 0;
  for (std::int64_t i = (start + 1) & 0xFFFF; j < pattern.size(); i = (i + 1) & 0xFFFF) {
    // Ends the pass before the start is tested, so a match that would need the start's byte is not
    // found either.
    if (i == start) return std::nullopt;
    if (((i >> 8) & 0xFF) == 0xC0 || MemBlock(unit, i, aux, Access::kRead) == nullptr) {
      // No byte equals -1, so a place that can't be read passes under a wildcard alone.
      c = -1;
    } else if (const auto v = PeekBank(unit, i, aux)) {
      c = *v;
    }
    if (c == pattern[j] || pattern[j] == -1) {
      if (j == 0) found = i;
      ++j;
    } else {
      j = 0;
    }
  }
  return MemSearchResult{pattern, found, aux};
}

}  // namespace ambrel::debugger
