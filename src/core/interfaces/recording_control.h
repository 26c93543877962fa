// Recording a slot, playing recordings back, rewinding, and freezing and
// thawing its state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::tethra {
// Named only by reference here, so a declaration is enough; an analyser that reads a bundle's
// fields must include its definition.
struct TethraBundle;
}

namespace ambrel::interfaces {

class Playable;

// One analyser of a recording: gets each recorded bundle, gives whether to
// go on.
using AnalyzerFunc = std::function<bool(const tethra::TethraBundle&)>;

class RecordingControl {
 public:
  virtual ~RecordingControl() = default;

  // No result comes back, so a failed start cannot be told from this call, unlike `PlayRecording`,
  // which returns an `Error`.
  virtual void StartRecording(const std::string& path, bool debug);
  virtual void StartRecordingWithBlocks(const std::vector<std::string>& blocks,
                                        bool debug);
  virtual void StopRecording();
  virtual void StopRecordingHard();
  virtual void ResumeRecording(const std::string& path, const std::vector<std::string>& blocks,
                               bool debug);
  virtual void RecordToggle(bool debug);
  virtual void IncrementRecording(std::int64_t cycles);
  virtual bool IsRecordingVideo();
  virtual bool IsRecordingDiscVideo();
  virtual bool IsPlayingVideo();
  virtual Error PlayRecording(const std::string& path);
  virtual Error PlayRecordingCustom(const std::string& path, bool backwards);
  virtual Error PlayBlocks(const std::vector<std::string>& blocks, bool backwards,
                           int startBlock);
  // Returned by value, in the form that `StartRecordingWithBlocks`, `ResumeRecording` and
  // `PlayBlocks` take; adding to or removing from the returned list changes only the caller's
  // copy.
  virtual std::vector<std::string> GetLiveBlocks();
  virtual Error WriteBlocks(const std::string& path);
  virtual Error SliceRecording(const std::string& path, const std::string& out,
                               std::int64_t start, std::int64_t end);
  // Analysers are keyed by name: the map holds one for each name and is walked in name order, not
  // in the order they were added.
  virtual Error AnalyzeRecording(const std::string& path,
                                 const std::map<std::string, AnalyzerFunc>& analyzers);
  virtual void BackVideo();
  virtual void BackstepVideo(int ms);
  virtual void ForwardVideo();
  virtual void ForwardVideo1x();
  virtual void BreakIntoVideo();
  virtual void ReplayVideo();
  virtual Playable* GetPlayer();
  virtual std::vector<std::uint8_t> FreezeBytes();
  // Takes the bytes by const reference, so a caller can keep a `FreezeBytes` result and pass it
  // again.
  virtual Error ThawBytesNoPost(const std::vector<std::uint8_t>& data);
};

}  // namespace ambrel::interfaces
