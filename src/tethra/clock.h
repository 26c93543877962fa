// The clock that every protocol timer reads, so that tests can stand in a
// fake one instead of waiting 15 or 20 seconds of real time.
//
// `Now` gives a monotonic time; `Sleep` pauses the caller. `SystemClock()`
// is the real one (stateless, shared by everyone). `FakeClock` only moves
// when a test calls `Advance`; its `Sleep` pauses for a very short real
// time (so polling loops still yield) without moving the fake time.
//
// Socket deadlines (the 50 ms line polls) are waits on the network, not
// timers, and always run in real time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace ambrel::tethra {

using SteadyClock = std::chrono::steady_clock;
using Duration = SteadyClock::duration;
using TimePoint = SteadyClock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  virtual void Sleep(Duration d) = 0;
};

class RealClock final : public Clock {
 public:
  TimePoint Now() const override { return SteadyClock::now(); }
  void Sleep(Duration d) override { std::this_thread::sleep_for(d); }
};

// The process's real clock; it holds no state.
inline Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

class FakeClock final : public Clock {
 public:
  TimePoint Now() const override {
    return TimePoint(Duration(now_.load(std::memory_order_relaxed)));
  }
  void Sleep(Duration d) override {
    std::this_thread::sleep_for(std::min<Duration>(d, std::chrono::milliseconds(2)));
  }
  void Advance(Duration d) { now_.fetch_add(d.count(), std::memory_order_relaxed); }

 private:
  std::atomic<Duration::rep> now_{Duration(std::chrono::hours(1)).count()};
};

}  // namespace ambrel::tethra
