// A layer's copy of its screen words, brought up to date from the pages of
// slot memory written since the last look (core/memory/page_writes.h)
// instead of reading and comparing every word each frame. A block outside
// a memory map (or of a slot out of range) is read whole every time.
//
// Driven by a layer's Fetch; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/memorycontrolblock.h"
#include "core/memory/page_writes.h"

namespace ambrel::video {

class WatchedWords {
 public:
  // The first `words` words of the block (fewer when the block is shorter).
  WatchedWords(memory::MemoryControlBlock block, int words);
  // Brings `into` up to date (sized to the words watched); true when a word
  // in it changed. The first call reads everything and reports a change.
  bool Refresh(std::vector<std::uint64_t>& into);
  // Reads every word at the next Refresh.
  void Invalidate() { first_ = true; }
  // Pages read so far, for tests: a frame with no write reads none.
  std::uint64_t PagesRead() const { return pagesRead_; }

 private:
  struct Run {
    int page = 0;                // page of slot memory
    int from = 0, count = 0;     // words of the block
    std::uint64_t seen = 0;      // the page's generation when last read
  };
  bool Read(const Run& r, std::vector<std::uint64_t>& into) const;

  memory::MemoryControlBlock block_;
  memory::PageWrites* writes_ = nullptr;
  int words_ = 0;
  std::vector<Run> runs_;
  bool first_ = true;
  std::uint64_t pagesRead_ = 0;
};

}  // namespace ambrel::video
