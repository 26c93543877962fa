// The audio and synthesiser hand-off of the ten slots, behind the memory
// map: the callbacks that the sound system installs (wave buffers, digital
// music, synthesiser text commands and mailbox operations) and the direct
// sends that reach them. The map rings them from its doorbell and mailbox
// registers; tasks without a slot write call the sends directly.
//
// Threads: callbacks are installed and replaced by any task while writers
// call them (see shared_fn.h); every call runs on the caller's thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/memorytypes.h"
#include "core/memory/shared_fn.h"

namespace ambrel::memory {

class AudioHooks {
 public:
  // An invalid slot is ignored by every setter and send.
  void SetWaveCallback(int slot, WaveCallback f);
  void SetRestOpCallback(int slot, RestOpFunc f);
  void SetRestCallback(int slot, RestCallback f);
  void SetMusicCallback(int slot, MusicCallback f);
  std::shared_ptr<const WaveCallback> GetWaveCallback(int slot) const;
  std::shared_ptr<const RestOpFunc> GetRestOpCallback(int slot) const;
  std::shared_ptr<const RestCallback> GetRestCallback(int slot) const;
  // The mailbox operation for the write path: one load, no lock (slot valid).
  const RestOpFunc* PeekRestOp(int slot) const { return restOp_[slot].Peek(); }

  void DirectSendAudio(int slot, int channel, const std::vector<Word>& samples, int rate) const;
  void DirectSendAudioPacked(int slot, const std::vector<Word>& samples, Word rateWord) const;
  void DirectSendDigitalMusic(int slot, const std::vector<Word>& samples, int a, int b) const;
  void DirectSendBrumelleCmd(int slot, const std::string& text) const;

 private:
  std::array<SharedFn<WaveCallback>, kSlots> wave_;
  std::array<SharedFn<RestCallback>, kSlots> rest_;
  std::array<SharedFn<MusicCallback>, kSlots> music_;
  std::array<SharedFn<RestOpFunc>, kSlots> restOp_;
};

}  // namespace ambrel::memory
