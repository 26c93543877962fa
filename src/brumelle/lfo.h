// A voice's low-frequency oscillator and its filters.
//
// The `LFO` embeds an oscillator whose output m (times `MaxDeviation`)
// overwrites one modulation offset of both of the voice's oscillators every
// sample: volume, frequency, phase or pulse width (the other bindings can be
// chosen and are reported by name, but modulate nothing).
//
// `LowPassFilter` and `HighPassFilter` keep the last ten inputs and rerun
// a one-pole recurrence over them for every sample; the first nine samples
// pass unchanged. They are advanced only by the thread that renders the
// voice; a voice replaces its whole chain when an instrument is applied.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "brumelle/oscillator.h"

namespace ambrel::brumelle {

class Voice;

enum class LFOControlType : int {
  NONE = 0,
  VOLUME = 1,
  FREQUENCY = 2,
  PHASESHIFT = 3,
  FREQMULT = 4,
  PULSEWIDTH = 5,
  HIPASS = 6,
  LOPASS = 7,
  PAN = 8,
};
std::string LFOControlName(LFOControlType t);
// Upper-cases the name; unknown names give NONE.
LFOControlType getLFOType(const std::string& name);

class LFO : public RInfo {
 public:
  LFO(WAVEFORM waveform, int frequency, Voice* voice, LFOControlType control, double depth,
      int sampleRate);

  Oscillator& Osc() { return osc_; }
  // The modulation value of this sample (advances the LFO).
  double Next() { return osc_.GetAmplitude() * MaxDeviation; }

  std::atomic<Voice*> BoundVoice{nullptr};
  Atom<int> BoundControl{0};
  Atom<double> MaxDeviation{0};

 private:
  Oscillator osc_;
};

class Filter {
 public:
  virtual ~Filter() = default;
  virtual float Process(float sample) = 0;
};

class WindowFilter : public Filter {
 public:
  WindowFilter(float cutoff, float sampleRate) : CutOff(cutoff), SampleRate(sampleRate) {}
  const float CutOff;
  const float SampleRate;

 protected:
  // Appends x; true once ten inputs are held.
  bool Push(float x);
  std::array<float, 10> memory_{};
  int held_ = 0;
};

class LowPassFilter final : public WindowFilter {
 public:
  using WindowFilter::WindowFilter;
  float Process(float x) override;
};

class HighPassFilter final : public WindowFilter {
 public:
  using WindowFilter::WindowFilter;
  float Process(float x) override;
};

using FilterChain = std::vector<std::unique_ptr<Filter>>;

}  // namespace ambrel::brumelle
