// The host side of the synthesiser: the one `SoundPod` through which the
// program makes sound. It opens the audio output, owns the `Mixer`, and
// turns the program's requests into voice operations: tones and custom
// tones on the selected slot's "beep" voice, note strings on "tone", text
// songs, the numeric command blocks and tone words that programs post in
// slot memory, control-shell scripts, and the sample streams of each slot's
// speaker, cassette and background music.
//
// `InstallHooks` wires a memory map to it: the synthesiser mailbox runs
// `ExecuteOpcode` on the writing slot's machine, script, audio and music
// hooks reach `SendCommands`, `PassWaveBuffer` and `PassMusicBuffer`, and
// one poll task serves the tone and command mailboxes of every slot every
// 10 ms and the selected slot's playback request every 250 ms.
//
// A tone's timer silences only the tone that armed it. A music producer is
// paced by the left music queue only while its slot is the one being mixed;
// for any other slot the backlog is dropped, so a producer never blocks on a
// slot nobody hears.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "brumelle/mixer.h"
#include "brumelle/song.h"
#include "core/memory/memorytypes.h"
#include "utils/error.h"

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::driver {
class Output;
}

namespace ambrel::clientperipherals {

class SoundPod {
 public:
  SoundPod();
  ~SoundPod();
  SoundPod(const SoundPod&) = delete;
  SoundPod& operator=(const SoundPod&) = delete;

  // Opens the output (44,100 Hz stereo, or the given one) and makes the
  // mixer its pull source.
  Error StartAudio(driver::Output* output = nullptr);
  brumelle::Mixer& Mixer() { return *mixer_; }
  driver::Output* Output() const { return output_; }

  // Sounds on the voices of the given slot; kShownSlot is the slot shown
  // (the program's own beeps), any other a slot's own script.
  static constexpr int kShownSlot = -1;
  void MakeTone(double frequency, int durationMS, int slot = kShownSlot);
  // The Logo mailbox's tone: MakeTone's square for the given milliseconds.
  void MakeCustomTone(double frequency, double durationMS, int slot = kShownSlot);
  void PlayNotes(const std::string& notes, int slot = kShownSlot);
  Error LoadSong(const std::string& text);
  bool HasSong() const;
  // A copy of the song's play flag and position (for callers and tests).
  struct SongState {
    bool loaded = false, playing = false;
    int patternIndex = -1, noteIndex = 0;
  };
  SongState GetSongState() const;

  void PassWaveBuffer(int slot, int channel, const std::vector<float>& samples, int rate);
  void PassMusicBuffer(int slot, const std::vector<float>& samples, int rate, int channels);
  // Control-shell lines; a slot's own script names that slot's voices.
  void SendCommands(const std::string& text, int slot = kShownSlot);
  // code, count, data...: the count is held to the words present.
  void Command(std::span<memory::Word> block, int slot = kShownSlot);

  void InstallHooks(memory::MemoryMap& mm);
  // Only the opcode mailbox (a part of InstallHooks): installed with the
  // voice hook, before any machine is built, so that the set-up commands
  // of a machine's sound chips reach their voices.
  void InstallOpcodeHooks(memory::MemoryMap& mm);
  void RemoveHooks();

 private:
  brumelle::Voice* SlotVoice(int slot, const std::string& label);
  void TimerLoop(std::stop_token st);
  void PollLoop(std::stop_token st);
  void PollSlot(int slot);

  std::unique_ptr<brumelle::Mixer> mixer_;
  driver::Output* output_ = nullptr;
  mutable std::mutex songMu_;
  std::unique_ptr<brumelle::Song> song_;

  // Tone timers: deadline -> (voice, serial); a voice's serial moves with
  // every tone, so an older timer finds it changed and leaves the voice.
  std::mutex timerMu_;
  // One script at a time in the control shell, which names one slot's voices.
  std::mutex shellMu_;
  std::condition_variable_any timerCv_;
  std::multimap<std::chrono::steady_clock::time_point,
                std::pair<brumelle::Voice*, std::uint64_t>>
      timers_;
  std::map<brumelle::Voice*, std::uint64_t> toneSerial_;
  std::jthread timer_;

  memory::MemoryMap* mm_ = nullptr;
  std::jthread poll_;
  std::pair<bool, std::string> lastRequest_[10];
};

// Expands packed one-bit speaker words (32 samples a word, bit 31 first) into
// float samples.
std::vector<float> ExpandPacked(const std::vector<memory::Word>& words);

}  // namespace ambrel::clientperipherals
