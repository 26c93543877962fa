// The cassette input: a WAV recording played into the comparator bit that
// the 6502 reads in bit 7 of $C060. The I/O chip clocks it with the CPU
// cycles as they run, like its cards; the tape starts by itself at the
// first read of $C060, stops 100,000 cycles after the last one, and stays
// at the end once the recording is over.
//
// The WAV (or any recording libsndfile opens) is decoded from memory a
// bounded chunk at a time, reduced to its first channel, centred,
// normalised, and long flat runs are silenced. A recording longer than 30
// minutes at 48 kHz, or at more than 192 kHz, is refused whatever its
// header claims.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::apple2 {

class Cassette {
 public:
  static Result<std::unique_ptr<Cassette>> NewCassetteFromData(const std::vector<std::uint8_t>& wav,
                                                               std::int64_t cpuSpeed);
  // Decodes the bytes; on failure the cassette keeps what it had.
  Error LoadWAVE(const std::vector<std::uint8_t>& wav, std::int64_t cpuSpeed);
  std::vector<int> FindSilenceIndexes() const;
  void Start() { TapeRunning = true; }
  void Stop() { TapeRunning = false; }

  [[gnu::always_inline]] void Increment(std::int64_t n) {
    Globalcycles += n;
    if (!TapeRunning) return;
    Play(n);
  }
  void AdjustClock(std::int64_t c);
  std::string ImA() const { return "Cassette Tape"; }
  // The $C060 read: starts a tape with samples left; the comparator bit.
  bool Read() {
    if (Position < static_cast<std::int64_t>(Samples.size())) TapeRunning = true;
    LastBitRead = Globalcycles;
    return Bit;
  }

  std::vector<float> Samples;
  float lastSample = 0;
  std::vector<int> StartPoints;
  std::int64_t Position = 0;
  float ZeroThreshold = 0.1f;
  int ZeroThresholdCount = 4096;
  int SampleRate = 44100;
  std::int64_t ClockRate = 1020484;
  double CyclesPerSample = 1020484.0 / 44100.0;
  double CycleAccumulator = 0;
  bool TapeRunning = false;
  bool Bit = false;
  std::int64_t LastBitRead = 0;
  std::int64_t Globalcycles = 0;

 private:
  void Play(std::int64_t n);
};

// The cleaning of a recording (DC removal, normalising, gain, flat runs of
// at least rate x length repeats set to 0).
std::vector<float> CleanupWAVE(std::vector<float> s, bool normalise, bool flatten, int rate,
                               float gain, double length);

}  // namespace ambrel::apple2
