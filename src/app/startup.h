// The start-up task and the ends of the process. The task runs beside the
// frame loop: it waits for the window, starts the control and MCP servers
// when asked, prepares what slot 0's machine can have early, waits for the
// window's first 20 frames (drawn at the full refresh rate, as they show
// only the splash; the window then goes to its frame rate), tries the
// online service four times in a row and falls back to offline mode,
// starts audio, the memory and the slot host, the sample hooks, the
// command-line launches and the debugger, in that order. Every wait is a
// poll with a sleep and no time-out.
//
// The shutdown tells every slot, 0 to 9 in order, that the program ends
// (bus kinds 7 with 0, 7 with 1, 17 with 0). A failure that unwinds the
// main thread is written to a dated crash log in /local/logs.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

#include "core/settings/relaxed.h"
#include "utils/error.h"

namespace ambrel::app {

// Set when the online service could not be reached; the online parts read
// it (the file system's own offline mark is set beside it).
inline settings::Relaxed<bool> NetworkAvailable{true};
// Set once a command-line launch opened a file: the end of the launched
// program's run ends the process.
inline settings::Relaxed<bool> Launched{false};

// What the start-up task drives; the program wires the real parts, tests
// record the calls.
class StartupSteps {
 public:
  virtual ~StartupSteps() = default;
  virtual bool WindowExists() = 0;
  virtual int FrameCount() = 0;
  virtual void StartControlServer(const std::string& /*address*/) {}
  virtual Error StartMCPServer() { return {}; }
  // Work that needs neither the frames nor the machines (decoding slot 0's
  // profile), done while the window draws its first frames.
  virtual void Prepare() {}
  // The first frames are drawn: the window leaves its full rate for the
  // frame rate asked for.
  virtual void EndFullRate() {}
  virtual Error NetworkInit(const std::string& host) = 0;
  virtual void EnterOfflineMode() {}
  virtual void StartAudio() {}
  virtual void InstallVoiceHook() {}
  // Resets the slots, starts the slot host, routes the keys, shares slots.
  virtual void MemoryInit() {}
  virtual bool MemoryExists() { return true; }
  virtual void AudioInit() {}
  virtual bool SlotZeroReady() = 0;
  // Settings read only once the slot host runs.
  virtual void ApplyLateSettings() {}
  virtual void Launch(const std::string& /*path*/) {}
  virtual void Control(const std::string& /*path*/) {}
  virtual bool FirstMachineRunning() = 0;
  virtual void StartDebugger() {}
  // Ends the process (a failing MCP server).
  virtual void Exit(int status) = 0;
};

struct StartupOptions {
  bool controlPort = false, mcp = false, specialEdition = false;
  std::string server, launch, control;
};

// Steps 1 to 17; the caller then idles for the life of the process.
void RunStartup(StartupSteps& steps, const StartupOptions& options);
// The two halves: up to "Letting gfx core take over..." (false when the
// process is to end), and the rest.
bool RunStartupToHandOver(StartupSteps& steps, const StartupOptions& options);
void RunStartupAfterHandOver(StartupSteps& steps, const StartupOptions& options);

// The shutdown notices to every slot's bus subscribers.
void SendShutdownNotices();

// "2026-12-15-19-04-05-app-crash.log" for that local time.
std::string CrashLogName(const std::tm& local);
std::string CrashLogText(const std::string& failure, const std::string& stack);
// Writes the crash log for the failure into /local/logs; returns its name.
Result<std::string> WriteCrashLog(const std::string& failure);

}  // namespace ambrel::app
