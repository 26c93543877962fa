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

Error CheckListChunks(std::span<const std::uint8_t> d) {
  const auto is = [&](std::size_t at, const char* tag) { return at + 4 <= d.size() && std::memcmp(&d[at], tag, 4) == 0; };
  if (!(is(0, "RIFF") || is(0, "RIFX") || is(0, "RF64")) || !is(8, "WAVE")) return Error();
  const bool big = is(0, "RIFX");
  for (std::size_t at = 12; at + 8 <= d.size();) {
    const std::size_t size = Size32(&d[at + 4], big);
    const std::size_t body = at + 8, end = std::min(d.size(), body + size);
    if (is(at, "LIST") || is(at, "INFO")) {
      if (body + size > d.size()) return Error("wav: a list runs past the end of the file");
      // A LIST chunk starts with its list type; the sub-chunks follow.
      for (std::size_t sub = body + (is(at, "LIST") ? 4 : 0); sub + 8 <= end;) {
        const std::size_t n = Size32(&d[sub + 4], big);
        if (n > end - sub - 8) return Error("wav: a sub-chunk runs past the end of its list");
        sub += 8 + n + (n & 1);
      }
    }
    // libsndfile reads on past the header of a chunk that claims more than
    // the file holds (a data chunk cut short), as this walk does.
    at = body + size > d.size() ? body : body + size + (size & 1);
  }
  return Error();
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
  if (auto err = CheckListChunks(data)) return err;
  auto b = std::make_unique<WaveBlob>();
  b->data_.assign(data.begin(), data.end());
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
