// The commands the page (and the monitor's client) send over the debugger's
// WebSocket: one reply each, never a failed connection. A failure is a reply
// with Ok false and a text; an unknown command gets the generic "error"
// reply, "Unrecognised command".
#pragma once

#include "debugger/debugger.h"

#include <string>
#include <vector>

namespace ambrel::debugger {

struct Reply {
  std::string type;
  std::string payloadJSON;  // the payload as JSON text
  bool ok = true;
  bool none = false;        // nothing is sent back ("detach")
};

Reply HandleCommand(Debugger& dbg, const std::string& type, const std::vector<std::string>& args);

// A command frame ({"Type":…,"Args":[…]}, keys in any letter case); false
// when the text is not one.
bool DecodeCommand(const std::string& text, std::string& type, std::vector<std::string>& args);

// The most bytes one "memory" command or download reads.
inline constexpr std::int64_t kMaxMemoryRead = 65536;

}  // namespace ambrel::debugger
