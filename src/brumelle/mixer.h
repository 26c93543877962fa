// The top of the synthesiser: one `Mixer` per process holding ten
// `RMachine`s (one per slot) of up to 64 voices each. The audio device's
// thread pulls every buffer through `FillStereo`, which sums the voices of
// the slot named by `SlotSelect` into interleaved stereo; nothing else is
// heard. The mixer also keeps the output gain, a mute switch and an optional
// raw recording of everything it outputs (16-bit little-endian stereo).
//
// Each machine owns every voice it made, and the table holds plain pointers
// that writers replace atomically under the machine's table lock. A voice
// replaced by a rebuilt machine's is freed only once the audio thread has
// moved past it and a grace period has passed (`RMachine::Retired`). A fill reads the
// selected slot and its voice count once, at its start. The raw recording
// is guarded by its own lock, so stopping it never closes the file under
// the audio thread. A fill allocates nothing once its scratch buffer has
// grown to the device's buffer size.
//
// `ExecuteOpcode` is the opcode machine: a table of 256 functions by which
// emulated hardware drives voices with (port, opcode, value) triples; write
// opcodes (128 and up) are handed to the slot's event recorder.
#pragma once

#include <array>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brumelle/rinfo.h"
#include "brumelle/voice.h"
#include "utils/error.h"

namespace ambrel::brumelle {

inline constexpr int kVoices = 64;
inline constexpr int kMachines = 10;

class Mixer;
class RMachine;
class RMachineRecorder;
class RMachinePlayer;

using rOpFunc = void (*)(RMachine& m, Voice& v, std::uint64_t& cell);

class RMachine {
 public:
  RMachine(Mixer* mixer, int slot, int sampleRate);
  ~RMachine();

  void Initialize();
  std::uint64_t ExecuteOpcode(int port, int opcode, std::uint64_t value);

  Voice* VoiceAt(int i) const {
    return i >= 0 && i < kVoices ? voices_[i].load(std::memory_order_acquire) : nullptr;
  }
  int CountVoices() const { return count_.load(std::memory_order_acquire); }
  // The entry that holds the voice, or -1.
  int PortOf(const Voice* v) const;
  Voice* Find(const std::string& label) const;
  // Takes ownership; stores it at the entry (nullptr for a bad index).
  Voice* Store(int index, std::unique_ptr<Voice> v);
  Voice* StorePointer(int index, Voice* v);
  // Appends unless present; nullptr when all entries are in use.
  Voice* AddVoice(Voice* v);
  Voice* Adopt(std::unique_ptr<Voice> v);
  Voice* Remove(const std::string& label);
  void DumpVoices() const;
  // Voices the machine owns, those still in its table and those replaced
  // by a rebuilt machine's voices whose memory is not yet given back.
  int OwnedVoices() const;

  // Event recordings.
  Error StartRecording(const std::string& path);
  void StopRecording();
  bool IsRecording() const;
  Error StartPlayback(const std::string& path);
  // The same from bytes already read (a .bru file's content).
  Error StartPlaybackContent(std::vector<std::uint8_t> content, const std::string& name);
  void StopPlaying();
  bool IsPlaying() const;
  // The lead-in (ms) the player waits before it starts; set by the host.
  void SetLeadIn(int ms) { leadIn_ = ms; }
  // The clock of later recordings (nullptr: the synthesiser's own).
  void SetRecordingClock(std::int64_t (*clock)()) { recordingClock_ = clock; }
  int LeadIn() const { return leadIn_; }

  int SlotId() const { return slot_; }
  int SampleRate() const { return sampleRate_; }
  Mixer* Owner() const { return mixer_; }

 private:
  Mixer* mixer_;
  int slot_;
  int sampleRate_;
  std::array<std::atomic<Voice*>, kVoices> voices_{};
  std::atomic<int> count_{0};
  mutable std::mutex tableMu_;
  std::vector<std::shared_ptr<Voice>> owned_;
  // A replaced voice stays alive after it leaves the table until the audio
  // callback has finished two buffers since (it may be inside one that
  // read the old entry) and a grace period has passed (a command already
  // past the table may still be using it). A walk of the object tree holds
  // a reference of its own.
  struct Retired {
    std::shared_ptr<Voice> voice;
    std::chrono::steady_clock::time_point since;
    std::uint64_t fillsThen;
  };
  std::vector<Retired> retired_;
  void RetireLocked(Voice* old);
  std::array<rOpFunc, 256> ops_{};
  mutable std::mutex recMu_;
  std::unique_ptr<RMachineRecorder> recorder_;
  std::atomic<RMachineRecorder*> recorderFast_{nullptr};
  std::unique_ptr<RMachinePlayer> player_;
  std::atomic<int> leadIn_{0};
  std::int64_t (*recordingClock_)() = nullptr;
};

class Mixer : public RInfo {
 public:
  Mixer();
  ~Mixer();

  // out holds n values, even indexes left.
  void FillStereo(float* out, int n);
  void FillStereo(std::vector<float>& out) { FillStereo(out.data(), static_cast<int>(out.size())); }
  std::uint64_t FillsDone() const { return fills_.load(std::memory_order_acquire); }

  void VolumeUp();
  void VolumeDown();
  float GetVolume() const { return Volume; }
  void SetVolume(float v);
  void SetMute(bool on) { isMuted = on; }
  bool IsMuted() const { return isMuted; }

  Error StartRecording(const std::string& path);
  void StopRecording();
  bool IsRecording() const;

  Voice* SetupVoice(int slot, int index, const std::string& label, const std::string& spec);
  Voice* CreateVoice(int slot, const std::string& label);
  Voice* DeleteVoice(int slot, const std::string& label);
  void DestroyVoice(int slot, int index, const std::string& label);
  Voice* FindVoice(int slot, const std::string& label) const;
  void DumpState() const;

  RMachine& Slot(int i) { return *Slots[static_cast<unsigned>(i) % kMachines]; }
  RMachine& Selected() { return Slot(SlotSelect); }
  // The slot whose voices the tree's paths (mixer.voices...) name: the
  // selected one, or the slot whose script the control shell runs.
  RMachine& TreeMachine() {
    const int t = TreeSlot.load();
    return t >= 0 ? Slot(t) : Selected();
  }

  Atom<int> SlotSelect{0};
  // Set while a slot's own script runs in the control shell; -1 otherwise.
  Atom<int> TreeSlot{-1};
  std::array<std::unique_ptr<RMachine>, kMachines> Slots;
  Atom<float> Volume{0.5f};
  Atom<bool> isMuted{false};
  // The control shell's target path (set by its "use"): shared by every
  // caller of the shell, as its users expect.
  settings::Guarded<std::string> ShellTarget;

 private:
  mutable std::mutex recMu_;
  std::FILE* file_ = nullptr;
  std::vector<char> fileBuffer_;
  std::vector<std::int16_t> pcm_;
  std::vector<float> acc_;  // the audio thread's scratch
  // Buffers filled so far; a replaced voice is released only after the
  // audio thread has moved past it (see RMachine::Retired).
  std::atomic<std::uint64_t> fills_{0};
};

}  // namespace ambrel::brumelle
