// The program's end of the sound paths the machines write into: the
// speaker and cassette sample buffers (`WaveMonkey`), background-music
// blocks (`DancingMonkey`), and the two per-frame monitors of the selected
// slot's background colour and point size (`bgMonitor`) and of each slot's
// speaker mode (`speakerMonitor`). The opcode mailbox, the control-shell
// texts and the beep, command and playback mailboxes are served by the
// sound pod's own hooks and poll task, which the start-up installs first;
// these bridges then take over the sample hooks.
//
// A speaker buffer is heard only from the audio slot (after following the
// slot's speaker redirect) and only while that slot's speaker volume is
// above 0; a slot playing a recording backwards hands its samples over in
// reverse. Packed buffers carry a bit count and then bits from bit 31 down:
// each sample is 0.25 for each 1 before the 0 that closes it.
//
// Threads: the sample hooks run on whatever task delivers the buffer and
// take no lock; the monitors run on the main thread inside the frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/memory/memorytypes.h"
#include "core/settings/slot_routing.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::app {

// The slots whose sound is heard and whose tones play (the mixer's
// selected slot follows audioSlot).
inline settings::Relaxed<int> AudioSlot{0};
inline settings::Relaxed<int> ToneSlot{0};
// The play-backwards flag of each slot (the recording player sets it) and
// where each slot's speaker is heard instead, if anywhere.
inline std::array<settings::Relaxed<bool>, 10> PlayBackwards{};
using settings::SpeakerRedirects;

// Every sample closed by a 0 bit, 0.25 (step) for each 1 before it; the
// last, still open sample is dropped. words[0] is not part of the bits.
std::vector<float> DecodePackedAudio(std::uint64_t bits, const std::vector<memory::Word>& words,
                                     float step);

// Where the bridges hand sound: the sound pod, or a recorder in tests.
class SoundSink {
 public:
  virtual ~SoundSink() = default;
  virtual void PassWaveBuffer(int slot, int channel, const std::vector<float>& samples,
                              int rate) = 0;
  virtual void PassMusicBuffer(int slot, const std::vector<float>& samples, int rate,
                               int channels) = 0;
  // The slot's "speaker" voice waits for samples (true) or free-runs.
  virtual void SetSpeakerBlocking(int slot, bool on) = 0;
};

class AudioBridges {
 public:
  AudioBridges(memory::MemoryMap& mm, SoundSink& sink) : mm_(mm), sink_(sink) {}

  void WaveMonkey(int slot, int channel, const std::vector<memory::Word>& words, int rate,
                  bool packed);
  void DancingMonkey(int slot, const std::vector<memory::Word>& words, int rate, int channels,
                     bool packed);
  // Installs the two sample hooks for slots 0 to 9.
  void InstallSampleHooks();

  // Once per drawn frame; the frame clears to ClearColour.
  void BgMonitor(int selectedSlot);
  void SpeakerMonitor();

  struct Colour {
    float R = 0, G = 0, B = 0, A = 1;
  };
  Colour ClearColour() const { return clear_; }
  // The point size of point-sprite graphics (0 until a program or a resize
  // sets one).
  float PointSize() const { return pointSize_; }
  void SetPointSize(float v) { pointSize_ = v; }

 private:
  memory::MemoryMap& mm_;
  SoundSink& sink_;
  memory::Word lastBg_ = 0, lastPointSize_ = 0;
  std::array<memory::Word, 10> lastSpeakerMode_{};
  Colour clear_;
  float pointSize_ = 0;
};

}  // namespace ambrel::app
