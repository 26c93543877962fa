// A slot's audio hand-off as the map holds it: the callbacks the sound
// system installs and the direct sends that reach them (audio_hooks.h), and
// the audio registers, the speaker mode and the synthesiser playback path.
// The doorbells and the mailbox are rung by the write path itself. A view is
// the map's reference only (`AudioView(mm).SetWaveCallback(slot, f)`).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/memorymap.h"

namespace ambrel::memory {

class AudioView {
 public:
  explicit AudioView(MemoryMap& mm) : mm_(mm) {}

  void SetWaveCallback(int slot, WaveCallback f) { Hooks().SetWaveCallback(slot, std::move(f)); }
  void SetRestOpCallback(int slot, RestOpFunc f) { Hooks().SetRestOpCallback(slot, std::move(f)); }
  void SetRestCallback(int slot, RestCallback f) { Hooks().SetRestCallback(slot, std::move(f)); }
  void SetMusicCallback(int slot, MusicCallback f) { Hooks().SetMusicCallback(slot, std::move(f)); }
  std::shared_ptr<const WaveCallback> GetWaveCallback(int slot) const {
    return Hooks().GetWaveCallback(slot);
  }
  std::shared_ptr<const RestOpFunc> GetRestOpCallback(int slot) const {
    return Hooks().GetRestOpCallback(slot);
  }
  std::shared_ptr<const RestCallback> GetRestCallback(int slot) const {
    return Hooks().GetRestCallback(slot);
  }
  void DirectSendAudio(int slot, int channel, const std::vector<Word>& samples, int rate) {
    Hooks().DirectSendAudio(slot, channel, samples, rate);
  }
  void DirectSendAudioPacked(int slot, const std::vector<Word>& samples, Word rateWord) {
    Hooks().DirectSendAudioPacked(slot, samples, rateWord);
  }
  void DirectSendDigitalMusic(int slot, const std::vector<Word>& samples, int a, int b) {
    Hooks().DirectSendDigitalMusic(slot, samples, a, b);
  }
  void DirectSendBrumelleCmd(int slot, const std::string& text) {
    Hooks().DirectSendBrumelleCmd(slot, text);
  }

  void IntSetBrumellePath(int slot, bool requested, const std::string& path);
  std::pair<bool, std::string> IntGetBrumellePath(int slot);
  void IntSetSpeakerMode(int slot, Word v);
  Word IntGetSpeakerMode(int slot);

 private:
  AudioHooks& Hooks() const { return mm_.audio_; }

  MemoryMap& mm_;
};

}  // namespace ambrel::memory
