// What a slot does when a failure unwinds its machine's loop: it keeps a
// dated crash log and an xz-compressed memory image in the logs folder,
// tells the user on the slot's screen, files a report only when the user
// consented to it, forgets the media it booted and asks the reboot service
// to rebuild the slot. Other slots keep running.
//
// Files are never overwritten: a second crash within the same second gets
// "-2", "-3", ... after the time. The memory image is a raw image of the
// slot's words, not a freeze snapshot, and has its own extension.
#pragma once

#include <chrono>
#include <string>

namespace ambrel::interpreter {
class VM;
}

namespace ambrel::core {

class CrashReporter;

inline constexpr const char* kCrashNotice = "An exception has occurred - capturing then restarting";
inline constexpr const char* kCrashLogSuffix = "-vm-crash.log";
inline constexpr const char* kCrashStateSuffix = "-vm-state.mem.xz";

struct CrashFiles {
  std::string Log, State;  // names in the folder ("" when not written)
};

// Runs on the crashed machine's loop thread. The banner stays up for
// `hold` (less when the machine is torn down) before the restart request.
CrashFiles CaptureCrash(interpreter::VM& vm, const std::string& failure, const std::string& stack,
                        const std::string& folder, CrashReporter* reporter,
                        std::chrono::milliseconds hold = std::chrono::milliseconds(0));

}  // namespace ambrel::core
