// The debugger's view of a slot's memory through its memory-management
// unit: which block serves an address in the main or the auxiliary bank,
// which bank a page is mapped to, and pattern search. Page $C0 (the I/O
// page) is never touched, so that looking flips no soft switch.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ambrel::memory {
class MemoryBlock;
class MemoryManagementUnit;
}  // namespace ambrel::memory

namespace ambrel::debugger {

enum class Access { kWrite = 0, kRead = 1 };

// The block behind the address in the chosen bank ("main." and "aux."
// twins by label), whatever the soft switches map now; blocks of neither
// bank as mapped; none for page $C0 or an unmapped page.
memory::MemoryBlock* MemBlock(const memory::MemoryManagementUnit& unit, std::int64_t address, bool aux, Access mode);

// (main, aux): whether the page is mapped to a main or an auxiliary block.
std::pair<bool, bool> MemoryBanks(const memory::MemoryManagementUnit& unit, std::int64_t address, Access mode);

// The byte at the address in the chosen bank; none where no block answers.
std::optional<int> PeekBank(const memory::MemoryManagementUnit& unit, std::int64_t address, bool aux);

struct MemSearchResult {
  std::vector<int> Search;  // -1 stands for any byte
  std::int64_t FoundAddr = 0;
  bool Aux = false;
};

// The first match from the address after `start` on, wrapping at 64K; the
// start itself is never tested, so a search again from a found address
// finds the next one. A mismatch starts the pattern again at the next
// address (no step back). One pass over the 64K space at most.
std::optional<MemSearchResult> SearchMemory(const memory::MemoryManagementUnit& unit, std::int64_t start, bool aux,
                                            const std::vector<int>& pattern);

}  // namespace ambrel::debugger
