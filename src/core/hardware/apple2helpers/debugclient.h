// The monitor's client of the program's debug server: a WebSocket on the
// loopback interface that takes JSON requests {Type, Args} and answers
// each with {Type, Payload, Ok}. Every exchange runs on the caller's task
// with a deadline, so a missing or silent server costs a short wait and
// leaves the monitor working offline. Not thread-safe: one monitor owns it.
#pragma once

#include <chrono>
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
  // Sends "detach" and closes.
  void Disconnect();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ambrel::apple2helpers
