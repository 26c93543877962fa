// The control API in the running program: `ProgramControl` plays the
// routes' `ControlHost` over the window's parts and the machine host, and
// the render thread carries out the window request queue through the
// window's own handlers (`ProgramFrameHost::DrainWindowRequests`).
//
// The control server is one per process: started once, for -control-port,
// and kept until the process ends.
#pragma once

#include <functional>
#include <string>

#include "utils/error.h"

namespace ambrel::app {

struct WindowParts;
}  // namespace ambrel::app
namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::interfaces {
class Interpretable;
}
namespace ambrel::app {

// Starts the server on `listenAddress` ("": the loopback only) and `port`;
// `close` closes the window as the user's close does; `assemblerService`
// is the remote assembler's "host[:port]" (empty: none).
// The slot's root interpreter; a request in the first seconds of the
// program, or just after a slot was chosen or restarted, waits for it (at
// most 10 s). None for a slot number outside 0 to 9.
interfaces::Interpretable* SlotInterpreter(WindowParts& parts, int slot);

Error StartProgramControl(WindowParts& parts, memory::MemoryMap& mm, const std::string& listenAddress, int port,
                          const std::string& assemblerService, std::function<void()> close);

}  // namespace ambrel::app
