#include "core/hardware/apple2/speaker.h"

#include <algorithm>

#include "core/interfaces/slot_audio.h"
#include "core/settings/settings.h"
#include "utils/text.h"

namespace ambrel::apple2 {

void SlotAudioSink::PassWaveBufferNB(int channel, const std::vector<float>& s, bool loop,
                                         int rate) {
  e_->PassWaveBufferNB(channel, s, loop, rate);
}
void SlotAudioSink::PassWaveBuffer(int channel, const std::vector<float>& s, bool loop,
                                       int rate) {
  e_->PassWaveBuffer(channel, s, loop, rate);
}
void SlotAudioSink::PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& w,
                                                 bool loop, int rate, bool raw) {
  e_->PassWaveBufferCompressed(channel, w, loop, rate, raw);
}

SpeakerBitstream::SpeakerBitstream(SampleSink* sink, int rate, int bufferWords)
    : sink_(sink),
      rate_(rate),
      buffer_(static_cast<size_t>(std::max(bufferWords, 1)), 0),
      raw_(kSpeakerRawBlockSize, 0.0f),
      maxbits_(32 * std::max(bufferWords, 1)) {
  block_.reserve(buffer_.size() + 1);
  rawOut_.reserve(kSpeakerRawBlockSize);
}

void SpeakerBitstream::WriteSample(int level) {
  // A silent sample (the common one) is 0 whatever the scaling.
  int k = 0;
  if (level != 0 && !settings::FastSpeedFlag.load()) {
    const double div = std::max(1, settings::SpeakerLevelDivisor.load());
    k = static_cast<int>(level / (div * divfactor) * divfactor);
  }
  if (sendraw) WriteSampleRaw(k);
  if (sendpacked) WriteSamplePacked(k);
}

void SpeakerBitstream::WriteSampleRaw(int k) {
  if (k > 0) ++rawnzcount;
  raw_[static_cast<size_t>(rawcount++)] = 0.25f * static_cast<float>(k) * ramp;
  if (rawcount >= kSpeakerRawBlockSize) FlushRaw();
}

void SpeakerBitstream::WriteSamplePacked(int k) {
  const int bits = k + 1;
  if (k != 0) ++onecount;
  if (maxbits_ - bitcount < bits) FlushPacked();
  for (int i = 0; i < bits && bitcount < maxbits_; ++i) {
    auto& w = buffer_[static_cast<size_t>(samplebyte_)];
    if (samplebit_ == 31) w = 0;
    if (i < k) w |= std::uint64_t{1} << samplebit_;
    if (--samplebit_ < 0) {
      samplebit_ = 31;
      ++samplebyte_;
    }
    ++bitcount;
  }
}

void SpeakerBitstream::WriteSilence(int n) {
  // While a flush would still send something the raw and packed blocks
  // leave in the order single samples give.
  for (; n > 0 && !NothingToSend(); --n) WriteSample(0);
  if (sendraw) {
    // raw_ holds what was written since the last flush; the zeros go after it.
    for (int m = n; m > 0;) {
      const int take = std::min(m, kSpeakerRawBlockSize - rawcount);
      std::fill_n(raw_.begin() + rawcount, take, 0.0f);
      rawcount += take;
      if (rawcount >= kSpeakerRawBlockSize) FlushRaw();
      m -= take;
    }
  }
  if (!sendpacked) return;
  // One 0 bit a sample; a word is cleared when its first bit is written.
  // bitcount is always 32 * samplebyte_ + 31 - samplebit_.
  for (int m = n; m > 0;) {
    if (bitcount >= maxbits_) FlushPacked();
    const int take = std::min(m, maxbits_ - bitcount);
    const int end = bitcount + take;
    for (int w = (bitcount + 31) / 32; w * 32 < end; ++w) buffer_[static_cast<size_t>(w)] = 0;
    bitcount = end;
    samplebyte_ = end / 32;
    samplebit_ = 31 - end % 32;
    m -= take;
  }
}

void SpeakerBitstream::FlushRaw() {
  if (!sendraw) return;
  std::lock_guard<std::mutex> l(flushMutex_);
  if (rawnzcount > 0 && sink_ != nullptr) {
    rawOut_.assign(raw_.begin(), raw_.begin() + rawcount);
    sink_->PassWaveBufferNB(0, rawOut_, false, rate_);
  }
  rawnzcount = 0;
  rawcount = 0;
}

