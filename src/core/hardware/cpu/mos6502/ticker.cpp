#include "core/hardware/cpu/mos6502/ticker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ambrel::mos6502 {

namespace {

// The one ticker of the process.
class Ticker {
 public:
  Ticker() : thread_([this](std::stop_token stop) { Run(stop); }) {}
  ~Ticker() {
    thread_.request_stop();
    cv_.notify_all();
  }
  std::atomic<std::int64_t> ticks{0};

 private:
  void Run(std::stop_token stop) {
    using clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(3);
    auto next = clock::now() + kPeriod;
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop.stop_requested()) {
      cv_.wait_until(lock, next, [&] { return stop.stop_requested(); });
      if (stop.stop_requested()) break;
      auto now = clock::now();
      // A late wake-up (a busy host) catches up with the ticks it missed.
      while (next <= now) {
        ticks.fetch_add(1, std::memory_order_relaxed);
        next += kPeriod;
      }
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::jthread thread_;
};

}  // namespace

const std::atomic<std::int64_t>& CPUTickCounter() {
  static Ticker ticker;
  return ticker.ticks;
}

}  // namespace ambrel::mos6502
