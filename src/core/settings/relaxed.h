// Lock-free settings cells. A setting is written by few places (the main
// thread, a slot's machine, a menu) and read everywhere; readers accept a
// value that is one update old. `Relaxed<T>` makes such a cell a relaxed
// atomic so reads and writes from different threads are not data races, yet
// cost a plain load or store. `Guarded<T>` holds a value that is not a single
// word (texts, lists, maps) behind a small lock and hands out copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <utility>

namespace ambrel::settings {

// Bumped by every store of a `Signalled` cell. A running processor
// compares it with the value it last saw at instruction boundaries (a
// stepped instruction at each, a batch before its first and after any
// device cycle that may have stored one, so another thread's store is seen
// within a batch), so one load stands for every setting it must act on.
inline std::atomic<std::uint32_t> ProcessorSignal{0};

// What a cell does after a store: nothing, or bump ProcessorSignal.
struct Quiet {
  static void Stored() {}
};
struct SignalProcessors {
  static void Stored() { ProcessorSignal.fetch_add(1, std::memory_order_release); }
};

template <class T, class OnStore>
class Cell {
 public:
  constexpr Cell() : v_() {}
  constexpr Cell(T v) : v_(v) {}
  Cell(const Cell& o) : v_(o.load()) {}
  Cell& operator=(const Cell& o) {
    store(o.load());
    return *this;
  }
  Cell& operator=(T v) {
    store(v);
    return *this;
  }
  operator T() const { return load(); }
  T load() const { return v_.load(std::memory_order_relaxed); }
  void store(T v) {
    v_.store(v, std::memory_order_relaxed);
    OnStore::Stored();
  }

 private:
  std::atomic<T> v_;
};

template <class T>
using Relaxed = Cell<T, Quiet>;

// A `Relaxed` cell that running processors watch (the debugger's
// attachment, a slot's user interrupt). The store is relaxed and the bump
// after it a release: a processor that reads the bumped signal with an
// acquire load then sees the value, and one that read the signal before
// the bump sees the next one at its next instruction.
template <class T>
using Signalled = Cell<T, SignalProcessors>;

// A switch that someone must follow before the flipping store returns
// (the memory unit lets the processor move page 0's words itself only
// while the zero-page shim's switch is off). A store that changes the
// value runs every watcher on the storing thread, under the switch's lock,
// so the last watcher to run has seen the last value; a store of the value
// the switch holds, and a read, is one relaxed load. Watchers are nodes
// their owners embed, so the switch allocates nothing and needs no
// destructor (the tables' switches outlive every watcher).
class WatchedSwitch {
 public:
  struct Watch {
    void (*Flipped)(void* owner) = nullptr;
    void* Owner = nullptr;
    Watch* Next = nullptr;  // the switch's list
  };
  constexpr WatchedSwitch() = default;
  WatchedSwitch(const WatchedSwitch&) = delete;
  WatchedSwitch& operator=(const WatchedSwitch&) = delete;
  bool load() const { return v_.load(std::memory_order_relaxed); }
  operator bool() const { return load(); }
  WatchedSwitch& operator=(bool on) {
    store(on);
    return *this;
  }
  void store(bool on) {
    if (load() == on) return;
    std::lock_guard<std::mutex> l(m_);
    if (load() == on) return;
    v_.store(on, std::memory_order_relaxed);
    for (Watch* w = watches_; w != nullptr; w = w->Next) w->Flipped(w->Owner);
  }
  // `w` must stay where it is until Remove.
  void Add(Watch* w) {
    std::lock_guard<std::mutex> l(m_);
    w->Next = watches_;
    watches_ = w;
  }
  std::size_t Watchers() {
    std::lock_guard<std::mutex> l(m_);
    std::size_t n = 0;
    for (const Watch* w = watches_; w != nullptr; w = w->Next) ++n;
    return n;
  }
  void Remove(Watch* w) {
    std::lock_guard<std::mutex> l(m_);
    for (Watch** p = &watches_; *p != nullptr; p = &(*p)->Next) {
      if (*p != w) continue;
      *p = w->Next;
      return;
    }
  }

 private:
  std::atomic<bool> v_{false};
  std::mutex m_;
  Watch* watches_ = nullptr;
};
static_assert(std::is_trivially_destructible_v<WatchedSwitch>);

template <class T>
class Guarded {
 public:
  Guarded() = default;
  Guarded(T v) : v_(std::move(v)) {}
  Guarded(const Guarded& o) : v_(o.Get()) {}
  Guarded& operator=(const Guarded& o) {
    Set(o.Get());
    return *this;
  }
  T Get() const {
    std::lock_guard<std::mutex> l(m_);
    return v_;
  }
  void Set(T v) {
    std::lock_guard<std::mutex> l(m_);
    v_ = std::move(v);
  }
  // Runs f on the value under the lock (for changes in place).
  template <class F>
  auto With(F&& f) {
    std::lock_guard<std::mutex> l(m_);
    return f(v_);
  }

 private:
  mutable std::mutex m_;
  T v_{};
};

}  // namespace ambrel::settings
