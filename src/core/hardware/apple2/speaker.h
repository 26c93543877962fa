// The Apple II speaker and cassette-output bits as audio: an `AppleSpeaker`
// counts CPU cycles (`Tick` one, `Increment` many) and turns the toggles of its
// bit into samples at a fixed rate. Standard mode: 22,050 samples per
// second of small integer levels, encoded by `SpeakerBitstream` both as
// float samples with an idle fade (played) and as a packed unary bit stream
// (for the recorder). High quality: float samples proportional to how long
// the bit was on, in blocks of words x 32 samples at the host rate.
//
// Blocks leave through a `SampleSink`; the machine's sink forwards them to
// the slot handle's audio calls. A block passed to the sink is only valid
// during the call: a receiver that keeps samples copies them, so the
// per-cycle path never allocates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ambrel::interfaces {
class SlotAudio;
}

namespace ambrel::apple2 {

// Where sample blocks go (the slot's audio path, or a test's recorder).
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // Float samples handed on without waiting (standard and full HQ blocks).
  virtual void PassWaveBufferNB(int channel, const std::vector<float>& samples, bool loop,
                                int rate) = 0;
  // The rest of a high-quality block at a flush.
  virtual void PassWaveBuffer(int channel, const std::vector<float>& samples, bool loop,
                              int rate) = 0;
  // The packed bit-stream block of standard mode (for the recorder).
  virtual void PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& words,
                                        bool loop, int rate, bool raw) = 0;
};

// The sink of a machine: the slot's PassWaveBuffer* calls.
class SlotAudioSink final : public SampleSink {
 public:
  explicit SlotAudioSink(interfaces::SlotAudio* e) : e_(e) {}
  void PassWaveBufferNB(int channel, const std::vector<float>& s, bool loop, int rate) override;
  void PassWaveBuffer(int channel, const std::vector<float>& s, bool loop, int rate) override;
  void PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& w, bool loop,
                                int rate, bool raw) override;

 private:
  interfaces::SlotAudio* e_;
};

inline constexpr int kSpeakerRawBlockSize = 4096;

class SpeakerBitstream {
 public:
  SpeakerBitstream(SampleSink* sink, int rate, int bufferWords);
  void WriteSample(int level);
  void WriteSampleRaw(int k);
  void WriteSamplePacked(int k);
  // n samples of 0 at once, as n WriteSample(0) would write them.
  void WriteSilence(int n);
  // Nothing written since the last flush would be sent by one.
  bool NothingToSend() const { return rawnzcount == 0 && onecount == 0 && !keepzeropackets; }
  void Flush();
  void FlushRaw();
  void FlushPacked();

  float ramp = 1.0f;
  double divfactor = 1.0;
  bool sendraw = true, sendpacked = true, keepzeropackets = false;
  int bitcount = 0, onecount = 0, rawnzcount = 0, rawcount = 0;

 private:
  SampleSink* sink_;
  int rate_;
  int samplebyte_ = 0, samplebit_ = 31;
  std::vector<std::uint64_t> buffer_;
  std::vector<std::uint64_t> block_;  // the packed block handed out, reused
  std::vector<float> raw_;
  std::vector<float> rawOut_;  // the float block handed out, reused
  int maxbits_;
  std::mutex flushMutex_;
};

class AppleSpeaker {
 public:
  // Standard mode with a packed buffer of bufferSize words; high quality
  // (hq) with blocks of bufferSize samples (words x 32).
  AppleSpeaker(SampleSink* sink, std::string uid, int channel, int sampleRate,
               std::int64_t cpuSpeed, int bufferSize, bool hq = false);

  [[gnu::always_inline]] void Tick() {
    ++idleCycles_;
    ++accumulated_;
    if (SpeakerState) ++HQLevel;
    if (accumulated_ >= ticksPerSample_) SampleDue();
  }
  // n cycles at once, as n Ticks would count them, sample by sample.
  void Increment(std::int64_t n) {
    if (Silent()) {
      IncrementSilent(n);
      return;
    }
    while (n > 0) {
      const auto k = static_cast<int>(std::min<std::int64_t>(n, CyclesToSample()));
      idleCycles_ += k;
      accumulated_ += k;
      if (SpeakerState) HQLevel += k;
      n -= k;
      if (accumulated_ >= ticksPerSample_) SampleDue();
    }
  }
  // Cycles until the next sample is taken (at least 1): until then the
  // cycles only add up, so they may be counted later in one Increment.
  std::int64_t CyclesToSample() const { return std::max(1, ticksPerSample_ - accumulated_); }
  // A touch of the bit's soft switch; a write of the speaker adds 2 to the
  // level as well.
  void Toggle(bool write) {
    SpeakerState = !SpeakerState;
    idleCycles_ = 0;
    idleSamples_ = 0;
    if (write) HQLevel += 2;
  }
  // Until the bit is touched every sample is 0: no level owed, the bit off
  // and standard mode (an idle machine's common case).
  bool Silent() const { return HQLevel == 0 && !SpeakerState && !hq_; }
  // Silent, and a flush now would send nothing (its blocks hold only
  // zeros): until a toggle it sends no block at all.
  bool Mute() const { return Silent() && sbs_.NothingToSend(); }
  void AdjustClock(std::int64_t cpuSpeed);
  void Flush();
  std::string ImA() const;
  std::int64_t CPUSpeed() const { return cpuSpeed_; }
  int TicksPerSample() const { return ticksPerSample_; }
  std::uint64_t SampleCounter() const { return sampleCounter_; }

  bool SpeakerState = false;
  int HQLevel = 0;

 private:
  void CalcTicksPerSample(std::int64_t c);
  void SampleDue();
  void WriteSampleHQ();
  // Increment while Silent: the samples' count and timing as SampleDue
  // keeps them, their zeros written in one go.
  void IncrementSilent(std::int64_t n);
  // IncrementSilent's whole samples from a sample's start (the sample
  // under way is tps long): counts them into samples and idleSamples and
  // moves n, tps and carried as one sample at a time would; false, with
  // nothing done, when the fraction does not allow the closed form.
  bool WholeSilentSamples(std::int64_t& n, int& samples, int& idleSamples, int& tps,
                          double& carried, std::int64_t idleFrom) const;
  // The next sample's length in cycles: the whole part, one more whenever
  // the carried fraction reaches a cycle.
  static int NextSampleTicks(double& carried, double fraction, int base) {
    carried += fraction;
    if (carried < 1) return base;
    carried -= 1;
    return base + 1;
  }
  // The float samples' scale for a sample taken after 8,192 idle cycles
  // or not (an idle one fades, and drops the bit).
  void SetRamp(bool idle);

  SampleSink* sink_;
  std::string uid_;
  int channel_;
  int sampleRate_;
  std::int64_t cpuSpeed_ = 0, lastCPUSpeed_ = 0;
  // The cycles of the sample being taken: the whole part of clock / rate,
  // one more whenever the fraction carried over reaches a cycle, so that
  // the samples keep the machine's time (an Apple II clock is no multiple
  // of any sample rate).
  int ticksPerSample_ = 1, baseTicks_ = 1;
  double fractionTicks_ = 0, carriedTicks_ = 0;
  int accumulated_ = 0;
  std::int64_t idleCycles_ = 0;
  int idleSamples_ = 0;
  std::uint64_t sampleCounter_ = 0;
  bool hq_ = false;
  int bufferSize_;
  std::vector<float> hqBuffers_[2];
  std::vector<float> hqOut_;
  int current_ = 0, sampleCount_ = 0, emptyCount_ = 0;
  SpeakerBitstream sbs_;
};

}  // namespace ambrel::apple2
