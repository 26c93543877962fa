/*
 * Decodes WAV or Ogg data into float samples and plays them in a loop on a background task.
 * `NewAudio` picks the decoder by the first four bytes, and `NewPlayer` decodes everything up
 * front, so playing needs no decoder. `Start` runs `Play`, which hands fixed-size blocks to the
 * `Playable` at about real-time speed until `Stop` ends it.
 */
#include "decoding/decoding.h"

#include <condition_variable>
#include <cstring>

#include "decoding/ogg/ogg.h"
#include "decoding/wav/wav.h"

namespace ambrel::decoding {

namespace {

class WavDecoder final : public AudioDecoder {
 public:
  explicit WavDecoder(std::unique_ptr<wav::WaveBlob> b) : b_(std::move(b)) {}
  int Channels() const override { return b_->Channels(); }
  std::chrono::duration<double> Length() const override { return b_->Length(); }
  int SampleRate() const override { return b_->SampleRate(); }
  Result<std::vector<float>> Samples() override { return b_->Samples(); }

 private:
  std::unique_ptr<wav::WaveBlob> b_;
};

class OggDecoder final : public AudioDecoder {
 public:
  explicit OggDecoder(std::unique_ptr<ogg::VorbisBlob> b) : b_(std::move(b)) {}
  int Channels() const override { return b_->Channels(); }
  std::chrono::duration<double> Length() const override { return b_->Length(); }
  int SampleRate() const override { return b_->SampleRate(); }
  Result<std::vector<float>> Samples() override { return b_->Samples(); }

 private:
  std::unique_ptr<ogg::VorbisBlob> b_;
};

// A sleep that a stop request cuts short. The predicate stays false and nobody notifies, so only
// the timeout or the stop token ends the wait.
void SleepFor(std::stop_token st, std::chrono::milliseconds d) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> l(m);
  cv.wait_for(l, st, d, [] { return false; });
}

}  // namespace

Result<std::unique_ptr<AudioDecoder>> NewAudio(std::span<const std::uint8_t> data) {
  // The comparisons below read four bytes.
  if (data.size() < 4) return Error("File is corrupt");
  if (std::memcmp(data.data(), "RIFF", 4) == 0) {
    auto b = wav::New(data);
    if (!b) return b.error();
    return std::unique_ptr<AudioDecoder>(std::make_unique<WavDecoder>(std::move(*b)));
  }
  if (std::memcmp(data.data(), "OggS", 4) == 0) {
    auto b = ogg::New(data);
    if (!b) return b.error();
    return std::unique_ptr<AudioDecoder>(std::make_unique<OggDecoder>(std::move(*b)));
  }
  return Error("Unsupported audio type: unrecognized magic " +
               std::string(reinterpret_cast<const char*>(data.data()), 4));
}

Result<std::unique_ptr<AudioPlayer>> NewPlayer(Playable& p, std::span<const std::uint8_t> data,
                                               int leadin, int fadein) {
  auto d = NewAudio(data);
  if (!d) return d.error();
  auto player = std::unique_ptr<AudioPlayer>(new AudioPlayer(p));
  auto s = (*d)->Samples();
  // If decoding the samples fails, the buffer stays empty and `Play` only waits to be stopped.
  if (s) player->buffer_ = std::move(*s);
  player->rate_ = (*d)->SampleRate();
  // At least 1, because `Play` divides by the channel count.
  player->channels_ = std::max(1, (*d)->Channels());
  player->leadin_ = std::max(0, leadin);
  player->fadein_ = std::max(0, fadein);
  return player;
}

void AudioPlayer::Start() {
  std::lock_guard<std::mutex> l(mu_);
  // The old task is ended and joined first, so two never play at once.
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
  running_ = true;
  task_ = std::jthread([this](std::stop_token st) { Play(st); });
}

void AudioPlayer::Stop() {
  std::lock_guard<std::mutex> l(mu_);
  if (!task_.joinable()) return;
  task_.request_stop();
  task_.join();
  task_ = std::jthread();
  running_ = false;
}

// The fade-in counts frames from the start of the first pass.
float AudioPlayer::Gain(float v, std::int64_t frame) const {
  const int fade = fadein_;
  if (fade <= 0) return v;
  // Milliseconds to frames: a fade of 500 at rate 44100 lasts 22050 frames, so frame 11025 gets
  // half of `v`.
  const std::int64_t f = static_cast<std::int64_t>(fade) * rate_ / 1000;
  if (f <= 0 || frame >= f) return v;
  return v * static_cast<float>(frame) / static_cast<float>(f);
}

void AudioPlayer::Play(std::stop_token st) {
  using namespace std::chrono;
  if (leadin_ > 0) SleepFor(st, milliseconds(leadin_));
  std::vector<float> block(kBlockValues);
  const std::size_t size = buffer_.size();
  std::size_t ptr = 0;
  std::int64_t frames = 0;  // played in the current pass
  const int ch = channels_;
  // The wall-clock pace: at most a few blocks ahead of real time.
  auto clockStart = steady_clock::now();
  std::int64_t sentFrames = 0;
  while (!st.stop_requested()) {
    if (size == 0) {  // nothing to play: wait for the stop
      SleepFor(st, milliseconds(50));
      continue;
    }
    const float v = p_.GetMusicVolume().first;
    for (int i = 0; i < kBlockValues; ++i) {
      // The wrap can fall inside a block, which then goes on with the start of the buffer, leaving
      // no gap.
      if (ptr >= size) {
        ptr = 0;
        frames = 0;
        fadein_ = 0;  // later passes play at full volume
      }
      block[static_cast<std::size_t>(i)] = buffer_[ptr] * Gain(v, frames);
      ++ptr;
      // A frame is one value per channel, so all channels of a frame share the same gain.
      if (ptr % static_cast<std::size_t>(ch) == 0) ++frames;
    }
    p_.PassMusicBufferNB(block, false, rate_, ch);
    sentFrames += kBlockValues / ch;
    if (rate_ > 0) {
      // The time by which everything sent so far will have been played, counted from `clockStart`.
      const auto due = clockStart + microseconds(sentFrames * 1000000 / rate_);
      const auto ahead = due - steady_clock::now();
      // Sleeps only when more than 150 ms ahead, and then back to about 100: at 180 ms ahead it
      // sleeps 80.
      if (ahead > milliseconds(150)) SleepFor(st, duration_cast<milliseconds>(ahead - milliseconds(100)));
    }
    if (paused_) {
      while (paused_ && !st.stop_requested()) SleepFor(st, milliseconds(50));
      // The clock restarts after a pause; otherwise the paused time would count as lag and blocks
      // would go out unpaced until it was made up.
      clockStart = steady_clock::now();
      sentFrames = 0;
    }
  }
}

}  // namespace ambrel::decoding
