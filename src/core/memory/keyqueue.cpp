#include "core/memory/keyqueue.h"

#include <algorithm>

#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"

namespace ambrel::memory {

// The words are stored through WriteGlobal, so they are logged and mirrored
// as any soft register. A key is stored before the count that shows it, so a
// reader of the words (a share link's peer) that sees the count sees the key.

int KeyQueue::Count() {
  return static_cast<int>(std::min<Word>(mm_->ReadGlobal(slot_, OKeyBufferCount), kKeyBufferSize));
}

bool KeyQueue::Push(Word key) {
  std::lock_guard<std::mutex> l(mu_);
  const int count = Count();
  if (count >= kKeyBufferSize) return false;
  mm_->WriteGlobal(slot_, OKeyBuffer + count, key);
  mm_->WriteGlobal(slot_, OKeyBufferCount, static_cast<Word>(count + 1));
  return true;
}

void KeyQueue::Replace(Word key) {
  std::lock_guard<std::mutex> l(mu_);
  mm_->WriteGlobal(slot_, OKeyBuffer, key);
  mm_->WriteGlobal(slot_, OKeyBufferCount, 1);
}

Word KeyQueue::Take() {
  if (mm_->ReadGlobal(slot_, OKeyBufferCount) == 0) return 0;
  std::lock_guard<std::mutex> l(mu_);
  const int count = Count();
  if (count == 0) return 0;
  const Word key = mm_->ReadGlobal(slot_, OKeyBuffer);
  // Oldest first: the words behind the taken key move down one (the last
  // keeps its value).
  for (int i = 1; i < kKeyBufferSize; ++i)
    mm_->WriteGlobal(slot_, OKeyBuffer + i - 1, mm_->ReadGlobal(slot_, OKeyBuffer + i));
  mm_->WriteGlobal(slot_, OKeyBufferCount, static_cast<Word>(count - 1));
  return key;
}

Word KeyQueue::Peek() {
  if (mm_->ReadGlobal(slot_, OKeyBufferCount) == 0) return 0;
  std::lock_guard<std::mutex> l(mu_);
  return Count() == 0 ? 0 : mm_->ReadGlobal(slot_, OKeyBuffer);
}

int KeyQueue::Size() { return Count(); }

void KeyQueue::Clear() {
  std::lock_guard<std::mutex> l(mu_);
  mm_->WriteGlobal(slot_, OKeyBufferCount, 0);
}

bool KeyQueue::Holds(Word low16) {
  if (mm_->ReadGlobal(slot_, OKeyBufferCount) == 0) return false;
  std::lock_guard<std::mutex> l(mu_);
  const int count = Count();
  for (int i = 0; i < count; ++i)
    if ((mm_->ReadGlobal(slot_, OKeyBuffer + i) & 0xFFFF) == low16) return true;
  return false;
}

}  // namespace ambrel::memory
