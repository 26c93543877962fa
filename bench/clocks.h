// Seconds on one of the kernel's clocks: the processor time of the calling
// thread or of the whole process (a loaded host's waits stay out), or the
// time since boot (the clock the kernel dates processes by); and from its
// accounts, the process's kernel time and that of its reaped children.
#pragma once

#include <sys/resource.h>
#include <time.h>

namespace ambrel::bench {

inline double ClockSeconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
inline double ThreadSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }
inline double ProcessSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

inline double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}
// The kernel's share of this process's time so far.
inline double SystemSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_stime);
}
// The processor time (user and kernel) of the children reaped so far.
inline double ChildrenSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

}  // namespace ambrel::bench
