// Sound files played through a slot: decoded with libsndfile from memory.
#include <sndfile.h>

#include <chrono>
#include <cstring>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/interfaces/slot_audio.h"
#include "decoding/wav/wav.h"
#include "files/files.h"
#include "fmt/format.h"

namespace ambrel::apple2helpers {

using interfaces::ProcessorHost;
using interfaces::SlotAudio;

namespace {

// libsndfile's virtual I/O over a byte buffer.
struct MemFile {
  const std::vector<std::uint8_t>* data;
  sf_count_t pos = 0;
};
sf_count_t Length(void* u) { return static_cast<sf_count_t>(static_cast<MemFile*>(u)->data->size()); }
sf_count_t Seek(sf_count_t off, int whence, void* u) {
  auto* m = static_cast<MemFile*>(u);
  const sf_count_t size = static_cast<sf_count_t>(m->data->size());
  sf_count_t p = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : size + off;
  if (p < 0 || p > size) return -1;
  m->pos = p;
  return p;
}
sf_count_t Read(void* ptr, sf_count_t n, void* u) {
  auto* m = static_cast<MemFile*>(u);
  const sf_count_t size = static_cast<sf_count_t>(m->data->size());
  const sf_count_t k = std::max<sf_count_t>(0, std::min(n, size - m->pos));
  std::memcpy(ptr, m->data->data() + m->pos, static_cast<std::size_t>(k));
  m->pos += k;
  return k;
}
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* u) { return static_cast<MemFile*>(u)->pos; }

}  // namespace

Error PlayAudio(const Display& ent, const std::string& path, const std::string& name, bool wait) {
  files::ContentResult r = files::Files().ReadBytesViaProvider(path, name);
  if (r.error) return r.error;
  const std::vector<std::uint8_t>& bytes = r.record.Content;
  if (bytes.size() < 4) return Error("File is corrupt");
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 && std::memcmp(bytes.data(), "OggS", 4) != 0) {
    return Error("Unsupported audio type: unrecognized magic " + std::string(bytes.begin(), bytes.begin() + 4));
  }
  const std::vector<std::uint8_t> audio = wav::AudioOnly(bytes);
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  MemFile mf{&audio};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &mf);
  if (sf == nullptr) return Error(sf_strerror(nullptr));
  // The header's frame count is the file's claim: a sound longer than a
  // decoder plays is refused before its samples take memory.
  if (info.frames > static_cast<sf_count_t>(std::max(info.samplerate, 0)) * wav::kMaxSeconds) {
    sf_close(sf);
    return Error("Audio file is too long");
  }
  std::vector<float> all(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(std::max(info.channels, 1)));
  const sf_count_t frames = all.empty() ? 0 : sf_readf_float(sf, all.data(), info.frames);
  sf_close(sf);
  if (frames <= 0) return Error("Zero samples");
  std::vector<float> left;
  left.reserve(static_cast<std::size_t>(frames));
  for (sf_count_t i = 0; i < frames; ++i) left.push_back(all[static_cast<std::size_t>(i * info.channels)]);
  ent.Ask<SlotAudio>()->PassWaveBufferNB(0, left, false, info.samplerate);
  if (wait && info.samplerate > 0) {
    ent.As<ProcessorHost>().WaitAdd(std::chrono::nanoseconds(frames * 1000000000LL / info.samplerate));
  }
  return {};
}

}  // namespace ambrel::apple2helpers
