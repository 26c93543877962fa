// Which 256-word pages of one slot's words were written, for the screens
// that redraw only what changed. A store marks its page (one byte store);
// a reader asks for a page's generation, which moves when the page was
// written since anyone last asked, so several readers of one page (a text
// and a lo-res layer over the same words) each see every write.
//
// Threads: writers on any thread mark with a release store after their
// word; readers on any thread. A write that lands while a reader takes the
// mark is seen on that reader's next look, never lost.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/memory/memorytypes.h"

namespace ambrel::memory {

class PageWrites {
 public:
  static constexpr int kPageShift = 8;
  static constexpr int kPages = kSlotWords >> kPageShift;

  void Mark(unsigned offset) {
    written_[(offset & (kSlotWords - 1)) >> kPageShift].store(1, std::memory_order_release);
  }
  // Marks the pages of words [from, to).
  void MarkRange(int from, int to) {
    for (int p = from >> kPageShift; p < kPages && p << kPageShift < to; ++p)
      written_[static_cast<unsigned>(p)].store(1, std::memory_order_release);
  }
  void MarkAll() { MarkRange(0, kSlotWords); }
  // The page's generation: a new one when it was written since the last
  // look. Read the page's words after this call.
  std::uint64_t Generation(int page) {
    const unsigned p = static_cast<unsigned>(page) & (kPages - 1);
    std::uint64_t cur = generation_[p].load(std::memory_order_acquire);
    if (written_[p].load(std::memory_order_relaxed) == 0 ||
        written_[p].exchange(0, std::memory_order_acq_rel) == 0)
      return cur;
    // Generations only grow: two readers taking marks at once leave the
    // later one.
    const std::uint64_t g = counter_.fetch_add(1, std::memory_order_relaxed) + 1;
    while (cur < g && !generation_[p].compare_exchange_weak(cur, g, std::memory_order_acq_rel)) {
    }
    return cur < g ? g : cur;
  }

 private:
  std::array<std::atomic<std::uint8_t>, kPages> written_{};
  std::array<std::atomic<std::uint64_t>, kPages> generation_{};
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace ambrel::memory
