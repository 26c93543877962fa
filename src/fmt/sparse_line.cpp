/*
 * Decides under a mutex whether a line may be written now, and adds the number of refused lines to
 * the next one's text.
 */
#include "fmt/sparse_line.h"

#include <utility>

namespace ambrel::fmt {

bool SparseLine::Take(Clock::time_point now, int& held) {
  std::lock_guard lock(mu_);
  if (written_ && now - last_ < interval_) {
    ++held_;
    return false;
  }
  written_ = true;
  last_ = now;
  // Hands the count over and restarts it at zero.
  held = std::exchange(held_, 0);
  return true;
}

std::string SparseLine::WithHeld(std::string text, int held) {
  if (held <= 0) return text;
  const bool newline = !text.empty() && text.back() == '\n';
  if (newline) text.pop_back();
  text += Sprintf(" (%d more not shown)", held);
  if (newline) text += '\n';
  return text;
}

}  // namespace ambrel::fmt
