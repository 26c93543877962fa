// The pace of a slot: waiting, the wait deadline, the start time, the
// speed, and stopping the world while another task works on the slot.
#pragma once

#include <chrono>
#include <cstdint>

namespace ambrel::interfaces {

class Pacing {
 public:
  virtual ~Pacing() = default;

  // Waits (paces execution) until the given time from now.
  virtual void Wait(std::chrono::nanoseconds d);
  virtual std::chrono::steady_clock::time_point GetWaitUntil();
  virtual std::int64_t GetStartTime();
  // Pauses the interpreter (the call returns once it has stopped) and lets
  // it go on.
  virtual void StopTheWorld();
  virtual void ResumeTheWorld();
  virtual bool IsWaitingForWorld();
  // For a key wait on the slot's own task, each pass: while the world is
  // stopped it tells the stop it is parked and sleeps until the resume (or
  // the machine's teardown or restart), serving no request, so the wait
  // goes on where it was.
  virtual void ParkWhileStopped();
  virtual bool NeedsClock();
  virtual int GetSpeed();
  virtual void SetSpeed(int s);
};

}  // namespace ambrel::interfaces
