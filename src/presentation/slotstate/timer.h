// Work that runs later on the process's timer task, so that whoever asks
// for it never waits: the delayed paste and CPU speed of a presentation
// state. Tests hand the state a timer of their own and fire it by hand.
#pragma once

#include <chrono>
#include <functional>

namespace ambrel::slotstate {

class Timer {
 public:
  virtual ~Timer() = default;
  // Runs `work` once `delay` has passed, on a task other than the caller's.
  virtual void After(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The process's one timer task: a thread that runs each piece of work when
// it is due, in deadline order (work due together in the order it was
// given). Work that throws is logged and dropped. The task lives until the
// process ends; work still waiting then never runs.
Timer& ProcessTimer();

}  // namespace ambrel::slotstate
