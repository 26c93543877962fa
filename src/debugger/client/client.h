// The one client of the debugger's command socket inside the process (the
// machine-language monitor's): it sends the commands it is given and hands
// each frame that arrives to the handler registered for its type, or to
// the "*" handler when the type has none. It knows no command itself.
//
// Threads: the read loop runs on a task of the client's own and calls the
// handlers there, one frame at a time in arrival order; SendCommand and
// Disconnect run on the owner's task. Every network operation runs on the
// loop's task, so reads and writes never meet. The handler table is filled
// before Connect and only read afterwards.
#pragma once

#include "utils/error.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ambrel::debugclient {

// The debugger's port: its web server's, and the one the monitor dials.
inline std::atomic<int> DebuggerPort{9502};

// One frame from the debugger: {"Type", "Payload", "Ok"}. The payload is
// kept as its JSON text ("null" when absent); `Text` is a text payload.
struct DebugMessage {
  std::string Type;
  std::string PayloadJSON = "null";
  std::string Text;
  bool Ok = false;
};

using DebugHandlerFunc = std::function<void(const DebugMessage&)>;

class DebugClient {
 public:
  // The monitor's: the loopback, "9502", "/api/websocket/debug", its slot.
  DebugClient(std::string host, std::string port, std::string path, int slot,
              std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
  ~DebugClient();
  DebugClient(const DebugClient&) = delete;
  DebugClient& operator=(const DebugClient&) = delete;

  // By reply type; "*" takes every type without a handler of its own.
  std::map<std::string, DebugHandlerFunc> functions;

  // Dials ws://Host:Port/Path (a dial that does not succeed within the
  // time-out fails and sends nothing), sends "attach" with the slot, names
  // the slot as the debug slot and starts the read loop.
  Error Connect();
  bool Connected() const;
  // One command frame {"Type", "Args"}; no arguments travel as null.
  Error SendCommand(const std::string& type, const std::vector<std::string>& args);
  // Sends "detach", waits `detachWait` (the debugger resumes the CPU and
  // detaches meanwhile), closes the connection without a close handshake
  // and names no debug slot. A client that never connected just returns.
  Error Disconnect(std::chrono::milliseconds detachWait = std::chrono::milliseconds(1000));

  // Closes the connection at once, sending nothing (an owner that stopped
  // waiting); the debug slot stays as it is.
  void Close();

  // A frame's text as the handlers see it; undecodable frames give none.
  static bool Decode(const std::string& text, DebugMessage& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string host_, port_, path_;
  int slot_;
  std::chrono::milliseconds timeout_;
};

}  // namespace ambrel::debugclient
