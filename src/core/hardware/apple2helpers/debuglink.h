// The monitor's link to the program's debugger: the process's debug client
// (debugger/client) with its frames kept in arrival order, so that the
// monitor's command loop can wait for the answer to what it sent, or for
// a frame the server sends unasked, each with a deadline: a missing or
// silent server costs a short wait and leaves the monitor working offline.
// One owner at a time (a monitor, or the slot's break watch between two
// monitor sessions); the client's read task only fills the queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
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

class DebugLink {
 public:
  DebugLink(std::string host, int port, std::string path, std::chrono::milliseconds connectTimeout,
            std::chrono::milliseconds replyTimeout);
  ~DebugLink();
  DebugLink(const DebugLink&) = delete;
  DebugLink& operator=(const DebugLink&) = delete;

  // Connects, which sends "attach" with the slot id; the attach reply. Here
  // and in SendCommand, frames the server sends unasked before the answer
  // are passed over (a break is kept for AwaitReply).
  Result<DebugReply> Connect(int slot);
  bool Connected() const;
  // One request and the server's answer to it.
  Result<DebugReply> SendCommand(const std::string& type, const std::vector<std::string>& args);
  // The next frame the server sends of its own accord (a break-response
  // after "continue"), however long it takes; `keepWaiting` is asked every
  // 10 ms, and when it says no the link is closed and an error returned.
  Result<DebugReply> AwaitReply(const std::function<bool()>& keepWaiting);
  // Sends "detach", gives the debugger a moment, and closes.
  void Disconnect();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ambrel::apple2helpers
