// The frame loop's pacing: the window ticks at the video refresh rate (60
// Hz) and draws a frame only once the machines have signalled k + 1 video
// syncs, k being the skip count. A drawn frame that overran its budget
// adds 10 to a lag counter, one on time takes 1 away (never below 0); once
// the lag passes 80 the skip count grows by one and the lag starts again.
// Only the loop raises the skip count; key events, resizes, meta commands
// and interpreter restarts put it back to the base the loop started with.
// A loop may start at full rate (base 0, a frame at every sync) while the
// start-up waits for its first frames, which show only the splash; once
// that ends, base and skip count go to what the frame rate gives.
// Once the bus clock has synced, the window's ticks fall halfway between
// its syncs.
//
// Threads: the skip cells are process-wide relaxed words, written by the
// main thread and the slot host; the pacer itself lives on the main thread.
#pragma once

#include <chrono>

#include "core/settings/relaxed.h"

namespace ambrel::pannory {

inline constexpr int kRefreshRate = 60;
inline constexpr int kLagLimit = 80, kLagPenalty = 10, kLagRecovery = 1;

inline settings::Relaxed<int> SkipCount{1};
inline settings::Relaxed<int> BaseSkipCount{1};

// Puts the skip count back to the base (a key, a resize, a restart).
inline void ResetSkipCount() { SkipCount = BaseSkipCount.load(); }

// The loop's next tick, at or after `now`, half a period off the syncs'
// grid (`sync` is one of the syncs). The bus clock ticks at the same rate
// and, started beside the loop, in the same instant: a sync then falls on
// either side of the tick as the two threads happen to wake, and each
// frame that sees it late waits a whole tick more.
std::chrono::steady_clock::time_point TickBetweenSyncs(std::chrono::steady_clock::time_point sync,
                                                       std::chrono::steady_clock::time_point now,
                                                       std::chrono::nanoseconds period);

// Whether fps gives a whole number of syncs per frame at the refresh rate.
inline bool ValidFPS(int fps) { return fps >= 1 && fps <= kRefreshRate; }

class FramePacer {
 public:
  // Sets the base skip count (rate / fps - 1) and the skip count to it;
  // both are 0 instead while `fullRate` is set (see Tick).
  FramePacer(int rate, int fps, settings::Relaxed<int>& skip = SkipCount,
             settings::Relaxed<int>& base = BaseSkipCount,
             const settings::Relaxed<bool>* fullRate = nullptr);

  std::chrono::nanoseconds TickPeriod() const {
    return std::chrono::nanoseconds(1'000'000'000LL / rate_);
  }
  // The budget of one frame at the current skip count.
  std::chrono::nanoseconds Budget() const;
  // Whether `syncs` video syncs call for a frame.
  bool Due(int syncs) const { return syncs > 0 && syncs >= skip_.load() + 1; }
  // A frame was drawn in `took`: lag and skip count move.
  void Drawn(std::chrono::nanoseconds took);
  // Once a tick: the first after `fullRate` was cleared sets base and skip
  // count to the frame rate's and clears the lag (the full-rate frames'
  // lag says nothing of the frames to come).
  void Tick();
  int Lag() const { return lag_; }

 private:
  int rate_;
  int fpsBase_;
  settings::Relaxed<int>& skip_;
  settings::Relaxed<int>& base_;
  const settings::Relaxed<bool>* fullRate_;
  int lag_ = 0;
};

}  // namespace ambrel::pannory
