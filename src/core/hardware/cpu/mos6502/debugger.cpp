// The core as the debugger's point of contact: control actions, the
// reports of state and memory accesses while the debugger is attached, and
// the core's own trace file.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/settings/settings.h"
#include "debugger/debugtypes/debugtypes.h"
#include "fmt/format.h"

namespace ambrel::mos6502 {

void Core6502::ApplyControl(const std::string& action, std::int64_t sp_level, std::int64_t pc) {
  if (action == "step") {
    RunState.store(kSingleStep);
  } else if (action == "pause" || action == "breakpoint") {
    RunState.store(kPaused);
  } else if (action == "continue") {
    RunState.store(kRun);
  } else if (action == "step-over") {
    StepOverSP.store(sp_level);
    StepOverAddr.store(pc);
    RunState.store(kStepOver);
  } else if (action == "continue-out") {
    PauseNextRTS.store(true);
    RunState.store(kRun);
  }
}

debugtypes::CPUState Core6502::State() const {
  debugtypes::CPUState s;
  s.PC = static_cast<int>(PC);
  s.A = static_cast<int>(A);
  s.X = static_cast<int>(X);
  s.Y = static_cast<int>(Y);
  s.P = static_cast<int>(P);
  s.SP = static_cast<int>(SP);
  s.CC = GlobalCycles;
  s.Speed = UserWarp;
  return s;
}

std::optional<debugtypes::CPUState> Core6502::SetRegister(std::string_view which, std::int64_t value,
                                                          std::chrono::milliseconds wait, bool flip) {
  static constexpr std::string_view kNames[] = {"a", "x", "y", "p", "pc", "sp"};
  for (int r = 0; r < 6; ++r) {
    if (which == kNames[r]) return ServeRegisters(RegisterWrite{r, value, flip}, wait);
  }
  return std::nullopt;
}

std::optional<debugtypes::CPUState> Core6502::StateBetween(std::chrono::milliseconds wait) {
  return ServeRegisters(std::nullopt, wait);
}

std::optional<debugtypes::CPUState> Core6502::ServeRegisters(std::optional<RegisterWrite> write,
                                                             std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> l(regs_mu_);
  if (write) reg_writes_.push_back(*write);
  const std::uint64_t ticket = ++regs_asked_;
  // No loop runs a halted core: nothing else touches its registers.
  if (Halted()) {
    TakeRegisterRequestsLocked();
    return regs_copy_;
  }
  regs_wanted_.store(true, std::memory_order_release);
  if (!regs_cv_.wait_for(l, wait, [&] { return regs_served_ >= ticket; })) return std::nullopt;
  return regs_copy_;
}

void Core6502::TakeRegisterRequests() {
  {
    std::lock_guard<std::mutex> l(regs_mu_);
    TakeRegisterRequestsLocked();
  }
  regs_cv_.notify_all();
}

void Core6502::TakeRegisterRequestsLocked() {
  regs_wanted_.store(false, std::memory_order_relaxed);
  for (const RegisterWrite& w : reg_writes_) {
    std::int64_t* reg[] = {&A, &X, &Y, &P, &PC, &SP};
    std::int64_t& r = *reg[w.reg];
    const std::int64_t v = w.flip ? r ^ w.value : w.value;
    if (w.reg == 4) {
      r = v & 0xFFFF;
      // The next history entry is the instruction run from the new PC.
      if (history_pc_ >= 0) history_pc_ = r;
    } else if (w.reg == 5) {
      r = (v & 0xFF) | 0x100;
    } else {
      r = v & 0xFF;
    }
  }
  reg_writes_.clear();
  regs_copy_ = State();
  regs_served_ = regs_asked_;
}

void Core6502::ReportWrite(std::uint16_t addr, std::int64_t value) {
  if (watcher_.load(std::memory_order_relaxed) != nullptr) {
    if (watch_version_.load(std::memory_order_relaxed) != watch_seen_) [[unlikely]] TakeWatch();
    if (watch_ && (watch_->everyWrite || watch_->write[addr])) [[unlikely]]
      CallWatcher(WatchEvent::kWrite, addr, static_cast<int>(value));
    return;
  }
  debugtypes::CPUMemoryWrite w;
  w.Address = addr;
  w.Value = static_cast<int>(value);
  SendToDebugger(kCPUWriteEvent, w);
}

void Core6502::ReportAfterInstruction(int opcode) {
  SetQuiet(false);
  if (watcher_.load(std::memory_order_relaxed) == nullptr) {
    BusReportAfterInstruction(opcode);
    lastReadAddr = -1;
    return;
  }
  if (watch_version_.load(std::memory_order_relaxed) != watch_seen_) [[unlikely]] TakeWatch();
  pause_told_ = false;
  stop_told_at_ = -1;
  if (history_pc_ >= 0) {
    const std::uint64_t n = history_count_.load(std::memory_order_relaxed);
    history_[n % kHistory].store(static_cast<std::uint16_t>(history_pc_), std::memory_order_relaxed);
    history_count_.store(n + 1, std::memory_order_release);
  }
  history_pc_ = PC;
  const DebugWatch* watch = watch_.get();
  if (lastReadAddr != -1 && watch != nullptr && (watch->everyRead || watch->read[static_cast<std::size_t>(lastReadAddr)]))
      [[unlikely]] {
    CallWatcher(WatchEvent::kRead, static_cast<int>(lastReadAddr), static_cast<int>(lastReadValue));
  }
  lastReadAddr = -1;
  // The step modes end here; the watcher hears of every instruction the
  // core does not simply run on from.
  int state = RunState.load(std::memory_order_relaxed);
  bool call = false;
  if (state != kRun) {
    if (state == kSingleStep || (state == kStepOver && SP == StepOverSP.load())) RunState.store(kPaused);
    call = true;
  } else if (PauseNextRTS.load(std::memory_order_relaxed) && opcode == 0x60) {
    RunState.store(kPaused);
    PauseNextRTS.store(false);
    call = true;
  }
  if (state_wanted_.load(std::memory_order_relaxed)) [[unlikely]] {
    state_wanted_.store(false, std::memory_order_relaxed);
    call = true;
  }
  // The stops before an opcode are the stop steps' (see StopStep).
  if (watch != nullptr && !call) call = watch->everyInstruction || watch->pc[static_cast<std::uint16_t>(PC)];
  if (call) [[unlikely]] CallWatcher(WatchEvent::kInstruction, static_cast<int>(PC), opcode);
  // The next ends report inline while nothing but the watch's bits can
  // make them call (a change of any of these raises the attention word).
  SetQuiet(watcher_.load(std::memory_order_relaxed) != nullptr &&
           watch_version_.load(std::memory_order_relaxed) == watch_seen_ &&
           RunState.load(std::memory_order_relaxed) == kRun && !PauseNextRTS.load(std::memory_order_relaxed) &&
           !state_wanted_.load(std::memory_order_relaxed) && attention_.load(std::memory_order_relaxed) == 0 &&
           (watch_ == nullptr || (!watch_->everyInstruction && !watch_->everyRead)));
}

int Core6502::WatchHit() {
  const DebugWatch& w = *quiet_watch_;
  if (lastReadAddr >= 0 && w.read[static_cast<std::uint16_t>(lastReadAddr)])
    CallWatcher(WatchEvent::kRead, static_cast<int>(lastReadAddr), static_cast<int>(lastReadValue));
  lastReadAddr = -1;
  if (w.pc[static_cast<std::uint16_t>(PC)]) CallWatcher(WatchEvent::kInstruction, static_cast<int>(PC), opcode_);
  // A call may pause the core (the run state raised the attention word):
  // the next end reports in full.
  if (attention_.load(std::memory_order_relaxed) != 0) SetQuiet(false);
  return EndStops();
}

const DebugWatch& Core6502::NoWatch() {
  static const DebugWatch kNone;
  return kNone;
}

int Core6502::StopStep(Core6502& c) {
  const int op = c.opcode_;
  const StepFn plain = (c.cmos_ ? CmosSteps() : NmosSteps())[static_cast<std::size_t>(op)];
  // No watcher any more (detached): the chip's own steps come back.
  if (c.watcher_.load(std::memory_order_relaxed) == nullptr || !c.Attached()) {
    c.SetQuiet(false);
    c.watch_.reset();
    c.ApplyStops();
    return plain(c);
  }
  const std::int64_t pc0 = (c.PC - 1) & 0xFFFF;
  if (c.stop_told_at_ != pc0) {
    // Before the opcode: the fetch is undone, and the watcher looks at the
    // core standing at it. The instruction's end then reports in full,
    // which forgets the arrival.
    c.stop_told_at_ = pc0;
    c.RaiseAttention();
    c.PC = pc0;
    c.CallWatcher(WatchEvent::kInstruction, static_cast<int>(pc0), op);
    if (c.RunState.load(std::memory_order_relaxed) == kPaused) return kSleep;
    // A breakpoint's action moved the PC: the next step starts there.
    if (c.PC != pc0) return kContinue;
    c.PC = (pc0 + 1) & 0xFFFF;
  }
  return plain(c);
}

void Core6502::ApplyStops() {
  steps_ = cmos_ ? CmosSteps() : NmosSteps();
  stops_ = false;
  const DebugWatch* watch = watch_.get();
  if (watch == nullptr || !watch->anyStop || watcher_.load(std::memory_order_relaxed) == nullptr) return;
  for (std::size_t op = 0; op < 256; ++op) {
    if (watch->stopBefore[op]) {
      steps_[op] = &StopStep;
      stops_ = true;
    }
  }
}

void Core6502::BusReportAfterInstruction(int opcode) {
  if (lastReadAddr != -1) {
    debugtypes::CPUMemoryRead r;
    r.Address = static_cast<int>(lastReadAddr);
    r.Value = static_cast<int>(lastReadValue);
    SendToDebugger(kCPUReadEvent, r);
  }
  int state = RunState.load();
  if (state == kSingleStep) {
    RunState.store(kPaused);
  } else if (state == kStepOver && SP == StepOverSP.load()) {
    RunState.store(kPaused);
  } else if (state == kRun && PauseNextRTS.load() && opcode == 0x60) {
    RunState.store(kPaused);
    PauseNextRTS.store(false);
    SendToDebugger(kCPUStateEvent, State());
  }
  if (auto answer = SendToDebugger(kCPUStateEvent, State())) {
    ApplyControl(answer->action, answer->sp_level, answer->pc);
  }
}

void Core6502::CallWatcher(WatchEvent event, int address, int value) {
  // Paired with SetWatcher: either it sees this call under way and waits,
  // or this call sees the watcher it left.
  watcher_calls_.fetch_add(1, std::memory_order_seq_cst);
  if (DebugWatcher* w = watcher_.load(std::memory_order_seq_cst)) w->Watched(*this, event, address, value);
  watcher_calls_.fetch_sub(1, std::memory_order_release);
}

void Core6502::SetWatcher(DebugWatcher* watcher) {
  watcher_.store(watcher, std::memory_order_seq_cst);
  RaiseAttention();
  while (watcher_calls_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

void Core6502::PublishWatch(std::shared_ptr<const DebugWatch> watch) {
  std::lock_guard<std::mutex> l(watch_mu_);
  published_watch_ = std::move(watch);
  watch_version_.fetch_add(1, std::memory_order_release);
  RaiseAttention();
}

void Core6502::TakeWatch() {
  // The quiet report's watch goes: the bit goes first.
  SetQuiet(false);
  std::lock_guard<std::mutex> l(watch_mu_);
  watch_ = published_watch_;
  watch_seen_ = watch_version_.load(std::memory_order_relaxed);
  ApplyStops();
}

Error Core6502::StartTrace(const std::string& path) {
  if (ff_) {
    StopTrace();
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return Error(fmt::Sprintf("open %s: %s", path, std::strerror(errno)));
  ff_ = ::fdopen(fd, "w");
  if (!ff_) {
    ::close(fd);
    return Error(fmt::Sprintf("open %s: %s", path, std::strerror(errno)));
  }
  settings::TraceCPU.store(true);
  return Error();
}

void Core6502::StopTrace() {
  if (ff_) std::fclose(ff_);
  ff_ = nullptr;
  settings::TraceCPU.store(false);
}

void Core6502::LogToTrace(const std::string& text) {
  if (!settings::TraceCPU.load() || !ff_) return;
  std::fputs(text.c_str(), ff_);
  std::fputs("\r\n", ff_);
}

}  // namespace ambrel::mos6502

namespace ambrel::mos6502 {

namespace {
// An integer from a control request's data, however the sender typed it.
std::optional<std::int64_t> DataInt(const std::map<std::string, std::any>& data,
                                    const std::string& key) {
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  const std::any& v = it->second;
  if (auto p = std::any_cast<int>(&v)) return *p;
  if (auto p = std::any_cast<std::int64_t>(&v)) return *p;
  if (auto p = std::any_cast<long long>(&v)) return static_cast<std::int64_t>(*p);
  if (auto p = std::any_cast<double>(&v)) return static_cast<std::int64_t>(*p);
  return std::nullopt;
}

// A step-over without its levels (-1) steps over the instruction at hand;
// the core fills them in on its own task.
std::optional<Core6502::Control> ControlOf(const std::any& payload) {
  auto data = std::any_cast<servicebus::CPUControlData>(&payload);
  if (!data) return std::nullopt;
  Core6502::Control c;
  c.action = data->Action;
  c.sp_level = DataInt(data->Data, "sp-level").value_or(-1);
  c.pc = DataInt(data->Data, "pc").value_or(-1);
  return c;
}
}  // namespace

std::pair<servicebus::ServiceBusResponse, bool> Core6502::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& request) {
  if (request.Type == servicebus::CPUControlCommand) {
    if (auto c = ControlOf(request.Payload)) ApplyControl(c->action, c->sp_level, c->pc);
  }
  servicebus::ServiceBusResponse r;
  r.Type = static_cast<servicebus::ServiceBusRequestType>(0);
  r.Payload = std::string();
  return {r, true};
}

void Core6502::InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) {
  {
    std::lock_guard<std::mutex> l(events_mu_);
    events_.push_back(request);
  }
  // Taken before the next instruction while the debugger is attached.
  RaiseAttention();
}

void Core6502::HandleServiceBusInjection(const servicebus::InjectionHandler& handler) {
  std::vector<servicebus::ServiceBusRequest> pending;
  {
    std::lock_guard<std::mutex> l(events_mu_);
    if (events_.empty()) return;
    pending.swap(events_);
    events_.reserve(16);
  }
  for (const auto& r : pending) handler(r);
}

void Core6502::ServiceBusProcessPending() {
  HandleServiceBusInjection(
      [this](const servicebus::ServiceBusRequest& r) { return HandleServiceBusRequest(r); });
}

void Core6502::HandleInjected() { ServiceBusProcessPending(); }

std::optional<Core6502::Control> Core6502::SendToDebugger(int kind, std::any payload) {
  auto [responses, handled] =
      servicebus::SendServiceBusMessage(MemIndex, kind, std::move(payload));
  // The debugger's first answer decides: a type-11 answer carries control.
  if (!handled || responses.empty()) return std::nullopt;
  if (responses[0].Type != servicebus::CPUControlCommand) return std::nullopt;
  return ControlOf(responses[0].Payload);
}

}  // namespace ambrel::mos6502
