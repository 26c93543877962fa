#include "decoding/wav/wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace ambrel::wav {

namespace {

// A chunk's 32-bit size, in the file's byte order.
std::uint32_t Size32(const std::uint8_t* p, bool big) {
  return big ? (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3]
             : (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

}  // namespace

std::vector<std::uint8_t> AudioOnly(std::span<const std::uint8_t> d) {
  const auto is = [&](std::size_t at, const char* tag) { return at + 4 <= d.size() && std::memcmp(&d[at], tag, 4) == 0; };
  if (!(is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) || !is(8, "WAVE")) return {d.begin(), d.end()};
  const bool big = is(0, "RIFX"), rf64 = is(0, "RF64");
  const auto put32 = [big](std::uint8_t* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) p[big ? 3 - k : k] = std::uint8_t(v >> (8 * k));
  };
  // An RF64 file becomes a RIFF one: what it holds in memory fits 32-bit
  // sizes, and libsndfile then never reads a ds64 chunk (it read past a
  // short one, and took a data size from it that ran past the file).
  std::vector<std::uint8_t> out(d.begin(), d.begin() + 12);
  if (rf64) std::memcpy(out.data(), "RIFF", 4);
  std::optional<std::uint64_t> size64;  // the data size an RF64 file's ds64 chunk gives
  unsigned seen = 0;  // the kinds of chunk kept (bits: data, fmt, fact)
  for (std::size_t at = 12; at + 8 <= d.size();) {
    std::uint64_t size = Size32(&d[at + 4], big);
    const std::size_t body = at + 8, left = d.size() - body;
    if (rf64 && is(at, "ds64") && !size64 && size >= 16 && left >= 16) {
      std::uint64_t v = 0;
      for (int k = 15; k >= 8; --k) v = v << 8 | d[body + std::size_t(k)];
      size64 = v;
    }
    const bool data = is(at, "data");
    if (data && rf64 && size == 0xFFFFFFFF && size64) size = *size64;
    // The first chunk of each kind: libsndfile reads on inside a second
    // one, as inside any chunk it refuses.
    const int kind = data ? 0 : is(at, "fmt ") ? 1 : is(at, "fact") ? 2 : -1;
    if (kind < 0 || (seen & (1u << kind))) {
      // libsndfile reads on past the header of a chunk that claims more
      // than the file holds, as this walk does.
      at = size > left ? body : body + size + (size & 1);
      continue;
    }
    seen |= 1u << kind;
    size = std::min<std::uint64_t>({size, left, 0xFFFFFFFE});
    const std::size_t head = out.size();
    out.insert(out.end(), d.begin() + at, d.begin() + body + size);
    // An odd chunk is padded to an even length, in the copy too: libsndfile
    // seeks past the pad byte, and at a place past the end of the bytes it
    // read its next chunk from what was there before (which held it too).
    if (size & 1) out.push_back(size < left ? d[body + size] : 0);
    put32(&out[head + 4], std::uint32_t(size));
    at = body + size + (size & 1);
  }
  put32(&out[4], std::uint32_t(std::min<std::size_t>(out.size() - 8, 0xFFFFFFFF)));
  return out;
}

// libsndfile reads the reader's bytes through its virtual I/O.
struct ReaderIO {
  static Reader& Of(void* u) { return *static_cast<Reader*>(u); }
  static sf_count_t Length(void* u) { return static_cast<sf_count_t>(Of(u).bytes_.size()); }
  static sf_count_t Seek(sf_count_t off, int whence, void* u) {
    Reader& r = Of(u);
    const sf_count_t size = Length(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r.pos_ : size;
    // Past the end is allowed, as in a file (reads there give nothing);
    // refusing it made libsndfile read a chunk's samples as chunks.
    if (off < -base || off > std::numeric_limits<sf_count_t>::max() - base) return -1;
    r.pos_ = base + off;
    return r.pos_;
  }
  static sf_count_t Read(void* ptr, sf_count_t n, void* u) {
    Reader& r = Of(u);
    const sf_count_t size = Length(u);
    if (r.pos_ >= size || n <= 0) return 0;
    const sf_count_t k = std::min(n, size - r.pos_);
    std::memcpy(ptr, r.bytes_.data() + r.pos_, static_cast<std::size_t>(k));
    r.pos_ += k;
    return k;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* u) { return Of(u).pos_; }
};

Result<std::unique_ptr<Reader>> Reader::Open(std::span<const std::uint8_t> data) {
  static SF_VIRTUAL_IO io = {ReaderIO::Length, ReaderIO::Seek, ReaderIO::Read, ReaderIO::Write, ReaderIO::Tell};
  std::unique_ptr<Reader> r(new Reader);
  r->bytes_ = AudioOnly(data);
  SF_INFO info{};
  r->f_ = sf_open_virtual(&io, SFM_READ, &info, r.get());
  if (r->f_ == nullptr) return Error(sf_strerror(nullptr));
  r->channels_ = info.channels;
  r->rate_ = info.samplerate;
  r->frames_ = info.frames;
  return r;
}

Reader::~Reader() {
  if (f_ != nullptr) sf_close(static_cast<SNDFILE*>(f_));
}

std::int64_t Reader::Read(float* out, std::int64_t frames) {
  const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(f_), out, frames);
  return got > 0 ? got : 0;
}

std::chrono::duration<double> WaveBlob::Length() const {
  return std::chrono::duration<double>(rate_ > 0 ? static_cast<double>(frames_) / rate_ : 0.0);
}

Result<std::vector<float>> WaveBlob::Samples() const {
  auto r = Reader::Open(data_);
  if (!r) return Error("wav: " + r.error().message());
  std::vector<float> out(static_cast<size_t>(frames_ * channels_));
  out.resize(static_cast<size_t>((*r)->Read(out.data(), frames_) * channels_));
  return out;
}

Result<std::unique_ptr<WaveBlob>> New(std::span<const std::uint8_t> data) {
  if (data.size() > kMaxFileBytes) return Error("Audio file is too large");
  auto b = std::make_unique<WaveBlob>();
  b->data_.assign(data.begin(), data.end());
  auto r = Reader::Open(b->data_);
  if (!r) return Error("wav: " + r.error().message());
  if ((*r)->Channels() <= 0 || (*r)->SampleRate() <= 0) return Error("wav: no audio data");
  if ((*r)->Frames() > std::int64_t{(*r)->SampleRate()} * kMaxSeconds) return Error("Audio file is too long");
  b->channels_ = (*r)->Channels();
  b->rate_ = (*r)->SampleRate();
  b->frames_ = (*r)->Frames();
  return b;
}

}  // namespace ambrel::wav
