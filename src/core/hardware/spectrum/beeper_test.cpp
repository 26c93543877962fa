// The beeper's sample clock (whole T-states a sample with a leap every so
// many), its levels in high quality, the idle fade and the blocks it hands
// on.
#include "core/hardware/spectrum/beeper.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrel::spectrum {
namespace {

struct Recorder : apple2::SampleSink {
  std::vector<std::vector<float>> blocks;
  std::vector<const float*> buffers;  // which buffer each block came from
  void PassWaveBufferNB(int, const std::vector<float>& s, bool, int) override {
    blocks.push_back(s);
    buffers.push_back(s.data());
  }
  void PassWaveBuffer(int, const std::vector<float>&, bool, int) override {}
  void PassWaveBufferCompressed(int, const std::vector<std::uint64_t>&, bool, int, bool) override {}
};

// The lengths of the first `n` sample periods.
std::vector<int> Periods(ZXBeeper& b, int n) {
  std::vector<int> out;
  for (int k = 0; k < n; ++k) {
    const std::uint64_t before = b.SampleCounter();
    int t = 0;
    while (b.SampleCounter() == before) {
      b.Tick();
      ++t;
    }
    out.push_back(t);
  }
  return out;
}

TEST(ZXBeeper, SamplePeriodsKeepTheClock) {
  struct Case {
    int rate;
    std::int64_t speed;
    int ticks;
    std::uint64_t every;
    int sign;
    double margin;
    std::vector<int> periods;
  } cases[] = {
      {44'100, 3'494'400, 79, 4, +1, 0.238, {79, 79, 79, 79, 80, 79, 79, 79, 80}},
      {22'050, 3'494'400, 158, 2, +1, 0.476, {158, 158, 159, 158, 159}},
      {44'100, 7'000'000, 159, 4, -1, -0.270, {159, 159, 159, 159, 158, 159}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ZXBeeper b(nullptr, 0, c.rate, 3'494'400, 2048, c.rate == 44'100);
    b.AdjustClock(c.speed);
    EXPECT_EQ(b.TicksPerSample(), c.ticks);
    EXPECT_EQ(b.LeapTicksEvery(), c.every);
    EXPECT_EQ(b.LeapTickSign(), c.sign);
    EXPECT_NEAR(b.ErrorMargin(), c.margin, 0.001);
    EXPECT_EQ(Periods(b, int(c.periods.size())), c.periods);
  }
  // Increment counts a run of T-states as that many Ticks.
  ZXBeeper one(nullptr, 0, 44'100, 3'494'400, 2048, true), many(nullptr, 0, 44'100, 3'494'400, 2048, true);
  for (int k = 0; k < 10'000; ++k) one.Tick();
  many.Increment(10'000);
  EXPECT_EQ(one.SampleCounter(), many.SampleCounter());
  EXPECT_EQ(one.PeriodLength(), many.PeriodLength());
}

TEST(ZXBeeper, HighQualityLevelsAndBlocks) {
  Recorder rec;
  ZXBeeper b(&rec, 0, 44'100, 3'494'400, 64 * 32, true);
  // Sample 0: toggled on at its start; sample 1: on throughout; sample 2:
  // toggled off at its start; sample 3: off.
  b.Toggle();
  b.Increment(79 + 79);
  b.Toggle();
  b.Increment(79 + 79);
  // Sample 4 (80 T-states, after the fourth): toggled on 40 T-states
  // before its end.
  ASSERT_EQ(b.PeriodLength(), 80);
  b.Increment(40);
  b.Toggle();
  b.Increment(40);
  EXPECT_EQ(b.SampleCounter(), 5u);
  b.Toggle();
  b.Increment(2048 * 80);
  ASSERT_GE(rec.blocks.size(), 1u);
  ASSERT_EQ(rec.blocks[0].size(), 2048u) << "blocks of 2,048 samples";
  const std::vector<float>& s = rec.blocks[0];
  EXPECT_NEAR(s[0], (2 + 79) * 0.04, 1e-4);
  EXPECT_NEAR(s[1], 3.16, 1e-4) << "a whole sample on";
  EXPECT_NEAR(s[2], 2 * 0.04, 1e-4) << "the toggle's 2, then off";
  EXPECT_EQ(s[3], 0.0f);
  EXPECT_NEAR(s[4], (40 + 2) * 0.04, 1e-4) << "toggled once, on for 40 T-states";
  b.Increment(2048 * 80);
  ASSERT_GE(rec.blocks.size(), 2u);
  EXPECT_NE(rec.buffers[0], rec.buffers[1]) << "the two buffers alternate";
}

TEST(ZXBeeper, IdleSpeakerFadesOut) {
  ZXBeeper b(nullptr, 0, 22'050, 3'494'400, 384, false);
  b.Toggle();
  b.Increment(8'191);  // idle, but not yet 8,192 T-states
  EXPECT_EQ(b.Ramp(), 1.0f);
  std::vector<float> ramps;
  for (int k = 0; k < 12; ++k) {
    const std::uint64_t before = b.SampleCounter();
    while (b.SampleCounter() == before) b.Tick();
    ramps.push_back(b.Ramp());
  }
  const std::vector<float> want = {0.96f, 0.92f, 0.84f, 0.68f, 0.36f, 0.20f,
                                   0.12f, 0.08f, 0.06f, 0.0f,  0.0f,  0.0f};
  EXPECT_EQ(ramps, want);
  EXPECT_FALSE(b.SpeakerState) << "an idle speaker counts as off";
  b.Toggle();
  const std::uint64_t before = b.SampleCounter();
  while (b.SampleCounter() == before) b.Tick();
  EXPECT_EQ(b.Ramp(), 1.0f) << "a toggle ends the fade";
}

}  // namespace
}  // namespace ambrel::spectrum
