// A replaceable function of a slot, read on the write path without a lock.
// The memory map's hooks (loggers, audio and synthesiser callbacks) are
// installed and replaced by other tasks while writers call them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace ambrel::memory {

// A function installed for a slot that may be replaced by another thread
// while a writer calls it. Peek is the cheap path for calls made inside a
// write (one load, no lock): every function ever installed stays alive as
// long as this holder, so a pointer read before a replacement stays valid.
// Get hands out a reference-counted copy for work done on other tasks.
template <class F>
class SharedFn {
 public:
  void Set(F f) {
    auto p = f ? std::make_shared<const F>(std::move(f)) : nullptr;
    std::lock_guard<std::mutex> l(m_);
    if (p) kept_.push_back(p);
    cur_.store(p.get(), std::memory_order_release);
    fn_ = std::move(p);
  }
  const F* Peek() const { return cur_.load(std::memory_order_acquire); }
  std::shared_ptr<const F> Get() const {
    if (Peek() == nullptr) return nullptr;
    std::lock_guard<std::mutex> l(m_);
    return fn_;
  }
  bool IsSet() const { return Peek() != nullptr; }

 private:
  mutable std::mutex m_;
  std::shared_ptr<const F> fn_;
  std::vector<std::shared_ptr<const F>> kept_;
  std::atomic<const F*> cur_{nullptr};
};

}  // namespace ambrel::memory
