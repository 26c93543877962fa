#include "tethra/line_buffer.h"

#include <algorithm>

#include "fmt/format.h"

namespace ambrel::tethra {

void LineBuffer::Append(std::span<const std::uint8_t> bytes) {
  // Handed-out lines are dropped once they make up most of the buffer, so
  // the move is paid for by the lines it drops.
  if (start_ > 0 && start_ >= buf_.size() / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
    scanned_ -= start_;
    start_ = 0;
  }
  buf_.insert(buf_.end(), bytes.begin(), bytes.end());
}

Result<std::optional<LineBuffer::Bytes>> LineBuffer::Next() {
  auto from = buf_.begin() + static_cast<std::ptrdiff_t>(std::max(scanned_, start_));
  static constexpr std::uint8_t kEnd[] = {0x0D, 0x0A};
  auto at = std::search(from, buf_.end(), std::begin(kEnd), std::end(kEnd));
  if (at == buf_.end()) {
    // A CR at the very end may still be followed by its LF.
    scanned_ = std::max(start_, buf_.empty() ? 0 : buf_.size() - 1);
    // A CR at the end may be the start of the line end, not part of it.
    if (Pending() - (buf_.size() > start_ && buf_.back() == 0x0D ? 1 : 0) > maxLine_)
      return Error(fmt::Sprintf("line too long (over %d bytes without an end)", maxLine_));
    return std::optional<Bytes>();
  }
  std::size_t end = static_cast<std::size_t>(at - buf_.begin());
  if (end - start_ > maxLine_)
    return Error(fmt::Sprintf("line too long (%d bytes)", end - start_));
  Bytes line(buf_.begin() + static_cast<std::ptrdiff_t>(start_), at);
  start_ = scanned_ = end + 2;
  return std::optional<Bytes>(std::move(line));
}

void LineBuffer::Clear() {
  buf_.clear();
  start_ = scanned_ = 0;
}

}  // namespace ambrel::tethra
