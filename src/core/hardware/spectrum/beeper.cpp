/*
 * Turns the T-states counted by `Increment` into samples. `SampleDue` closes a period, settles the
 * idle fade and sends the level down the high or standard quality path; both call `NextPeriod`,
 * which sets the length of the following period. `CalcTicksPerSample` supplies the numbers for
 * that, at construction and again from `AdjustClock`.
 */
#include "core/hardware/spectrum/beeper.h"

#include <cmath>

namespace ambrel::spectrum {

ZXBeeper::ZXBeeper(apple2::SampleSink* sink, int channel, int sampleRate, std::int64_t cpuSpeed,
                   int bufferSize, bool hq)
    : sink_(sink),
      channel_(channel),
      sampleRate_(std::max(sampleRate, 1)),
      baseSpeed_(cpuSpeed),
      cpuSpeed_(cpuSpeed),
      hq_(hq),
      bufferSize_(std::max(bufferSize, 1)),
      sbs_(sink, sampleRate_, bufferSize_) {
  for (auto& b : hqBuffers_) b.assign(std::size_t(bufferSize_), 0.0f);
  CalcTicksPerSample(cpuSpeed);
}

void ZXBeeper::CalcTicksPerSample(std::int64_t speed) {
  if (speed == lastSpeed_ || speed <= 0) return;
  const double x = double(speed) / sampleRate_;
  ticksPerSample_ = std::max(1, int(std::floor(x + 0.5)));
  period_ = ticksPerSample_;
  margin_ = x - ticksPerSample_;
  // A whole number of T-states a sample needs no leaps.
  leapEvery_ = margin_ == 0 ? 0 : std::max<std::uint64_t>(2, std::uint64_t(1 / std::fabs(margin_) + 0.5));
  leapSign_ = margin_ < 0 ? -1 : 1;
  lastSpeed_ = speed;
}

void ZXBeeper::AdjustClock(std::int64_t speed) {
  if (speed <= 0) return;
  sbs_.divfactor = double(baseSpeed_) / double(speed);
  cpuSpeed_ = speed;
  CalcTicksPerSample(speed);
  HQLevel = 0;
  sbs_.Flush();
}

void ZXBeeper::Flush() {
  if (!hq_) sbs_.Flush();
}

void ZXBeeper::NextPeriod() {
  ++sampleCounter_;
  period_ = ticksPerSample_;
  if (leapEvery_ != 0 && sampleCounter_ % leapEvery_ == 0) period_ += leapSign_;
}

void ZXBeeper::SampleDue() {
  static constexpr float kFade[] = {1.0f, 0.96f, 0.92f, 0.84f, 0.68f, 0.36f,
                                    0.20f, 0.12f, 0.08f, 0.06f};
  // Taken before `NextPeriod` replaces `period_`, because the finished period is what must be
  // subtracted.
  const int p = period_;
  float f = 1.0f;
  if (idleCycles_ >= 8192) {
    SpeakerState = false;
    ++idleSamples_;
    f = idleSamples_ < 10 ? kFade[idleSamples_] : 0.0f;
  }
  sbs_.ramp = f;
  if (hq_) {
    WriteSampleHQ();
  } else {
    NextPeriod();
    sbs_.WriteSample(HQLevel);
  }
  accumulated_ -= p;
  HQLevel = 0;
}

// Swapping buffers after a full block leaves the one just handed to the sink untouched while the
// next block fills.
void ZXBeeper::WriteSampleHQ() {
  NextPeriod();
  auto& buf = hqBuffers_[std::size_t(current_)];
  buf[std::size_t(sampleCount_)] = float(HQLevel) * 0.04f;
  HQLevel = 0;
  if (++sampleCount_ < bufferSize_) return;
  sampleCount_ = 0;
  if (sink_ != nullptr) sink_->PassWaveBufferNB(channel_, buf, false, sampleRate_);
  current_ = 1 - current_;
}

}  // namespace ambrel::spectrum
