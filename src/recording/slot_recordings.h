// One slot's recordings: its recorder, its last player and the rewind
// controls, behind the interpreter's `SlotRecordings` role. `Install`
// registers the maker at start-up; the HTTP control API and the menus reach
// these controls through the slot's interpreter (`StartRecording`,
// `RecordToggle`, `WriteBlocks`, `BackstepVideo`, `PlayRecording`, ...).
//
// Threads: the controls run on any thread; a playback they start (rewind,
// replay) is left pending and runs on the slot machine's own thread
// (`RunPendingPlayback`), which stops the recorder first and resumes live
// recording after it. Stopped recorders and replaced players are kept,
// emptied, for the life of the slot, so the machine's thread never meets a
// freed one.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/interpreter/recordings.h"
#include "recording/player.h"
#include "recording/recorder.h"

namespace ambrel::recording {

// Registers the maker with the interpreters (start-up, once).
void Install();

class SlotRecorder final : public interpreter::SlotRecordings {
 public:
  explicit SlotRecorder(const interfaces::SnapshotWithText& root) : root_(root) {}
  ~SlotRecorder() override;

  void StartRecording(const std::string& folder, bool allCPUStates) override;
  void StopRecording() override;
  void RecordToggle(bool allCPUStates) override;
  Error WriteBlocks(const std::vector<std::string>& blocks) override;
  Error StartRecordingWithBlocks(const std::vector<std::string>& blocks, bool allCPUStates) override;
  std::vector<std::string> LiveBlocks() override;
  bool IsRecording() override;
  bool IsRecordingToFolder() override;
  bool IsPlaying() override;
  interfaces::Playable* Player() override;
  Error PlayRecording(const std::string& folder, bool backwards) override;
  Error PlayBlocks(const std::vector<std::string>& blocks, bool backwards, int backstepMs) override;
  Error AnalyzeRecording(const std::string& folder,
                         const std::map<std::string, interfaces::AnalyzerFunc>& analyzers) override;
  Error SliceRecording(const std::string& source, const std::string& target, std::int64_t startMs,
                       std::int64_t endMs) override;
  void BackstepVideo(int ms) override;
  void BackVideo() override;
  void ForwardVideo() override;
  void ForwardVideo1x() override;
  void ReplayVideo() override;
  void BreakIntoVideo() override;
  void Increment(std::int64_t cycles) override;
  void SetMemMode(std::uint64_t mode) override;
  void SetVidMode(std::uint64_t mode) override;
  void RecordJump(std::int64_t from, std::int64_t to, bool isJump) override;
  bool RunPendingPlayback() override;

  // The folder of the last saved or started disk recording (tests, logs).
  std::string LastFolder();

 private:
  struct Pending {
    bool backwards = false;
    int backstepMs = 0;
  };
  Error Start(const std::string& folder, std::vector<Bytes> blocks, bool allCPUStates);
  // With `blocks`, the stopped recorder's memory blocks are moved there.
  void StopLocked(bool release, std::vector<Bytes>* blocks = nullptr);
  void HandOver(bool backwards, int backstepMs);
  bool OnMachineThread() const;
  Error Play(std::unique_ptr<recording::Player> p);
  void Report(const Error& e);

  const interfaces::SnapshotWithText root_;
  std::mutex mu_;
  std::unique_ptr<Recorder> recorder_;
  std::atomic<Recorder*> live_{nullptr};
  std::vector<std::unique_ptr<Recorder>> retired_;
  std::unique_ptr<recording::Player> player_;
  std::atomic<recording::Player*> playing_{nullptr};
  std::vector<std::unique_ptr<recording::Player>> retiredPlayers_;
  std::atomic<bool> pendingSet_{false};
  Pending pending_;
  std::atomic<std::thread::id> machineThread_{};
  std::string lastFolder_;
  // Whether the recording handed over to playback kept every CPU state; a
  // disk recording resumed after the playback does too.
  bool handedOverAllCPU_ = false;
};

}  // namespace ambrel::recording
