// A bounded first-in first-out queue that several producers and consumers
// share between threads: the message queues of the line protocols.
//
// `Push` waits while the queue is full; `TryPush` and `TryPop` never wait;
// `Pop` waits up to a given time. `Close` wakes every waiter: pushes then
// fail and pops drain what is left, then give nothing.
//
// A queue made with a byte bound and a way to weigh an item also counts
// what it holds in bytes: `TryPush` then refuses an item that would take
// it past the bound, unless the queue is empty (any one item fits).
#pragma once

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace ambrel::tethra {

template <class T>
class BoundedQueue {
 public:
  using Weigh = std::size_t (*)(const T&);

  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
  BoundedQueue(std::size_t capacity, std::size_t maxBytes, Weigh weigh)
      : capacity_(capacity), maxBytes_(maxBytes), weigh_(weigh) {}

  bool Push(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    PutLocked(std::move(item));
    return true;
  }

  bool TryPush(T item) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    if (weigh_ && !items_.empty() && weigh_(item) > maxBytes_ - std::min(bytes_, maxBytes_)) return false;
    PutLocked(std::move(item));
    return true;
  }

  std::optional<T> TryPop() {
    std::lock_guard lock(mu_);
    return TakeLocked();
  }

  template <class Rep, class Period>
  std::optional<T> Pop(std::chrono::duration<Rep, Period> wait) {
    std::unique_lock lock(mu_);
    notEmpty_.wait_for(lock, wait, [&] { return closed_ || !items_.empty(); });
    return TakeLocked();
  }

  std::size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  // What the items hold, as the queue's weigh gives it (0 without one).
  std::size_t Bytes() const {
    std::lock_guard lock(mu_);
    return bytes_;
  }

  void Clear() {
    std::lock_guard lock(mu_);
    items_.clear();
    bytes_ = 0;
    notFull_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    notFull_.notify_all();
    notEmpty_.notify_all();
  }

 private:
  void PutLocked(T item) {
    if (weigh_) bytes_ += weigh_(item);
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
  }

  std::optional<T> TakeLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    if (weigh_) bytes_ -= weigh_(*item);
    notFull_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  const std::size_t maxBytes_ = std::numeric_limits<std::size_t>::max();
  const Weigh weigh_ = nullptr;
  std::size_t bytes_ = 0;
  mutable std::mutex mu_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace ambrel::tethra
