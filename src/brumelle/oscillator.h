// One oscillator of a voice: every `GetAmplitude` advances it one sample at
// its rate and returns its waveform's next value times its ADSR envelope and
// its volume. The eleven waveforms are objects behind `Waveformer`; the
// oscillator holds one of each, so switching keeps each one's state (held
// noise value, queued PCM blocks). Periodic waveforms read one shared sine
// table; band-limited sums stop at 64 terms or at the Nyquist limit and make
// their harmonics from one sine and cosine a sample (exact sines, not the
// table's steps).
//
// The PCM waveform (`WaveformCUSTOM`) plays blocks that producers (the
// emulated speaker, the cassette, background music) push into its bounded
// queue; producers resample to the oscillator's rate before pushing, so the
// audio thread only moves a ready block. A starved PCM oscillator holds its
// last sample.
//
// Scalar fields are relaxed atomics written by the opcode machine, the
// control shell and the host while the audio thread reads them; the FM and
// additive operator lists are replaced whole through an atomic pointer.
//
// `Render` produces a block of samples exactly as that many `GetAmplitude`
// calls would, with the settings read once at the block's start (a change
// made meanwhile is heard from the next block): the phase runs in locals,
// the sine, sawtooth and triangle are evaluated together after the phase
// pass (the harmonic sums take four samples to a vector where the processor
// has AVX2, in double precision), and samples whose envelope or volume is 0
// skip the waveform. A block whose every sample is heard, bent by nothing but its
// pitch, steps only its phase sample by sample.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brumelle/envelope.h"
#include "brumelle/published.h"
#include "brumelle/rinfo.h"

namespace ambrel::brumelle {

// Whether the processor runs AVX2 code: the block loops that have a wide form
// choose it by this, at run time (a resolver run by the loader would come
// before a sanitizer's runtime is up).
bool HaveAVX2();

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr int kTableSize = 16384;

// sin, cos and asin tables, built once.
struct WaveTables {
  std::array<double, kTableSize> sinTable, cosTable, asinTable;
  static const WaveTables& Get();
};
// The table index of an angle: trunc(theta / 2pi x 16384) reduced modulo
// 16384 (negative angles wrap upwards); 0 for an angle that is not finite.
// Inline and branch-light: the band-limited sums call it up to 64 times per
// sample.
inline int TableIndex(double theta) {
  const double x = theta * (kTableSize / kTwoPi);
  if (!(x > -9e18 && x < 9e18)) return 0;
  return static_cast<int>(static_cast<std::int64_t>(x) & (kTableSize - 1));
}
inline double S(double theta) { return WaveTables::Get().sinTable[TableIndex(theta)]; }

// What a voice's LFO drives in its oscillators, per sample.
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

// The longest block `Render` takes at once.
inline constexpr int kRenderBlock = 256;

// The instant the synthesiser's clock counts from (milliseconds since it).
std::int64_t SinceStartMS();

// "sine" 1 ... "additive" 11 (lower-cased first); every other name gives 1.
WAVEFORM StringToWAVEFORM(const std::string& name);

struct SampleBuffer {
  std::vector<float> Data;
  int Rate = 0;
};

// The bounded PCM hand-over (capacity 4): producers push whole blocks, the
// audio thread takes one without waiting.
class SampleQueue {
 public:
  static constexpr int kCapacity = 4;
  explicit SampleQueue(int targetRate) : targetRate_(targetRate) {}

  // Resamples the block to the oscillator's rate (nearest neighbour) and
  // queues it, waiting up to `wait` for room; when there is still none the
  // oldest block is dropped, so a producer is never held by a slot that
  // nobody mixes.
  void Send(SampleBuffer b, std::chrono::milliseconds wait = std::chrono::milliseconds(200));
  bool TryTake(SampleBuffer& out);
  int Size() const;
  void Clear();

