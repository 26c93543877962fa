/*
 * Callers put work into a map ordered by deadline, under one mutex. A detached thread sleeps until
 * the earliest deadline, takes that entry out and runs it.
 */
#include "presentation/slotstate/timer.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "fmt/console.h"

namespace ambrel::slotstate {

namespace {

class TimerTask final : public Timer {
 public:
  TimerTask() { std::thread([this] { Loop(); }).detach(); }

  void After(std::chrono::milliseconds delay, std::function<void()> work) override {
    if (delay.count() < 0) delay = std::chrono::milliseconds(0);
    {
      std::lock_guard<std::mutex> l(mu_);
      due_.emplace(Clock::now() + delay, std::move(work));
    }
    wake_.notify_one();
  }

 private:
  using Clock = std::chrono::steady_clock;

  [[noreturn]] void Loop() {
    std::unique_lock<std::mutex> l(mu_);
    for (;;) {
      if (due_.empty()) {
        wake_.wait(l);
        continue;
      }
      const auto first = due_.begin();
      if (Clock::now() < first->first) {
        // An earlier deadline added meanwhile wakes this wait through After. The loop then looks
        // up the first entry afresh, which also covers spurious wakeups.
        wake_.wait_until(l, first->first);
        continue;
      }
      std::function<void()> work = std::move(first->second);
      due_.erase(first);
      // Work runs with the mutex released, so it may itself call After, and other callers aren't
      // held up by slow work.
      l.unlock();
      try {
        work();
      } catch (const std::exception& e) {
        fmt::Printf("Timer: %s\n", e.what());
      }
      l.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::multimap<Clock::time_point, std::function<void()>> due_;
};

}  // namespace

Timer& ProcessTimer() {
  // Never destroyed: its thread may still be waiting when the process ends.
  static TimerTask* timer = new TimerTask();
  return *timer;
}

}  // namespace ambrel::slotstate
