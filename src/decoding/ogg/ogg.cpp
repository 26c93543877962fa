/*
 * Turns an in-memory Ogg Vorbis stream into interleaved floats. `New` first measures the stream
 * with a separate decoder, so oversized or overlong files are refused before their bytes are
 * copied, then opens the push decoder on that copy. `Samples` calls `Decode` until it fails, and
 * each successful call moves `pos_` past the bytes it used. Nothing rewinds, so a later call goes
 * on where the last one stopped.
 */
#include "decoding/ogg/ogg.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb_vorbis.h>

#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::ogg {

Vorbis::~Vorbis() {
  // Null when `New` returns an error before a decoder opens, which destroys the half-built object.
  if (v_) stb_vorbis_close(v_);
}

Result<std::unique_ptr<Vorbis>> Vorbis::New(std::vector<std::uint8_t> data) {
  auto d = std::unique_ptr<Vorbis>(new Vorbis());
  d->data_ = std::move(data);
  const std::size_t total = d->data_.size();
  for (std::size_t n = 2048;; n *= 2) {
    if (total == 0) return Error("EOF");
    // A 5,000-byte stream is offered as 2,048, 4,096, then 5,000 bytes, each try starting again
    // from the first byte.
    const std::size_t offer = std::min(n, total);
    int used = 0, err = 0;
    stb_vorbis* v = stb_vorbis_open_pushdata(d->data_.data(), static_cast<int>(offer), &used,
                                             &err, nullptr);
    if (v != nullptr) {
      d->v_ = v;
      // The header bytes are spent, so `Decode` has to start right after them.
      d->pos_ = static_cast<std::size_t>(used);
      const stb_vorbis_info info = stb_vorbis_get_info(v);
      d->Channels = info.channels;
      d->SampleRate = static_cast<int>(info.sample_rate);
      if (const int e = stb_vorbis_get_error(v); e != 0)
        return Error(fmt::Sprintf("vorbis error: %v", e));
      return d;
    }
    if (err != VORBIS_need_more_data)
      return Error(fmt::Sprintf("vorbis: stb_vorbis_open_pushdata: %v", err));
    if (offer == total) return Error("unexpected EOF");
  }
}

Result<std::vector<float>> Vorbis::Decode() {
  const std::size_t total = data_.size();
  for (std::size_t n = 2048;; n *= 2) {
    const std::size_t left = total - pos_;
    if (left == 0) return Error("EOF");
    // The last bytes of a stream are offered as they are, so its last
    // frames are decoded too.
    const std::size_t offer = std::min(n, left);
    int channels = 0, samples = 0;
    float** output = nullptr;
    const int used = stb_vorbis_decode_frame_pushdata(
        v_, data_.data() + pos_, static_cast<int>(offer), &channels, &output, &samples);
    // Zero means the decoder needs a larger offer. Bytes can be used without yielding samples, so
    // an empty result is not the end of the stream.
    if (used > 0) {
      pos_ += static_cast<std::size_t>(used);
      std::vector<float> out(static_cast<std::size_t>(samples) * std::max(0, channels));
      // The decoder gives one array per channel; in stereo, sample 3 of channel 1 lands at 3 * 2 +
      // 1 = 7.
      for (int s = 0; s < samples; ++s)
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(s * channels + c)] = output[c][s];
      if (const int e = stb_vorbis_get_error(v_); e != 0 && e != VORBIS_need_more_data)
        return Error(fmt::Sprintf("vorbis error: %v", e));
      return out;
    }
    if (offer == left) return Error("unexpected EOF");
  }
}

Result<std::chrono::seconds> Length(std::span<const std::uint8_t> data) {
  int err = 0;
  stb_vorbis* v = stb_vorbis_open_memory(data.data(), static_cast<int>(data.size()), &err, nullptr);
  if (v == nullptr) return Error(fmt::Sprintf("vorbis: stb_vorbis_open_memory: %v", err));
  const float secs = stb_vorbis_stream_length_in_seconds(v);
  stb_vorbis_close(v);
  return std::chrono::seconds(secs > 0 ? static_cast<std::int64_t>(secs) : 0);
}

Result<std::unique_ptr<VorbisBlob>> New(std::span<const std::uint8_t> data) {
  if (data.size() > kMaxFileBytes) return Error("Audio file is too large");
  auto len = Length(data);
  if (!len) return len.error();
  // The length is already truncated, so 600.9 s counts as 600 and passes; the cap in `Samples`
  // leaves room for that extra second.
  if (len->count() > kMaxSeconds) return Error("Audio file is too long");
  auto v = Vorbis::New(std::vector<std::uint8_t>(data.begin(), data.end()));
  if (!v) return v.error();
  fmt::Printf("Length is %vs\n", len->count());
  auto b = std::unique_ptr<VorbisBlob>(new VorbisBlob());
  b->v_ = std::move(*v);
  b->d_ = *len;
  return b;
}

Result<std::vector<float>> VorbisBlob::Samples() {
  std::vector<float> out;
  out.reserve(16384);
  // A stream that claims a short length cannot decode past the bound.
  const std::size_t cap =
      static_cast<std::size_t>(kMaxSeconds + 1) * std::max(1, v_->SampleRate) * std::max(1, v_->Channels);
  for (;;) {
    auto frame = v_->Decode();
    if (!frame) {
      const Error err = frame.error();
      // Running out of bytes, even inside a frame, is a normal finish; other errors go to
      // `partial_`, and the frames so far are still returned as a success.
      if (err.message() == "unexpected EOF" || err.message() == "EOF") return out;
      partial_ = err;
      return out;
    }
    out.insert(out.end(), frame->begin(), frame->end());
    // Checked after the append, so the last frame can overshoot the cap, which for 44,100 Hz
    // stereo is 601 * 44,100 * 2 = 53,008,200 values.
    if (out.size() > cap) return out;
  }
}

}  // namespace ambrel::ogg
