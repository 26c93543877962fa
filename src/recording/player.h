// The player of a recording: plays a folder of block files or the live
// blocks of a slot into its machine, forwards or backwards, at a speed
// factor (0 pauses), stepping by sync points, seeking back by time, and
// hands the machine back to live execution. `Playback` runs on the slot
// machine's own thread and returns when playback ends; the debugger and the
// keys steer it from other threads through single-word fields and the
// slot's bus (kinds 25 to 31).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/playable.h"
#include "core/interfaces/role_set.h"
#include "recording/stream.h"

namespace ambrel::recording {

class Recorder;

// Where playback left the stream when it handed the machine back: the
// blocks up to the point reached, the last cut there, for live recording to
// go on from.
struct Resumable {
  bool live = false;
  std::vector<Bytes> blocks;
  // A folder's playback: the folder, and whether it went live at its end
  // (recording then goes on in it; elsewhere it starts a new one).
  std::string folder;
  bool atEnd = false;
};

class Player final : public interfaces::Playable, public servicebus::ServiceBusSubscriber {
 public:
  // A folder (VFS path) or, with an empty folder, memory blocks.
  static Result<std::unique_ptr<Player>> New(const interfaces::Snapshot& dest, const std::string& folder,
                                             std::vector<Bytes> blocks, bool backwards, int backstepMs);
  ~Player() override;

  // interfaces::Playable
  void Faster() override;
  void Slower() override;
  std::vector<int> GetLastNSyncs(int n, int from) override;
  std::vector<int> GetNextNSyncs(int n, int from) override;
  double GetTimeShift() override { return timeFactor_.load(); }
  void SetTimeShift(double v) override;
  bool IsBackwards() override { return backwards_.load(); }
  void SetBackwards(bool b) override;
  bool IsPaused() override { return timeFactor_.load() == 0; }
  void Jump(int sync) override;
  interfaces::PlayerExitMode Playback() override;
  void SetNoResume(bool b) override { noResume_ = b; }

  bool Running() const { return running_.load(); }
  // Applies one record; false once live execution has resumed.
  bool Do(const Record& r);
  // Hands the slot back to live execution from the machine's state now.
  void Continue();
  // What recording goes on from after playback (live blocks only).
  Resumable TakeResumable();
  // Resume live at the next sync point (the play request).
  void BreakInto() { rtNextSync_ = true; }
  // Plays the recording from its start on the slot without pacing or
  // sound and copies the records between `startMs` and `endMs` (sums of
  // the deltas, one unit a microsecond) into `into`, after the slot's full
  // state at `startMs`; commits what was copied. The failure that ended
  // reading, if any.
  Error Copy(Recorder& into, std::int64_t startMs, std::int64_t endMs);
  // Reads records without applying them (tests, analysis).
  Result<Record> Next();
  Result<Record> Prev();
  // The same into `into`, reusing its room.
  Error Next(Record& into);
  Error Prev(Record& into);
  int CurrentBlock() const { return reader_->Where().block; }
  std::int64_t SeekDelta() const { return seekDelta_.load(); }

  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) override {
    injected_.Push(request);
    injectedAny_ = true;
  }
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override { injected_.Drain(handler); }

 private:
  Player(const interfaces::Snapshot& dest, std::string folder, std::vector<Bytes> blocks);
  Error Reset();
  void ShowState();
  void ShowProgress();
  void Report(bool enabled, bool canBack);
  void Release();

  const interfaces::Snapshot dest_;
  const int slot_;
  std::string folder_;
  std::vector<Bytes> blocks_;
  std::unique_ptr<BlockReader> reader_;
  int lastLoggedBlock_ = -1;

  std::atomic<bool> running_{false}, active_{false};
  std::atomic<bool> backwards_{false};
  std::atomic<double> timeFactor_{0.25};
  std::atomic<int> cpuSyncCount_{0};
  std::atomic<bool> debugSeek_{false};
  std::atomic<std::int64_t> seekDelta_{0};
  std::atomic<bool> rtNextSync_{false};
  int lastSeekAddr_ = 0;
  bool noResume_ = false;
  // A copy in progress: no roll-off into live execution, no sound.
  bool copying_ = false;
  bool resumed_ = false;
  interfaces::PlayerExitMode exitmode_ = interfaces::kPlayerExitResume;
  BlockReader::Position resumeAt_;
  bool resumedAtEnd_ = false;
  std::vector<MemoryWrite> writes_;  // a memory record's, reused
  servicebus::InjectionQueue injected_;
  std::atomic<bool> injectedAny_{false};  // set after each push
};

// The block files ("*.s") of a recording folder (a VFS path), in name order.
Result<std::vector<Bytes>> LoadRecording(const std::string& folder);

// The PCs of the next n sync points ("CPU" or "CPD" with a PC) that differ
// from the one before them (the first from `from`), read forwards or
// backwards; the list is filled from the front forwards and from the back
// backwards, zeros where the stream ended. The reader is left where it was.
std::vector<int> NextSyncs(BlockReader& reader, int n, int from, bool forwards);

// Whether n more sync points follow, forwards, whatever their addresses.
// The reader is left where it was.
bool SyncsAhead(BlockReader& reader, int n);

// The next speed step up and down (`settings::GetRewindSpeeds`): from
// paused, faster gives the first step; slower from the first step, or from
// a factor not in the table, pauses.
double FasterThan(double factor);
double SlowerThan(double factor);

}  // namespace ambrel::recording
