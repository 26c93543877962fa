// Host processes: starting a program without a shell and without waiting,
// and opening a URL or file with the desktop's default application
// (xdg-open on Linux). These are the only places that start host programs.
#pragma once

#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::host {

// Starts program (searched on PATH) with the arguments, detached: the call
// returns as soon as it started, with the error of starting it, if any. The
// child is reaped in the background so that it leaves no zombie.
Error StartDetached(const std::string& program, const std::vector<std::string>& args);

// Asks the desktop to open the URL or file with its default application.
Error OpenURL(const std::string& url);

}  // namespace ambrel::host
