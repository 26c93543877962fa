// A slot's key queue: the keys typed for the slot, oldest first, waiting for
// the slot's machine or interpreter to take them.
//
// Its state is the key-buffer words of the slot's soft registers (the count
// at OKeyBufferCount, up to kKeyBufferSize keys from OKeyBuffer on, oldest
// first), so a freeze file, a share link and a reader of the words see it as
// before. The queue is their one owner: every change holds its lock, so any
// number of threads (the window, the control service's type-in, a menu) may
// add keys while the slot's thread takes them, and no key is lost or
// reordered.
//
// Keys come faster than a slot takes them (automation, pasting tools, a fast
// typist, a slot busy showing an error): those past the sixteen words wait
// behind them in the queue's own overflow, and move into the words, oldest
// first, as the slot takes keys. Only a queue holding kKeyOverflowRoom keys
// besides its words refuses a key.
//
// Cost: taking from an empty queue is two loads (the keyboard is polled far
// more often than it is typed on); everything else takes the lock.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "core/memory/memorytypes.h"

namespace ambrel::memory {

class MemoryMap;

class KeyQueue {
 public:
  // Keys waiting past the words, at most.
  static constexpr int kKeyOverflowRoom = 4096;

  // The map and slot whose words hold the queue (set once, by the map).
  void Bind(MemoryMap* mm, int slot) {
    mm_ = mm;
    slot_ = slot;
  }

  // Appends the key; false when the queue is full.
  bool Push(Word key);
  // Empties the queue, then queues the key alone.
  void Replace(Word key);
  // The oldest key, removed; 0 when the queue is empty.
  Word Take();
  // The oldest key, left queued; 0 when the queue is empty.
  Word Peek();
  int Size();
  void Clear();
  // True when a queued key has these low 16 bits (a break key, say).
  bool Holds(Word low16);

 private:
  int Count();  // the count word, clamped to the words' room
  // Moves waiting keys into the words while they have room (under mu_).
  void Refill();
  bool Empty() const;  // without the lock: no key in the words or behind them

  MemoryMap* mm_ = nullptr;
  int slot_ = 0;
  std::mutex mu_;
  std::deque<Word> overflow_;              // under mu_
  std::atomic<int> overflowSize_{0};       // overflow_.size(), for the lock-free looks
};

}  // namespace ambrel::memory
