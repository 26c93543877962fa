// A verbose console line that may come many times a second, written at
// most once an interval.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::fmt {

// A verbose line that can come many times a second (one per message a relay
// passes on): at most one is written per interval, and the next one written
// ends in " (N more not shown)" for those held back since the last. Nothing
// is formatted for a line held back.
class SparseLine {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SparseLine(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

  template <class... A>
  void Printf(std::string_view format, const A&... args) {
    if (!ConsoleVerbose()) return;
    int held = 0;
    if (Take(Clock::now(), held)) WriteConsole(WithHeld(Sprintf(format, args...), held));
  }

  // True when a line at `now` is written; `held` is then the count of the
  // lines held back before it.
  bool Take(Clock::time_point now, int& held);
  // The text with the count of held-back lines before its line feed.
  static std::string WithHeld(std::string text, int held);

 private:
  const Clock::duration interval_;
  std::mutex mu_;
  bool written_ = false;
  Clock::time_point last_{};
  int held_ = 0;
};

}  // namespace ambrel::fmt
