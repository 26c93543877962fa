// TCP connections with per-call deadlines, for the line protocols.
//
// A `Conn` is one TCP stream. `Read` and `Write` wait at most the time they
// are given; a read that times out returns no bytes and an error whose text
// contains "timeout", which the line reader treats as "nothing yet". `Close`
// may be called from any thread: it shuts the stream down so that a read
// waiting on another thread returns at once; the socket itself is released
// when the last holder lets go of the `Conn`.
//
// `Dial` connects to host + service (service is ":port"; an empty host
// means this machine). `Listener` accepts on an IPv4 address with an
// optional host part, also with a deadline per call, and releases its port
// when closed. Nagle's delay is off on every stream: the protocols send
// short lines that must arrive at once.
//
// One Conn is read and written by one thread at a time (only `Close` and
// `Wake` are for any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tethra/clock.h"
#include "utils/error.h"

namespace ambrel::tethra {

struct IoResult {
  std::size_t n = 0;
  Error error;
  bool TimedOut() const;
};

inline constexpr const char* kTimeoutText = "i/o timeout";

class Conn {
 public:
  virtual ~Conn() = default;
  virtual IoResult Read(std::span<std::uint8_t> into, Duration wait) = 0;
  virtual IoResult Write(std::span<const std::uint8_t> data, Duration wait) = 0;
  virtual void Close() = 0;
  // Ends a read that is waiting now (it returns as a time-out), so that the
  // reading thread can turn to writing at once. Safe from any thread; a
  // write in progress is not disturbed.
  virtual void Wake() {}
};

Result<std::shared_ptr<Conn>> Dial(const std::string& host, const std::string& service,
                                   Duration timeout);

class Listener {
 public:
  virtual ~Listener() = default;
  // The next connection, or an error (a time-out error when none came).
  virtual Result<std::shared_ptr<Conn>> Accept(Duration wait) = 0;
  // The port actually listened on (useful after listening on port 0).
  virtual int Port() const = 0;
  virtual void Close() = 0;
};

// address: ":port" or "host:port" (IPv4).
Result<std::unique_ptr<Listener>> Listen(const std::string& address);

}  // namespace ambrel::tethra
