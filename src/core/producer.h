// The slot host: the one `Producer` of the process owns the machines of the
// ten slots. It builds slot 0 at start and every other slot on first use,
// decides which slot is shown and which one takes the keyboard, rebuilds a
// slot whose restart register is set (the reboot service, every 500 ms),
// starts background music left for a slot (the music service, every
// 100 ms), derives what a rebuilt slot boots from the requests left in the
// host cells, and puts dropped files into slots.
//
// Threads: every operation may be called from any thread (the scheduler,
// the window, control interfaces, the machines' own loops). The machine
// table has a lock of its own; creations of one slot are serialised.
// A machine that was replaced is stopped and kept until nothing holds it:
// the roles `GetInterpreter` hands out keep their machine alive, and each
// rebuild frees, on a helper thread, the replaced machines no one holds.
#pragma once

#include <any>
#include <array>
#include <deque>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/interfaces/producable.h"
#include "core/launchconfig.h"
#include "core/slotservices.h"
#include "utils/error.h"

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::tethra {
class Clock;
}
namespace ambrel::interpreter {
class Interpreter;
class VM;
}

namespace ambrel::core {

// The most characters that wait to be typed into one slot (a relay peer's
// type-in, for one).
inline constexpr std::size_t kMaxTypeIn = 65536;

class LaunchReceiver;
class SlotStates;

struct LayerPosMod {
  double XPercent = 0, YPercent = 0;
};

struct ProducerOptions {
  // The neighbours the host hands snapshots, presentation states and crash
  // reports to; any may be null (the feature then reports that it is
  // unavailable, and crash reports stay local).
  SnapshotCodec* Snapshots = nullptr;
  PresentationApplier* Presentation = nullptr;
  CrashReporter* CrashReports = nullptr;
  // The debugger, which a restarted slot may be set to attach to (none:
  // the slot runs unattached).
  DebuggerLink* Debugger = nullptr;
  // When both roles above are left null, the host uses the freeze
  // snapshots and presentation states of this program (SlotStates).
  bool BuiltInStates = true;
  tethra::Clock* Clock = nullptr;
  // Where crash logs and state images go ("/local/logs").
  std::string CrashFolder = "/local/logs";
  // How long a crashed slot shows its banner before it restarts, so the
  // user can read it.
  std::chrono::milliseconds CrashBannerHold{2000};
  // The reboot and music services; tests that drive them by hand turn
  // them off.
  bool StartServices = true;
  // Slot 0's machine at creation (off for tests that build slots alone).
  bool BuildSlot0 = true;
};

// Reads a ZX Spectrum snapshot (.z80, .sna) for the slot that restores it;
// fails with the reason the user is shown. `is128K`, when given, tells the
// model it was taken on.
Error ReadSpectrumSnapshot(const std::string& path, bool* is128K = nullptr);

class Producer final : public interfaces::Producable {
 public:
  // `NewProducer`: slot 0 is built from its boot configuration and then
  // rebuilt once; the services start; ProducerReady is raised. A failure to
  // build slot 0 is returned.
  static Result<std::unique_ptr<Producer>> NewProducer(memory::MemoryMap& mm,
                                                       ProducerOptions options = {});
  ~Producer() override;
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  // --- interfaces::Producable
  void Activate(int slot) override;
  bool AmIActive(int slot, const std::string& uuid) override;
  Error BootStrap(const std::string& pakPath) override;
  void CallEndRemotes() override { endRemotesNeeded_ = true; }
  void DropInterpreter(int slot) override;
  interfaces::SlotRoles GetInterpreter(int slot) override;
  std::vector<interfaces::SlotRoles> GetInterpreterList() override;
  std::vector<double> GetMasterLayerPos(int slot) override;
  std::function<void(int)> GetMemoryCallback(int slot) override;
  int GetNumInterpreters() override { return 10; }
  Error Parse(const std::string& text) override;
  void PauseLumoControls() override;
  void Post(int slot) override;
  void RestartInterpreter(int slot) override;
  void ResumeLumoControls() override;
  // The supervision loop; returns only after `Shutdown`.
  void Run() override;
  void Select(int slot) override;
  void SetContext(int slot) override;
  void SetInputContext(int slot) override;
  void SetMasterLayerPos(int slot, double x, double y) override;
  void SetNeedsPrompt(bool b) override { needsPrompt_ = b; }
  // The shell gives every slot the same post callback.
  void SetPostCallback(int slot, std::function<void(int)> cb);
  void SetPState(int slot, interfaces::Presentable* state, const std::string& path) override;
  void SetPresentationSource(int slot, const std::string& path) override;
  void Stop() override;
  void StopAudio() override {}
  void StopLumoControls() override;