 private:
  int targetRate_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::deque<SampleBuffer> q_;
};

class Oscillator;

class Waveformer {
 public:
  virtual ~Waveformer() = default;
  virtual double ValueForInputSignal(double theta) = 0;
};

struct FMOperator {
  double A = 0;
  double F = 0;
};
struct AdditiveOperator {
  int Harmonic = 0;
  double Amplitude = 0;
};

class WaveformCUSTOM final : public Waveformer {
 public:
  explicit WaveformCUSTOM(int rate) : bufferqueue(rate) {}
  double ValueForInputSignal(double theta) override;

  SampleQueue bufferqueue;
  Atom<bool> loop{false};
  Atom<bool> Playing{false};
  Atom<int> SamplesLeft{0};
  Atom<std::int64_t> LateSamples{0};
  Atom<float> lastval{0};

 private:
  SampleBuffer current_;  // the audio thread's own
  size_t buffptr_ = 0;
  bool have_ = false;
};

class Oscillator : public RInfo {
 public:
  Oscillator(const std::string& label, WAVEFORM waveform, int frequency, int sampleRate,
             bool enabled);
  Oscillator(const Oscillator&) = delete;
  Oscillator& operator=(const Oscillator&) = delete;

  float GetAmplitude();
  // n <= kRenderBlock samples into out. With mod, sample i first sets the
  // offset the control names from mod[i], as the voice does before each
  // GetAmplitude.
  void Render(float* out, int n, const double* mod = nullptr,
              LFOControlType control = LFOControlType::NONE);
  // Sets the offset the control names from the LFO's value m.
  void Modulate(double m, LFOControlType control);
  void SetWaveform(WAVEFORM w);
  WAVEFORM Waveform() const { return static_cast<WAVEFORM>(waveform_.load()); }
  bool IsEnabled() const { return Enabled; }
  // The effective frequency f of the band-limited sums.
  double EffectiveFrequency() const { return (Frequency + dFrequency) * FrequencyMultiplier; }
  // Harmonic terms of a band-limited sum for divisor d.
  int Terms(double d) const { return TermsAt(SampleRate, d); }
  static int TermsAt(int sampleRate, double d);

  void SetFMOperators(std::vector<FMOperator> ops);
  void SetHarmonics(std::vector<AdditiveOperator> ops);
  std::shared_ptr<const std::vector<FMOperator>> FMOperators() const { return fm_.Load(); }
  std::shared_ptr<const std::vector<AdditiveOperator>> Harmonics() const {
    return additive_.Load();
  }
  // The rendering thread's copies, looked up again only when replaced.
  const std::vector<FMOperator>& RenderFM();
  const std::vector<AdditiveOperator>& RenderHarmonics();

  EnvelopeGenerator& Envelope() { return envelope_; }
  WaveformCUSTOM& Custom() { return *custom_; }

  Atom<bool> Enabled{false};
  Atom<double> PulseWidth{0}, dPulseWidth{0};
  Atom<bool> RealignFrequency{false};
  Atom<double> FrequencyMultiplier{1};
  Atom<double> phase{0}, dPhase{0};
  Atom<double> Volume{0}, dVolume{0};
  Atom<double> Frequency{0}, dFrequency{0};
  Atom<int> SampleRate{44100};

 private:
  void Realign();
  // Render's body, built for the baseline processor and, for those that
  // have it, with AVX2 (its block passes four doubles to an instruction).
  void RenderBody(float* out, int n, const double* mod, LFOControlType control);
  void RenderWide(float* out, int n, const double* mod, LFOControlType control);

  EnvelopeGenerator envelope_;
  Atom<int> waveform_{0};
  std::array<std::unique_ptr<Waveformer>, 12> forms_;
  WaveformCUSTOM* custom_ = nullptr;
  std::atomic<Waveformer*> w_{nullptr};
  Published<const std::vector<FMOperator>> fm_;
  Published<const std::vector<AdditiveOperator>> additive_;
  std::shared_ptr<const std::vector<FMOperator>> fmNow_;
  std::shared_ptr<const std::vector<AdditiveOperator>> addNow_;
  std::uint32_t fmSeen_ = ~0u, addSeen_ = ~0u;
  // The audio thread's position; written by no one else.
  Atom<double> samplesPerCycle_{100};
  Atom<double> sampleNum_{0};
};

}  // namespace ambrel::brumelle
