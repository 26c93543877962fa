// An object that one thread replaces whole while others read it: writers
// store a new object, readers take a reference that keeps the one they got
// alive. A small lock guards only the pointer swap; the generation number
// lets the audio thread keep its own reference and look again only when it
// moved, so rendering takes no lock per sample.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace ambrel::brumelle {

template <class T>
class Published {
 public:
  std::shared_ptr<T> Load() const {
    std::lock_guard<std::mutex> l(mu_);
    return p_;
  }
  void Store(std::shared_ptr<T> v) {
    {
      std::lock_guard<std::mutex> l(mu_);
      p_.swap(v);
      gen_.fetch_add(1, std::memory_order_release);
    }
    // The old object, if this was its last reference, goes here, outside
    // the lock.
  }
  // Stores desired only while the current object is still expected.
  bool CompareExchange(const std::shared_ptr<T>& expected, std::shared_ptr<T> desired) {
    std::lock_guard<std::mutex> l(mu_);
    if (p_ != expected) return false;
    p_.swap(desired);
    gen_.fetch_add(1, std::memory_order_release);
    return true;
  }
  std::uint32_t Generation() const { return gen_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<T> p_;
  std::atomic<std::uint32_t> gen_{0};
};

}  // namespace ambrel::brumelle
