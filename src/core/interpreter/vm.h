// One emulated machine in one slot: its root interpreter, the 16 text and
// 16 graphics layer descriptors of its profile, and its task inbox. The
// machine's loop is the only thread that runs the slot's machine code and
// program statements; between steps it carries out one queued task, and it
// tears the machine down when it is stopped.
//
// Threads: `ExecuteRequest` may be called from any thread except the loop
// itself (it would wait for itself); `Stop` from any thread. Everything
// else runs on the loop.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/interfaces/vm.h"
#include "core/interpreter/interpreter.h"
#include "core/interpreter/tasks.h"
#include "tethra/clock.h"

namespace ambrel::types {
class LayerSpecMapped;
}

namespace ambrel::interpreter {

class VM final : public interfaces::VM, public TaskPerformer {
 public:
  // `NewVM`: allocates the slot's memory when it has none and makes the
  // root interpreter "main" with the dialect registered as "fp" (none when
  // no dialect is registered). The profile is only remembered: building
  // the machine from it is the machine builder's work.
  VM(int index, memory::MemoryMap& mm, interfaces::Producable* producer,
     const std::string& profile, tethra::Clock* clock = nullptr);
  ~VM() override;
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;

  int Index() const { return index_; }
  Interpreter& Root() { return *root_; }
  // The innermost interpreter: every slot operation acts on it.
  Interpreter* GetInterpreter();
  // Installs the layer descriptors (up to 16 of each, entries may be
  // empty); the machine keeps them alive.
  void SetLayers(std::vector<std::unique_ptr<types::LayerSpecMapped>> hud,
                 std::vector<std::unique_ptr<types::LayerSpecMapped>> gfx);

  // Runs the loop on a thread of its own until `Stop` or a crash.
  void Start();
  // Asks the loop to tear the machine down and waits until it has ended.
  Error Stop();
  // Puts the machine into its dying state without waiting ("vm.stop").
  void Kill() { mustExit_.store(true, std::memory_order_release); }
  bool Running() const { return running_.load(std::memory_order_acquire); }
  // Whether the caller is the machine's own loop.
  bool OnLoop() const { return loopThread_.load(std::memory_order_acquire) == std::this_thread::get_id(); }
  // What the loop's crash path caught, empty when it did not crash.
  std::string CrashMessage() const;
  // Called on the loop's own thread after a failure unwound it (with the
  // failure text and the call stack, possibly empty), once the machine's
  // dependants, music and recording are stopped. Without a handler the
  // slot's restart register is set. Set before Start.
  using CrashHandler =
      std::function<void(VM&, const std::string& failure, const std::string& stack)>;
  void SetCrashHandler(CrashHandler h) { crashHandler_ = std::move(h); }
  // Actions the slot host adds to the task vocabulary; set before Start.
  using TaskHandler =
      std::function<std::pair<std::any, Error>(VM&, const std::vector<std::any>&)>;
  void SetTaskHandler(const std::string& action, TaskHandler h) {
    extraTasks_[action] = std::move(h);
  }
  // Carries a task action out at once; only on the machine's own loop
  // (a task that sends tasks to its own machine).
  std::pair<std::any, Error> Perform(const std::string& action, const std::vector<std::any>& args) {
    return HandleTask(Task{action, args, nullptr});
  }
  // Runs work on a thread of its own that the machine joins before it is
  // freed (work that would hold the loop, such as decoding music).
  void RunBeside(std::function<void()> work);
  // The host that built the machine, or none.
  interfaces::Producable* Producer() { return producer_; }

  // Machines stopped together with this one (`Parent` is the machine a
  // dependant follows). Changed only under the machine's lock.
  void AddDependant(VM* vm);
  void RemoveDependant(VM* vm);
  void StopDependants();
  VM* Parent();

  // One turn of the loop, for the loop itself and for tests that step a
  // machine without its thread: false once the machine is torn down.
  bool Turn();

  // --- interfaces::VM
  std::map<std::string, bool> DisableGFXLayers() override;
  std::map<std::string, bool> DisableHUDLayers();
  void ExecutePendingTasks() override;
  std::pair<std::any, Error> ExecuteRequest(const std::string& action,
                                            const std::vector<std::any>& args) override {
    return TaskPerformer::ExecuteRequest(action, args);
  }
  std::pair<std::any, Error> ExecuteRequestWithin(const std::string& action,
                                                  const std::vector<std::any>& args,
                                                  std::chrono::milliseconds limit) override {
    return TaskPerformer::ExecuteRequestWithin(action, args, limit);
  }
  types::LayerSpecMapped* GetGFXLayerByID(const std::string& id) override;
  types::LayerSpecMapped* GetHUDLayerByID(const std::string& id) override;
  interfaces::LayerList GetGFXLayerSet() override;
  interfaces::LayerList GetHUDLayerSet() override;
  std::pair<interfaces::LayerList, interfaces::LayerList> GetLayers() override;
  std::uint64_t GetMemory(int address) override;
  void SetMemory(int address, std::uint64_t value) override;
  bool IsDying() override { return mustExit_.load(std::memory_order_acquire); }
  void Teardown() override;

  memory::MemoryMap& Memory() { return mm_; }
  tethra::Clock& Clock() { return *clock_; }

 private:
  void MainLoop();
  void Step();
  // A statement of the program (or of the direct line), then its wait.
  void RunStatementTurn(Interpreter& I, bool program);
  void SleepFor(std::chrono::microseconds d);
  // Stays while the world is stopped, serving only tasks.
  void ParkWhileStopped();
  std::pair<std::any, Error> HandleTask(const Task& t);

  int index_;
  memory::MemoryMap& mm_;
  interfaces::Producable* producer_;
  std::string specFile_;
  tethra::Clock* clock_;
  std::unique_ptr<Interpreter> root_;
  // The layer lists are replaced by the machine's loop (a profile reload)
  // while other tasks (the frame, display notes, the status page) read
  // them: they are copied under the lock, and descriptors once handed out
  // stay alive as long as the machine, so a reader's pointer never dangles.
  mutable std::mutex layersMu_;
  std::vector<std::unique_ptr<types::LayerSpecMapped>> ownedLayers_, retiredLayers_;
  interfaces::LayerList hud_, gfx_;
  std::atomic<bool> mustExit_{false};
  std::atomic<bool> running_{false};
  bool tornDown_ = false;
  std::thread loop_;
  std::atomic<std::thread::id> loopThread_{};
  TaskPtr current_;  // the task being carried out, answered if it crashes
  std::mutex dependantsMu_;
  std::vector<VM*> dependants_;
  std::atomic<VM*> parent_{nullptr};
  mutable std::mutex crashMu_;
  std::string crash_;
  CrashHandler crashHandler_;
  std::map<std::string, TaskHandler> extraTasks_;
  std::mutex besideMu_;
  std::vector<std::thread> beside_;

  friend class TaskVocabulary;
};

// The roles of the machine's current (innermost) interpreter, keeping the
// machine alive while they are held; none for no machine.
interfaces::SlotRoles HeldRoles(const std::shared_ptr<VM>& vm);

}  // namespace ambrel::interpreter
