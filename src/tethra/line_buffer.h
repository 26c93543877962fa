// Cuts a received byte stream into CR LF lines, for the Tethra session and
// both ends of the relay.
//
// Bytes come in with `Append`; `Next` gives the next complete line (without
// its CR LF) or nothing while none is complete. Each byte is searched once:
// the buffer remembers how far it has looked, so a long line that arrives in
// many reads costs time in proportion to its length, not its square. A line
// (or an unfinished one) longer than the bound is an error, so a peer cannot
// make the buffer grow without end. One reader at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "utils/error.h"

namespace ambrel::tethra {

// Default bound of one line: far above any message the protocols send.
inline constexpr std::size_t kDefaultMaxLine = 64u << 20;

class LineBuffer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit LineBuffer(std::size_t maxLine = kDefaultMaxLine) : maxLine_(maxLine) {}

  void Append(std::span<const std::uint8_t> bytes);
  // The next line; nothing when no line is complete yet; "line too long"
  // when the line passes the bound.
  Result<std::optional<Bytes>> Next();
  // Bytes received and not yet cut into lines.
  std::size_t Pending() const { return buf_.size() - start_; }
  void Clear();

 private:
  const std::size_t maxLine_;
  Bytes buf_;
  std::size_t start_ = 0;    // first byte not yet handed out
  std::size_t scanned_ = 0;  // no line end starts before this
};

}  // namespace ambrel::tethra
