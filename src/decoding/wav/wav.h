// WAV files decoded in memory through libsndfile: channel count, rate,
// length and every frame as floats in [-1, 1], interleaved.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "utils/error.h"

namespace ambrel::wav {

// Largest file and longest sound a decoder accepts; whole files are decoded
// into memory, so both are bounded.
inline constexpr std::size_t kMaxFileBytes = 64u << 20;
inline constexpr int kMaxSeconds = 600;

class WaveBlob {
 public:
  int Channels() const { return channels_; }
  int SampleRate() const { return rate_; }
  std::chrono::duration<double> Length() const;
  Result<std::vector<float>> Samples() const;

 private:
  friend Result<std::unique_ptr<WaveBlob>> New(std::span<const std::uint8_t> data);
  std::vector<std::uint8_t> data_;
  int channels_ = 0;
  int rate_ = 0;
  std::int64_t frames_ = 0;
};

Result<std::unique_ptr<WaveBlob>> New(std::span<const std::uint8_t> data);

// An error when a RIFF, RIFX or RF64 file's LIST or INFO chunk claims more
// bytes than the file has left, or holds a sub-chunk that claims more than
// the chunk has left. libsndfile's walk of such a chunk does not stop at its
// end (its count wraps, or it reads on at the end of the file) and runs for
// minutes or for ever, so every reader that opens a recording through it
// asks this first. Files of other kinds pass.
Error CheckListChunks(std::span<const std::uint8_t> data);

}  // namespace ambrel::wav
