// The machine's loop: one step of execution by the innermost interpreter's
// state, or one queued task, per turn; teardown on the stop signal; and
// the crash path that catches any failure escaping a step.
#include "core/interpreter/vm.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "bus/bus.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/dialecter.h"
#include "core/interpreter/dialects.h"
#include "core/interpreter/failure.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/audio_view.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/diskpaths.h"
#include "core/settings/settings.h"
#include "core/types/layerspecmm.h"
#include "fmt/console.h"
#include "panic/do.h"

namespace ambrel::interpreter {

using namespace std::chrono_literals;

namespace {

void StartClockIfStopped() {
  auto& clock = bus::VideoSyncClock::Process();
  if (!clock.ClockRunning()) clock.StartClock(bus::kDefaultInterval);
}

}  // namespace

bool ComputeLaunchPending(int slot) {
  const auto i = static_cast<std::size_t>(slot);
  return !settings::Disk0Path[i].Get().empty() || !PendingFreezeFile[i].Get().empty() ||
         !settings::SmartPortPath[i].Get().empty();
}

VM::VM(int index, memory::MemoryMap& mm, interfaces::Producable* producer,
       const std::string& profile, tethra::Clock* clock)
    : index_(index),
      mm_(mm),
      producer_(producer),
      specFile_(profile),
      clock_(clock != nullptr ? clock : &tethra::SystemClock()) {
  if (!mm_.HasMemory(index_)) mm_.AllocateSlot(index_);
  root_ = std::make_unique<Interpreter>("main", NewDialect("fp"), nullptr, &mm_, index_, this,
                                        clock_);
  root_->SetProducer(producer_);
  root_->SetSpec(profile);
}

interfaces::SlotRoles HeldRoles(const std::shared_ptr<VM>& vm) {
  return vm ? interfaces::SlotRoles(vm->GetInterpreter(), vm) : nullptr;
}

VM::~VM() {
  Stop();
  if (!tornDown_) CloseInbox("the machine has stopped");
  std::lock_guard<std::mutex> l(besideMu_);
  for (auto& t : beside_) {
    if (t.joinable()) t.join();
  }
}

void VM::RunBeside(std::function<void()> work) {
  std::lock_guard<std::mutex> l(besideMu_);
  beside_.emplace_back(std::move(work));
}

Interpreter* VM::GetInterpreter() { return root_ ? root_->Innermost() : nullptr; }

void VM::SetLayers(std::vector<std::unique_ptr<types::LayerSpecMapped>> hud,
                   std::vector<std::unique_ptr<types::LayerSpecMapped>> gfx) {
  interfaces::LayerList hudList, gfxList;
  std::vector<std::unique_ptr<types::LayerSpecMapped>> owned;
  for (auto& l : hud) {
    hudList.push_back(l.get());
    owned.push_back(std::move(l));
  }
  for (auto& l : gfx) {
    gfxList.push_back(l.get());
    owned.push_back(std::move(l));
  }
  std::lock_guard<std::mutex> lock(layersMu_);
  for (auto& l : ownedLayers_) retiredLayers_.push_back(std::move(l));
  ownedLayers_ = std::move(owned);
  hud_ = std::move(hudList);
  gfx_ = std::move(gfxList);
}

interfaces::LayerList VM::GetGFXLayerSet() {
  std::lock_guard<std::mutex> lock(layersMu_);
  return gfx_;
}

interfaces::LayerList VM::GetHUDLayerSet() {
  std::lock_guard<std::mutex> lock(layersMu_);
  return hud_;
}

std::pair<interfaces::LayerList, interfaces::LayerList> VM::GetLayers() {
  std::lock_guard<std::mutex> lock(layersMu_);
  return {hud_, gfx_};
}

std::string VM::CrashMessage() const {
  std::lock_guard<std::mutex> l(crashMu_);
  return crash_;
}

// --- Dependants.

void VM::AddDependant(VM* vm) {
  std::lock_guard<std::mutex> l(dependantsMu_);
  vm->parent_.store(this, std::memory_order_release);
  dependants_.push_back(vm);
}

void VM::RemoveDependant(VM* vm) {
  std::lock_guard<std::mutex> l(dependantsMu_);
  auto it = std::find(dependants_.begin(), dependants_.end(), vm);
  if (it != dependants_.end()) dependants_.erase(it);
}

void VM::StopDependants() {
  std::lock_guard<std::mutex> l(dependantsMu_);
  for (VM* d : dependants_) {
    d->parent_.store(nullptr, std::memory_order_release);
    d->Stop();
  }
  dependants_.clear();
}

VM* VM::Parent() { return parent_.load(std::memory_order_acquire); }

// --- Layers and memory.

namespace {

types::LayerSpecMapped* Find(const interfaces::LayerList& list, const std::string& id) {
  for (auto* l : list) {
    if (l != nullptr && l->GetID() == id) return l;
  }
  return nullptr;
}

std::map<std::string, bool> DisableAll(const interfaces::LayerList& list) {
  std::map<std::string, bool> was;
  for (auto* l : list) {
    if (l == nullptr) continue;
    was[l->GetID()] = l->GetActive();
    l->SetActive(false);
  }
  return was;
}

}  // namespace

types::LayerSpecMapped* VM::GetGFXLayerByID(const std::string& id) {
  return Find(GetGFXLayerSet(), id);
}
types::LayerSpecMapped* VM::GetHUDLayerByID(const std::string& id) {
  return Find(GetHUDLayerSet(), id);
}
std::map<std::string, bool> VM::DisableGFXLayers() { return DisableAll(GetGFXLayerSet()); }
std::map<std::string, bool> VM::DisableHUDLayers() { return DisableAll(GetHUDLayerSet()); }
std::uint64_t VM::GetMemory(int address) { return mm_.ReadInterpreterMemory(index_, address); }
void VM::SetMemory(int address, std::uint64_t value) {
  mm_.WriteInterpreterMemory(index_, address, value);
}

// --- Tasks.

void VM::ExecutePendingTasks() {
  if (TaskPtr t = TryTakeTask()) {
    auto [value, err] = HandleTask(*t);
    Reply(*t, std::move(value), std::move(err));
  }
}

// --- The loop.

void VM::Start() {
  if (loop_.joinable()) return;
  running_.store(true, std::memory_order_release);
  loop_ = std::thread([this] { MainLoop(); });
}

Error VM::Stop() {
  Kill();
  if (loop_.joinable() && loop_.get_id() != std::this_thread::get_id()) loop_.join();
  return {};
}

void VM::SleepFor(std::chrono::microseconds d) {
  // An idle step sleeps on the inbox: a task that arrives meanwhile is
  // carried out at once, still between two steps.
  if (IsDying()) return;
  if ((current_ = WaitForTask(d))) {
    auto [value, err] = HandleTask(*current_);
    Reply(*current_, std::move(value), std::move(err));
    current_.reset();
  }
}

void VM::ParkWhileStopped() {
  // The innermost interpreter is looked up afresh after each task.
  for (Interpreter* I = GetInterpreter(); I != nullptr && I->IsWaitingForWorld() && !IsDying();
       I = GetInterpreter()) {
    I->AcknowledgeStop();
    SleepFor(1ms);
  }
}

void VM::MainLoop() {
  loopThread_.store(std::this_thread::get_id(), std::memory_order_release);
  if (Interpreter* i = GetInterpreter()) {
    if (auto d = i->GetDialect()) d->InitVDU(*i, true);
  }
  panic::Do(
      [&] {
        for (;;) {
          if (IsDying()) {
            Teardown();
            break;
          }
          current_ = TryTakeTask();
          if (current_) {
            auto [value, err] = HandleTask(*current_);
            Reply(*current_, std::move(value), std::move(err));
            current_.reset();
            continue;
          }
          Step();
        }
      },
      [&](const panic::Failure& f) {
        std::string stack;
        try {
          if (f.exception) std::rethrow_exception(f.exception);
        } catch (const UnwindingFailure& u) {
          stack = u.Stack();
        } catch (...) {
        }
        {
          std::lock_guard<std::mutex> l(crashMu_);
          crash_ = stack.empty() ? f.message : f.message + "\n" + stack;
        }
        if (current_) Reply(*current_, std::any(), Error(f.message));
        current_.reset();
        // What outlives the loop is stopped here, so a crash leaves no
        // control program, music or half-written recording behind.
        StopDependants();
        if (Interpreter* I = GetInterpreter()) {
          panic::Do(
              [&] {
                I->StopRecordingHard();
                I->StopMusic();
              },
              [](const panic::Failure&) {});
        }
        if (crashHandler_) {
          crashHandler_(*this, f.message, stack);
        } else {
          fmt::Printf("An exception has occurred - capturing then restarting\n%s\n", f.message);
          // The slot host's reboot service rebuilds the slot from here.
          mm_.WriteGlobal(index_, memory::OSlotRestart, 1);
        }
      });
  CloseInbox("the machine has stopped");
  running_.store(false, std::memory_order_release);
}

bool VM::Turn() {
  if (tornDown_) return false;
  if (IsDying()) {
    Teardown();
    CloseInbox("the machine has stopped");
    return false;
  }
  if (TaskPtr t = TryTakeTask()) {
    auto [value, err] = HandleTask(*t);
    Reply(*t, std::move(value), std::move(err));
    return true;
  }
  Step();
  return true;
}

void VM::Step() {
  Interpreter* I = GetInterpreter();
  if (I == nullptr) return SleepFor(5ms);
  if (ProducerReady.load() && index_ == 0 && !BootCheckDone.load()) {
    if (NoUpdate.load()) {
      std::this_thread::sleep_for(500ms);
    } else {
      I->BootCheck();
    }
    I->ResumeTheWorld();
    BootCheckDone = true;
  }
  const auto slot = static_cast<std::size_t>(index_);
  if (I->ReadyForStatement()) {
    // What the walk below does for a running program, without its tests.
    if (!settings::PureBoot(index_)) settings::ZeroPageShim[slot] = true;
    return RunStatementTurn(*I, true);
  }
  // Whether media waits to be launched reads three path settings, each
  // under its lock: it is brought up to date on every turn but a program's
  // statement, whose turn never reads it (a program that ends, or hands
  // over to the processor, refreshes it on its next turn).
  const bool statement = I->IsRunning() || I->IsRunningDirect();
  if (!statement) LaunchPending[slot] = ComputeLaunchPending(index_);
  if (I->Is6502Executing()) {
    // A rewind asked for meanwhile plays here, on the machine's own thread.
    if (I->RunPendingPlayback()) return;
    mos6502::Core6502* c = apple2helpers::GetCPU(*I);
    int r = mos6502::kHalt;
    if (c != nullptr) {
      if (c->RunState.load(std::memory_order_relaxed) == mos6502::kPaused) {
        // The debugger reads and sets a paused core's registers through its loop.
        c->ServeRegisterRequests();
        r = mos6502::kSleep;
      } else {
        r = c->ExecuteSliced();
      }
    }
    if (r == mos6502::kSleep) {
      if (I->WaitForWorld()) {
        std::this_thread::yield();
      } else {
        SleepFor(1ms);
      }
    } else if (r == mos6502::kHalt) {
      if (!LaunchPending[slot].load() && !settings::AllowDisklessBoot[slot].load()) {
        SleepFor(3ms);
        I->RestorePrevState();
        if (ExitAfterRun.load()) {
          // The process ends here: the drives write their changed disks
          // back first, as they do when the machine goes away.
          if (auto [dev, on] = mm_.InterpreterMappableAtAddress(index_, 0xC000); dev != nullptr) dev->Done();
          std::exit(0);
        }
      }
    } else if (r != mos6502::kContinue) {
      // The monitor takes the stop when one is installed; otherwise, or
      // when the user leaves it with the processor halted, the core stops.
      if (!apple2helpers::InvokeMonitor(*I, r)) I->Halt6502(r);
      if (c != nullptr) {
        c->basecount = c->Ticks();
        c->startcycles = c->GlobalCycles;
      }
    }
    return;
  }
  // An interpreter runs here: the zero-page text-window variables follow
  // its screen (a machine booting its own firmware switches this off).
  if (!settings::PureBoot(index_)) settings::ZeroPageShim[slot] = true;
  const types::EntityState s = I->GetState();
  if (s == types::EntityState::kEmpty) {
    I->SetState(types::EntityState::kStopped);
    return SleepFor(1ms);
  }
  if (I->IsZ80Executing()) {
    I->DoCyclesZ80();
    return;
  }
  if (s == types::EntityState::kPlaying) {
    StartClockIfStopped();
    if (!I->RunPendingPlayback()) SleepFor(1ms);
    return;
  }
  if (I->IsWaitingForWorld()) return ParkWhileStopped();
  if (I->IsDisabled()) return SleepFor(500ms);
  if (I->IsPaused()) return SleepFor(1ms);
  if (I->IsRemote()) {
    StartClockIfStopped();
    return SleepFor(2ms);
  }
  const bool program = I->IsRunning();
  if (program || I->IsRunningDirect()) return RunStatementTurn(*I, program);
  StartClockIfStopped();
  I->Interactive();
  // Keys and pastes are taken one per 5 ms; with nothing typed the line
  // editor naps longer (a key that comes meanwhile waits at most 20 ms, and
  // a task for the slot ends the nap at once).
  SleepFor(I->InputPending() ? 5ms : 20ms);
}

void VM::RunStatementTurn(Interpreter& I, bool program) {
  StartClockIfStopped();
  StatementRan[static_cast<std::size_t>(index_)] = true;
  if (program) {
    I.RunStatement();
  } else {
    I.RunStatementDirect();
  }
  // The test reads the clock only while the wait's end may lie ahead.
  if (!I.IsWaiting()) return;
  const auto until = I.GetWaitUntil();
  while (clock_->Now() < until && !IsDying()) {
    ParkWhileStopped();
    std::this_thread::sleep_for(500us);
  }
}

void VM::Teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  Interpreter* I = GetInterpreter();
  // Background work of the slot's language (Logo's routines) ends first,
  // while everything it uses is still there.
  if (I != nullptr)
    if (auto hook = TeardownHook.Get()) hook(*I);
  StopDependants();
  if (I != nullptr) {
    I->StopRecordingHard();
    I->StopMusic();
  }
  memory::DisplayView(mm_).IntSetBackdrop(index_, "", 7, false, 0, 1, 1);
  memory::AudioView(mm_).IntSetBrumellePath(index_, false, "");
  bus::Sync();
  if (I != nullptr) {
    I->Halt6502(0);
    I->HaltZ80(0);
  }
  DisableGFXLayers();
  DisableHUDLayers();
  producer_ = nullptr;
  for (interfaces::SlotWiring* e = I; e != nullptr; e = e->GetParent().Get<interfaces::SlotWiring>()) {
    e->SetChild(nullptr);
    e->SetVM(nullptr);
    e->SetProducer(nullptr);
  }
  mm_.WriteGlobalSilent(index_, memory::OLayerState, 0);
  mm_.WriteGlobal(index_, memory::OActiveState, 0);
}

}  // namespace ambrel::interpreter
