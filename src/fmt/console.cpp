/*
 * Holds the process-wide verbose switch and sends text to standard output.
 */
#include "fmt/console.h"

#include <unistd.h>

#include <atomic>

namespace ambrel::fmt {

namespace {
std::atomic<bool> verbose{false};
}

// Relaxed order is enough because the flag guards no other data.
bool ConsoleVerbose() { return verbose.load(std::memory_order_relaxed); }

void SetConsoleVerbose(bool on) { verbose.store(on, std::memory_order_relaxed); }

void WriteConsole(std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // A write may take fewer bytes than offered; the loop sends the rest.
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace ambrel::fmt
