/*
 * Drives the start-up steps in a fixed order, polling where a step must wait for another thread,
 * and also holds the shutdown notices and the crash log. The first half ends at the hand-over and
 * reports whether to go on; the second waits for slot 0 before it applies settings and launches.
 * Both reach the program only through StartupSteps, apart from console lines and a few
 * process-wide flags.
 */
#include "app/startup.h"

#include <any>
#include <thread>

#include "core/hardware/servicebus/servicebus.h"
#include "core/interpreter/runtime_cells.h"
#include "errorreport/buildinfo.h"
#include "errorreport/errorreport.h"
#include "files/files.h"
#include "fmt/console.h"

namespace ambrel::app {

namespace {

// Asks before it sleeps, so a condition that already holds costs no delay.
template <class F>
void WaitUntil(F ready, std::chrono::milliseconds period) {
  while (!ready()) std::this_thread::sleep_for(period);
}

}  // namespace

void RunStartup(StartupSteps& s, const StartupOptions& o) {
  if (RunStartupToHandOver(s, o)) RunStartupAfterHandOver(s, o);
}

bool RunStartupToHandOver(StartupSteps& s, const StartupOptions& o) {
  using std::chrono::milliseconds;
  fmt::Println("waiting for window");
  WaitUntil([&] { return s.WindowExists(); }, milliseconds(100));
  if (o.controlPort && !o.specialEdition) s.StartControlServer(":38911");
  if (o.mcp) {
    if (Error e = s.StartMCPServer()) {
      fmt::Println(e.message());
      s.Exit(1);
      // Exit may return, as a recording implementation does, so the false result is what stops the
      // remaining steps.
      return false;
    }
  }
  s.Prepare();
  WaitUntil([&] { return s.FrameCount() >= 20; }, milliseconds(100));
  s.EndFullRate();
  fmt::Println("got window");
  if (!o.specialEdition) {
    bool up = false;
    // NetworkInit returns an error that counts as true when set, hence the negation. With two
    // failures, attempts 1 and 2 leave `up` false, attempt 3 sets it and the loop ends.
    for (int attempt = 0; attempt < 4 && !up; ++attempt) up = !s.NetworkInit(o.server);
    if (!up) {
      fmt::Println("Going to fallback mode as we don't have network...");
      NetworkAvailable = false;
      s.EnterOfflineMode();
    }
  }
  s.StartAudio();
  s.InstallVoiceHook();
  s.MemoryInit();
  fmt::Println("meminit");
  WaitUntil([&] { return s.MemoryExists(); }, milliseconds(50));
  std::this_thread::sleep_for(milliseconds(50));
  s.AudioInit();
  fmt::Println("audioinit");
  fmt::Println("Letting gfx core take over...");
  return true;
}

void RunStartupAfterHandOver(StartupSteps& s, const StartupOptions& o) {
  using std::chrono::milliseconds;
  WaitUntil([&] { return s.SlotZeroReady(); }, milliseconds(1));
  s.ApplyLateSettings();
  // Launch and control are independent: with both given, both run, launch first.
  if (!o.launch.empty()) {
    s.Launch(o.launch);
    Launched = true;
    interpreter::ExitAfterRun = true;
  }
  if (!o.control.empty()) {
    s.Control(o.control);
    Launched = true;
    interpreter::ExitAfterRun = true;
  }
  WaitUntil([&] { return s.FirstMachineRunning(); }, milliseconds(1));
  s.StartDebugger();
}

void SendShutdownNotices() {
  for (int slot = 0; slot < 10; ++slot) {
    // The payloads are plain ints inside std::any, so a subscriber must cast to exactly int.
    servicebus::SendServiceBusMessage(slot, 7, std::any(0));
    servicebus::SendServiceBusMessage(slot, 7, std::any(1));
    servicebus::SendServiceBusMessage(slot, 17, std::any(0));
  }
}

std::string CrashLogName(const std::tm& t) {
  // tm counts years from 1900 and months from 0: 126 and 0 print as 2026-01. Zero padding makes
  // the names sort by time.
  return fmt::Sprintf("%04d-%02d-%02d-%02d-%02d-%02d-app-crash.log", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

std::string CrashLogText(const std::string& failure, const std::string& stack) {
  return fmt::Sprintf("\n%v\n\n", failure) +
         fmt::Sprintf("Build: %s\nGit  : %s\nBuilt: %s\nLevel: application\n\n",
                      errorreport::BuildNumber(), errorreport::GitRevision(),
                      errorreport::BuildDate()) +
         stack;
}

Result<std::string> WriteCrashLog(const std::string& failure) {
  const std::string stack = errorreport::StackTrace(8192);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the caller's own tm rather than the static one localtime shares between threads.
  localtime_r(&now, &local);
  const std::string name = CrashLogName(local);
  const std::string text = CrashLogText(failure, stack);
  if (Error e = files::Files().WriteBytesViaProvider("/local/logs", name,
                                              files::Bytes(text.begin(), text.end())))
    return e;
  // Only the file name is returned, without its folder.
  return name;
}

}  // namespace ambrel::app
