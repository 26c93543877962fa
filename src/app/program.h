// The program: parses the command line, answers the informational flags,
// makes the memory map, starts the start-up task, opens the window and
// runs the frame loop on the main thread; when the window closes it sends
// the shutdown notices and stops audio. A failure that unwinds the main
// thread is written to a crash log and the program still ends with status 0.
#pragma once

#include <string>
#include <vector>

namespace ambrel::app {

// args excludes the program name. Returns the process's exit status.
int Main(const std::string& argv0, const std::vector<std::string>& args);

// A fault raised inside a window callback (for the crash-log test build).
inline bool FaultInRenderForTests = false;

}  // namespace ambrel::app
