// The role through which an interpreter records, rewinds and replays its
// slot. The recorder and player need freeze snapshots, which sit above
// this package, so the recording package registers a maker at start-up
// (`RegisterSlotRecordings`) and each root interpreter makes its own on
// first use; without one every recording operation does nothing and says
// so where it has a result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/role_set.h"
#include "utils/error.h"

namespace ambrel::interfaces {
class Playable;
}  // namespace ambrel::interfaces

namespace ambrel::interpreter {

class SlotRecordings {
 public:
  virtual ~SlotRecordings() = default;
  // An empty folder records into memory (live rewind).
  virtual void StartRecording(const std::string& folder, bool allCPUStates) = 0;
  virtual void StopRecording() = 0;
  virtual void RecordToggle(bool allCPUStates) = 0;
  virtual Error WriteBlocks(const std::vector<std::string>& blocks) = 0;
  virtual Error StartRecordingWithBlocks(const std::vector<std::string>& blocks, bool allCPUStates) = 0;
  virtual std::vector<std::string> LiveBlocks() = 0;
  virtual bool IsRecording() = 0;
  virtual bool IsRecordingToFolder() = 0;
  virtual bool IsPlaying() = 0;
  virtual interfaces::Playable* Player() = 0;
  virtual Error PlayRecording(const std::string& folder, bool backwards) = 0;
  virtual Error PlayBlocks(const std::vector<std::string>& blocks, bool backwards, int backstepMs) = 0;
  // Hands each record of a folder's recording to the analyser of its kind
  // until one answers false; nothing is played.
  virtual Error AnalyzeRecording(const std::string& folder,
                                 const std::map<std::string, interfaces::AnalyzerFunc>& analyzers) = 0;
  // Copies the stretch of a folder's recording between two times (ms from
  // its start) into a new recording in `target`, which starts with the
  // slot's full state at `startMs`.
  virtual Error SliceRecording(const std::string& source, const std::string& target, std::int64_t startMs,
                               std::int64_t endMs) = 0;
  virtual void BackstepVideo(int ms) = 0;
  virtual void BackVideo() = 0;
  virtual void ForwardVideo() = 0;
  virtual void ForwardVideo1x() = 0;
  virtual void ReplayVideo() = 0;
  virtual void BreakIntoVideo() = 0;
  // The machine's own thread: the cycles of the I/O chip, its mode words,
  // and a pending playback to run (true when one ran).
  virtual void Increment(std::int64_t cycles) = 0;
  virtual void SetMemMode(std::uint64_t mode) = 0;
  virtual void SetVidMode(std::uint64_t mode) = 0;
  // A JMP (isJump) or JSR the processor took, kept by a recording to a
  // folder for the jump analysis.
  virtual void RecordJump(std::int64_t from, std::int64_t to, bool isJump) = 0;
  virtual bool RunPendingPlayback() = 0;
};

using SlotRecordingsMaker = std::function<std::unique_ptr<SlotRecordings>(const interfaces::SnapshotWithText&)>;
void RegisterSlotRecordings(SlotRecordingsMaker maker);
std::unique_ptr<SlotRecordings> MakeSlotRecordings(const interfaces::SnapshotWithText& root);

}  // namespace ambrel::interpreter
