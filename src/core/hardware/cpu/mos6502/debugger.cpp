// The core as the debugger's point of contact: control actions, the
// reports of state and memory accesses while the debugger is attached, and
// the core's own trace file.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

void Core6502::ReportWrite(std::uint16_t addr, std::int64_t value) {
  debugtypes::CPUMemoryWrite w;
  w.Address = addr;
  w.Value = static_cast<int>(value);
  SendToDebugger(kCPUWriteEvent, w);
}

void Core6502::ReportAfterInstruction(int opcode) {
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

void Core6502::InjectControl(Control c) {
  std::lock_guard<std::mutex> l(events_mu_);
  events_.push_back(std::move(c));
}

void Core6502::HandleInjected() {
  std::vector<Control> pending;
  {
    std::lock_guard<std::mutex> l(events_mu_);
    if (events_.empty()) return;
    pending.swap(events_);
    events_.reserve(16);
  }
  for (const Control& c : pending) ApplyControl(c.action, c.sp_level, c.pc);
}

std::optional<Core6502::Control> Core6502::SendToDebugger(int kind, std::any payload) {
  if (!DebugPort) return std::nullopt;
  return DebugPort(kind, payload);
}

}  // namespace ambrel::mos6502
