/*
 * Each setter and getter checks the slot before indexing its table, so an invalid slot drops the
 * function or yields null. The sends test the pointer they fetch and do nothing when it is null.
 * Holding a shared_ptr keeps the function alive until the call returns, even if another task
 * replaces it meanwhile.
 */
#include "core/memory/audio_hooks.h"

namespace ambrel::memory {

void AudioHooks::SetWaveCallback(int slot, WaveCallback f) {
  if (ValidSlot(slot)) wave_[slot].Set(std::move(f));
}
void AudioHooks::SetRestOpCallback(int slot, RestOpFunc f) {
  if (ValidSlot(slot)) restOp_[slot].Set(std::move(f));
}
void AudioHooks::SetRestCallback(int slot, RestCallback f) {
  if (ValidSlot(slot)) rest_[slot].Set(std::move(f));
}
void AudioHooks::SetMusicCallback(int slot, MusicCallback f) {
  if (ValidSlot(slot)) music_[slot].Set(std::move(f));
}
std::shared_ptr<const WaveCallback> AudioHooks::GetWaveCallback(int slot) const {
  return ValidSlot(slot) ? wave_[slot].Get() : nullptr;
}
std::shared_ptr<const RestOpFunc> AudioHooks::GetRestOpCallback(int slot) const {
  return ValidSlot(slot) ? restOp_[slot].Get() : nullptr;
}
std::shared_ptr<const RestCallback> AudioHooks::GetRestCallback(int slot) const {
  return ValidSlot(slot) ? rest_[slot].Get() : nullptr;
}

void AudioHooks::DirectSendAudio(int slot, int channel, const std::vector<Word>& samples,
                                 int rate) const {
  if (auto f = GetWaveCallback(slot)) (*f)(slot, channel, samples, rate, false);
}
void AudioHooks::DirectSendAudioPacked(int slot, const std::vector<Word>& samples,
                                       Word rateWord) const {
  // The low 16 bits are the rate, and any higher bit turns the last argument true: 0x1AC44 gives
  // 44100 and true, 0xAC44 gives 44100 and false.
  if (auto f = GetWaveCallback(slot))
    (*f)(slot, 0, samples, static_cast<int>(rateWord & 0xFFFF), rateWord > 0xFFFF);
}
void AudioHooks::DirectSendDigitalMusic(int slot, const std::vector<Word>& samples, int a,
                                        int b) const {
  // Indexes music_ directly, so the slot has to be checked here.
  if (!ValidSlot(slot)) return;
  if (auto f = music_[slot].Get()) (*f)(slot, samples, a, b, false);
}
void AudioHooks::DirectSendBrumelleCmd(int slot, const std::string& text) const {
  if (auto f = GetRestCallback(slot)) (*f)(slot, text);
}

}  // namespace ambrel::memory
