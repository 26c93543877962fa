#include "bus/bus.h"

#include "fmt/console.h"

namespace ambrel::bus {

VideoSyncClock::VideoSyncClock(Now now) : now_(std::move(now)) {}

VideoSyncClock::~VideoSyncClock() { StopTicker(); }

VideoSyncClock& VideoSyncClock::Process() {
  // Never destroyed: its ticker runs for the life of the process.
  static VideoSyncClock* clock = [] {
    auto* c = new VideoSyncClock();
    c->StartTicker();
    return c;
  }();
  return *clock;
}

void VideoSyncClock::StartClock(std::chrono::nanoseconds interval) {
  interval_.store(interval.count(), std::memory_order_relaxed);
  running_.store(true, std::memory_order_relaxed);
  fmt::Println("Start the clock...");
}

void VideoSyncClock::StopClock() {
  running_.store(false, std::memory_order_relaxed);
  fmt::Println("Stop the clock...");
}

void VideoSyncClock::StartDefault() { StartClock(ClockInterval()); }

void VideoSyncClock::Sync() { SyncAt(now_()); }

void VideoSyncClock::SyncAt(TimePoint at) {
  lastSync_.store(at.time_since_epoch() / std::chrono::nanoseconds(1), std::memory_order_relaxed);
  std::function<void()> f;
  {
    std::lock_guard<std::mutex> l(cbMu_);
    f = onSync_;
  }
  std::lock_guard<std::recursive_mutex> l(syncLock_);
  if (f) f();
}

void VideoSyncClock::SyncDo(const std::function<void()>& f) {
  std::lock_guard<std::recursive_mutex> l(syncLock_);
  if (f) f();
}

void VideoSyncClock::SetCallback(std::function<void()> f) {
  std::lock_guard<std::mutex> l(cbMu_);
  onSync_ = std::move(f);
}

void VideoSyncClock::Tick() { TickAt(now_()); }

void VideoSyncClock::TickAt(TimePoint at) {
  if (!ClockRunning()) return;
  const std::int64_t now = at.time_since_epoch() / std::chrono::nanoseconds(1);
  const std::int64_t last = lastSync_.load(std::memory_order_relaxed);
  if (last == 0 || now - last >= interval_.load(std::memory_order_relaxed)) SyncAt(at);
}

void VideoSyncClock::StartTicker() {
  std::lock_guard<std::mutex> l(tickerMu_);
  if (ticker_.joinable()) return;
  tickerStop_ = false;
  ticker_ = std::thread([this] {
    // The ticker keeps its first period, whatever interval is asked later.
    // A tick is dated when it was due, not when the thread woke: the wake's
    // jitter would otherwise make every other tick look a little short of
    // the interval and drop its sync.
    auto next = std::chrono::steady_clock::now();
    while (!tickerStop_.load(std::memory_order_relaxed)) {
      next += kDefaultInterval;
      std::this_thread::sleep_until(next);
      // After a long stall, tick from now rather than catch up in a burst.
      const auto now = std::chrono::steady_clock::now();
      if (now - next > 4 * kDefaultInterval) next = now;
      TickAt(next);
    }
  });
}

void VideoSyncClock::StopTicker() {
  std::thread t;
  {
    std::lock_guard<std::mutex> l(tickerMu_);
    tickerStop_ = true;
    t = std::move(ticker_);
  }
  if (t.joinable()) t.join();
}

void StartClock(std::chrono::nanoseconds interval) {
  VideoSyncClock::Process().StartClock(interval);
}
void StopClock() { VideoSyncClock::Process().StopClock(); }
void StartDefault() { VideoSyncClock::Process().StartDefault(); }
void Sync() { VideoSyncClock::Process().Sync(); }
void SyncDo(const std::function<void()>& f) { VideoSyncClock::Process().SyncDo(f); }
void SetCallback(std::function<void()> f) { VideoSyncClock::Process().SetCallback(std::move(f)); }

}  // namespace ambrel::bus
