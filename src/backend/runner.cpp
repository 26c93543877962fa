/*
 * Keeps a slot host running by making a new one after a life ends, until Stop is called or several
 * makes in a row fail. Run calls RunCore under the crash wrapper; RunCore gives the new host to
 * the owning list and then publishes its raw pointer, which Stop, WaitForHost and HandleException
 * read from there. A failure goes to HandleException, which has BuildCrashReport describe it
 * before the loop goes round again.
 */
#include "backend/runner.h"

#include <cstdio>
#include <thread>

#include "core/interfaces/recording_control.h"
#include "core/interfaces/slot_files.h"
#include "errorreport/errorreport.h"
#include "fmt/console.h"
#include "utils/compress.h"

namespace ambrel::backend {

// State and file record come from the innermost interpreter, where it offers those roles. With a
// null one the state stays empty, its gzip form is still attached, and the summary remains "System
// crashed".
BugReport BuildCrashReport(int slot, const std::string& failure, const std::string& stack,
                           interfaces::SlotRoles inner, const std::string& creator) {
  const auto now = std::chrono::system_clock::now();
  BugReport r;
  r.Summary = "System crashed";
  r.Body = "\nSystem crash  occurred in Slot#" + std::to_string(slot) + "\n" + failure +
           "\n\nStack trace:\n" + stack + "\n    ";
  r.Creator = creator;
  r.Created = now;
  r.Comments.push_back({"system", "Logged automatically by runtime system.", now});
  std::vector<std::uint8_t> state;
  if (auto* recording = inner.Get<interfaces::RecordingControl>()) state = recording->FreezeBytes();
  if (auto* files = inner.Get<interfaces::SlotFiles>()) {
    auto rec = files->GetFileRecord();
    // A missing key yields an empty string here, which leaves the general summary in place.
    r.Filename = rec["FileName"];
    r.Filepath = rec["FilePath"];
  }
  r.Attachments.push_back({"Compressed Runstate", utils::GZIPBytes(state), now});
  if (!r.Filename.empty()) r.Summary = "Program crash: " + r.Filepath + "/" + r.Filename;
  return r;
}

Runner::Runner(memory::MemoryMap& mm, SlotHostFactory factory, BugReporter* reporter,
               bool reportCrashes)
    : mm_(mm), factory_(std::move(factory)), reporter_(reporter), reportCrashes_(reportCrashes) {}

Runner::~Runner() = default;

void Runner::Run(std::function<void(int)> postCallback) {
  int failedMakes = 0;
  while (keepRunning_.load()) {
    bool crashed = false;
    std::string why;
    // RunCore raises lives_ only once a host is made, so an unchanged count after a crash means
    // the making itself failed. Three such failures count 1, 2, 3 and end the loop; a host that
    // got as far as running puts the count back to 0.
    const int livesBefore = lives_.load();
    panic::Do([&] { RunCore(postCallback); },
              [&](const panic::Failure& f) {
                crashed = true;
                why = f.message;
                HandleException(f);
              });
    // A host that cannot even be made fails the same way every time: after
    // a few tries in a row the runner stops and says why, rather than
    // rebuilding ten times a second for ever.
    failedMakes = crashed && lives_.load() == livesBefore ? failedMakes + 1 : 0;
    if (failedMakes >= kMakeAttempts) {
      {
        std::lock_guard<std::mutex> l(hostsMu_);
        gaveUp_ = why;
      }
      std::fprintf(stderr, "ambrel: the machines could not be built (%d tries in a row): %s\n",
                   kMakeAttempts, why.c_str());
      return;
    }
    if (crashed && keepRunning_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::string Runner::GaveUp() const {
  std::lock_guard<std::mutex> l(hostsMu_);
  return gaveUp_;
}

void Runner::RunCore(const std::function<void(int)>& postCallback) {
  // Made outside the lock, so GaveUp is not held up by a slow factory; if it throws, host_ keeps
  // its former value.
  std::unique_ptr<SlotHost> made = factory_(mm_);
  SlotHost* h = made.get();
  {
    std::lock_guard<std::mutex> l(hostsMu_);
    hosts_.push_back(std::move(made));
  }
  // The release store pairs with the acquire in Host, so a thread that sees the pointer also sees
  // a finished host.
  host_.store(h, std::memory_order_release);
  lives_.fetch_add(1);
  h->SetNeedsPrompt(true);
  for (int slot = 0; slot < 10; ++slot) h->SetPostCallback(slot, postCallback);
  // Stop may have come while there was no new host to shut down, so the flag is tested again once
  // this one is published.
  if (!keepRunning_.load()) return;
  h->Run();
}

void Runner::HandleException(const panic::Failure& failure) {
  if (!reportCrashes_) {
    CameraResetRequest = true;
    return;
  }
  const std::string stack = errorreport::StackTrace(8192);
  SlotHost* h = Host();
  // If the very first make failed there is no host, and the report falls back to slot 0 without an
  // interpreter.
  const int slot = h != nullptr ? h->Context() : 0;
  fmt::Printf("%s\n", stack);
  const interfaces::SlotRoles inner = interfaces::Deepest(h != nullptr ? h->GetInterpreter(slot) : nullptr);
  if (reporter_ != nullptr) {
    BugReport r = BuildCrashReport(slot, failure.message, stack, inner, reporter_->Username());
    if (Error e = reporter_->CreateUpdateBug(r)) fmt::Printf("crash report not sent: %s\n", e.message());
  }
  CameraResetRequest = true;
}

void Runner::Stop() {
  // The flag goes first; otherwise Run could see the host end and make another.
  keepRunning_ = false;
  if (SlotHost* h = Host()) h->Shutdown();
}

SlotHost& Runner::WaitForHost() const {
  // host_ does not return to null once set, so only calls before the first host wait.
  for (;;) {
    if (SlotHost* h = Host()) return *h;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace ambrel::backend
