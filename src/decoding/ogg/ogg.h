// Ogg Vorbis decoded in memory with stb_vorbis's push API: `Vorbis` feeds
// the decoder as much of the stream as it asks for (doubling the offer while
// it cannot make progress), `VorbisBlob` decodes every frame up front.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "utils/error.h"

struct stb_vorbis;

namespace ambrel::ogg {

inline constexpr std::size_t kMaxFileBytes = 64u << 20;
inline constexpr int kMaxSeconds = 600;

class Vorbis {
 public:
  ~Vorbis();
  // Opens the stream's headers.
  static Result<std::unique_ptr<Vorbis>> New(std::vector<std::uint8_t> data);
  // One frame, interleaved; an error "EOF" at the end of the stream.
  Result<std::vector<float>> Decode();

  int Channels = 0;
  int SampleRate = 0;

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
  stb_vorbis* v_ = nullptr;
};

// The whole length, truncated to seconds.
Result<std::chrono::seconds> Length(std::span<const std::uint8_t> data);

class VorbisBlob {
 public:
  int Channels() const { return v_->Channels; }
  int SampleRate() const { return v_->SampleRate; }
  std::chrono::seconds Length() const { return d_; }
  // Every frame; an error after the start ends decoding and is returned with
  // what was decoded.
  Result<std::vector<float>> Samples();
  // The error that ended the last Samples early, if any.
  const Error& DecodeError() const { return partial_; }

 private:
  friend Result<std::unique_ptr<VorbisBlob>> New(std::span<const std::uint8_t> data);
  std::unique_ptr<Vorbis> v_;
  std::chrono::seconds d_{0};
  Error partial_;
};

Result<std::unique_ptr<VorbisBlob>> New(std::span<const std::uint8_t> data);

}  // namespace ambrel::ogg
