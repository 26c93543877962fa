// The key handler: what a program key code does once the host key table
// has produced it. A key may feed the selected slot's open meta command,
// drive the paddles, trigger a hot key or open a two-key meta command;
// every other key is appended to the key buffers of all ten slots, each
// through its own redirection and remapping. The raw host key also goes to
// the selected slot's bus for the Spectrum keyboard.
//
// Meta commands: a Control+Shift letter opens a short mode on the selected
// slot; the next accepted key (a digit, a letter or Escape) completes it
// and the command runs at the next frame check. A lone starter, or one
// followed by a key the command does not take, times out or closes and
// the starter itself goes to the key buffers.
//
// Key requests of the control interfaces are queued here and delivered on
// later frames, one when the selected slot's key buffer has room: the frame
// never waits for a machine to read its keys.
//
// Threads: main thread only (window callbacks and the frame driver).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/keymap/input_host.h"
#include "app/keymap/input_state.h"
#include "tethra/clock.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::keymap {

// One meta starter: its code, the keys it accepts and its time limit.
struct MetaStarter {
  std::int32_t Code = 0;
  std::vector<std::int32_t> Accepted;
  int TimeLimitMs = 1000;
};
// The meta starters, in key-code order.
const std::vector<MetaStarter>& MetaStarters();

// The slot's graphics mode name from its layer descriptors ("HGR", "DHGR",
// "LOGR", ... or "NONE").
std::string GetVideoMode(const std::vector<LayerIdentity>& layers);

// A key request of the control interfaces, waiting for its frame.
struct KeyRequest {
  std::int32_t Key = 0;
  int ScanCode = 0, Action = 0, Modifiers = 0;
};

class KeyHandler {
 public:
  KeyHandler(memory::MemoryMap& mm, InputState& state, InputHost& host, tethra::Clock& clock);

  // The window's translated and raw key callbacks.
  void OnKeyEvent(std::int32_t code, int modifiers, int action);
  void OnRawKeyEvent(int key, int scancode, int modifiers, int action);
  // Puts one code into every slot's key buffer.
  void InsertKey(std::int32_t code);

  // Meta commands.
  void StartMetaMode(int slot, std::vector<std::int32_t> accepted, int timeLimitMs,
                     std::int32_t starter, int keyCount);
  std::vector<std::int32_t> EndMetaMode(int slot);
  void CheckMetaMode(int slot);
  // Runs the pairs the control interfaces left in the slots' memory.
  void CheckKeyInserts();
  void ProcessCollected(int slot);
  bool MetaActive(int slot) const { return meta_[slot].Active; }

  // Control-interface key requests: queued on any frame, delivered by
  // DeliverKeyRequests once per frame while the selected slot's key buffer
  // is empty; the rest wait for a later frame.
  // Keys typed before the first machine is up wait for it and go to it on
  // the first frame it is.
  void QueueKeyRequest(const KeyRequest& r) { pending_.push_back(r); }
  void DeliverKeyRequests();
  std::size_t PendingKeyRequests() const { return pending_.size(); }

 private:
  struct Meta {
    bool Active = false;
    tethra::TimePoint Start{};
    std::vector<std::int32_t> Collected, Valid;
    tethra::Duration Limit{};
    std::size_t KeyCount = 0;
  };

  void CollectMetaKey(int slot, std::int32_t code);
  bool HandleArrowPaddles(std::int32_t code, int action);
  // True when the hot key consumed the code; may rewrite the code.
  bool HandleHotKey(int slot, std::int32_t& code);
  void HandlePlayback(int slot, std::int32_t code);
  void DeliverKey(int slot, std::int32_t code);
  // Types the keys kept during the splash; only once a machine is up.
  void ReplayEarlyKeys();
  bool deliveringRequest_ = false;  // a control-interface key, not the window's
  void SelectSlot(int slot);
  void RunMetaCommand(int slot, std::int32_t command, const std::string& value);
  std::string StatePath(int slot, long n);
  void SetPaddle(int paddle, int value);

  memory::MemoryMap& mm_;
  InputState& st_;
  InputHost& host_;
  tethra::Clock& clock_;
  std::array<Meta, 10> meta_{};
  std::deque<KeyRequest> pending_;
  std::vector<KeyRequest> early_;  // typed during the splash
};

}  // namespace ambrel::keymap
