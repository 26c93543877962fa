// Our core and a peer on the same work in the same benchmark invocation:
// each runs on a thread of its own, both at once, so that the machine's
// load falls on both alike; each thread is pinned to a CPU of its own
// among those the process may use (start the benchmark under `taskset -c
// A,B` to choose them). Each is timed by its own thread's processor clock.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "clocks.h"

namespace ambrel::bench {

// The CPUs this process may run on, in order.
inline std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Pins the calling thread to `cpu` (none when negative).
inline void PinThread(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

struct SideBySideRun {
  double ours_seconds = 0;
  double peer_seconds = 0;
  int ours_cpu = -1;  // -1: not pinned (one CPU allowed, shared by both)
  int peer_cpu = -1;
};

// Runs `ours` on the calling thread and `peer` on a second one at the same
// time; the calling thread's affinity is given back afterwards.
template <class Ours, class Peer>
SideBySideRun RunSideBySide(Ours&& ours, Peer&& peer) {
  const std::vector<int> cpus = AllowedCpus();
  SideBySideRun run;
  if (cpus.size() >= 2) {
    run.ours_cpu = cpus[0];
    run.peer_cpu = cpus[1];
  }
  cpu_set_t before;
  const bool saved = ::pthread_getaffinity_np(::pthread_self(), sizeof before, &before) == 0;
  std::thread other([&] {
    PinThread(run.peer_cpu);
    const double t0 = ThreadSeconds();
    peer();
    run.peer_seconds = ThreadSeconds() - t0;
  });
  PinThread(run.ours_cpu);
  const double t0 = ThreadSeconds();
  ours();
  run.ours_seconds = ThreadSeconds() - t0;
  other.join();
  if (saved) ::pthread_setaffinity_np(::pthread_self(), sizeof before, &before);
  return run;
}

// The row's figures: emulated MHz of each, our / peer, the goal beside it,
// and whether each had a CPU of its own (1) or both shared one (0).
inline void ReportSideBySide(benchmark::State& state, double ours_cycles, double ours_seconds,
                             double peer_cycles, double peer_seconds, double goal, bool own_cpus) {
  const double ours = ours_seconds > 0 ? ours_cycles / ours_seconds / 1e6 : 0;
  const double peer = peer_seconds > 0 ? peer_cycles / peer_seconds / 1e6 : 0;
  state.counters["emulated_MHz"] = ours;
  state.counters["peer_MHz"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["goal_ratio"] = goal;
  state.counters["own_cpus"] = own_cpus ? 1 : 0;
}

// Least and greatest of the repetitions (--benchmark_repetitions=5), beside
// the mean and median the library gives.
inline void WithMinMax(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) {
        double m = v.empty() ? 0 : v[0];
        for (double x : v) m = x < m ? x : m;
        return m;
      })
      ->ComputeStatistics("max", [](const std::vector<double>& v) {
        double m = v.empty() ? 0 : v[0];
        for (double x : v) m = x > m ? x : m;
        return m;
      });
}

}  // namespace ambrel::bench