void SpeakerBitstream::FlushPacked() {
  if (!sendpacked) return;
  std::lock_guard<std::mutex> l(flushMutex_);
  if ((onecount > 0 || keepzeropackets) && sink_ != nullptr) {
    const size_t n = std::min(buffer_.size(), static_cast<size_t>(bitcount / 32 + 1));
    block_.clear();
    block_.push_back(static_cast<std::uint64_t>(bitcount));
    block_.insert(block_.end(), buffer_.begin(), buffer_.begin() + static_cast<long>(n));
    sink_->PassWaveBufferCompressed(0, block_, false, rate_, sendraw);
  }
  bitcount = 0;
  onecount = 0;
  samplebit_ = 31;
  samplebyte_ = 0;
}

void SpeakerBitstream::Flush() {
  FlushRaw();
  FlushPacked();
}

AppleSpeaker::AppleSpeaker(SampleSink* sink, std::string uid, int channel, int sampleRate,
                           std::int64_t cpuSpeed, int bufferSize, bool hq)
    : sink_(sink),
      uid_(std::move(uid)),
      channel_(channel),
      sampleRate_(std::max(sampleRate, 1)),
      cpuSpeed_(cpuSpeed),
      hq_(hq),
      bufferSize_(std::max(bufferSize, 1)),
      sbs_(sink, sampleRate, bufferSize) {
  hqBuffers_[0].assign(static_cast<size_t>(bufferSize_), 0.0f);
  hqBuffers_[1].assign(static_cast<size_t>(bufferSize_), 0.0f);
  hqOut_.reserve(static_cast<size_t>(bufferSize_));
  CalcTicksPerSample(cpuSpeed);
}

void AppleSpeaker::CalcTicksPerSample(std::int64_t c) {
  if (c == lastCPUSpeed_) return;
  const double exact = static_cast<double>(c) / sampleRate_;
  baseTicks_ = std::max(1, static_cast<int>(exact));
  fractionTicks_ = exact - baseTicks_;
  carriedTicks_ = 0;
  ticksPerSample_ = baseTicks_;
  lastCPUSpeed_ = c;
}

void AppleSpeaker::SetRamp(bool idle) {
  static constexpr float kFade[] = {1.0f, 0.96f, 0.92f, 0.84f, 0.68f, 0.36f,
                                    0.20f, 0.12f, 0.08f, 0.06f};
  if (!idle) {
    sbs_.ramp = 1.0f;
  } else {
    SpeakerState = false;
    ++idleSamples_;
    sbs_.ramp = idleSamples_ < 10 ? kFade[idleSamples_] : 0.0f;
  }
}

void AppleSpeaker::SampleDue() {
  SetRamp(idleCycles_ >= 8192);
  if (hq_) {
    WriteSampleHQ();
  } else {
    ++sampleCounter_;
    sbs_.WriteSample(HQLevel);
    HQLevel = 0;
  }
  accumulated_ -= ticksPerSample_;
  ticksPerSample_ = NextSampleTicks(carriedTicks_, fractionTicks_, baseTicks_);
  if (HQLevel > 0) HQLevel /= 2;
}

void AppleSpeaker::IncrementSilent(std::int64_t n) {
  // Each sample is SampleDue's with level 0: the ramp only scales zeros,
  // so only the last one's is set. The counts stay in locals for the run.
  int samples = 0, idleSamples = 0, acc = accumulated_, tps = ticksPerSample_;
  double carried = carriedTicks_;
  // Every cycle here is idle, so a sample is an idle one (8,192 cycles
  // since the last toggle) once n, counting down, is at most idleFrom.
  const std::int64_t start = n, idleFrom = n + idleCycles_ - 8192;
  // The sample under way and those a clock change left overdue (Tick
  // takes each of them one cycle on), then whole samples from a sample's
  // start, counted at once where the fraction allows.
  for (int need; n >= (need = std::max(1, tps - acc));) {
    if (acc == 0 && WholeSilentSamples(n, samples, idleSamples, tps, carried, idleFrom)) break;
    n -= need;
    acc += need - tps;
    ++samples;
    if (n <= idleFrom) ++idleSamples;
    tps = NextSampleTicks(carried, fractionTicks_, baseTicks_);
  }
  accumulated_ = acc + static_cast<int>(n);
  ticksPerSample_ = tps;
  idleCycles_ += start;
  carriedTicks_ = carried;
  if (samples == 0) return;
  // The idle samples before the last, then the last one's ramp.
  const bool lastIdle = n <= idleFrom;
  idleSamples_ += idleSamples - (lastIdle ? 1 : 0);
  SetRamp(lastIdle);
  sampleCounter_ += static_cast<std::uint64_t>(samples);
  sbs_.WriteSilence(samples);
}

