#include "pannory/window_pacer.h"

#include <algorithm>

namespace ambrel::pannory {

FramePacer::FramePacer(int rate, int fps, settings::Relaxed<int>& skip,
                       settings::Relaxed<int>& base)
    : rate_(rate), skip_(skip) {
  const int k = std::max(0, rate / std::max(1, fps) - 1);
  base = k;
  skip_ = k;
}

std::chrono::steady_clock::time_point TickBetweenSyncs(std::chrono::steady_clock::time_point sync,
                                                       std::chrono::steady_clock::time_point now,
                                                       std::chrono::nanoseconds period) {
  auto tick = sync + period / 2;
  if (tick < now) tick += ((now - tick + period - std::chrono::nanoseconds(1)) / period) * period;
  return tick;
}

std::chrono::nanoseconds FramePacer::Budget() const {
  const int perSecond = std::max(1, rate_ / (skip_.load() + 1));
  return std::chrono::nanoseconds(1'000'000'000LL / perSecond);
}

void FramePacer::Drawn(std::chrono::nanoseconds took) {
  if (took < Budget()) {
    lag_ = std::max(0, lag_ - kLagRecovery);
  } else {
    lag_ += kLagPenalty;
  }
  if (lag_ > kLagLimit) {
    skip_ = skip_.load() + 1;
    lag_ = 0;
  }
}

}  // namespace ambrel::pannory
