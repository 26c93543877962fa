// The process debugger: attached to one slot's 6502 at a time, it hears the
// core's reports over the slot's service bus (its state after each
// instruction, its memory reads and writes), keeps a short history of
// executed addresses, pauses on BRK or undefined opcodes when so set, tests
// the breakpoints and runs their actions, and turns what the page should see
// into replies pushed on the page's WebSocket. In the other direction it
// pauses, continues and steps the core by bus requests, reads and writes
// memory and registers, and starts and stops the core's trace file.
//
// Reports: the attached core watches for the debugger (core6502's
// `DebugWatch`): it keeps the instruction history in a ring of its own and
// tests each instruction against a watch the debugger publishes whole
// whenever the breakpoints or the BRK and illegal-opcode settings change;
// it calls the debugger only where the watch may hit, where it stops
// running on (paused, stepping) and when the debugger's own timer asks for
// the state once per CPUStateInterval. A core that has no watcher yet (a
// slot rebuilt under the debugger) reports over the service bus until the
// debugger follows it.
//
// Threads: reports arrive on the machine's thread (and, for writes made
// through `WriteBlob`, on the caller's); commands on the web server's. One
// lock guards the breakpoints, the settings, the history and the last state;
// the report path holds it only for integer work and never while it pushes,
// and commands change the breakpoint list whole under it. Pushes never wait:
// the page's connection drops what a page that stopped reading cannot take,
// and nothing is pushed (or made to be pushed) while detached or without a
// page.
#pragma once

#include "core/hardware/cpu/mos6502/watch.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/slot_roles.h"
#include "debugger/breakpoint.h"
#include "debugger/debugtypes/debugtypes.h"
#include "host/http/router.h"
#include "utils/error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ambrel::mos6502 {
class Core6502;
}
namespace ambrel::memory {
class MemoryManagementUnit;
}
namespace ambrel::interfaces {
class RecordingControl;
}

namespace ambrel::debugger {

struct DebuggerConfig {
  std::int64_t CPUInstructionBacklog = 10;
  std::int64_t CPUInstructionLookahead = 10;
  std::int64_t CPUStateInterval = 1000;  // ms between state pushes while running
  std::int64_t ScreenRefreshMS = 1000;
  std::int64_t CPURecordTiming = 10;
  bool FullCPURecord = false;
  bool BreakOnIllegalOp = true;
  bool BreakOnBRK = false;
  bool SaveSettingsOnSubmit = false;
};

struct CPUInstructionDecode {
  std::int64_t Address = 0;
  std::vector<int> Bytes;
  std::string Instruction;
  int Cycles = 0;
  bool Historic = false;
};

// The soft switches of a slot's I/O chip.
struct SwitchLists {
  std::vector<debugtypes::SoftSwitchInfo> Memory, Video;
};

// What the debugger needs of the slots it attaches to.
class Machines {
 public:
  virtual ~Machines() = default;
  // The slot's 6502, or none (a Spectrum slot has none). Held for the
  // length of each use: a rebuild of the slot drops its core at any time.
  virtual std::shared_ptr<mos6502::Core6502> CPU(int slot) = 0;
  // The slot's chime (the chime action of a breakpoint).
  virtual void Beep(int /*slot*/) {}
  // Appends a key to the slot's key buffer; false when keys cannot reach it.
  virtual bool SendKey(int /*slot*/, std::int64_t /*code*/) { return false; }
  // A PNG of what the slot shows now, waiting at most `wait` for it; empty
  // when none came in time.
  virtual std::string ScreenPNG(int /*slot*/, std::chrono::milliseconds /*wait*/) { return {}; }
  // The slot's soft switches; none without an Apple II I/O chip.
  virtual std::optional<SwitchLists> Switches(int /*slot*/) { return std::nullopt; }
  // Flips the named memory or video switch (the chip then reports its lists).
  virtual void ToggleSwitch(int /*slot*/, const std::string& /*name*/) {}
  // The slot's memory-management unit (its heat map); none without one.
  virtual memory::MemoryManagementUnit* Unit(int /*slot*/) { return nullptr; }
  // The slot's machine as a freeze image.
  virtual Result<std::vector<std::uint8_t>> Freeze(int /*slot*/) { return Error("no machine to freeze"); }
  // Restarts the slot from a freeze image.
  virtual void Restore(int /*slot*/, std::vector<std::uint8_t> /*image*/) {}
  // The roles of the slot's root interpreter, whose recorder and player the
  // debugger uses while it holds them (they keep the machine); none without one.
  virtual interfaces::SlotRoles Recorder(int /*slot*/) { return nullptr; }
  // Resets the slot's Apple II I/O chip and memory as the machine's reset
  // key does and blanks text page 1; nothing without that chip.
  virtual void AppleReset(int /*slot*/) {}
};

// Where debug states are saved, and the most a state's state.json may hold.
inline constexpr const char* kStateFolder = "/local/MyDebug";
inline constexpr std::size_t kMaxStateJSON = 16 << 20;

// How long a command waits for the CPU to pause, step or step over.
inline constexpr std::chrono::milliseconds kCPUWait{2000};
// How long a register read or write waits for the core to serve it.
inline constexpr std::chrono::milliseconds kRegisterWait{500};

class Debugger : public servicebus::ServiceBusSubscriber, private mos6502::DebugWatcher {
 public:
  explicit Debugger(Machines& machines);
  ~Debugger() override;
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // Attaches to slot 0 to 9, pauses its CPU and starts the screen task; "no 6502 in slot N" (N
  // counted from 1) when the slot has none.
  Error AttachSlot(int slot);
  void Detach();
  int GetSlot() const { return slot_.load(); }
  // The slot (0 to 9) has a 6502 to attach to.
  bool CanAttach(int slot) const { return slot >= 0 && slot < servicebus::kSlots && machines_.CPU(slot) != nullptr; }
  bool IsAttached() const { return attached_.load(); }

