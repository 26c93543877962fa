// Timed line I/O over a `Conn`, shared by the Tethra session and the relay.
//
// `ReadLineWithTimeout` returns the next CR LF line of the receive buffer,
// or reads once (at most 2048 bytes, waiting at most 50 ms) and looks again.
// A time-out is not an error: the caller polls again. It consumes at most
// one line per call; a buffer that holds two lines answers the second call
// without touching the connection. The buffer (`LineBuffer`) searches each
// byte once and holds the bound of a line, so a peer can neither make it
// grow without end nor make a long line cost more than its length.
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
#include "tethra/line_buffer.h"

namespace ambrel::tethra {

inline constexpr std::size_t kReadChunk = 2048;
inline constexpr Duration kReadPoll = std::chrono::milliseconds(50);
inline constexpr std::string_view kCRLF = "\r\n";

struct LineResult {
  std::optional<Bytes> line;
  Error error;
};

// `timeout` is accepted for the callers' sake; every read waits kReadPoll.
LineResult ReadLineWithTimeout(Conn& conn, Duration timeout, LineBuffer& buffer);

struct WriteResult {
  Bytes rest;
  Error error;
};
WriteResult WriteLineWithTimeout(Conn& conn, Duration timeout, int maxTries,
                                 std::span<const std::uint8_t> data);

void LogLine(std::string_view text);

}  // namespace ambrel::tethra
