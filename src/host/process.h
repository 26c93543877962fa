// Host processes: starting a program without a shell and without waiting,
// and opening a URL or file with the desktop's default application
// (xdg-open on Linux). These are the only places that start host programs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::host {

// Starts program (searched on PATH) with the arguments, detached: the call
// returns as soon as it started, with the error of starting it, if any. The
// child is reaped in the background so that it leaves no zombie.
Error StartDetached(const std::string& program, const std::vector<std::string>& args);

// Runs program (searched on PATH) with the arguments and waits at most
// `limit` for it to end. No shell sees the arguments; the child reads
// /dev/null, inherits no descriptor beyond standard output and error, and
// runs in a process group of its own, which is killed whole when the limit
// passes. The error tells a failed start, the time-out, a signal or a
// non-zero exit status apart; the child is always reaped.
Error RunAndWait(const std::string& program, const std::vector<std::string>& args,
                 std::chrono::milliseconds limit);

// Asks the desktop to open the URL or file with its default application.
Error OpenURL(const std::string& url);

}  // namespace ambrel::host
