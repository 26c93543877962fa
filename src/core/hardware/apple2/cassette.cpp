/*
 * Turns a recording into a stream of sign bits paced by CPU cycles. Loading takes the first
 * channel, passes it through CleanupWAVE and only then replaces the tape, rewinds it and works out
 * how many cycles a sample lasts. Play spends the cycles it is handed on moving Position through
 * Samples, and the sign of the sample reached becomes Bit.
 */
#include "core/hardware/apple2/cassette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decoding/wav/wav.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

namespace {

constexpr int kMaxTapeMinutes = 30;
constexpr int kMaxTapeRate = 192000;
// 86,400,000 samples. The cap counts samples, not time, so a 192 kHz recording reaches it after
// 7.5 minutes.
constexpr std::size_t kMaxTapeSamples = std::size_t{kMaxTapeMinutes} * 60 * 48000;

}  // namespace

std::vector<float> CleanupWAVE(std::vector<float> s, bool normalise, bool flatten, int rate,
                               float gain, double length) {
  float lo = 0, hi = 0;
  for (float v : s) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Midpoint of the extremes: -0.2 and 0.6 give 0.2, and subtracting it leaves 0.4 either way, so
  // the sign Play takes changes at the middle of the wave.
  const float centre = 0.5f * (lo + hi);
  if (centre != 0) {
    for (auto& v : s) v -= centre;
  }
  if (normalise) {
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    // A silent recording stays silent.
    if (peak > 0) {
      for (auto& v : s) v = v / peak * gain;
    }
  }
  for (auto& v : s) v *= gain;
  if (flatten) {
    const long n = static_cast<long>(rate * length);
    float prev = -99999472.0f;
    long k = 0;
    size_t runStart = 0;
    // Ends a run of equal samples. k counts the repeats after the first, so at rate 48000 and
    // length 0.05 n is 2400 and a run of 2401 samples qualifies; its first sample keeps its level.
    auto close = [&](size_t end) {
      if (k >= n && k > 0) {
        for (size_t i = runStart + 1; i < end; ++i) s[i] = 0;
      }
    };
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == prev && i > 0) {
        ++k;
        continue;
      }
      close(i);
      k = 0;
      runStart = i;
      prev = s[i];
    }
    close(s.size());
  }
  return s;
}

Error Cassette::LoadWAVE(const std::vector<std::uint8_t>& wav, std::int64_t cpuSpeed) {
  auto sound = wav::Reader::Open(wav);
  if (!sound) return Error("WAV: " + sound.error().message());
  wav::Reader& snd = **sound;
  if (snd.Channels() <= 0) return Error("WAV: the recording has no channels");
  if (snd.SampleRate() < 0 || snd.SampleRate() > kMaxTapeRate) {
    return Error(fmt::Sprintf("WAV: a tape cannot play %d samples a second", snd.SampleRate()));
  }
  // The header's frame count is the file's own claim: the samples are read
  // a bounded chunk at a time until the data ends or the tape is too long.
  const auto channels = static_cast<std::size_t>(snd.Channels());
  // Stereo gives 131,072 frames, or 262,144 floats. The floor of 1 keeps the chunk from being
  // empty when channels exceed that.
  const std::size_t chunkFrames = std::max<std::size_t>(1, (std::size_t{1} << 18) / channels);
  std::vector<float> chunk(chunkFrames * channels);
  std::vector<float> mono;
  for (;;) {
    const std::int64_t got = snd.Read(chunk.data(), static_cast<std::int64_t>(chunkFrames));
    if (got <= 0) break;
    if (mono.size() + static_cast<std::size_t>(got) > kMaxTapeSamples) {
      return Error(fmt::Sprintf("WAV: the recording is longer than a tape plays (%d minutes)", kMaxTapeMinutes));
    }
    for (std::int64_t i = 0; i < got; ++i) mono.push_back(chunk[static_cast<std::size_t>(i) * channels]);
  }
  if (mono.empty()) return Error("WAV: the recording holds no samples");
  const int rate = snd.SampleRate() == 0 ? 48000 : snd.SampleRate();
  Samples = CleanupWAVE(std::move(mono), true, true, rate, 1.0f, 0.05);
  Position = 0;
  StartPoints = FindSilenceIndexes();
  SampleRate = rate;
  ClockRate = cpuSpeed;
  CyclesPerSample = static_cast<double>(cpuSpeed) / SampleRate;
  return {};
}

Result<std::unique_ptr<Cassette>> Cassette::NewCassetteFromData(const std::vector<std::uint8_t>& wav,
                                                                std::int64_t cpuSpeed) {
  auto c = std::make_unique<Cassette>();
  if (Error err = c->LoadWAVE(wav, cpuSpeed)) return err;
  return c;
}

std::vector<int> Cassette::FindSilenceIndexes() const {
  std::vector<int> out;
  long start = -1;
  for (size_t i = 0; i < Samples.size(); ++i) {
    if (std::fabs(Samples[i]) < ZeroThreshold) {
      if (start < 0) start = static_cast<long>(i);
      continue;
    }
    // A quiet run counts only if it is longer than ZeroThresholdCount, and it is recorded by its
    // first sample.
    if (start >= 0 && static_cast<long>(i) - start > ZeroThresholdCount)
      out.push_back(static_cast<int>(start));
    start = -1;
  }
  return out;
}

void Cassette::Play(std::int64_t n) {
  if (Globalcycles - LastBitRead > 100000) {
    TapeRunning = false;
    return;
  }
  // The remainder carries over between calls: at 1,020,484 cycles and 48,000 samples a second a
  // sample lasts about 21.26 cycles, so 50 cycles advance two samples and leave about 7.48.
  CycleAccumulator += static_cast<double>(n);
  while (CycleAccumulator > CyclesPerSample) {
    CycleAccumulator -= CyclesPerSample;
    ++Position;
    if (Position < static_cast<std::int64_t>(Samples.size())) {
      lastSample = Samples[static_cast<size_t>(Position)];
      Bit = std::signbit(lastSample);
    } else {
      // Position stays past the last sample, so Read does not start the tape again.
      TapeRunning = false;
      Bit = false;
      return;
    }
  }
}

void Cassette::AdjustClock(std::int64_t c) {
  if (SampleRate == 0) SampleRate = 48000;
  ClockRate = c;
  CyclesPerSample = static_cast<double>(c) / SampleRate;
}

}  // namespace ambrel::apple2
