// The video-sync point of the process. The window draws a frame only after
// the machines have signalled a number of video syncs, and draws inside a
// lock that no machine holds while it changes video memory. Emulated video
// hardware (the Apple II I/O chip, the Spectrum) calls Sync at its own
// vertical blanks; the clock produces syncs when nothing else does (menus,
// catalogues, monitors, loading, interpreters without a video CPU).
//
// Driven by: Sync from machines; StartClock/StartDefault/StopClock by the
// scheduler and tools; SetCallback once by the window; SyncDo by the frame
// loop around its drawing. The ticker fires every 1/60 s from the first use
// of the process clock for the life of the process; on each tick a running
// clock syncs when at least ClockInterval has passed since the last sync
// from any source, so a shorter interval still gives at most one sync per
// tick. A tick counts from the moment it was due, not from when its thread
// woke, so wake-up jitter drops no sync. OnSync and SyncDo functions never overlap (one sync lock).
// `VideoSyncClock` takes an injectable time source; Tick is one ticker step.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace ambrel::bus {

inline constexpr std::chrono::nanoseconds kDefaultInterval{16666666};

class VideoSyncClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Now = std::function<TimePoint()>;

  explicit VideoSyncClock(Now now = [] { return std::chrono::steady_clock::now(); });
  ~VideoSyncClock();
  VideoSyncClock(const VideoSyncClock&) = delete;
  VideoSyncClock& operator=(const VideoSyncClock&) = delete;

  // The process's clock; its ticker starts on first use and never stops.
  static VideoSyncClock& Process();

  void StartClock(std::chrono::nanoseconds interval);
  void StopClock();
  void StartDefault();
  void Sync();
  void SyncDo(const std::function<void()>& f);
  void SetCallback(std::function<void()> f);

  // One ticker step: sync when running and the interval has passed.
  void Tick();
  // The step of the tick that was due at `at` (the ticker's own schedule),
  // which is also the time the clock's sync is dated.
  void TickAt(TimePoint at);
  // Runs Tick every 1/60 s on a thread of its own until StopTicker.
  void StartTicker();
  void StopTicker();

  bool ClockRunning() const { return running_.load(std::memory_order_relaxed); }
  std::chrono::nanoseconds ClockInterval() const {
    return std::chrono::nanoseconds(interval_.load(std::memory_order_relaxed));
  }
  TimePoint LastSync() const {
    return TimePoint(std::chrono::nanoseconds(lastSync_.load(std::memory_order_relaxed)));
  }

 private:
  void SyncAt(TimePoint at);

  Now now_;
  std::atomic<std::int64_t> interval_{kDefaultInterval.count()};
  std::atomic<bool> running_{false};
  std::atomic<std::int64_t> lastSync_{0};  // since the clock's epoch; 0 = never
  std::recursive_mutex syncLock_;
  std::mutex cbMu_;
  std::function<void()> onSync_;
  std::mutex tickerMu_;
  std::thread ticker_;
  std::atomic<bool> tickerStop_{false};
};

// The process clock's operations.
void StartClock(std::chrono::nanoseconds interval);
void StopClock();
void StartDefault();
void Sync();
void SyncDo(const std::function<void()>& f);
void SetCallback(std::function<void()> f);

}  // namespace ambrel::bus
