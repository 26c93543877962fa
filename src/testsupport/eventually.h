// For tests that wait on other threads or processes: polls a condition
// every 5 ms until it holds or a generous time-out passes. The time-out is
// long because a loaded machine (several builds at once, sanitizers) may
// start a Python peer or a thread many times slower than a quiet one; a
// passing test never waits for it.
#pragma once

#include <chrono>
#include <thread>

namespace ambrel::testsupport {

inline constexpr std::chrono::seconds kPatience{30};

template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = kPatience) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() >= end) return f();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace ambrel::testsupport
