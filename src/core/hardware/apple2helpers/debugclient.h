// The monitor's client of the program's debug server: a WebSocket on the
// loopback interface that takes JSON requests {Type, Args} and answers
// each with {Type, Payload, Ok}. Every exchange runs on the caller's task
// with a deadline, so a missing or silent server costs a short wait and
// leaves the monitor working offline; only the wait for a frame the server
// sends unasked has none. Not thread-safe: one owner at a time (a monitor,
// or the slot's break watch between two monitor sessions).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::apple2helpers {

struct DebugReply {
  std::string Type;
  std::string PayloadText;  // a text payload, else empty
  // ValuePC / WriteAddress / ReadAddress of a listbp reply, in order; the
  // kind is "PC", "WA" or "RA".
  std::vector<std::pair<std::string, int>> Breakpoints;
  bool Ok = false;
};

class DebugClient {
 public:
  DebugClient(std::string host, int port, std::string path, std::chrono::milliseconds connectTimeout,
              std::chrono::milliseconds replyTimeout);
  ~DebugClient();
  DebugClient(const DebugClient&) = delete;
  DebugClient& operator=(const DebugClient&) = delete;

  // Connects and sends "attach" with the slot id; the attach reply, if any.
  Result<DebugReply> Connect(int slot);
  bool Connected() const;
  // One request and its reply.
  Result<DebugReply> SendCommand(const std::string& type, const std::vector<std::string>& args);
  // The next frame the server sends of its own accord (a break-response
  // after "continue"), however long it takes; `keepWaiting` is asked every
  // 50 ms, and when it says no the connection is closed and an error
  // returned.
  Result<DebugReply> AwaitReply(const std::function<bool()>& keepWaiting);
  // Sends "detach" and closes.
  void Disconnect();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ambrel::apple2helpers
