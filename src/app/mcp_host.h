// The MCP server in the running program: `ProgramTools` plays the tools'
// `ToolHost` over the window's parts, the machine host and the settings,
// and `StartProgramMCP` serves the tools on the transport -mcp-mode names.
// Made once, for -mcp, and kept until the process ends.
#pragma once

#include <functional>

#include "utils/error.h"

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::debugger {
class Debugger;
}
namespace ambrel::app {

struct WindowParts;
struct Flags;

// Builds the server and starts serving on a thread of its own: stdio
// takes over the process's standard output (what the program prints goes
// to standard error from then on). A server that cannot start is the
// error; a stdio session that fails later ends the process with status 1.
// `startDebugger` makes the process debugger on first use (none when it
// cannot be made).
Error StartProgramMCP(WindowParts& parts, memory::MemoryMap& mm, const Flags& flags,
                      std::function<debugger::Debugger*()> startDebugger);

}  // namespace ambrel::app
