/*
 * Wraps a core::Producer as a backend::SlotHost by passing calls straight on, and lets the program
 * get the producer back out. The factory gives the producer a debugger link, throws when it cannot
 * be built, and otherwise returns a wrapper that owns it.
 */
#include "app/slothost_adapter.h"

#include "core/producer.h"
#include "debugger/process.h"
#include "utils/error.h"

#include <cstdio>

namespace ambrel::app {

namespace {

class ProducerHost final : public backend::SlotHost {
 public:
  explicit ProducerHost(std::unique_ptr<core::Producer> p) : p_(std::move(p)) {}

  void Run() override { p_->Run(); }
  int Context() override { return p_->Context(); }
  interfaces::SlotRoles GetInterpreter(int slot) override { return p_->GetInterpreter(slot); }
  void StopTheWorld(int slot) override { p_->StopTheWorld(slot); }
  void ResumeTheWorld(int slot) override { p_->ResumeTheWorld(slot); }
  void Halt(int slot) override { p_->Halt(slot); }
  void InjectCommands(int slot, const std::string& text) override {
    p_->InjectCommands(slot, text);
  }
  std::vector<std::uint8_t> Freeze(int slot) override {
    auto r = p_->Freeze(slot);
    // The role's return type has no room for an error, so a failed freeze comes back as an empty
    // vector.
    if (!r) return {};
    return std::move(r).value();
  }
  void Activate(int slot) override { p_->Activate(slot); }
  void SetNeedsPrompt(bool on) override { p_->SetNeedsPrompt(on); }
  void SetPostCallback(int slot, std::function<void(int)> cb) override {
    p_->SetPostCallback(slot, std::move(cb));
  }
  void Shutdown() override { p_->Shutdown(); }

  // The reference is good only while this host lives, as the host owns the producer.
  core::Producer& Producer() { return *p_; }

 private:
  std::unique_ptr<core::Producer> p_;
};

// A restarted slot the debugger is set to attach to opens the debugger's
// page for it (none when the debugger was not started).
class DebuggerPage final : public core::DebuggerLink {
 public:
  void OpenAttachPage(int attach) override {
    if (debugger::ProcessDebugger() == nullptr) return;
    // Attach numbers count from 1 and pages from 0: attach 3 opens the page of slot 2.
    if (const Error e = debugger::OpenPage(attach - 1); e) std::fprintf(stderr, "debugger: %s\n", e.message().c_str());
  }
};

}  // namespace

backend::SlotHostFactory SlotHostFactory() {
  return [](memory::MemoryMap& mm) -> std::unique_ptr<backend::SlotHost> {
    // Static, so the pointer put in the options stays valid after this call returns.
    static DebuggerPage page;
    core::ProducerOptions options;
    options.Debugger = &page;
    auto p = core::Producer::NewProducer(mm, options);
    if (!p) throw Failure(p.error());
    return std::make_unique<ProducerHost>(std::move(p).value());
  };
}

core::Producer* ProducerOf(backend::SlotHost* host) {
  // The cast gives null for a null host as well as for another kind of host.
  auto* h = dynamic_cast<ProducerHost*>(host);
  return h != nullptr ? &h->Producer() : nullptr;
}

}  // namespace ambrel::app
