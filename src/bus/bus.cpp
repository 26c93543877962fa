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

void VideoSyncClock::Sync() {
  lastSync_.store(now_().time_since_epoch() / std::chrono::nanoseconds(1),
                  std::memory_order_relaxed);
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

void VideoSyncClock::Tick() {
  if (!ClockRunning()) return;
  const std::int64_t now = now_().time_since_epoch() / std::chrono::nanoseconds(1);
  const std::int64_t last = lastSync_.load(std::memory_order_relaxed);
  if (last == 0 || now - last >= interval_.load(std::memory_order_relaxed)) Sync();
}

void VideoSyncClock::StartTicker() {
  std::lock_guard<std::mutex> l(tickerMu_);
  if (ticker_.joinable()) return;
  tickerStop_ = false;
  ticker_ = std::thread([this] {
    // The ticker keeps its first period, whatever interval is asked later.
    auto next = std::chrono::steady_clock::now();
    while (!tickerStop_.load(std::memory_order_relaxed)) {
      next += kDefaultInterval;
      std::this_thread::sleep_until(next);
      Tick();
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