  // The page's connection: pushes go to it while attached. A newer page
  // takes them over.
  void SetSocket(std::shared_ptr<http::WebSocket> socket);
  std::shared_ptr<http::WebSocket> Socket() const;
  // The page on `socket` has gone. Still the current one, it lets the CPU
  // go on, detaches and leaves no page; a page already replaced changes
  // nothing. Whole against SetSocket: a page arriving meanwhile is neither
  // dropped nor detached.
  void PageLeft(const std::shared_ptr<http::WebSocket>& socket);
  // Pushes one reply (type, payload as JSON text, ok) to the page while
  // attached; never waits.
  void SendMessage(const std::string& type, const std::string& payloadJSON, bool ok);

  // --- the CPU
  // The CPU commands reach the attached slot only; detached they do nothing.
  void PauseCPU();
  void ContinueCPU();
  void ContinueCPUOut();
  void StepCPU();
  void StepCPUOver();
  // Each sends its request, waits up to kCPUWait for the CPU and answers its
  // state then; an error when it did not get there in time or none is attached.
  Result<debugtypes::CPUState> Pause();
  Result<debugtypes::CPUState> Step();
  Result<debugtypes::CPUState> StepOver();
  // Runs to the next RTS and answers once paused there.
  Result<debugtypes::CPUState> StepOut();
  // The attached slot's core, unit and recorder (slot 0's while detached).
  std::shared_ptr<mos6502::Core6502> CPU() const;
  memory::MemoryManagementUnit* Unit() const;
  interfaces::SlotRoles Recorder() const;
  // Slot resets from the page: the core's own (cycle count cleared), and
  // the Apple II's (chip, memory, text page, PC at the ROM's reset entry);
  // the second also zeroes every breakpoint's counter.
  void Reset6502();
  void AppleReset();
  // Sets the CPU's speed multiplier and its timing.
  void SetWarp(double factor);
  // The live-rewind status of the attached slot.
  debugtypes::LiveRewindState LiveRewindState(bool enabled) const;
  // Before a page's "detach": a disc recording stops, a playback is broken
  // into without resuming, the CPU continues and the slot's speed goes back
  // to 1.
  void DetachFromPage();
  // The CPU's registers now (slot 0's while detached); none without a CPU.
  std::optional<debugtypes::CPUState> CPUStateNow() const;

