#include "pannory/window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pannory/window_pacer.h"
#include "pannory/window_retry.h"

namespace ambrel::pannory {
namespace {

using std::chrono::milliseconds;

TEST(FramePacer, SyncsPerFrameFollowTheFrameRate) {
  struct Case {
    int fps, base;
  };
  for (Case c : {Case{30, 1}, Case{60, 0}, Case{25, 1}, Case{20, 2}, Case{1, 59}}) {
    settings::Relaxed<int> skip{0}, base{0};
    FramePacer p(60, c.fps, skip, base);
    EXPECT_EQ(base.load(), c.base) << c.fps;
    EXPECT_FALSE(p.Due(c.base)) << c.fps;
    EXPECT_TRUE(p.Due(c.base + 1)) << c.fps;
    EXPECT_FALSE(p.Due(0));
  }
  settings::Relaxed<int> skip{0}, base{0};
  EXPECT_EQ(FramePacer(60, 30, skip, base).Budget(), std::chrono::nanoseconds(33'333'333));
  EXPECT_TRUE(ValidFPS(1) && ValidFPS(60));
  EXPECT_FALSE(ValidFPS(0) || ValidFPS(61));
}

TEST(FramePacer, NinthSlowFrameRaisesTheSkipCountAndClearsTheLag) {
  settings::Relaxed<int> skip{0}, base{0};
  FramePacer p(60, 30, skip, base);
  for (int i = 0; i < 8; ++i) p.Drawn(milliseconds(40));
  EXPECT_EQ(p.Lag(), 80);
  EXPECT_EQ(skip.load(), 1);
  p.Drawn(milliseconds(40));
  EXPECT_EQ(p.Lag(), 0);
  EXPECT_EQ(skip.load(), 2);
  // The budget follows the new skip count: 20 frames a second.
  EXPECT_EQ(p.Budget(), std::chrono::nanoseconds(50'000'000));
  p.Drawn(milliseconds(40));  // now on time: the lag never goes below 0
  EXPECT_EQ(p.Lag(), 0);
  p.Drawn(milliseconds(60));
  p.Drawn(milliseconds(1));
  EXPECT_EQ(p.Lag(), 9);
}

// A loop started at full rate draws at every sync, whatever the frame rate;
// the first tick after the start-up ends it goes to the frame rate's skip
// count, with the lag cleared, and later ticks leave the skip count alone.
TEST(FramePacer, FullRateUntilTheStartupEndsItThenTheFrameRate) {
  struct Case {
    int fps, base;
  };
  for (Case c : {Case{30, 1}, Case{60, 0}, Case{20, 2}}) {
    settings::Relaxed<int> skip{7}, base{7};
    settings::Relaxed<bool> fullRate{true};
    FramePacer p(60, c.fps, skip, base, &fullRate);
    EXPECT_EQ(skip.load(), 0) << c.fps;
    EXPECT_EQ(base.load(), 0) << c.fps;
    EXPECT_TRUE(p.Due(1)) << c.fps;
    EXPECT_EQ(p.Budget(), std::chrono::nanoseconds(16'666'666)) << c.fps;
    p.Tick();
    p.Drawn(milliseconds(40));
    EXPECT_EQ(p.Lag(), 10) << c.fps;
    EXPECT_EQ(skip.load(), 0) << c.fps;
    fullRate = false;
    p.Tick();
    EXPECT_EQ(skip.load(), c.base) << c.fps;
    EXPECT_EQ(base.load(), c.base) << c.fps;
    EXPECT_EQ(p.Lag(), 0) << c.fps;
    EXPECT_FALSE(p.Due(c.base)) << c.fps;
    EXPECT_TRUE(p.Due(c.base + 1)) << c.fps;
    skip = c.base + 3;  // raised by the loop's lag
    p.Tick();
    EXPECT_EQ(skip.load(), c.base + 3) << c.fps;
  }
  // Not set when the loop starts: the frame rate from the first frame.
  settings::Relaxed<int> skip{0}, base{0};
  settings::Relaxed<bool> off{false};
  FramePacer p(60, 30, skip, base, &off);
  EXPECT_EQ(skip.load(), 1);
  EXPECT_EQ(base.load(), 1);
}

// A key or a resize puts the skip count back to the base: full rate during
// the start-up's frames, the frame rate's after them.
TEST(FramePacer, ResetsGoToFullRateDuringTheStartupFrames) {
  settings::Relaxed<bool> fullRate{true};
  FramePacer p(60, 30, SkipCount, BaseSkipCount, &fullRate);
  SkipCount = 3;
  ResetSkipCount();
  EXPECT_EQ(SkipCount.load(), 0);
  fullRate = false;
  p.Tick();
  SkipCount = 3;
  ResetSkipCount();
  EXPECT_EQ(SkipCount.load(), 1);
}

// The loop's ticks move to halfway between the clock's syncs, never into
// the past and never more than a period ahead.
TEST(FramePacer, TicksFallHalfwayBetweenSyncs) {
  using std::chrono::nanoseconds;
  const nanoseconds period(16'666'666), half(8'333'333);
  const std::chrono::steady_clock::time_point sync{std::chrono::seconds(100)};
  struct Case {
    nanoseconds now, tick;  // both after the sync
  };
  for (Case c : {Case{nanoseconds(0), half}, Case{nanoseconds(100), half}, Case{half, half},
                 Case{half + nanoseconds(1), half + period}, Case{period, half + period},
                 Case{5 * period, half + 5 * period},
                 Case{5 * period + half + nanoseconds(1), half + 6 * period}}) {
    EXPECT_EQ(TickBetweenSyncs(sync, sync + c.now, period) - sync, c.tick) << c.now.count();
  }
}

TEST(Window, KeysReachTheHandlerOnceWithTheTablesCode) {
  KeyMapper table = [](int key, int mods, int action) -> std::optional<std::int32_t> {
    if (key == 'A' && mods == 2 && action == 1) return 0x401;
    if (key == 257 && mods == 0) return 13;
    return {};
  };
  struct Case {
    int key, mods, action;
    std::optional<std::int32_t> code;
  };
  for (Case c : {Case{'A', 0, 1, {}}, Case{'A', 1, 1, {}}, Case{'A', 2, 1, 0x401},
                 Case{'A', 2, 2, 'A'}, Case{'B', 2, 1, 'B'}, Case{257, 0, 1, 13},
                 Case{290, 0, 1, {}}, Case{'1', 0, 1, '1'}})
    EXPECT_EQ(RouteKey(table, c.key, c.mods, c.action), c.code) << c.key << "/" << c.mods;
  EXPECT_EQ(RouteKey(nullptr, 'Q', 4, 1), 'Q');
  EXPECT_EQ(RouteChar('a'), 'a');
  EXPECT_EQ(RouteChar('A'), 'A');
  EXPECT_EQ(RouteChar('1'), std::nullopt);
  EXPECT_EQ(RouteChar(0xE9), std::nullopt);
}

TEST(Window, TitleAndMonitorChoice) {
  EXPECT_EQ(ComposeTitle("Ambrel", "Slot 1"), "Ambrel - Slot 1");
  EXPECT_EQ(ComposeTitle("Ambrel", ""), "Ambrel");
  EXPECT_EQ(ComposeTitle("", "Slot 1"), "Slot 1");
  EXPECT_EQ(ComposeTitle("", ""), "Untitled");
  std::vector<MonitorRect> m{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  EXPECT_EQ(MonitorUnder(m, 1919, 1079), 0);
  EXPECT_EQ(MonitorUnder(m, 1920, 0), 1);
  EXPECT_EQ(MonitorUnder(m, 3200, 0), std::nullopt);
  EXPECT_EQ(MonitorUnder(m, -5, 10), std::nullopt);
}

// A fake window system that refuses the first `failures` tries.
TEST(WindowRetry, OneMoreTryAfterAFailureAndBothReasonsWhenItFailsToo) {
  struct Case {
    std::vector<std::string> refusals;  // the reason of each refused try, in order
    int tries;
    std::vector<std::string> heard;
    std::optional<std::string> result;
  };
  const std::string reset = "GLFW error 0x10008: X11: Failed to open display :99";
  const std::string version = "GLFW error 0x10007: no 2.0 context";
  const Case cases[] = {
      {{}, 1, {}, std::nullopt},
      {{reset}, 2, {reset}, std::nullopt},
      {{reset, reset}, 2, {reset}, reset},
      {{reset, version}, 2, {reset}, reset + "; then " + version},
      {{reset, reset, reset}, 2, {reset}, reset},
  };
  for (const Case& c : cases) {
    int tries = 0;
    std::vector<std::string> heard;
    auto result = TryTwice(
        [&]() -> std::optional<std::string> {
          const std::size_t i = static_cast<std::size_t>(tries++);
          if (i < c.refusals.size()) return c.refusals[i];
          return std::nullopt;
        },
        [&](const std::string& why) { heard.push_back(why); }, milliseconds(0));
    EXPECT_EQ(tries, c.tries) << c.refusals.size();
    EXPECT_EQ(heard, c.heard) << c.refusals.size();
    EXPECT_EQ(result, c.result) << c.refusals.size();
  }
}

}  // namespace
}  // namespace ambrel::pannory
