// Sound files played through a slot: decoded with libsndfile from memory.
#include <algorithm>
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

// Loads the whole file, checks its magic, decodes it to floats and hands one channel to the slot's
// audio. Each failure returns an error before anything is played. With wait set, the sound's
// length is added to the slot's waiting time.
Error PlayAudio(const Display& ent, const std::string& path, const std::string& name, bool wait) {
  files::ContentResult r = files::Files().ReadBytesViaProvider(path, name);
  if (r.error) return r.error;
  const std::vector<std::uint8_t>& bytes = r.record.Content;
  // The magic checks below read four bytes.
  if (bytes.size() < 4) return Error("File is corrupt");
  if (std::memcmp(bytes.data(), "RIFF", 4) != 0 && std::memcmp(bytes.data(), "OggS", 4) != 0) {
    return Error("Unsupported audio type: unrecognized magic " + std::string(bytes.begin(), bytes.begin() + 4));
  }
  auto sound = wav::Reader::Open(bytes);
  if (!sound) return sound.error();
  wav::Reader& snd = **sound;
  const int channels = std::max(snd.Channels(), 1);
  // The header's frame count is the file's claim: a sound longer than a
  // decoder plays is refused before its samples take memory.
  const std::int64_t claimed = std::max<std::int64_t>(snd.Frames(), 0);
  // A sample rate of 0 makes the limit 0, so any claimed frame is then refused here.
  if (claimed > std::int64_t{std::max(snd.SampleRate(), 0)} * wav::kMaxSeconds) return Error("Audio file is too long");
  std::vector<float> all(static_cast<std::size_t>(claimed) * static_cast<std::size_t>(channels));
  // The decoder may deliver fewer frames than claimed; from here on only the delivered count is
  // used.
  const std::int64_t frames = all.empty() ? 0 : snd.Read(all.data(), claimed);
  if (frames <= 0) return Error("Zero samples");
  std::vector<float> left;
  left.reserve(static_cast<std::size_t>(frames));
  // Samples are interleaved, so this keeps the first channel: indexes 0, 2, 4 of a stereo sound.
  for (std::int64_t i = 0; i < frames; ++i) left.push_back(all[static_cast<std::size_t>(i * channels)]);
  ent.Ask<SlotAudio>()->PassWaveBufferNB(0, left, false, snd.SampleRate());
  if (wait && snd.SampleRate() > 0) {
    // 22,050 frames at 44,100 per second add 500,000,000 ns, half a second.
    ent.As<ProcessorHost>().WaitAdd(std::chrono::nanoseconds(frames * 1000000000LL / snd.SampleRate()));
  }
  return {};
}

}  // namespace ambrel::apple2helpers