  std::vector<std::uint8_t> ReadBlob(std::int64_t address, std::int64_t count);
  void WriteBlob(std::int64_t address, const std::vector<std::uint8_t>& bytes);
  // Registers ("6502.a" … "6502.sp") are set by the core between two
  // instructions; an error when it did not take the value in time (it
  // takes it once it runs again) or there is no CPU.
  Error SetVal(const std::string& name, std::int64_t value);
  std::string Trace(const std::string& mode);
  void ToggleCPUFlag(const std::string& letter);
  bool SendKey(std::int64_t code);
  void ToggleSoftSwitch(const std::string& name);
  // Reads both switch lists of the attached slot and pushes them.
  void RequestSwitchStates();
  // backlog history lines, the instruction at the PC, then lookahead lines.
  std::optional<std::vector<CPUInstructionDecode>> GetInstructionTrace(std::int64_t backlog, std::int64_t lookahead);
  std::vector<CPUInstructionDecode> DecodeFrom(std::int64_t address, std::int64_t count, bool withHistory);
  std::vector<int> History() const;

  DebuggerConfig Config() const;
  void SetConfig(const DebuggerConfig& config);
  // The settings file (a path of the file system, "/local/settings/
  // debugger.json" for the process debugger; none by default): read now,
  // its known keys taken (letter case ignored), and written after each
  // setting change while SaveSettingsOnSubmit is on.
  void UseSettingsFile(std::string folder, std::string name);
  Error SaveConfig() const;
  // Where trace files go (a folder of the user's by default).
  void SetTraceFolder(std::string folder);

  // --- the screen
  // The last screenshot (a PNG), replaced whole; empty before the first.
  std::shared_ptr<const std::string> LastScreen() const;
  // Takes a new screenshot of the attached slot; the last one stays when
  // none came in time.
  void UpdateScreenshot();

  // --- breakpoints, changed whole under the lock
  std::vector<CPUBreakpoint> Breakpoints() const;
  void UpdateBreakpoints(const std::function<void(std::vector<CPUBreakpoint>&)>& change);
  // The last message breakpoint's text, emptied as it is taken.
  std::string TakeLastBPMessage();

  // --- the heat map of the attached slot (slot 0 when detached)
  // Counts in `mode` (0 off to 5) on `bank` from now on; false without a unit.
  bool SetHeatMap(int mode, int bank);
  // The 256 page counters, then cooled; none without a unit.
  std::optional<std::vector<int>> TakeHeatMap();

  // --- saved states
  // Pauses the attached slot (slot 0 when detached) and saves its machine
  // as "vm.frz" and the debugger's state as "state.json" in a new folder
  // "debug-<seconds since 1970>.dbz" of kStateFolder; the folder's path.
  Result<std::string> SaveState();
  // Replaces the debugger's state with a saved one and restarts slot 0
  // from its machine, to be attached to again once it runs. A state that
  // cannot be read changes nothing.
  Error LoadState(const std::string& folder);
  // The debugger's state as state.json holds it, and back.
  std::string EncodeState() const;
  Error DecodeState(const std::string& text);

  // --- the service bus
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) override;
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override;

