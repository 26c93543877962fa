// The process debugger: made once, at start-up, and never freed (the web
// server's tasks and the key handler hold it until the process ends).
#pragma once

#include "debugger/debugger.h"
#include "debugger/webserver.h"

#include <string>

namespace ambrel::debugger {

inline constexpr int kDefaultPort = 9502;

// The debugger, or none before `StartProcessDebugger` made it.
Debugger* ProcessDebugger();
// Makes the process debugger over `machines` (which must live as long) and
// serves it on the listen address and port; a second call changes nothing.
Error StartProcessDebugger(Machines& machines, const std::string& listenAddress, int port);
// The page's address for a slot (0 to 9): "http://localhost:9502/?attach=1".
std::string PageURL(int slot);
// Opens the page for a slot in the user's browser ($BROWSER when set, else
// the desktop's opener).
Error OpenPage(int slot);

}  // namespace ambrel::debugger
