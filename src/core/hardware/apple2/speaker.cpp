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
  // The sample under way, those a clock change left overdue (Tick takes
  // each of them one cycle on), then whole samples from a sample's start.
  for (int need; n >= (need = std::max(1, tps - acc));) {
    n -= need;
    acc += need - tps;
    ++samples;
    if (n <= idleFrom) ++idleSamples;
    tps = NextSampleTicks(carried, fractionTicks_, baseTicks_);
  }
  FinishSilent(start, n, samples, idleSamples, n <= idleFrom, acc, tps, carried);
}

void AppleSpeaker::FinishSilent(std::int64_t start, std::int64_t left, int samples,
                                int idleSamples, bool lastIdle, int acc, int tps, double carried) {
  accumulated_ = acc + static_cast<int>(left);
  ticksPerSample_ = tps;
  idleCycles_ += start;
  carriedTicks_ = carried;
  if (samples == 0) return;
  // The idle samples before the last, then the last one's ramp.
  idleSamples_ += idleSamples - (lastIdle ? 1 : 0);
  SetRamp(lastIdle);
  sampleCounter_ += static_cast<std::uint64_t>(samples);
  sbs_.WriteSilence(samples);
}

bool AppleSpeaker::IncrementSilentPair(AppleSpeaker& a, AppleSpeaker& b, std::int64_t n) {
  if (!a.Silent() || !b.Silent() || a.accumulated_ != b.accumulated_ ||
      a.ticksPerSample_ != b.ticksPerSample_ || a.carriedTicks_ != b.carriedTicks_ ||
      a.fractionTicks_ != b.fractionTicks_ || a.baseTicks_ != b.baseTicks_)
    return false;
  // IncrementSilent's run, once for both: their samples fall on the same
  // cycles, and only which of them are idle differs.
  int samples = 0, idleA = 0, idleB = 0, acc = a.accumulated_, tps = a.ticksPerSample_;
  double carried = a.carriedTicks_;
  const double fraction = a.fractionTicks_;
  const int base = a.baseTicks_;
  const std::int64_t start = n, fromA = n + a.idleCycles_ - 8192, fromB = n + b.idleCycles_ - 8192;
  for (int need; n >= (need = std::max(1, tps - acc));) {
    n -= need;
    acc += need - tps;
    ++samples;
    if (n <= fromA) ++idleA;
    if (n <= fromB) ++idleB;
    tps = NextSampleTicks(carried, fraction, base);
  }
  a.FinishSilent(start, n, samples, idleA, n <= fromA, acc, tps, carried);
  b.FinishSilent(start, n, samples, idleB, n <= fromB, acc, tps, carried);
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
