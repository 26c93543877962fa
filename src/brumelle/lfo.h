// A voice's low-frequency oscillator and its filters.
//
// The `LFO` embeds an oscillator whose output m (times `MaxDeviation`)
// overwrites one modulation offset of both of the voice's oscillators every
// sample: volume, frequency, phase or pulse width (the other bindings can be
// chosen and are reported by name, but modulate nothing).
//
// `LowPassFilter` and `HighPassFilter` keep the last ten inputs and rerun
// a one-pole recurrence over them for every sample; the first nine samples
// pass unchanged. A block runs the recurrence for all its samples side by
// side, each in the same order as alone. They are advanced only by the
// thread that renders the voice; a voice replaces its whole chain when an
// instrument is applied.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "brumelle/oscillator.h"

namespace ambrel::brumelle {

class Voice;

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
  // n <= kRenderBlock samples in place, as n Process calls.
  virtual void ProcessBlock(float* samples, int n) {
    for (int i = 0; i < n; ++i) samples[i] = Process(samples[i]);
  }
};

class WindowFilter : public Filter {
 public:
  WindowFilter(float cutoff, float sampleRate)
      : CutOff(cutoff), SampleRate(sampleRate), rc_(1.0f / (CutOff * 2 * 3.1415927f)),
        dt_(1.0f / SampleRate) {}
  const float CutOff;
  const float SampleRate;

 protected:
  // The recurrence's result: 0 when it is not a number, else within ±1.
  static float Bounded(float y);
  const float rc_, dt_;
  // Appends x; true once ten inputs are held, then Window() is the last ten
  // oldest first.
  bool Push(float x);
  const float* Window() const { return &memory_[next_]; }
  // The block form: run(window, y, n, k) fills y[j] with the recurrence
  // over window[j..j+9] (the last nine inputs, then the block); the outputs
  // before the tenth input ever pass unchanged.
  using Recurrence = void (*)(const float* window, float* y, int n, float k);
  void Block(float* x, int n, Recurrence run, float k);

 private:
  // Every input is kept twice, ten apart, so the last ten always lie in one
  // run without moving them.
  std::array<float, 20> memory_{};
  int next_ = 0;
  int held_ = 0;
};

class LowPassFilter final : public WindowFilter {
 public:
  LowPassFilter(float cutoff, float sampleRate);
  float Process(float x) override;
  void ProcessBlock(float* samples, int n) override;

 private:
  float alpha_;
};

class HighPassFilter final : public WindowFilter {
 public:
  HighPassFilter(float cutoff, float sampleRate);
  float Process(float x) override;
  void ProcessBlock(float* samples, int n) override;

 private:
  float beta_;
};

using FilterChain = std::vector<std::unique_ptr<Filter>>;

}  // namespace ambrel::brumelle
