// Seconds on one of the kernel's clocks: the processor time of the calling
// thread or of the whole process (a loaded host's waits stay out), or the
// time since boot (the clock the kernel dates processes by).
#pragma once

#include <time.h>

namespace ambrel::bench {

inline double ClockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
inline double ThreadSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }
inline double ProcessSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace ambrel::bench
