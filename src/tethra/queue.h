// A bounded first-in first-out queue that several producers and consumers
// share between threads: the message queues of the line protocols.
//
// `Push` waits while the queue is full; `TryPush` and `TryPop` never wait;
// `Pop` waits up to a given time. `Close` wakes every waiter: pushes then
// fail and pops drain what is left, then give nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace ambrel::tethra {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}

  bool Push(T item) {
    std::unique_lock lock(mu_);
    notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
    return true;
  }

  bool TryPush(T item) {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    notEmpty_.notify_one();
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

  void Clear() {
    std::lock_guard lock(mu_);
    items_.clear();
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
  std::optional<T> TakeLocked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    notFull_.notify_one();
    return item;
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace ambrel::tethra
