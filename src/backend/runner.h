// The scheduler runner: keeps the slot host alive for the life of the
// process. Each life of the host runs under the crash wrapper; a failure
// that unwinds it is written to the console, filed as a bug report with
// the crashed slot's compressed freeze image (only when a reporter is
// given), asks the renderer to rebuild slot 0's cameras, and a fresh host
// is made over the same memory map.
//
// `PP` is the share control of memory sharing: it pauses, resumes, halts,
// types into and freezes slots of whichever host is current, waiting for
// the first host where the operation needs one.
//
// Threads: Run on a thread of its own; Host, PP and the camera-reset cell
// from any thread. Hosts replaced after a crash are kept (never freed while
// the runner lives), since other threads may still hold them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/slothost.h"
#include "core/memory/share_hooks.h"
#include "core/settings/relaxed.h"
#include "panic/do.h"
#include "utils/error.h"

namespace ambrel::backend {

// Set after every caught crash: the next drawn frame re-creates slot 0's
// cameras and clears it.
inline settings::Relaxed<bool> CameraResetRequest{false};

struct BugComment {
  std::string User, Content;
  std::chrono::system_clock::time_point Created;
};
struct BugAttachment {
  std::string Name;
  std::vector<std::uint8_t> Content;
  std::chrono::system_clock::time_point Created;
};
struct BugReport {
  std::string Summary, Body, Creator, Filepath, Filename;
  std::chrono::system_clock::time_point Created;
  std::vector<BugComment> Comments;
  std::vector<BugAttachment> Attachments;
};

// Where crash reports go (the online service's bug tracker).
class BugReporter {
 public:
  virtual ~BugReporter() = default;
  virtual std::string Username() = 0;
  virtual Error CreateUpdateBug(const BugReport& report) = 0;
};

// The report for a failure in `slot`, whose innermost interpreter is
// `inner` (may be null), with the stack trace text.
BugReport BuildCrashReport(int slot, const std::string& failure, const std::string& stack,
                           interfaces::SlotRoles inner, const std::string& creator);

class Runner {
 public:
  // `reporter` may be null (no online service: nothing is filed).
  // `reportCrashes` false is the special edition: only the camera reset.
  Runner(memory::MemoryMap& mm, SlotHostFactory factory, BugReporter* reporter,
         bool reportCrashes = true);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Runs host lives one after another until Stop.
  void Run(std::function<void(int)> postCallback = nullptr);
  // One life of the host.
  void RunCore(const std::function<void(int)>& postCallback);
  void HandleException(const panic::Failure& failure);
  // Ends Run after the current life (and ends that life).
  void Stop();

  // The current host, or null before the first one exists.
  SlotHost* Host() const { return host_.load(std::memory_order_acquire); }
  // Waits, testing every 50 ms, until a host exists.
  SlotHost& WaitForHost() const;
  int Lives() const { return lives_.load(); }
  // Why Run stopped making hosts (one failed to be made this many times in
  // a row), or empty while it goes on.
  static constexpr int kMakeAttempts = 3;
  std::string GaveUp() const;

 private:
  memory::MemoryMap& mm_;
  SlotHostFactory factory_;
  BugReporter* reporter_;
  bool reportCrashes_;
  std::atomic<bool> keepRunning_{true};
  std::atomic<SlotHost*> host_{nullptr};
  std::atomic<int> lives_{0};
  mutable std::mutex hostsMu_;
  std::vector<std::unique_ptr<SlotHost>> hosts_;
  std::string gaveUp_;
};

// The share control of memory sharing over the runner's current host.
class PP final : public memory::ShareControl {
 public:
  explicit PP(const Runner& runner) : runner_(runner) {}
  void StopTheWorld(int slot) override { runner_.WaitForHost().StopTheWorld(slot); }
  void ResumeTheWorld(int slot) override { runner_.WaitForHost().ResumeTheWorld(slot); }
  void Halt(int slot) override { runner_.WaitForHost().Halt(slot); }
  void InjectCommands(int slot, const std::string& text) override {
    runner_.WaitForHost().InjectCommands(slot, text);
  }
  // Before the first host there is no machine to freeze: an empty image.
  std::vector<std::uint8_t> Freeze(int slot) override {
    SlotHost* h = runner_.Host();
    return h != nullptr ? h->Freeze(slot) : std::vector<std::uint8_t>{};
  }

 private:
  const Runner& runner_;
};

}  // namespace ambrel::backend
