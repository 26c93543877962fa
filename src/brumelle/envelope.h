// The synthesiser's two envelope generators.
//
// `EnvelopeGenerator` is the ADSR envelope every oscillator owns: timed in
// milliseconds from its last `Trigger`, it rises over the attack, falls to
// 2/3 over the decay, holds for the sustain time and falls to 0 over the
// release (there is no note-off). Its output moves at most 0.01 per sample
// so that a retrigger never clicks. A rarely used shape mode (`State` 0-15)
// steps through a short list of rise/fall/hold codes instead.
//
// `EnvelopeGeneratorSimple` models the AY-3-8910's hardware envelope: sixteen
// shapes over a ramp of `TicksPerPhase` samples, 32 logarithmic levels 1.5 dB
// apart, at most 0.004 change per sample. A new frequency waits for the end
// of the current double ramp.
//
// Both are advanced by the audio thread while other threads set their
// fields and retrigger them; every field is a relaxed atomic, so a writer's
// change is seen whole, at the latest on the next sample.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "brumelle/rinfo.h"
#include "core/settings/relaxed.h"

namespace ambrel::brumelle {

template <class T>
using Atom = settings::Relaxed<T>;

class EnvelopeGenerator : public RInfo {
 public:
  EnvelopeGenerator(int sampleRate, int attack, int decay, int sustain, int release);

  // Attack, decay, sustain, release from the first four values; fewer than
  // four leave the missing ones as they are.
  void SetEnvelope(const std::vector<int>& values);
  void Trigger();
  float GetAmplitude(bool peek);
  // Whether the level, though it may be 0 now, is about to rise: the ADSR
  // in its attack, or a shape at a rising step. A voice is only advanced
  // while it sounds, so such an envelope must count as sounding, or it
  // would never leave its first value.
  bool Rising() const;
  // The next n values, as n GetAmplitude(false) calls give them, with the
  // times read once. A Trigger meanwhile is kept: it starts the next block.
  // True when every value is 0.
  bool Render(float* out, int n);
  float GetStateAmplitude(bool peek);
  // Recomputes the gradients from the four times (opcodes that change one).
  void Recalculate();

  Atom<int> Attack{0}, Decay{0}, Sustain{0}, Release{0};
  Atom<int> SampleRate{44100};
  Atom<bool> Enabled{false};
  Atom<bool> AllowSharpChange{false};
  Atom<int> State{-1};
  Atom<int> StateIndex{0};
  Atom<double> StateFrequency{0};

 private:
  void RestartState();

  Atom<double> attackGradient_{0}, decayGradient_{0}, releaseGradient_{0};
  Atom<double> sustainVolume_{1};
  Atom<double> offsetMS_{0};
  Atom<double> msPerSample_{0};
  Atom<float> lastOut_{0};
  Atom<int> stateSampleCount_{0};
  Atom<int> stateSamplePeriod_{1};
  std::atomic<std::uint32_t> triggers_{0};
};

class EnvelopeGeneratorSimple {
 public:
  explicit EnvelopeGeneratorSimple(int sampleRate);

  float GetAmplitude(bool peek);
  // count values: count/2 stereo pairs of the next level times gain.
  void GetAmplitude2f(float* out, int count, float gain);

  // The opcode machine's writes.
  void SetShape(int shape);
  void SetFrequency(float hz);  // only a positive, different value counts
  float Frequency() const { return frequency_; }

  Atom<int> SampleRate{44100};
  Atom<int> TicksSinceTrigger{0};
  Atom<int> TicksPerPhase{1};
  Atom<int> TicksPerStep{1};
  Atom<int> Shape{0};
  Atom<bool> Enabled{false};
  Atom<bool> AllowSharpChange{false};
  Atom<bool> RequestRecalculate{false};

  static const std::array<float, 32>& Levels();

 private:
  void Recompute();

  Atom<float> lastOut_{0};
  Atom<float> frequency_{0};
};

}  // namespace ambrel::brumelle
