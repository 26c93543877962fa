// Waits for a condition that another thread makes true, polling every
// millisecond up to a generous limit, so that tests do not depend on the
// timing of a loaded machine.
#pragma once

#include <chrono>
#include <thread>

namespace ambrel::testsupport {

template <class F>
bool Eventually(F f, int ms = 10000) {
  for (int i = 0; i < ms; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

}  // namespace ambrel::testsupport
