// The drive-activity light of the file interface. Each slot's interpreter
// registers a callback that writes its slot's drive-0 LED word; every file
// operation switches all registered lights on while it runs and off when it
// ends (`LEDScope`). One process-wide table, replaced entry by entry under a
// lock so a reader sees the old or the new callback, never a torn one; the
// callbacks are called outside the lock.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace ambrel::files {

using LEDCallback = std::function<void(bool)>;

class LED0Table {
 public:
  static constexpr int kSlots = 10;
  // Stores the callback of slot i (0 to 9), replacing an earlier one.
  void Set(int slot, LEDCallback callback);
  // Calls every registered callback with the flag, slots 0 to 9 in order.
  void SetLED0(bool on) const;

 private:
  mutable std::mutex mu_;
  std::array<std::shared_ptr<const LEDCallback>, kSlots> entries_{};
};

// The process's table (`LED0Callbacks`).
LED0Table& LED0Callbacks();
void SetLED0(bool on);

// Lights the LED for the lifetime of the scope, and switches it off at every
// exit, error exits included.
class LEDScope {
 public:
  LEDScope() { SetLED0(true); }
  ~LEDScope() { SetLED0(false); }
  LEDScope(const LEDScope&) = delete;
  LEDScope& operator=(const LEDScope&) = delete;
};

}  // namespace ambrel::files
