#include "core/memory/keyqueue.h"

#include <algorithm>

#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"

namespace ambrel::memory {

// The words are stored through WriteGlobal, so they are logged and mirrored
// as any soft register. A key is stored before the count that shows it, so a
// reader of the words (a share link's peer) that sees the count sees the key.
// Keys wait in the overflow only while the words are full (or were emptied
// from outside, by a count word written to 0): every change first refills
// the words, so the overflow's keys always come after the words' keys.

int KeyQueue::Count() {
  return static_cast<int>(std::min<Word>(mm_->ReadGlobal(slot_, OKeyBufferCount), kKeyBufferSize));
}

bool KeyQueue::Empty() const {
  return mm_->ReadGlobal(slot_, OKeyBufferCount) == 0 &&
         overflowSize_.load(std::memory_order_acquire) == 0;
}

void KeyQueue::Refill() {
  if (overflow_.empty()) return;
  int count = Count();
  while (count < kKeyBufferSize && !overflow_.empty()) {
    mm_->WriteGlobal(slot_, OKeyBuffer + count, overflow_.front());
    overflow_.pop_front();
    ++count;
    mm_->WriteGlobal(slot_, OKeyBufferCount, static_cast<Word>(count));
  }
  overflowSize_.store(static_cast<int>(overflow_.size()), std::memory_order_release);
}

bool KeyQueue::Push(Word key) {
  std::lock_guard<std::mutex> l(mu_);
  Refill();
  const int count = Count();
  if (count >= kKeyBufferSize) {
    if (overflow_.size() >= static_cast<std::size_t>(kKeyOverflowRoom)) return false;
    overflow_.push_back(key);
    overflowSize_.store(static_cast<int>(overflow_.size()), std::memory_order_release);
    return true;
  }
  mm_->WriteGlobal(slot_, OKeyBuffer + count, key);
  mm_->WriteGlobal(slot_, OKeyBufferCount, static_cast<Word>(count + 1));
  return true;
}

void KeyQueue::Replace(Word key) {
  std::lock_guard<std::mutex> l(mu_);
  overflow_.clear();
  overflowSize_.store(0, std::memory_order_release);
  mm_->WriteGlobal(slot_, OKeyBuffer, key);
  mm_->WriteGlobal(slot_, OKeyBufferCount, 1);
}

Word KeyQueue::Take() {
  if (Empty()) return 0;
  std::lock_guard<std::mutex> l(mu_);
  Refill();
  const int count = Count();
  if (count == 0) return 0;
  const Word key = mm_->ReadGlobal(slot_, OKeyBuffer);
  // Oldest first: the words behind the taken key move down one (the last
  // keeps its value).
  for (int i = 1; i < kKeyBufferSize; ++i)
    mm_->WriteGlobal(slot_, OKeyBuffer + i - 1, mm_->ReadGlobal(slot_, OKeyBuffer + i));
  mm_->WriteGlobal(slot_, OKeyBufferCount, static_cast<Word>(count - 1));
  Refill();
  return key;
}

Word KeyQueue::Peek() {
  if (Empty()) return 0;
  std::lock_guard<std::mutex> l(mu_);
  Refill();
  return Count() == 0 ? 0 : mm_->ReadGlobal(slot_, OKeyBuffer);
}

int KeyQueue::Size() { return Count() + overflowSize_.load(std::memory_order_acquire); }

void KeyQueue::Clear() {
  std::lock_guard<std::mutex> l(mu_);
  overflow_.clear();
  overflowSize_.store(0, std::memory_order_release);
  mm_->WriteGlobal(slot_, OKeyBufferCount, 0);
}

bool KeyQueue::Holds(Word low16) {
  if (Empty()) return false;
  std::lock_guard<std::mutex> l(mu_);
  const int count = Count();
  for (int i = 0; i < count; ++i)
    if ((mm_->ReadGlobal(slot_, OKeyBuffer + i) & 0xFFFF) == low16) return true;
  for (Word k : overflow_)
    if ((k & 0xFFFF) == low16) return true;
  return false;
}

}  // namespace ambrel::memory
