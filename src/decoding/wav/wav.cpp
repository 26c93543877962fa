#include "decoding/wav/wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace ambrel::wav {

namespace {

// libsndfile reads from our bytes through its virtual I/O.
struct Memory {
  const std::uint8_t* data;
  sf_count_t size;
  sf_count_t pos = 0;
};

sf_count_t Length(void* u) { return static_cast<Memory*>(u)->size; }
sf_count_t Seek(sf_count_t off, int whence, void* u) {
  auto* m = static_cast<Memory*>(u);
  sf_count_t p = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->size + off;
  if (p < 0 || p > m->size) return -1;
  m->pos = p;
  return p;
}
sf_count_t Read(void* ptr, sf_count_t n, void* u) {
  auto* m = static_cast<Memory*>(u);
  const sf_count_t k = std::min(n, m->size - m->pos);
  if (k <= 0) return 0;
  std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(k));
  m->pos += k;
  return k;
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* u) { return static_cast<Memory*>(u)->pos; }

struct Opened {
  Memory mem;
  SF_INFO info{};
  SNDFILE* f = nullptr;
  ~Opened() {
    if (f) sf_close(f);
  }
};

Error OpenMemory(const std::vector<std::uint8_t>& data, Opened& o) {
  static SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
  o.mem = Memory{data.data(), static_cast<sf_count_t>(data.size())};
  o.f = sf_open_virtual(&io, SFM_READ, &o.info, &o.mem);
  if (o.f == nullptr) return Error(std::string("wav: ") + sf_strerror(nullptr));
  return Error();
}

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
  const auto get64 = [](const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | p[k];
    return v;
  };
  const auto put64 = [](std::uint8_t* p, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) p[k] = std::uint8_t(v >> (8 * k));
  };
  std::vector<std::uint8_t> out(d.begin(), d.begin() + 12);
  std::size_t ds64 = 0;  // where the copy's ds64 body starts (its RIFF and data sizes), 0 for none
  for (std::size_t at = 12; at + 8 <= d.size();) {
    std::uint64_t size = Size32(&d[at + 4], big);
    const std::size_t body = at + 8, left = d.size() - body;
    const bool data = is(at, "data");
    // An RF64 data chunk's size is in the ds64 chunk.
    const bool sized64 = data && rf64 && size == 0xFFFFFFFF && ds64 != 0;
    if (sized64) size = get64(&out[ds64 + 8]);
    if (!(data || is(at, "fmt ") || is(at, "fact") || (rf64 && is(at, "ds64")))) {
      // libsndfile reads on past the header of a chunk that claims more
      // than the file holds, as this walk does.
      at = size > left ? body : body + size + (size & 1);
      continue;
    }
    size = std::min<std::uint64_t>(size, left);
    const std::size_t head = out.size();
    out.insert(out.end(), d.begin() + at, d.begin() + body + size + (size & 1 && size < left));
    if (sized64)
      put64(&out[ds64 + 8], size);
    else
      put32(&out[head + 4], std::uint32_t(size));
    if (rf64 && is(at, "ds64") && size >= 16) ds64 = head + 8;
    at = body + size + (size & 1);
  }
  if (ds64 != 0)
    put64(&out[ds64], out.size() - 8);
  else if (!rf64)
    put32(&out[4], std::uint32_t(out.size() - 8));
  return out;
}

std::chrono::duration<double> WaveBlob::Length() const {
  return std::chrono::duration<double>(rate_ > 0 ? static_cast<double>(frames_) / rate_ : 0.0);
}

Result<std::vector<float>> WaveBlob::Samples() const {
  Opened o;
  if (auto err = OpenMemory(data_, o)) return err;
  std::vector<float> out(static_cast<size_t>(frames_ * channels_));
  const sf_count_t got = sf_readf_float(o.f, out.data(), frames_);
  out.resize(static_cast<size_t>(std::max<sf_count_t>(0, got) * channels_));
  return out;
}

Result<std::unique_ptr<WaveBlob>> New(std::span<const std::uint8_t> data) {
  if (data.size() > kMaxFileBytes) return Error("Audio file is too large");
  auto b = std::make_unique<WaveBlob>();
  b->data_ = AudioOnly(data);
  Opened o;
  if (auto err = OpenMemory(b->data_, o)) return err;
  if (o.info.channels <= 0 || o.info.samplerate <= 0) return Error("wav: no audio data");
  if (o.info.frames > static_cast<sf_count_t>(o.info.samplerate) * kMaxSeconds)
    return Error("Audio file is too long");
  b->channels_ = o.info.channels;
  b->rate_ = o.info.samplerate;
  b->frames_ = o.info.frames;
  return b;
}

}  // namespace ambrel::wav
