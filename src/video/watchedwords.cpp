/*
 * Splits the watched words into runs, each within one page of slot memory and one block segment.
 * Refresh copies a run only when its page's write generation differs from the one last seen.
 * Callers must pass the same vector each time, since skipped runs keep its old contents.
 */
#include "video/watchedwords.h"

#include <algorithm>

#include "core/memory/memorymap.h"

namespace ambrel::video {

WatchedWords::WatchedWords(memory::MemoryControlBlock block, int words)
    : block_(std::move(block)), words_(std::clamp(words, 0, block_.Size())) {
  memory::MemoryMap* mm = block_.GetMM();
  writes_ = mm != nullptr ? mm->PageWritesOf(block_.Index()) : nullptr;
  constexpr int kShift = memory::PageWrites::kPageShift;
  int at = 0;
  for (int i = 0; i < block_.Segments() && at < words_; ++i) {
    const int start = block_.GStart(i);
    const int end = start + std::min(block_.SegmentLength(i), words_ - at);
    for (int o = start; o < end;) {
      // Cuts at the next page boundary: with a shift of 4, words 10 to 39 give runs of 6, 16 and
      // 8.
      const int next = std::min(end, ((o >> kShift) + 1) << kShift);
      runs_.push_back({o >> kShift, at + (o - start), next - o, 0});
      o = next;
    }
    at += end - start;
  }
}

bool WatchedWords::Read(const Run& r, std::vector<std::uint64_t>& into) const {
  bool changed = false;
  const memory::Word* src = block_.GetRef(r.from);
  for (int i = 0; i < r.count; ++i) {
    // An unresolved reference reads as zeros.
    const std::uint64_t w = src != nullptr ? memory::LoadWord(src[i]) : 0;
    std::uint64_t& d = into[static_cast<std::size_t>(r.from + i)];
    changed |= d != w;
    d = w;
  }
  return changed;
}

bool WatchedWords::Refresh(std::vector<std::uint64_t>& into) {
  bool changed = false;
  if (into.size() != static_cast<std::size_t>(words_)) {
    // Zeroed words match no recorded generation, so every run must be reread.
    into.assign(static_cast<std::size_t>(words_), 0);
    first_ = true;
  }
  // A first look reports a change even if every word compares equal.
  if (first_ || writes_ == nullptr) changed = first_;
  for (Run& r : runs_) {
    // The mark is taken before the words are read: a store after it is
    // seen at the next look.
    const std::uint64_t g = writes_ != nullptr ? writes_->Generation(r.page) : 0;
    if (!first_ && writes_ != nullptr && g == r.seen) continue;
    r.seen = g;
    ++pagesRead_;
    changed |= Read(r, into);
  }
  first_ = false;
  return changed;
}

}  // namespace ambrel::video
