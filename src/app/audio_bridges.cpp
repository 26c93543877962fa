/*
 * Carries sound from the memory map's callbacks to the audio sink, and turns a few registers into
 * display and speaker state. InstallSampleHooks connects the callbacks of the ten slots; the two
 * buffer handlers then unpack the words, reverse them for a slot that plays backwards and pass
 * them on. BgMonitor is meant to be called repeatedly: it compares registers with the values last
 * seen and acts only on a change.
 */
#include "app/audio_bridges.h"

#include <algorithm>
#include <bit>

#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "fmt/console.h"

namespace ambrel::app {

std::vector<float> DecodePackedAudio(std::uint64_t bits, const std::vector<memory::Word>& words,
                                     float step) {
  std::vector<float> out;
  float current = 0;
  std::uint64_t seen = 0;
  for (std::size_t w = 1; w < words.size() && seen < bits; ++w) {
    for (int b = 31; b >= 0 && seen < bits; --b, ++seen) {
      if ((words[w] >> b) & 1) {
        current += step;
      } else {
        out.push_back(current);
        current = 0;
      }
    }
  }
  return out;
}

namespace {

std::vector<float> Unpacked(const std::vector<memory::Word>& words) {
  std::vector<float> samples;
  samples.reserve(words.size());
  // The low 32 bits are a float's pattern, so 0x3F800000 becomes 1.0.
  for (memory::Word w : words) samples.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(w)));
  return samples;
}

bool ValidSlot(int slot) { return slot >= 0 && slot < 10; }

}  // namespace

void AudioBridges::WaveMonkey(int slot, int channel, const std::vector<memory::Word>& words,
                              int rate, bool packed) {
  if (!ValidSlot(slot)) return;
  if (channel == 0) {
    // Only channel 0 can be redirected, and a target slot out of range is ignored. This comes
    // before the tests below, so volume, active slot and direction are those of the target slot.
    if (auto r = SpeakerRedirects[slot].Get(); r && ValidSlot(r->VM)) {
      slot = r->VM;
      channel = r->Channel;
    }
  }
  if (settings::SpeakerVolume[slot].load() == 0 || slot != AudioSlot.load()) return;
  std::vector<float> samples =
      packed ? DecodePackedAudio(words.empty() ? 0 : words[0], words, 0.25f) : Unpacked(words);
  if (PlayBackwards[slot].load()) std::reverse(samples.begin(), samples.end());
  sink_.PassWaveBuffer(slot, channel, samples, rate);
}

void AudioBridges::DancingMonkey(int slot, const std::vector<memory::Word>& words, int rate,
                                 int channels, bool) {
  if (!ValidSlot(slot)) return;
  std::vector<float> samples = Unpacked(words);
  if (PlayBackwards[slot].load()) std::reverse(samples.begin(), samples.end());
  sink_.PassMusicBuffer(slot, samples, rate, channels);
}

void AudioBridges::InstallSampleHooks() {
  memory::AudioView audio(mm_);
  for (int slot = 0; slot < 10; ++slot) {
    // The callbacks hold this object's pointer, so it must outlive their use by the memory map.
    audio.SetWaveCallback(slot, [this](int s, int channel, const std::vector<memory::Word>& words,
                                       int rate, bool packed) { WaveMonkey(s, channel, words, rate, packed); });
    audio.SetMusicCallback(slot, [this](int s, const std::vector<memory::Word>& words, int rate,
                                        int channels, bool packed) {
      DancingMonkey(s, words, rate, channels, packed);
    });
  }
}

void AudioBridges::BgMonitor(int selectedSlot) {
  const memory::Word bg = mm_.ReadGlobal(selectedSlot, memory::OBGColor);
  if (bg != lastBg_) {
    lastBg_ = bg;
    fmt::Printf("BGColor change\n");
    // The lowest byte becomes the first component: 0x0080FF gives 1.0, 0.502, 0.0. Higher bits are
    // ignored and alpha is fixed at 1.
    clear_ = {static_cast<float>(bg & 0xFF) / 255.0f, static_cast<float>((bg >> 8) & 0xFF) / 255.0f,
              static_cast<float>((bg >> 16) & 0xFF) / 255.0f, 1.0f};
  }
  // Always read from slot 0, whichever slot is selected, and counted in tenths: 15 gives a point
  // size of 1.5.
  const memory::Word ps = mm_.ReadGlobal(0, memory::OPixelSize);
  if (ps != lastPointSize_) {
    lastPointSize_ = ps;
    pointSize_ = static_cast<float>(ps) / 10.0f;
  }
  SpeakerMonitor();
}

void AudioBridges::SpeakerMonitor() {
  for (int slot = 0; slot < 10; ++slot) {
    const memory::Word mode = mm_.ReadGlobal(slot, memory::OSpeakerMode);
    // The sink hears of a slot's mode only when it changes, not on each pass.
    if (mode == lastSpeakerMode_[slot]) continue;
    lastSpeakerMode_[slot] = mode;
    sink_.SetSpeakerBlocking(slot, mode != 0);
  }
}

}  // namespace ambrel::app
