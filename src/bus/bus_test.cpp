#include "bus/bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ambrel::bus {
namespace {

using namespace std::chrono_literals;
using TP = VideoSyncClock::TimePoint;

// A clock whose time moves only when the test says so.
struct FakeTime {
  std::atomic<std::int64_t> ns{1'000'000'000};
  VideoSyncClock::Now Now() {
    return [this] { return TP(std::chrono::nanoseconds(ns.load())); };
  }
  void Advance(std::chrono::nanoseconds d) { ns += d.count(); }
};

TEST(VideoSync, StoppedClockNeverSyncs) {
  FakeTime t;
  VideoSyncClock c(t.Now());
  int syncs = 0;
  c.SetCallback([&] { ++syncs; });
  for (int i = 0; i < 10; ++i) {
    t.Advance(kDefaultInterval);
    c.Tick();
  }
  EXPECT_EQ(syncs, 0);
  c.StartDefault();
  c.Tick();
  EXPECT_EQ(syncs, 1) << "a clock that never synced syncs on its first tick";
  c.StopClock();
  t.Advance(1s);
  c.Tick();
  EXPECT_EQ(syncs, 1);
}

TEST(VideoSync, LongIntervalSyncsOnTheFirstTickAfterIt) {
  FakeTime t;
  VideoSyncClock c(t.Now());
  std::vector<std::int64_t> at;
  c.SetCallback([&] { at.push_back(t.ns.load()); });
  c.StartClock(33333333ns);
  for (int i = 0; i < 12; ++i) {
    c.Tick();
    t.Advance(kDefaultInterval);
  }
  // Two ticks are 33,333,332 ns, one short of the interval: every third tick.
  ASSERT_EQ(at.size(), 4u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 3 * 16666666) << i;
}

TEST(VideoSync, ShortIntervalStillOneSyncPerTick) {
  FakeTime t;
  VideoSyncClock c(t.Now());
  int syncs = 0;
  c.SetCallback([&] { ++syncs; });
  c.StartClock(1ms);
  for (int i = 0; i < 6; ++i) {
    c.Tick();
    t.Advance(kDefaultInterval);
  }
  EXPECT_EQ(syncs, 6);
}

TEST(VideoSync, MachineSyncsKeepTheClockQuiet) {
  FakeTime t;
  VideoSyncClock c(t.Now());
  int syncs = 0;
  c.SetCallback([&] { ++syncs; });
  c.StartDefault();
  for (int i = 0; i < 30; ++i) {
    c.Sync();  // the machine's vertical blank, every 16 ms
    t.Advance(10ms);
    c.Tick();
    t.Advance(6ms);
  }
  EXPECT_EQ(syncs, 30) << "only the machine's own syncs";
  EXPECT_EQ(c.LastSync(), TP(std::chrono::nanoseconds(t.ns.load() - 16'000'000)));
}

// The ticker's thread wakes a little late, by a different amount each
// time; dated by the wake, a tick that woke less late than the one before
// would fall short of the interval and drop its sync.
TEST(VideoSync, TicksDatedWhenDueSyncOnEveryTickWhateverTheWakeDelay) {
  FakeTime t;
  VideoSyncClock c(t.Now());
  int syncs = 0;
  c.SetCallback([&] { ++syncs; });
  c.StartDefault();
  const std::int64_t start = t.ns.load();
  const std::chrono::microseconds late[] = {3000us, 0us, 2000us, 500us, 0us, 4000us, 100us, 0us};
  for (int i = 0; i < 40; ++i) {
    const std::int64_t due = start + i * kDefaultInterval.count();
    t.ns = due + std::chrono::nanoseconds(late[i % std::size(late)]).count();
    c.TickAt(TP(std::chrono::nanoseconds(due)));
  }
  EXPECT_EQ(syncs, 40);
  EXPECT_EQ(c.LastSync(), TP(std::chrono::nanoseconds(start + 39 * kDefaultInterval.count())));
}

// A machine's vertical blank just after a tick was due (before the late
// thread woke) still keeps the clock quiet.
TEST(VideoSync, MachineSyncsKeepTheClockQuietWithTicksDatedWhenDue) {
  FakeTime t;
  VideoSyncClock c(t.Now());
  int syncs = 0;
  c.SetCallback([&] { ++syncs; });
  c.StartDefault();
  c.Sync();
  for (int i = 1; i <= 30; ++i) {
    const std::int64_t due = t.ns.load() + kDefaultInterval.count() - 1'000'000;
    t.ns = due + 500'000;
    c.Sync();  // the machine, half a millisecond after the tick was due
    t.ns = due + 2'000'000;
    c.TickAt(TP(std::chrono::nanoseconds(due)));
  }
  EXPECT_EQ(syncs, 31) << "only the machine's own syncs";
}

TEST(VideoSync, TickerRunsOnItsOwnThread) {
  VideoSyncClock c;
  std::atomic<int> syncs{0};
  c.SetCallback([&] { ++syncs; });
  c.StartDefault();
  c.StartTicker();
  // Generous: two busy cores may delay the ticker a lot, but not for seconds.
  for (int i = 0; i < 500 && syncs.load() < 2; ++i) std::this_thread::sleep_for(10ms);
  c.StopTicker();
  EXPECT_GE(syncs.load(), 2);
}

TEST(VideoSyncConcurrency, SyncDoNeverOverlapsOnSync) {
  VideoSyncClock c;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  auto body = [&] {
    if (inside.fetch_add(1) != 0) overlap = true;
    std::this_thread::yield();
    inside.fetch_sub(1);
  };
  c.SetCallback(body);
  std::thread machine([&] {
    for (int i = 0; i < 2000; ++i) c.Sync();
  });
  std::thread frames([&] {
    for (int i = 0; i < 2000; ++i) c.SyncDo(body);
  });
  machine.join();
  frames.join();
  EXPECT_FALSE(overlap.load());
}

}  // namespace
}  // namespace ambrel::bus
