#include "core/hardware/cpu/mos6502/ticker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ambrel::mos6502 {

namespace {

// Ticks without a user before the thread sleeps: long enough that a
// machine's run loop, which lets go of the ticker between two slices,
// never finds it asleep.
constexpr int kIdleTicks = 100;

// The one ticker of the process.
class Ticker {
 public:
  Ticker() : thread_([this](std::stop_token stop) { Run(stop); }) {}
  ~Ticker() {
    thread_.request_stop();
    cv_.notify_all();
  }
  std::atomic<std::int64_t> ticks{0};

  void Use() {
    uses_.fetch_add(1, std::memory_order_relaxed);
    if (users_.fetch_add(1, std::memory_order_acq_rel) == 0) {
      // Under the lock, so that the thread cannot miss the wake-up between
      // its look at the count and its wait.
      std::lock_guard<std::mutex> l(mu_);
      cv_.notify_all();
    }
  }
  void Release() { users_.fetch_sub(1, std::memory_order_acq_rel); }
  bool Idle() const { return idle_.load(std::memory_order_acquire); }

 private:
  void Run(std::stop_token stop) {
    using clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(3);
    auto next = clock::now() + kPeriod;
    int unused = 0;
    // The uses counted by the last tick: a run loop holds the ticker only
    // for its slice, often a few microseconds between two sleeps of a
    // millisecond, so a tick that only looked whether one holds it now
    // would miss nearly every use, and sleep under a machine that runs.
    std::uint64_t seen = uses_.load(std::memory_order_relaxed);
    auto used = [&] {
      const std::uint64_t now = uses_.load(std::memory_order_relaxed);
      const bool any = now != seen || users_.load(std::memory_order_acquire) > 0;
      seen = now;
      return any;
    };
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop.stop_requested()) {
      if (unused >= kIdleTicks) {
        idle_.store(true, std::memory_order_release);
        cv_.wait(lock, [&] { return stop.stop_requested() || used(); });
        idle_.store(false, std::memory_order_release);
        if (stop.stop_requested()) break;
        // The time asleep is no processor's: no catching up with it.
        unused = 0;
        next = clock::now() + kPeriod;
      }
      cv_.wait_until(lock, next, [&] { return stop.stop_requested(); });
      if (stop.stop_requested()) break;
      auto now = clock::now();
      // A late wake-up (a busy host) catches up with the ticks it missed.
      while (next <= now) {
        ticks.fetch_add(1, std::memory_order_relaxed);
        next += kPeriod;
      }
      unused = used() ? 0 : unused + 1;
    }
  }
  std::atomic<int> users_{0};
  std::atomic<std::uint64_t> uses_{0};  // every Use, counted
  std::atomic<bool> idle_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::jthread thread_;
};

Ticker& TheTicker() {
  static Ticker ticker;
  return ticker;
}

}  // namespace

const std::atomic<std::int64_t>& CPUTickCounter() { return TheTicker().ticks; }

TickerUse::TickerUse() { TheTicker().Use(); }
TickerUse::~TickerUse() { TheTicker().Release(); }

bool TickerIdle() { return TheTicker().Idle(); }

}  // namespace ambrel::mos6502
