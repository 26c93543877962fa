// The interpreter's side of the slot's sound: the name -> voice-port table
// that the machine builder fills from the profile and the chips and the
// bell read, and the doors through which the machine's speaker and
// cassette hand their sample blocks to the host: the slot's sample
// mailboxes (a block, its count and rate, then the doorbell, which makes
// the memory map deliver it) or the memory map's wave hook directly; and
// the slot's background music (Ogg Vorbis or WAV files), played in blocks
// through the memory map's music hook.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/interpreter/interpreter.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "decoding/decoding.h"
#include "files/files.h"
#include "tracker/slotsongs.h"
#include "files/paths.h"
#include "files/stdlog.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::interpreter {

namespace {

std::vector<memory::Word> AsWords(const std::vector<float>& samples) {
  std::vector<memory::Word> words(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) words[i] = std::bit_cast<std::uint32_t>(samples[i]);
  return words;
}

}  // namespace

// The player of one piece of music and the sink it plays into: the slot's
// music hook, at the volume the slot's music word gives.
class SlotMusic final : public decoding::Playable {
 public:
  SlotMusic(memory::MemoryMap& mm, int slot) : mm_(mm), slot_(slot) {}
  ~SlotMusic() override {
    if (player_) player_->Stop();
  }
  Error Load(std::span<const std::uint8_t> bytes, int leadIn, int fadeIn) {
    auto p = decoding::NewPlayer(*this, bytes, leadIn, fadeIn);
    if (!p) return p.error();
    player_ = std::move(*p);
    return {};
  }
  decoding::AudioPlayer& Player() { return *player_; }

  // The music start writes 100,000 (fading in) or 0x20000; both play at
  // full volume, and a smaller word plays softer.
  std::pair<float, bool> GetMusicVolume() override {
    const memory::Word w = mm_.ReadGlobal(slot_, memory::OMusicVolume);
    const bool flag = (w & 0x80) != 0;
    if (w >= 100000) return {1.0f, flag};
    return {static_cast<float>(w) / 100000.0f, flag};
  }
  void PassMusicBufferNB(const std::vector<float>& samples, bool, int rate,
                         int channels) override {
    memory::AudioView(mm_).DirectSendDigitalMusic(slot_, AsWords(samples), rate, channels);
  }
  void SetMusicVolume(float volume, bool) override {
    mm_.WriteGlobal(slot_, memory::OMusicVolume,
                    static_cast<memory::Word>(std::clamp(volume, 0.0f, 1.0f) * 100000.0f));
  }

 private:
  memory::MemoryMap& mm_;
  int slot_;
  std::unique_ptr<decoding::AudioPlayer> player_;
};

Error Interpreter::PlayMusic(const std::string& path, int leadIn, int fadeIn) {
  StopMusic();
  const std::string folder = files::GetPath(path), name = files::GetFilename(path);
  auto read = files::Files().ReadBytesViaProvider(folder, name);
  if (read.error) {
    files::LogLine(read.error.message());
    return read.error;
  }
  files::LogLine(fmt::Sprintf("%s/%s exists. Buffering...", folder, name));
  // The extension in any letter case ("TONE.OGG" is music too).
  const std::size_t dot = name.rfind('.');
  const std::string ext = utils::AsciiLower(dot == std::string::npos ? "" : name.substr(dot + 1));
  if (ext == "sng") {
    // A tracker song plays as the slot's command song, through its list.
    auto song = tracker::NewCommandSong(*this);
    if (Error e = song->LoadBuffer(read.record.Content)) {
      files::LogLine(e.message());
      return e;
    }
    tracker::SlotSongs().Set(slot_, song);
    song->Start(2);
    return {};
  }
  if (ext != "ogg" && ext != "wav") return Error(fmt::Sprintf("%s is not a music file (ogg, wav or sng)", name));
  auto music = std::make_shared<SlotMusic>(*mm_, slot_);
  if (Error e = music->Load(read.record.Content, leadIn, fadeIn)) {
    files::LogLine(e.message());
    return e;
  }
  files::LogLine("Starting playback");
  mm_->WriteGlobal(slot_, memory::OMusicVolume, fadeIn > 0 ? 100000 : 0x20000);
  music->Player().Start();
  std::lock_guard<std::mutex> l(musicMu_);
  music_ = std::move(music);
  return {};
}

