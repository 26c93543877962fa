// The player of a recording: speed, direction, position and the playback
// loop. `Playback` ends with a `PlayerExitMode`: 1 resumes 6502 execution,
// 2 asks for the slot to be restarted.
#pragma once

#include <vector>

namespace ambrel::interfaces {

using PlayerExitMode = int;
inline constexpr PlayerExitMode kPlayerExitResume = 1;   // go on running the 6502
inline constexpr PlayerExitMode kPlayerExitRestart = 2;  // restart the slot

class Playable {
 public:
  virtual ~Playable() = default;

  virtual void Faster() = 0;
  virtual void Slower() = 0;
  virtual std::vector<int> GetLastNSyncs(int n, int from) = 0;
  virtual std::vector<int> GetNextNSyncs(int n, int from) = 0;
  virtual double GetTimeShift() = 0;
  virtual void SetTimeShift(double v) = 0;
  virtual bool IsBackwards() = 0;
  virtual void SetBackwards(bool b) = 0;
  virtual bool IsPaused() = 0;
  virtual void Jump(int sync) = 0;
  virtual PlayerExitMode Playback() = 0;
  virtual void SetNoResume(bool b) = 0;
};

}  // namespace ambrel::interfaces