  // --- the host's own operations
  // Builds and starts the slot's machine, stopping the one it replaces;
  // `cfg` says what it boots (none: nothing is applied).
  Error CreateVM(int slot, const VMLauncherConfig* cfg, interpreter::VM* parent = nullptr);
  // Rebuilds the slot from a fresh boot configuration, keeping its place
  // under a parent machine.
  void RebootVM(int slot);
  // The same on a task of the host's own; returns at once.
  void RebootLater(int slot);
  // What the slot's next boot runs, from the requests left for it; none
  // when nothing is asked of a slot other than 0.
  std::optional<VMLauncherConfig> BuildBootConfig(int slot);
  // The profile and sector-format check of a boot medium: whether the
  // slot's profile or its Disk II mode changed, and the profile to use.
  std::pair<bool, std::string> IsReconfigureNeeded(int slot, const std::string& path,
                                                   const std::string& profile);
  // A file dropped on the window over drive 1 or 2 of the slot.
  Error VMMediaChange(int slot, int drive, const std::string& hostPath);
  // The in-place restart's check of a boot disk against the profile.
  bool CheckSystemCompat(int slot, const std::string& path);
  // The restart in place, on the caller's thread, which must not be the
  // slot's machine loop (`RestartInterpreter` runs it on a task of its
  // own): memory, profile, processor and screen are reset in the running
  // machine, and then what is pending for the slot is carried out.
  void RestartInPlace(int slot);

  void StopTheWorld(int slot);
  void ResumeTheWorld(int slot);
  Result<std::vector<std::uint8_t>> Freeze(int slot);
  // Queues the text for typing into the slot's key buffer and returns at
  // once: a typing task of the host types one character (code point) every
  // 500 ms of the host's clock, two characters a second, each slot on its
  // own. At most kMaxTypeIn characters wait per slot; the rest of a text
  // past that is dropped (and logged).
  void InjectCommands(int slot, const std::string& text);
  void Halt(int slot);
  void RestartSlot(int slot);
  void EndRemotes();
  // Ends Run and the services; machines are stopped.
  void Shutdown();
  // Waits until the reboots and restarts handed to helper threads have
  // finished, including any they hand on.
  void WaitForHelpers();

  // One pass of each service, for tests that turned them off.
  void RebootServicePass();
  void MusicServicePass();

  // The slot's machine, or none.
  std::shared_ptr<interpreter::VM> Machine(int slot);
  // How many replaced machines are kept because something may hold them.
  std::size_t Retired() const;
  // How many times the slot's machine has been built, counted once each
  // build is whole: its presentation and launch configuration applied.
  int Builds(int slot) const { return builds_[static_cast<std::size_t>(slot)].load(std::memory_order_acquire); }
  memory::MemoryMap& Memory() { return mm_; }
  tethra::Clock& Clock() { return *clock_; }
  const ProducerOptions& Options() const { return options_; }
  int Context() const { return context_.load(); }
  int InputContext() const { return inputContext_.load(); }
  bool NeedsPrompt() const { return needsPrompt_.load(); }
  bool ForceUpdate(int slot) const;
  void ClearForceUpdate(int slot);

