#include "utils/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace ambrel::utils::detail {

namespace {

struct Job {
  std::size_t n = 0;
  void (*call)(void*, std::size_t) = nullptr;
  void* fn = nullptr;
  std::atomic<std::size_t> next{0};
  int helpers = 0;  // pool threads working on it, under the pool's lock
};

// Claims and runs pieces until none is left unclaimed.
void Work(Job& j) {
  for (std::size_t i = j.next.fetch_add(1, std::memory_order_relaxed); i < j.n;
       i = j.next.fetch_add(1, std::memory_order_relaxed))
    j.call(j.fn, i);
}

class Pool {
 public:
  Pool() {
    const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
    for (unsigned h = 0; h < helpers; ++h) threads_.emplace_back([this] { Serve(); });
  }
  ~Pool() {
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    wake_.notify_all();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  std::size_t Helpers() const { return threads_.size(); }

  void Run(Job& j) {
    {
      std::lock_guard l(m_);
      jobs_.push_back(&j);
    }
    if (j.n - 1 >= threads_.size()) {
      wake_.notify_all();
    } else {
      for (std::size_t w = 0; w + 1 < j.n; ++w) wake_.notify_one();
    }
    Work(j);
    // Every piece is claimed: no helper takes the job up any more, and
    // those working on it finish their pieces.
    std::unique_lock l(m_);
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &j));
    done_.wait(l, [&] { return j.helpers == 0; });
  }

 private:
  void Serve() {
    std::unique_lock l(m_);
    for (;;) {
      Job* j = nullptr;
      wake_.wait(l, [&] { return stop_ || (j = Pending()) != nullptr; });
      if (stop_) return;
      ++j->helpers;
      l.unlock();
      Work(*j);
      l.lock();
      if (--j->helpers == 0) done_.notify_all();
    }
  }
  // The oldest job with pieces left unclaimed.
  Job* Pending() {
    for (Job* j : jobs_)
      if (j->next.load(std::memory_order_relaxed) < j->n) return j;
    return nullptr;
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<Job*> jobs_;
  bool stop_ = false;
  // Last, so that they are joined before the rest goes.
  std::vector<std::jthread> threads_;
};

}  // namespace

void RunParallel(std::size_t n, void (*call)(void*, std::size_t), void* fn) {
  if (n == 0) return;
  static Pool pool;
  Job j;
  j.n = n;
  j.call = call;
  j.fn = fn;
  if (n == 1 || pool.Helpers() == 0) Work(j);
  else pool.Run(j);
}

}  // namespace ambrel::utils::detail