bool AppleSpeaker::WholeSilentSamples(std::int64_t& n, int& samples, int& idleSamples, int& tps,
                                      double& carried, std::int64_t idleFrom) const {
  // The fraction and the carry are whole multiples of 2^-52 (the fraction
  // is the clock's ratio less its whole part, so it has that ratio's
  // grain, and the carry only ever adds it and takes 1 away), and so is
  // every sum NextSampleTicks forms below 2: each is exact, and the carry
  // is C / 2^52 for an integer C that adds F and wraps at 2^52. The
  // lengths of the next m samples then add up to a closed form.
  constexpr double kScale = 4503599627370496.0;  // 2^52
  constexpr int kShift = 52;
  if (!(fractionTicks_ >= 0 && fractionTicks_ < 1 && carried >= 0 && carried < 1)) return false;
  // Below 2^52 both convert to integers exactly when they are whole.
  const double fs = fractionTicks_ * kScale, cs = carried * kScale;
  const auto F = static_cast<std::uint64_t>(fs);
  auto C = static_cast<std::uint64_t>(cs);
  if (static_cast<double>(F) != fs || static_cast<double>(C) != cs) return false;
  const std::int64_t base = baseTicks_;
  // At most this many samples at a time, so that C + m * F stays in 64 bits.
  constexpr std::int64_t kChunk = 4000;
  while (n >= tps) {
    // The cycles of samples 1..m: the one under way (tps), then base each
    // and one more for every wrap of the carry among the m - 1 steps.
    const auto sum = [&](std::int64_t m) -> std::int64_t {
      if (m == 0) return 0;
      return tps + (m - 1) * base +
             static_cast<std::int64_t>((C + static_cast<std::uint64_t>(m - 1) * F) >> kShift);
    };
    // The most samples (up to kChunk) that end within `limit` cycles.
    const auto fit = [&](std::int64_t limit) -> std::int64_t {
      if (limit < tps) return 0;
      std::int64_t lo = std::min(kChunk, 1 + (limit - tps) / (base + 1));
      std::int64_t hi = std::min(kChunk, 1 + (limit - tps) / base);
      while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo + 1) / 2;
        if (sum(mid) <= limit) lo = mid;
        else hi = mid - 1;
      }
      return lo;
    };
    const std::int64_t m = fit(n);
    // A sample is idle once the cycles left after it are at most idleFrom.
    const std::int64_t busy = std::min(m, fit(n - idleFrom - 1));
    const std::int64_t used = sum(m);
    const std::uint64_t before = (C + static_cast<std::uint64_t>(m - 1) * F) >> kShift;
    const std::uint64_t after = C + static_cast<std::uint64_t>(m) * F;
    n -= used;
    samples += static_cast<int>(m);
    idleSamples += static_cast<int>(m - busy);
    tps = static_cast<int>(base + static_cast<std::int64_t>((after >> kShift) - before));
    C = after & ((std::uint64_t{1} << kShift) - 1);
  }
  carried = static_cast<double>(C) / kScale;
  return true;
}

void AppleSpeaker::WriteSampleHQ() {
  ++sampleCounter_;
  const float x = settings::FastSpeedFlag.load() ? 0.0f : static_cast<float>(HQLevel) * 0.04f;
  auto& buf = hqBuffers_[current_];
  buf[static_cast<size_t>(sampleCount_)] = x;
  if (x == 0.0f) ++emptyCount_;
  if (HQLevel > 0) HQLevel /= 2;
  if (++sampleCount_ < bufferSize_) return;
  const bool silent = emptyCount_ == bufferSize_;
  if (!(uid_ == "CAS" && silent) && sink_ != nullptr)
    sink_->PassWaveBufferNB(channel_, buf, false, sampleRate_);
  sampleCount_ = 0;
  current_ = 1 - current_;
  emptyCount_ = 0;
}

void AppleSpeaker::Flush() {
  if (!hq_) {
    sbs_.Flush();
    return;
  }
  if (sampleCount_ > 0) {
    const auto& buf = hqBuffers_[current_];
    hqOut_.assign(buf.begin(), buf.begin() + sampleCount_);
    if (sink_ != nullptr) sink_->PassWaveBuffer(channel_, hqOut_, false, sampleRate_);
    sampleCount_ = 0;
    emptyCount_ = 0;
    current_ = 1 - current_;
  }
}

void AppleSpeaker::AdjustClock(std::int64_t c) {
  if (c <= 0) return;
  sbs_.divfactor = 1020484.0 / static_cast<double>(c);
  cpuSpeed_ = c;
  CalcTicksPerSample(c);
  HQLevel = 0;
  if (hq_) {
    sampleCount_ = 0;
    emptyCount_ = 0;
  } else {
    sbs_.Flush();
  }
}

std::string AppleSpeaker::ImA() const {
  return "SPEAKER-" + utils::AsciiUpper(uid_);
}

}  // namespace ambrel::apple2