 private:
  // The slot's core now takes the control requests: a slot rebuilt while
  // attached has a new core, which hears nothing the first one was sent.
  // True when the core is another than the one that took them before.
  bool Follow(const std::shared_ptr<mos6502::Core6502>& cpu);
  // The core that takes the control requests, or none.
  std::shared_ptr<mos6502::Core6502> Controlled() const;
  // No core takes them any more; the one that did, or none.
  std::shared_ptr<mos6502::Core6502> DropControlled();
  void Control(const std::string& action, std::map<std::string, std::any> data = {});
  Result<debugtypes::CPUState> WaitFor(const std::function<bool(int runState)>& done, const char* what);
  // A state report: over the bus, or from the watching core (whose ring
  // holds the history).
  void OnState(const debugtypes::CPUState& state, bool watched);
  void Watched(mos6502::Core6502& cpu, mos6502::WatchEvent event, int address, int value) override;
  // Publishes the watch of the breakpoints and settings to the core that
  // follows the debugger.
  void PublishWatch();
  // Under mu_: the core's history entries since the last taken, into the ring.
  void TakeHistoryLocked(const mos6502::Core6502& cpu) const;
  // Tests every breakpoint; memory-only skips those without a memory condition.
  void CheckBreakpoints(bool memoryOnly, std::int64_t writeAddress, std::int64_t writeValue,
                        std::int64_t readAddress, std::int64_t readValue);
  // Holds the machine: a playing recording's time stands still, else the
  // CPU pauses.
  void Hold();
  void PushLiveRewind(const debugtypes::LiveRewindState& s);
  void PushPause(const std::string& breakText);
  // onCore: called on the core's task, whose registers stand still.
  void PushStateAndDecode(const char* type, bool onCore);
  // The decode list around `pc`.
  std::optional<std::vector<CPUInstructionDecode>> TraceAt(std::int64_t pc, std::int64_t backlog, std::int64_t lookahead);
  void PushSwitches();
  void ResizeHistory(std::size_t size);
  // One named setting, under mu_; false for a name that is none.
  bool SetSetting(const std::string& name, std::int64_t value);
  // The screen task of one attachment: a screenshot at once, then one per
  // ScreenRefreshMS while the CPU runs, each announced to the page; it ends
  // once that attachment does.
  // With `pausing`, it first waits for the CPU to pause and pushes its
  // state as "pause-response".
  void ScreenServer(std::uint64_t attachment, bool rewindNews, bool pausing);
  void DetachLocked();

  Machines& machines_;
  std::atomic<int> slot_{-1};
  std::atomic<bool> attached_{false};
  std::atomic<bool> hasBreakpoints_{false};
  std::atomic<mos6502::Core6502*> controlled_{nullptr};  // subscribed to the control kind
  // controlled_ kept alive while it is (the report path compares the
  // pointer alone): no new core made where a dropped one lay is taken for it.
  mutable std::mutex controlledMu_;
  std::shared_ptr<mos6502::Core6502> controlledHold_;
  std::atomic<bool> holding_{false};  // the debugger keeps the CPU paused

  std::mutex publishMu_;  // watches are published in the order they are made
  std::mutex pageMu_;  // a page taking over or leaving; before socketMu_ and attachMu_
  mutable std::mutex socketMu_;
  std::shared_ptr<http::WebSocket> socket_;

  mutable std::mutex mu_;  // what follows
  DebuggerConfig config_;
  std::optional<debugtypes::CPUState> cpu_;
  std::optional<std::vector<debugtypes::SoftSwitchInfo>> swmem_, swvid_;
  // A ring, oldest at historyStart_, filled from the core's as it is read;
  // historySeen_ counts the core's entries taken.
  mutable std::vector<int> history_;
  mutable std::size_t historyStart_ = 0;
  mutable std::uint64_t historySeen_ = 0;
  std::vector<CPUBreakpoint> breakpoints_;
  std::string lastBPMessage_;
  std::chrono::steady_clock::time_point lastCPUState_{};
  std::string traceFolder_;
  std::string settingsFolder_, settingsName_;

  servicebus::InjectionQueue events_;

  std::mutex attachMu_;  // attaching and detaching, and the screen task's thread
  std::atomic<std::uint64_t> attachment_{0};  // counts attachments
  std::thread screen_;
  mutable std::mutex screenMu_;
  std::shared_ptr<const std::string> lastScreen_;
};

// JSON of the records as the page reads them.
std::string StateJSON(const debugtypes::CPUState& s);
std::string DecodeJSON(const std::vector<CPUInstructionDecode>& list);
std::string BreakpointsJSON(const std::vector<CPUBreakpoint>& list);
std::string ConfigJSON(const DebuggerConfig& c);
std::string TextJSON(const std::string& text);
std::string LiveRewindJSON(const debugtypes::LiveRewindState& s);
// One frame: {"Type":…,"Payload":…,"Ok":…}.
std::string MessageJSON(const std::string& type, const std::string& payloadJSON, bool ok);

}  // namespace ambrel::debugger
