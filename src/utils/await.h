// Waiting on another thread's progress without a fixed sleep: `done` is
// polled until it holds or `limit` has passed, at first without sleeping
// and then at growing intervals of up to a millisecond, so that a prompt
// answer costs no sleep and a late one little processor time.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace ambrel::utils {

// Whether `done` held.
template <class F>
bool AwaitCondition(F&& done, std::chrono::nanoseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::chrono::microseconds pause{20};
  for (int polls = 0; !done(); ++polls) {
    if (std::chrono::steady_clock::now() >= until) return done();
    if (polls < 64) {
      std::this_thread::yield();
      continue;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(2 * pause, std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace ambrel::utils