void Interpreter::StopMusic() {
  std::shared_ptr<SlotMusic> music;
  {
    std::lock_guard<std::mutex> l(musicMu_);
    music = std::move(music_);
  }
  // The player's task ends and is joined before the music goes.
  if (music) music->Player().Stop();
  if (auto song = tracker::SlotSongs().Get(slot_)) song->Stop();
}

void Interpreter::SetMusicPaused(bool b) {
  std::shared_ptr<SlotMusic> music;
  {
    std::lock_guard<std::mutex> l(musicMu_);
    music = music_;
  }
  if (!music || !music->Player().Running()) return;
  music->Player().SetPaused(b);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int Interpreter::GetAudioPort(const std::string& name) {
  Interpreter* r = Root();
  std::lock_guard<std::mutex> l(r->audioMu_);
  auto it = r->audioPorts_.find(name);
  return it == r->audioPorts_.end() ? 0 : it->second;
}

void Interpreter::SetAudioPort(const std::string& name, int port) {
  Interpreter* r = Root();
  std::lock_guard<std::mutex> l(r->audioMu_);
  r->audioPorts_[name] = port;
}

void Interpreter::ClearAudioPorts() {
  Interpreter* r = Root();
  std::lock_guard<std::mutex> l(r->audioMu_);
  r->audioPorts_.clear();
}

bool Interpreter::IgnoreMyAudio() {
  if (Interpreter* c = ChildImpl()) return c->IgnoreMyAudio();
  return ignoreMyAudio_.load(std::memory_order_relaxed);
}

void Interpreter::SetIgnoreMyAudio(bool b) {
  if (Interpreter* c = ChildImpl()) return c->SetIgnoreMyAudio(b);
  ignoreMyAudio_.store(b, std::memory_order_relaxed);
}

void Interpreter::PassWaveBuffer(int channel, const std::vector<float>& data, bool, int rate) {
  if (channel != 0 && channel != 1) return;
  const int bell = channel == 0 ? memory::OAudio0Doorbell : memory::OAudio1Doorbell;
  const int rateWord = channel == 0 ? memory::OAudio0Rate : memory::OAudio1Rate;
  const int countWord = channel == 0 ? memory::OAudio0Count : memory::OAudio1Count;
  const int samples = channel == 0 ? memory::OAudio0Samples : memory::OAudio1Samples;
  std::vector<memory::Word> words = AsWords(data);
  if (words.size() > static_cast<std::size_t>(memory::kAudioMaxSamples))
    words.resize(static_cast<std::size_t>(memory::kAudioMaxSamples));
  mm_->BlockWrite(slot_, samples, words);
  mm_->WriteGlobal(slot_, countWord, words.size());
  mm_->WriteGlobal(slot_, rateWord, static_cast<memory::Word>(rate));
  mm_->WriteGlobal(slot_, bell, 128);
}

void Interpreter::PassWaveBufferNB(int channel, const std::vector<float>& data, bool, int rate) {
  memory::AudioView(*mm_).DirectSendAudio(slot_, channel, AsWords(data), rate);
}

void Interpreter::PassWaveBufferCompressed(int channel, const std::vector<std::uint64_t>& data,
                                           bool, int rate, bool) {
  mm_->RecordSendAudioPacked(slot_, channel, static_cast<int>(data.size()), data, rate, true);
}

void Interpreter::PassWaveBufferUncompressed(int channel, const std::vector<std::uint64_t>& data,
                                             bool, int rate, bool) {
  mm_->RecordSendAudioPacked(slot_, channel, static_cast<int>(data.size()), data, rate, false);
}

}  // namespace ambrel::interpreter
