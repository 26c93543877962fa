// The ring a slot's byte stores go into straight from the write path, while
// one consumer alone hears of the slot's stores (a recorder, through
// MemoryMap::SetRecordLogger): the machine's most frequent logged event,
// queued inline where the processor stores, with no call of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/memory/memorytypes.h"

namespace ambrel::memory {

// A byte store (new and old byte at one address) as it waits for its
// consumer, in one word: eight to a cache line. The producer's cycle count
// it was queued in goes before it in a word of its own (kCycles and the
// count) when it differs from the last store's.
struct QueuedStore {
  // The address in the low 32 bits, the new byte above it, then the old,
  // then kStopped: the world was stopped. With kCycles, a cycle count.
  std::uint64_t packed = 0;
  static constexpr std::uint64_t kStopped = std::uint64_t{1} << 48;
  static constexpr std::uint64_t kCycles = std::uint64_t{1} << 63;
  static constexpr std::uint64_t Mark(std::int64_t cycles) { return kCycles | static_cast<std::uint64_t>(cycles); }
  static constexpr std::uint64_t Pack(std::int32_t address, std::uint64_t value, std::uint64_t old) {
    return static_cast<std::uint32_t>(address) | value << 32 | old << 40;
  }
  std::int32_t Address() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(packed)); }
  std::uint64_t Value() const { return packed >> 32 & 0xFF; }
  std::uint64_t Old() const { return packed >> 40 & 0xFF; }
  bool WorldStopped() const { return (packed & kStopped) != 0; }
};

// One producing thread (the machine's, marked in `thread`) and one consumer.
// The producer's fields are plain but for the tail, which it publishes once
// the store is in place; what the common path cannot decide (the first
// store of a new cycle, a ring running out of room, an offset at or above
// `limit`) goes to the owner's `checked`. The owner sets `limit`, `checked`
// and `owner` before it hooks the ring and outlives the hook.
struct alignas(64) StoreRing {
  // A megabyte: the consumer is woken once half of it is filled, and on a
  // core the two threads share, each hand-over between them (two context
  // switches) is then shared by some 65,000 stores.
  static constexpr std::size_t kCapacity = 131072;
  // Tells threads apart, cheaper than their ids: the calling thread's mark,
  // and one that matches no thread.
  static const void* ThisThread() {
    static thread_local const char mark = 0;
    return &mark;
  }
  static const void* NoThread() {
    static const char none = 0;
    return &none;
  }

  // Written through once when it is made (zeroed), so that the producer's
  // first pass over it takes no page faults.
  std::unique_ptr<QueuedStore[]> words = std::make_unique<QueuedStore[]>(kCapacity);
  std::atomic<const void*> thread{nullptr};
  std::atomic<std::uint64_t> tail{0};
  // The producer's cycle count as the owner keeps it (other threads read
  // it). The producer moves it on itself by the cycles of a stretch the
  // owner need not hear of one by one (Count); the owner hears of the rest.
  std::atomic<std::int64_t> cycles{0};
  // The last store queued; while the tail is below `fastUntil` (0: never)
  // the next store needs no check but whether it repeats that one.
  std::uint64_t last = 0;
  std::uint64_t fastUntil = 0;
  std::int32_t limit = 0;
  void (*checked)(void* owner, std::uint64_t tail, std::uint64_t key) = nullptr;
  void* owner = nullptr;

  // The write path's store: taken (true) when it is a byte below `limit`
  // made on the producer's thread; anything else is the caller's.
  bool Take(int offset, Word value, Word old) {
    if (static_cast<std::uint32_t>(offset) >= static_cast<std::uint32_t>(limit) || (value | old) > 0xFF ||
        thread.load(std::memory_order_relaxed) != ThisThread())
      return false;
    Queue(QueuedStore::Pack(offset, value, old));
    return true;
  }
  // Cycles the producer counts without its owner: the next store falls in
  // another cycle.
  void Count(std::int64_t n) {
    cycles.store(cycles.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    fastUntil = 0;
  }
  // A byte store on the producer's thread.
  void PutByte(std::int32_t address, Word value, Word old) {
    const std::uint64_t key = QueuedStore::Pack(address, value, old);
    if (static_cast<std::uint32_t>(address) >= static_cast<std::uint32_t>(limit)) [[unlikely]]
      return checked(owner, tail.load(std::memory_order_relaxed), key);
    Queue(key);
  }

 private:
  // A store below the limit (its packed word).
  void Queue(std::uint64_t key) {
    const std::uint64_t t = tail.load(std::memory_order_relaxed);
    if (t >= fastUntil) [[unlikely]] return checked(owner, t, key);
    if (key == last) return;
    words[t % kCapacity].packed = key;
    last = key;
    tail.store(t + 1, std::memory_order_release);
  }
};

}  // namespace ambrel::memory
