// World control: other threads pause and resume a slot through its
// innermost interpreter's pause flag; the slot's own task parks in
// `WaitForWorld` (or the machine loop's park, or a tool's key wait through
// `ParkWhileStopped`) and says so, and in `WaitForWorld` it also
// serves the requests other threads leave in the slot's soft registers
// (restart, menu, catalogue, help). A stop returns once the task is parked.
#include <chrono>
#include <thread>

#include "bus/bus.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/interpreter.h"
#include "core/interpreter/runtime_cells.h"
#include "core/interpreter/vm.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "fmt/console.h"
#include "utils/await.h"

namespace ambrel::interpreter {

namespace {

// How long a stop waits for the slot's task to park.
constexpr std::chrono::milliseconds kParkLimit{1000};

void StartClockAtIntervalIfStopped() {
  auto& clock = bus::VideoSyncClock::Process();
  if (!clock.ClockRunning()) clock.StartClock(clock.ClockInterval());
}

void RebasePacing(mos6502::Core6502* c) {
  if (c == nullptr) return;
  c->basecount = c->Ticks();
  c->startcycles = c->GlobalCycles;
}

}  // namespace

void Interpreter::StopTheWorld() {
  if (Interpreter* c = ChildImpl()) return c->StopTheWorld();
  const std::uint64_t stop = stops_.fetch_add(1) + 1;
  paused_.store(true);
  // Only a loop running on a thread of its own parks; the loop itself, a
  // machine stepped by its caller or one that has ended has nothing to
  // wait for.
  auto* loop = dynamic_cast<interpreter::VM*>(VM());
  if (loop == nullptr || !loop->Running() || loop->OnLoop()) return;
  const bool answered = utils::AwaitCondition(
      [&] { return parkedFor_.load() >= stop || loop->IsDying() || !loop->Running() || !paused_.load(); },
      kParkLimit);
  // A task blocked where it cannot see the flag (a dialog, a request to
  // another machine): the caller goes on as before, and it is told once.
  if (!answered && !parkLateLogged_.exchange(true))
    fmt::Printf("slot %d: the world stopped without its task parking within %d ms\n", slot_,
                static_cast<int>(kParkLimit.count()));
}

void Interpreter::AcknowledgeStop() {
  if (Interpreter* c = ChildImpl()) return c->AcknowledgeStop();
  // The count is read before the flag: a count of a stop whose flag is not
  // set yet is not acknowledged here, but on the next pass.
  const std::uint64_t seen = stops_.load();
  if (paused_.load()) parkedFor_.store(seen);
}

bool Interpreter::ParkedForLastStop() {
  if (Interpreter* c = ChildImpl()) return c->ParkedForLastStop();
  return paused_.load() && parkedFor_.load() >= stops_.load();
}

void Interpreter::ResumeTheWorld() {
  if (Interpreter* c = ChildImpl()) return c->ResumeTheWorld();
  paused_.store(false, std::memory_order_release);
}

bool Interpreter::IsWaitingForWorld() {
  if (Interpreter* c = ChildImpl()) return c->IsWaitingForWorld();
  return paused_.load(std::memory_order_acquire);
}

void Interpreter::ParkWhileStopped() {
  if (Interpreter* c = ChildImpl()) return c->ParkWhileStopped();
  SleepWhilePaused(true);
}

bool Interpreter::NeedsClock() {
  if (Interpreter* c = ChildImpl()) return c->NeedsClock();
  const EntityState s = OwnState();
  return s != EntityState::kExec6502 && s != EntityState::kExec6502Interactive;
}

bool Interpreter::WaitForWorld() {
  if (Interpreter* c = ChildImpl()) return c->WaitForWorld();
  return WaitForWorldOwn();
}

void Interpreter::SleepWhilePaused(bool orRestart) {
  // The flag is polled often enough that a resume is seen well within the
  // second the slot host allows for it.
  while (paused_.load(std::memory_order_acquire)) {
    interfaces::VM* vm = VM();
    if (vm != nullptr && vm->IsDying()) return;
    if (orRestart && mm_->ReadGlobal(slot_, memory::OSlotRestart) != 0) return;
    AcknowledgeStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Interpreter::BootCheck() {
  if (auto hook = BootCheckHook.Get()) hook(*this);
}

bool Interpreter::WaitForWorldOwn() {
  interfaces::VM* vm = VM();
  if (vm != nullptr && vm->IsDying()) return false;
  // The common path: a few soft-register reads and two flag tests.
  if (mm_->ReadGlobal(slot_, memory::OSlotRestart) != 0) {
    mos6502::Core6502* c = apple2helpers::GetCPU(*this);
    RebasePacing(c);
    if (c != nullptr) c->SetHalted(true);
    Halt();
    // The rebuilt machine starts with no keys of the old one.
    memory::InputView(*mm_).KeyBufferEmpty(slot_);
    return false;
  }
  // A request is cleared once its tool ends, also when the tool throws:
  // a tool that brings the machine down must not open again in the slot
  // the crash rebuilds.
  struct ClearRequest {
    memory::MemoryMap& mm;
    int slot, offset;
    ~ClearRequest() { mm.WriteGlobal(slot, offset, 0); }
  };
  if (mm_->ReadGlobal(slot_, memory::OSlotMenu) != 0) {
    StartClockAtIntervalIfStopped();
    ClearRequest done{*mm_, slot_, memory::OSlotMenu};
    if (auto hook = MenuHook.Get()) hook(*this);
  } else if (mm_->ReadGlobal(slot_, memory::OSlotInterrupt) != 0) {
    StartClockAtIntervalIfStopped();
    {
      ClearRequest done{*mm_, slot_, memory::OSlotInterrupt};
      int choice = -1;
      if (auto hook = CatalogHook.Get()) choice = hook(*this);
      fmt::Printf("wfw CATALOG SELECTION IS %d\n", choice);
    }
    RebasePacing(apple2helpers::GetCPU(*this));
  } else {
    if (mm_->ReadGlobal(slot_, memory::OHelpInterrupt) != 0) {
      StartClockAtIntervalIfStopped();
      ClearRequest done{*mm_, slot_, memory::OHelpInterrupt};
      if (auto hook = HelpHook.Get()) hook(*this);
    }
    ServiceBusProcessPending();
    PBPaste();
    if (!paused_.load(std::memory_order_acquire)) return false;
    auto& clock = bus::VideoSyncClock::Process();
    const bool wasRunning = clock.ClockRunning();
    if (!wasRunning) clock.StartClock(clock.ClockInterval());
    SleepWhilePaused();
    if (!wasRunning) clock.StopClock();
    return true;
  }
  if (!NeedsClock()) bus::VideoSyncClock::Process().StopClock();
  return false;
}

}  // namespace ambrel::interpreter
