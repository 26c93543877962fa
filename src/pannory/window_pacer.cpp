/*
 * Decides how many video syncs make a frame, and raises that number when drawing keeps overrunning
 * its budget.
 */
#include "pannory/window_pacer.h"

#include <algorithm>

namespace ambrel::pannory {

FramePacer::FramePacer(int rate, int fps, settings::Relaxed<int>& skip,
                       settings::Relaxed<int>& base, const settings::Relaxed<bool>* fullRate)
    : rate_(rate),
      fpsBase_(std::max(0, rate / std::max(1, fps) - 1)),
      skip_(skip),
      base_(base),
      fullRate_(fullRate != nullptr && fullRate->load() ? fullRate : nullptr) {
  // At rate 60, fps 30 gives 60 / 30 - 1 = 1; an fps above 60 is held at 0.
  const int k = fullRate_ != nullptr ? 0 : fpsBase_;
  base_ = k;
  skip_ = k;
}

void FramePacer::Tick() {
  if (fullRate_ == nullptr || fullRate_->load()) return;
  // Dropping the pointer makes the switch happen once; setting the flag again has no effect.
  fullRate_ = nullptr;
  base_ = fpsBase_;
  skip_ = fpsBase_;
  lag_ = 0;
}

std::chrono::steady_clock::time_point TickBetweenSyncs(std::chrono::steady_clock::time_point sync,
                                                       std::chrono::steady_clock::time_point now,
                                                       std::chrono::nanoseconds period) {
  auto tick = sync + period / 2;
  // Rounds up to whole periods: period 16, sync 0 and now 50 give 8 + 3 * 16 = 56.
  if (tick < now) tick += ((now - tick + period - std::chrono::nanoseconds(1)) / period) * period;
  return tick;
}

std::chrono::nanoseconds FramePacer::Budget() const {
  // Skip 1 at 60 Hz means 30 frames a second, about 33.3 ms each.
  const int perSecond = std::max(1, rate_ / (skip_.load() + 1));
  return std::chrono::nanoseconds(1'000'000'000LL / perSecond);
}

void FramePacer::Drawn(std::chrono::nanoseconds took) {
  if (took < Budget()) {
    lag_ = std::max(0, lag_ - kLagRecovery);
  } else {
    lag_ += kLagPenalty;
  }
  // From 0, eight overruns in a row stop at 80; the ninth makes 90 and raises the skip count.
  if (lag_ > kLagLimit) {
    skip_ = skip_.load() + 1;
    lag_ = 0;
  }
}

}  // namespace ambrel::pannory
