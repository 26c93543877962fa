// Names the menu, the hot keys and the control API give to the files they make at the
// moment of a choice (blank disks, audio recordings): the time in the
// name, and a name that is free, so that two made within one second do
// not share one.
#pragma once

#include <ctime>
#include <string>

namespace ambrel::files {

// "/local/MyDisks/blank_YYYYMMDD_HHMMSS.woz" in local time, or with "-2",
// "-3", ... before ".woz" when that name is taken (a file in the user's
// disk folder, or a name handed out earlier by this process).
std::string BlankDiskPath(std::time_t now);

// `pattern` (with one "%d" for the seconds since 1970) in the host folder,
// made free the same way: "audio-%d.raw" gives ".../audio-1734.raw", then
// ".../audio-1734-2.raw".
std::string FreeTimedPath(const std::string& hostFolder, const char* pattern, std::time_t now);

}  // namespace ambrel::files
