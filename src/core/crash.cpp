// Crash capture of a slot's machine.
#include "core/crash.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/host_cells.h"
#include "core/interpreter/vm.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/diskpaths.h"
#include "core/slotservices.h"
#include "errorreport/buildinfo.h"
#include "files/files.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/compress.h"

#ifndef AMBREL_BUILD_VERSION
#define AMBREL_BUILD_VERSION "dev"
#endif
#ifndef AMBREL_BUILD_REVISION
#define AMBREL_BUILD_REVISION "unknown"
#endif
#ifndef AMBREL_BUILD_TIME
#define AMBREL_BUILD_TIME "unknown"
#endif

namespace ambrel::core {

namespace {

// Counted in bytes. The trace is cut once, so the log file and the bug report carry the same
// shortened text.
constexpr std::size_t kStackLimit = 8192;

// Formats local time with fixed-width, zero-padded fields, so names sort by date. tm_year counts
// from 1900 and tm_mon from 0: 125 and 0 give "2025-01". Two crashes within one second get the
// same stamp, which FreeBase tells apart.
std::string Stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::Sprintf("%04d-%02d-%02d-%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The first base name whose log and state names are both free.
std::string FreeBase(const std::string& folder, const std::string& stamp) {
  // The plain stamp is tried first, then stamp-2, stamp-3 and so on. A base with only one of its
  // two names taken is passed over, so a log and a state that share a base belong to the same
  // crash.
  for (int n = 1;; ++n) {
    const std::string base = n == 1 ? stamp : fmt::Sprintf("%s-%d", stamp, n);
    if (!files::Files().ExistsViaProvider(folder, base + kCrashLogSuffix) &&
        !files::Files().ExistsViaProvider(folder, base + kCrashStateSuffix)) {
      return base;
    }
  }
}

filerecord::Bytes ToBytes(const std::string& s) { return filerecord::Bytes(s.begin(), s.end()); }

}  // namespace

// Saves the log and the frozen state, tells the user, files a report if allowed, then holds before
// asking for the slot's restart. It blocks the calling thread for up to the hold time. A name in
// the result is left empty when that file was not written.
CrashFiles CaptureCrash(interpreter::VM& vm, const std::string& failure, const std::string& stack,
                        const std::string& folder, CrashReporter* reporter, std::chrono::milliseconds hold) {
  const int slot = vm.Index();
  const auto s = static_cast<std::size_t>(slot);
  const std::string trace = stack.substr(0, kStackLimit);
  const std::time_t now = std::time(nullptr);
  CrashFiles out;

  // May be null; the log is still written then, without a state image or on-screen messages.
  auto* I = vm.GetInterpreter();
  const std::string base = FreeBase(folder, Stamp(now));
  const std::string log = fmt::Sprintf("\n%s\n\n", failure) +
                          fmt::Sprintf("Build: %s\nGit  : %s\nBuilt: %s\nLevel: vm\n\n",
                                       errorreport::BuildNumber(), errorreport::GitRevision(),
                                       errorreport::BuildDate()) +
                          trace;
  // The write returns an error that tests true on failure, so the name is recorded only on
  // success.
  if (!files::Files().WriteBytesViaProvider(folder, base + kCrashLogSuffix, ToBytes(log))) {
    out.Log = base + kCrashLogSuffix;
  }
  std::vector<std::uint8_t> image;
  if (I != nullptr) image = I->FreezeBytes();
  if (!image.empty() &&
      !files::Files().WriteBytesViaProvider(folder, base + kCrashStateSuffix, utils::XZBytes(image))) {
    out.State = base + kCrashStateSuffix;
  }
  if (I != nullptr) I->SystemMessage(kCrashNotice);
  fmt::Printf("%s\n%s\n", kCrashNotice, failure);
  // A capture that could not be kept says so where the user looks.
  std::string lost;
  if (out.Log.empty()) lost = "the crash log";
  // An empty image means there was no state to save, so it is not reported as lost. If both writes
  // fail, the text reads "the crash log and the crash state".
  if (!image.empty() && out.State.empty()) lost += std::string(lost.empty() ? "" : " and ") + "the crash state";
  if (!lost.empty()) {
    const std::string why = "Cannot write " + lost + " to " + folder;
    fmt::Printf("%s\n", why);
    if (I != nullptr) apple2helpers::OSDShow(*I, why);
  }

  // Nothing leaves the machine without the user's consent.
  if (reporter != nullptr && CrashReportConsent.load()) {
    BugReport r;
    r.Summary = "System crashed";
    std::map<std::string, std::string> record;
    if (I != nullptr) record = I->GetFileRecord();
    r.Filepath = record.count("path") ? record["path"] : "";
    r.Filename = record.count("filename") ? record["filename"] : "";
    if (!r.Filename.empty()) r.Summary = "Program crash: " + r.Filepath + "/" + r.Filename;
    r.Body = fmt::Sprintf("\n\tSystem crash  occurred in Slot#%d\n\t%s\n\n\tStack trace:\n\t%s\n\t\t",
                          slot, failure, trace);
    r.Created = now;
    r.Comments.push_back({"system", "Logged automatically by runtime system.", now});
    r.Attachments.push_back({"Compressed Runstate", now, utils::GZIPBytes(image)});
    fmt::Printf("%s\n", r.Body);
    // A report that cannot be sent is only printed; the restart below still goes ahead.
    if (Error e = reporter->CreateUpdateBug(r)) fmt::Printf("crash report: %s\n", e.message());
  }

  FreshSlot[s] = true;
  settings::Disk0Path[s].Set("");
  settings::Disk1Path[s].Set("");
  settings::SmartPortPath[s].Set("");
  PendingPakPath.Set("");
  // Measured on the steady clock, so a change of the system time cannot stretch or shorten the
  // hold. The dying flag is checked about every 20 ms, and a hold of zero skips the wait.
  const auto until = std::chrono::steady_clock::now() + hold;
  while (std::chrono::steady_clock::now() < until && !vm.IsDying()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Posted last, once the files are written and the disk paths emptied, and also when a dying
  // machine ended the hold early.
  memory::ControlView(vm.Memory()).IntSetSlotRestart(slot, 1);
  return out;
}

}  // namespace ambrel::core
