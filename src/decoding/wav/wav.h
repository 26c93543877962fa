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

// A sound file open for reading through libsndfile, from a copy of its
// bytes in memory (AudioOnly's, for a WAVE file). The copy reads as a file
// does: a seek past its end is allowed and reads nothing there, as
// libsndfile expects of a file it skips a chunk's padding in.
class Reader {
 public:
  // The file's claims, as its header gives them; Error's text is
  // libsndfile's.
  static Result<std::unique_ptr<Reader>> Open(std::span<const std::uint8_t> data);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  int Channels() const { return channels_; }
  int SampleRate() const { return rate_; }
  std::int64_t Frames() const { return frames_; }
  // Up to `frames` frames into `out` (room for frames × Channels() floats,
  // interleaved): the frames read, 0 at the end.
  std::int64_t Read(float* out, std::int64_t frames);

 private:
  Reader() = default;
  std::vector<std::uint8_t> bytes_;
  std::int64_t pos_ = 0;
  void* f_ = nullptr;  // libsndfile's SNDFILE
  int channels_ = 0, rate_ = 0;
  std::int64_t frames_ = 0;
  friend struct ReaderIO;
};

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

// A RIFF, RIFX or RF64 WAVE file with only the chunks that carry its audio
// (its first format, fact and data chunk), every size rewritten to what the
// copy holds: a chunk cut short at the end of the file ends there, an odd
// one is padded, and an RF64 file becomes a RIFF one. Any other file comes
// back as it is. libsndfile walks the chunks it reads without bounds of its
// own (a metadata list that claims more than the file or than itself held
// it for minutes or for ever, and it read on into a data chunk's samples or
// a second format chunk as chunks), so every reader that opens a recording
// through it opens this copy.
std::vector<std::uint8_t> AudioOnly(std::span<const std::uint8_t> data);

}  // namespace ambrel::wav
