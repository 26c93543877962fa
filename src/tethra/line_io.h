// Timed line I/O over a `Conn`, shared by the Tethra session and the relay.
//
// `ReadLineWithTimeout` returns the next line of the receive buffer, or
// reads once (at most 2048 bytes, waiting at most 50 ms) and looks again.
// A time-out is not an error: the caller polls again. It consumes at most
// one line per call; a buffer that holds two lines answers the second call
// without touching the connection. A line (or a buffer without a
// delimiter) longer than `maxLine` is an error, so that a peer cannot make
// the buffer grow without bound.
//
// `WriteLineWithTimeout` writes all of data, with a deadline per attempt,
// and gives up after maxTries consecutive failed writes; each failure is
// logged to standard error.
//
// `LogLine` is the standard logger: a local date and time, the text, to
// standard error, whatever the verbose setting (for faults and refusals).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "tethra/bundle.h"
#include "tethra/conn.h"

namespace ambrel::tethra {

inline constexpr std::size_t kReadChunk = 2048;
inline constexpr Duration kReadPoll = std::chrono::milliseconds(50);
// Default bound of one line: far above any message the protocols send.
inline constexpr std::size_t kDefaultMaxLine = 64u << 20;
inline constexpr std::string_view kCRLF = "\r\n";

struct LineResult {
  std::optional<Bytes> line;
  Error error;
};

// `timeout` is accepted for the callers' sake; every read waits kReadPoll.
LineResult ReadLineWithTimeout(Conn& conn, Duration timeout, Bytes& buffer,
                               std::string_view delimiter,
                               std::size_t maxLine = kDefaultMaxLine);

struct WriteResult {
  Bytes rest;
  Error error;
};
WriteResult WriteLineWithTimeout(Conn& conn, Duration timeout, int maxTries,
                                 std::span<const std::uint8_t> data);

void LogLine(std::string_view text);

}  // namespace ambrel::tethra
