// The Spectrum's one-bit speaker as audio. Clocked once per T-state (`Tick`,
// or `Increment` for a run of them), it counts how many T-states of each
// sample period the speaker was on and emits one sample per period: in high
// quality as float levels (0.04 a T-state on) in two alternating blocks
// handed whole to the sink; in standard quality through the shared one-bit
// collector `SpeakerBitstream`, as float samples and packed bits. The
// period is the clock over the rate rounded to a whole T-state, one longer
// or shorter every so many samples to make up the fraction. After 8,192
// T-states without a toggle the speaker counts as off and the standard
// output fades out over ten samples.
//
// Runs on the slot's CPU thread: the ticks come from the contended memory,
// the toggles from the ULA port, `AdjustClock` from the clock message.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "core/hardware/apple2/speaker.h"

namespace ambrel::spectrum {

class ZXBeeper {
 public:
  // High quality (`hq`) with blocks of `bufferSize` samples; standard with a
  // packed buffer of `bufferSize` words.
  ZXBeeper(apple2::SampleSink* sink, int channel, int sampleRate, std::int64_t cpuSpeed,
           int bufferSize, bool hq);

  void Tick() { Increment(1); }
  // `n` T-states at once, as n Ticks would count them.
  void Increment(std::int64_t n) {
    while (n > 0) {
      const int k = int(std::min<std::int64_t>(n, std::max(1, period_ - accumulated_)));
      idleCycles_ += k;
      accumulated_ += k;
      if (SpeakerState) HQLevel += k;
      n -= k;
      if (accumulated_ >= period_) SampleDue();
    }
  }
  // The ULA's output bit changed.
  void Toggle() {
    HQLevel += 2;
    SpeakerState = !SpeakerState;
    ++toggles_;
    idleCycles_ = 0;
    idleSamples_ = 0;
  }
  // Re-times the samples for a new processor speed.
  void AdjustClock(std::int64_t speed);
  void Flush();

  int SampleRate() const { return sampleRate_; }
  std::int64_t CPUSpeed() const { return cpuSpeed_; }
  int BufferSize() const { return bufferSize_; }
  int TicksPerSample() const { return ticksPerSample_; }
  // The length of the sample period under way.
  int PeriodLength() const { return period_; }
  double ErrorMargin() const { return margin_; }
  std::uint64_t LeapTicksEvery() const { return leapEvery_; }
  int LeapTickSign() const { return leapSign_; }
  std::uint64_t SampleCounter() const { return sampleCounter_; }
  float Ramp() const { return sbs_.ramp; }
  std::uint64_t Toggles() const { return toggles_; }

  bool SpeakerState = false;
  int HQLevel = 0;  // the level of the sample being built

 private:
  void CalcTicksPerSample(std::int64_t speed);
  void SampleDue();
  void NextPeriod();
  void WriteSampleHQ();

  apple2::SampleSink* sink_;
  int channel_;
  int sampleRate_;
  std::int64_t baseSpeed_, cpuSpeed_, lastSpeed_ = 0;
  int ticksPerSample_ = 1, period_ = 1;
  double margin_ = 0;
  std::uint64_t leapEvery_ = 0;
  int leapSign_ = 1;
  int accumulated_ = 0;
  std::int64_t idleCycles_ = 0;
  int idleSamples_ = 0;
  std::uint64_t sampleCounter_ = 0, toggles_ = 0;
  bool hq_;
  int bufferSize_;
  std::array<std::vector<float>, 2> hqBuffers_;
  int current_ = 0, sampleCount_ = 0;
  apple2::SpeakerBitstream sbs_;
};

}  // namespace ambrel::spectrum
