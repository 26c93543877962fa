// Background music and sound effects from files held in memory: `NewAudio`
// recognises a file by its first four bytes ("RIFF" WAV, "OggS" Ogg
// Vorbis) and gives an `AudioDecoder`; `AudioPlayer` decodes a whole file
// up front and, on its own task, hands it in blocks of 4,096 values to a
// `Playable` (a slot's interpreter), looping until stopped. The first pass
// can start with a silent lead-in and a linear fade-in.
//
// The play task paces itself on the wall clock as well as on the sink, so a
// sink that drops blocks (a slot that is not heard) never makes it spin.
// Stop requests the task's end and joins it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace ambrel::decoding {

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  virtual int Channels() const = 0;
  virtual std::chrono::duration<double> Length() const = 0;
  virtual int SampleRate() const = 0;
  virtual Result<std::vector<float>> Samples() = 0;
  virtual Result<std::vector<float>> SamplesMono() { return Samples(); }
};

Result<std::unique_ptr<AudioDecoder>> NewAudio(std::span<const std::uint8_t> data);

class Playable {
 public:
  virtual ~Playable() = default;
  virtual std::pair<float, bool> GetMusicVolume() = 0;
  virtual void PassMusicBufferNB(const std::vector<float>& samples, bool flag, int rate,
                                 int channels) = 0;
  virtual void SetMusicVolume(float volume, bool flag) = 0;
};

inline constexpr int kBlockValues = 4096;

class AudioPlayer {
 public:
  ~AudioPlayer() { Stop(); }

  void Start();
  void Stop();
  void SetPaused(bool on) { paused_ = on; }
  bool Running() const { return running_; }
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  std::size_t Size() const { return buffer_.size(); }

 private:
  friend Result<std::unique_ptr<AudioPlayer>> NewPlayer(Playable& p,
                                                        std::span<const std::uint8_t> data,
                                                        int leadin, int fadein);
  explicit AudioPlayer(Playable& p) : p_(p) {}
  void Play(std::stop_token st);
  float Gain(float v, std::int64_t frame) const;

  Playable& p_;
  std::vector<float> buffer_;
  int rate_ = 0;
  int channels_ = 1;
  int leadin_ = 0;
  std::atomic<int> fadein_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> paused_{false};
  std::mutex mu_;
  std::jthread task_;
};

// leadin and fadein in milliseconds.
Result<std::unique_ptr<AudioPlayer>> NewPlayer(Playable& p, std::span<const std::uint8_t> data,
                                               int leadin, int fadein);

}  // namespace ambrel::decoding
