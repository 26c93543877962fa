#include "core/hardware/apple2/cassette.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decoding/wav/wav.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

namespace {

constexpr int kMaxTapeMinutes = 30;
constexpr int kMaxTapeRate = 192000;
constexpr std::size_t kMaxTapeSamples = std::size_t{kMaxTapeMinutes} * 60 * 48000;

// libsndfile's virtual I/O over a byte buffer.
struct MemReader {
  const std::vector<std::uint8_t>* data;
  sf_count_t pos = 0;
};

sf_count_t VLen(void* u) { return static_cast<sf_count_t>(static_cast<MemReader*>(u)->data->size()); }
sf_count_t VSeek(sf_count_t off, int whence, void* u) {
  auto* r = static_cast<MemReader*>(u);
  const auto size = static_cast<sf_count_t>(r->data->size());
  sf_count_t p = whence == SEEK_SET ? off : whence == SEEK_CUR ? r->pos + off : size + off;
  r->pos = std::clamp<sf_count_t>(p, 0, size);
  return r->pos;
}
sf_count_t VRead(void* ptr, sf_count_t count, void* u) {
  auto* r = static_cast<MemReader*>(u);
  const auto size = static_cast<sf_count_t>(r->data->size());
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - r->pos));
  if (n > 0) std::memcpy(ptr, r->data->data() + r->pos, static_cast<size_t>(n));
  r->pos += n;
  return n;
}
sf_count_t VWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t VTell(void* u) { return static_cast<MemReader*>(u)->pos; }

}  // namespace

std::vector<float> CleanupWAVE(std::vector<float> s, bool normalise, bool flatten, int rate,
                               float gain, double length) {
  float lo = 0, hi = 0;
  for (float v : s) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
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
  const std::vector<std::uint8_t> audio = wav::AudioOnly(wav);
  MemReader reader{&audio};
  SF_VIRTUAL_IO io{VLen, VSeek, VRead, VWrite, VTell};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &reader);
  if (f == nullptr) return Error(std::string("WAV: ") + sf_strerror(nullptr));
  struct Close {
    SNDFILE* f;
    ~Close() { sf_close(f); }
  } close{f};
  if (info.channels <= 0) return Error("WAV: the recording has no channels");
  if (info.samplerate < 0 || info.samplerate > kMaxTapeRate) {
    return Error(fmt::Sprintf("WAV: a tape cannot play %d samples a second", info.samplerate));
  }
  // The header's frame count is the file's own claim: the samples are read
  // a bounded chunk at a time until the data ends or the tape is too long.
  const auto channels = static_cast<std::size_t>(info.channels);
  const std::size_t chunkFrames = std::max<std::size_t>(1, (std::size_t{1} << 18) / channels);
  std::vector<float> chunk(chunkFrames * channels);
  std::vector<float> mono;
  for (;;) {
    const sf_count_t got = sf_readf_float(f, chunk.data(), static_cast<sf_count_t>(chunkFrames));
    if (got <= 0) break;
    if (mono.size() + static_cast<std::size_t>(got) > kMaxTapeSamples) {
      return Error(fmt::Sprintf("WAV: the recording is longer than a tape plays (%d minutes)", kMaxTapeMinutes));
    }
    for (sf_count_t i = 0; i < got; ++i) mono.push_back(chunk[static_cast<std::size_t>(i) * channels]);
  }
  if (mono.empty()) return Error("WAV: the recording holds no samples");
  const int rate = info.samplerate == 0 ? 48000 : info.samplerate;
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
  CycleAccumulator += static_cast<double>(n);
  while (CycleAccumulator > CyclesPerSample) {
    CycleAccumulator -= CyclesPerSample;
    ++Position;
    if (Position < static_cast<std::int64_t>(Samples.size())) {
      lastSample = Samples[static_cast<size_t>(Position)];
      Bit = std::signbit(lastSample);
    } else {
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