 private:
  Producer(memory::MemoryMap& mm, ProducerOptions options);
  void StartServices();
  void ActivateSlot(int slot, bool on);
  void ForControls(bool pause);
  // A slot's interpreter, its machine kept alive while this is held.
  struct Held {
    std::shared_ptr<interpreter::VM> vm;
    interpreter::Interpreter* I = nullptr;
    explicit operator bool() const { return I != nullptr; }
    interpreter::Interpreter* operator->() const { return I; }
    interpreter::Interpreter& operator*() const { return *I; }
  };
  // The machine's interpreter for a slot index already clamped.
  Held Current(int slot);
  std::array<std::shared_ptr<interpreter::VM>, 10> Table();
  // Stops and destroys the replaced machines nobody holds (a shared pointer
  // or roles from GetInterpreter), unlinked from the machine they follow;
  // one that another kept machine follows stays. Never on a machine's own
  // loop: a machine joins its threads as it goes.
  void ReleaseUnshared();
  // The same on a helper thread, after a rebuild (which may run on the
  // loop of the machine it replaces).
  void ReleaseLater();
  void InstallHooks(interpreter::VM& vm);
  void PreInit(int slot);
  void ShowLater(int slot, const std::string& message);
  void StartVideoClock();
  // The snapshot a freeze file or image waiting for the slot holds, the
  // request used up; none when nothing waits.
  std::optional<Result<std::any>> TakePendingFreeze(int slot);
  // The machine's part of a restart in place (memory, profile, processor
  // and screen put back), a task of the machine's own loop: the loop draws
  // into the same words and text state meanwhile.
  static void ResetInPlace(interpreter::VM& vm);
  // What a restarted slot runs next, by its profile.
  void ExecutorInit(interpreter::VM& vm);
  // The -verbose block a slot's rebuild begins with.
  void PrintResetState(int slot, bool pure, bool freezing);
  // A slot rebuilt while the debugger is set to attach to it (a saved
  // debug state restored into it): its CPU pauses and the debugger's page
  // opens for it.
  void OpenDebuggerFor(interpreter::VM& vm);
  void ExecutorInitApple2(interpreter::VM& vm);
  void ServiceLoop(int periodMs, void (Producer::*pass)());

  memory::MemoryMap& mm_;
  ProducerOptions options_;
  std::unique_ptr<SlotStates> ownStates_;
  tethra::Clock* clock_;

  mutable std::mutex tableMu_;
  std::array<std::shared_ptr<interpreter::VM>, 10> vms_;
  std::vector<std::shared_ptr<interpreter::VM>> retired_;
  std::mutex releaseMu_;
  // Takes the slot's machine out of the table (tableMu_ held). Its devices
  // left the slot's memory map before (a rebuild or reset unmaps them), so
  // nothing the slot reaches uses its interpreter.
  void RetireLocked(int slot);
  std::array<std::mutex, 10> createMu_;
  std::array<std::atomic<int>, 10> builds_{};
  std::array<std::unique_ptr<LaunchReceiver>, 10> launchers_;

  std::atomic<int> context_{0}, inputContext_{0};
  std::atomic<bool> needsPrompt_{false}, endRemotesNeeded_{false}, paused_{false};
  std::array<LayerPosMod, 10> masterLayerPos_{};
  std::array<std::atomic<bool>, 10> forceUpdate_{};
  std::array<interfaces::Presentable*, 10> pstates_{};
  std::array<std::string, 10> lastPStateFile_;
  std::array<std::function<void(int)>, 10> postCallback_;
  std::vector<std::string> pendingControlPrograms_;
  std::string pendingControlPath_;

  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;
  std::vector<std::thread> services_;
  // Reboot tasks and delayed messages; finished ones are joined when the
  // next one starts, the rest when the host goes.
  void Spawn(std::function<void()> work);
  struct Helper {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex helpersMu_;
  std::vector<Helper> helpers_;
  bool helpersClosed_ = false;
  // Characters waiting to be typed into each slot, and whether its typing
  // task runs.
  struct Typing {
    std::mutex mu;
    std::deque<char32_t> keys;
    bool running = false;
  };
  std::array<Typing, 10> typing_;
  void TypeQueued(int slot);
};

}  // namespace ambrel::core
