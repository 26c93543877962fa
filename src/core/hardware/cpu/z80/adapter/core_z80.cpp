#include "core/hardware/cpu/z80/adapter/core_z80.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/processor_host.h"
#include "core/memory/control_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "fmt/format.h"

namespace ambrel::z80adapter {

namespace {
// The pacing clock: milliseconds of the steady clock, read where a slice
// paces. A counter kept by a thread of its own would lose the ticks of its
// idle spells (a paced Spectrum holds a slice for some 30 µs a
// millisecond, so such a thread mostly sees no user and sleeps).
std::int64_t TicksAt(std::chrono::steady_clock::time_point t) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(t.time_since_epoch()).count();
}
std::int64_t Ticks() { return TicksAt(std::chrono::steady_clock::now()); }
// T-states of instructions between two looks at what other threads ask
// and at the pacing clock (on a machine's own accessors they run as one
// run): 2,500 at the real speed, against the 3,500 a tick allows, and as
// many more at a higher speed as keep the looks as far apart in ticks, up
// to 40,000 (unpaced, some 30 µs of the host's time).
constexpr std::int64_t kPollTStates = 2'500;
constexpr std::int64_t kPollTStatesMax = 40'000;
std::int64_t PollTStates(std::int64_t chunktime) {
  const std::int64_t n = chunktime * 5 / 7;
  return n < kPollTStates ? kPollTStates : n > kPollTStatesMax ? kPollTStatesMax : n;
}
// T-states of a halt wait between two looks at the pacing clock: a halted
// processor is paced as a running one is, not a frame at a time.
constexpr std::int64_t kHaltPaceTStates = 1'024;
}  // namespace

std::uint8_t MemReader::ReadByte(std::uint16_t address) {
  return std::uint8_t(mm_->ReadInterpreterMemory(slot_, address));
}

int Z80ToApple2(std::uint16_t a) {
  switch (a >> 12) {
    case 0xB: case 0xC: case 0xD: return a + 0x2000;
    case 0xE: return a - 0x2000;
    case 0xF: return a - 0xF000;
    default: return a + 0x1000;
  }
}

std::unique_ptr<CoreZ80> CoreZ80::NewCoreZ80(interfaces::ProcessorHost& ent, z80::MemoryAccessor* memory,
                                             z80::PortAccessor* ports) {
  std::unique_ptr<CoreZ80> c(new CoreZ80());
  c->Int = &ent;
  c->RAM = ent.GetMemoryMap();
  c->MemIndex = ent.GetMemIndex();
  c->reader = std::make_unique<MemReader>(c->RAM, c->MemIndex);
  if (memory) {
    c->p.SetMemory(memory);
    c->p.SetPorts(ports ? ports : c.get());
  } else {
    c->p.SetMemory(c.get());
    c->p.SetPorts(c.get());
  }
  c->p.Reset();
  const auto speed = std::int64_t(double(c->BaseSpeed) * c->Warp.load());
  c->chunktime = speed / kTicksPerSecond;
  c->RealSpeed = speed;
  c->RestartPacing();
  return c;
}

CoreZ80::~CoreZ80() {
  if (Boundary) Boundary->ProcessorGone();
  if (f) std::fclose(f);
}

void CoreZ80::RestartPacing() {
  basecount = Ticks();
  startcycles = GlobalCycles;
}

void CoreZ80::Reset() { p.Reset(); }

void CoreZ80::Start() {
  Reset();
  PendingMaskableIRQ.store(false);
  RestartPacing();
}

void CoreZ80::CalcTiming() {
  const auto speed = std::int64_t(double(BaseSpeed) * Warp.load());
  chunktime = speed / kTicksPerSecond;
  RealSpeed = speed;
  servicebus::SendServiceBusMessage(MemIndex, servicebus::SpectrumClock, speed);
}

bool CoreZ80::CheckWarp() {
  const double w = Warp.load(std::memory_order_relaxed);
  if (w == PrevWarp) return false;
  if (UserWarpMode.load(std::memory_order_relaxed) && !settings::UserCanChangeSpeed.load())
    return false;
  PrevWarp = w;
  CalcTiming();
  return true;
}

void CoreZ80::SetWarpUser(double x) {
  settings::FastSpeedFlag = x >= 8;
  UserWarp.store(x);
  UserWarpMode.store(x != 1);
  Warp.store(x);
}

std::string CoreZ80::Flags() const {
  static constexpr char kNames[] = "SZ5H3VNC";
  std::string s(8, '-');
  for (int k = 0; k < 8; ++k)
    if (p.f & (0x80 >> k)) s[std::size_t(k)] = kNames[k];
  return s;
}

std::string CoreZ80::Disassemble() {
  z80::Disassembly d = z80::Disassemble(*reader, p.pc, 0);
  int count = std::uint16_t(d.next - p.pc) + (d.prefix_pending ? 1 : 0);
  std::string bytes;
  for (int k = 0; k < count; ++k) {
    if (k) bytes += ' ';
    bytes += fmt::Sprintf("%.2x", reader->ReadByte(std::uint16_t(p.pc + k)));
  }
  return TraceLine(bytes, d.text);
}

std::string CoreZ80::TraceLine(const std::string& bytes, const std::string& text) const {
  return fmt::Sprintf(
      "pc=%.4x: a=%.2x bc=%.4x de=%.4x f=%s hl=%.4x ix=%.4x iy=%.4x sp=%.4x : %-9s : %-20s\n",
      p.pc, p.a, p.BC(), p.DE(), Flags(), p.HL(), p.IX(), p.IY(), p.sp, bytes, text);
}

void CoreZ80::TraceEvent(const std::string& category, const std::string& text) {
  if (!f) return;
  std::fputs(TraceLine(category, text).c_str(), f);
}

void CoreZ80::OpenTrace() {
  // One try per core: a folder we cannot write to stays so.
  trace_tried = true;
  ++tracenum;
  std::string name = fmt::Sprintf("z80_trace_%d.out", tracenum);
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd >= 0) f = ::fdopen(fd, "w+");
}

void CoreZ80::TraceInstruction() {
  std::string line = Disassemble();
  std::fputs(line.c_str(), f);
}

// The slice's loop runs this inline; the trace's work is out of line.
inline int CoreZ80::Execute() {
  if (settings::TraceCPU.load() && !f && !trace_tried) OpenTrace();
  RunBoundaryWork();
  if (p.halted) return 1;
  const std::int64_t before = p.tstates;
  if (PendingMaskableIRQ.load(std::memory_order_relaxed)) {
    if (p.Interrupt() || IRQHold == 0 || p.tstates >= IRQHold)
      PendingMaskableIRQ.store(false, std::memory_order_relaxed);
  }
  if (f && settings::TraceCPU.load()) TraceInstruction();
  p.Step();
  std::int64_t elapsed = p.tstates - before;
  if (elapsed < 0) elapsed += FrameLength;  // the machine wrapped its frame
  if (elapsed > 0) GlobalCycles += elapsed;
  return p.halted ? 1 : 0;
}

int CoreZ80::FetchExecute() { return Execute(); }

inline bool CoreZ80::CanRun() const {
  return !SoftCardMap() && !p.halted && !PendingMaskableIRQ.load(std::memory_order_relaxed) &&
         !BoundaryDue.load(std::memory_order_relaxed) && !settings::TraceCPU.load();
}

inline std::int64_t CoreZ80::Run(std::int64_t t) {
  const std::int64_t before = p.tstates;
  p.Run(t, PendingMaskableIRQ, BoundaryDue);
  // A run is far shorter than a frame: it wrapped the frame at most once.
  std::int64_t elapsed = p.tstates - before;
  if (elapsed < 0) elapsed += FrameLength;
  if (elapsed > 0) GlobalCycles += elapsed;
  return elapsed;
}

void CoreZ80::DoBoundaryWork() {
  BoundaryDue.store(false, std::memory_order_relaxed);
  if (Boundary) Boundary->AtBoundary();
}

bool CoreZ80::AheadOfRealTime(std::int64_t ticks) const {
  const std::int64_t n = ticks - basecount;
  return n > 0 && (GlobalCycles - startcycles) / n > chunktime;
}

void CoreZ80::CountSince(std::int64_t before) {
  std::int64_t d = p.tstates - before;
  if (d < 0) d += FrameLength;  // the machine wrapped its frame
  if (d > 0) GlobalCycles += d;
}

// A halted processor idles in opcode fetches until the machine latches an
// interrupt (its accessors move time on and raise the latch at the frame).
// The idle time is real time like any other: the wait stops, still halted,
// once it is ahead of the clock, and the next slice goes on with it.
bool CoreZ80::HaltWait() {
  std::int64_t sinceLook = 0;
  while (p.halted && !PendingMaskableIRQ.load(std::memory_order_relaxed)) {
    const std::int64_t before = p.tstates;
    p.Memory()->ContendRead(p.pc, 4);
    p.IncR();
    const std::int64_t counted = GlobalCycles;
    CountSince(before);
    sinceLook += GlobalCycles - counted;
    if (sinceLook >= kHaltPaceTStates) {
      sinceLook = 0;
      if (AheadOfRealTime(Ticks())) return false;
    }
  }
  return true;
}

// The latched interrupt taken at once (after a halt wait), its acknowledge
// and pushes counted as the processor's time.
void CoreZ80::TakeInterrupt() {
  const std::int64_t before = p.tstates;
  p.Interrupt();
  PendingMaskableIRQ.store(false, std::memory_order_relaxed);
  CountSince(before);
}

apple2helpers::Z80Registers CoreZ80::Registers() const {
  apple2helpers::Z80Registers r;
  r.A = p.a, r.F = p.f, r.B = p.b, r.C = p.c, r.D = p.d, r.E = p.e, r.H = p.h, r.L = p.l;
  r.A2 = p.a_, r.F2 = p.f_, r.B2 = p.b_, r.C2 = p.c_, r.D2 = p.d_, r.E2 = p.e_, r.H2 = p.h_, r.L2 = p.l_;
  r.IX = p.IX(), r.IY = p.IY(), r.SP = p.sp, r.PC = p.pc;
  return r;
}

int CoreZ80::ExecuteSliced() {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  int result = kSliceContinue;
  const std::int64_t every = PollTStates(chunktime);
  // `since` counts the T-states of the slice's instructions since the last
  // look (a look before the first); the looks fall after the same
  // instructions whether they ran one at a time or in a run.
  for (std::int64_t since = every;;) {
    bool waited = false;  // a halt wait ran: up to a frame went by
    if (p.halted) {
      // A halted processor with interrupts off waits for a reset or NMI, and
      // a SoftCard Z80 has nothing to wake it but the latch: both sleep.
      if (!p.iff1) {
        RunBoundaryWork();  // a save or load still comes through
        return kSliceSleep;
      }
      if (!PendingMaskableIRQ.load(std::memory_order_relaxed)) {
        if (SoftCardMap()) return kSliceSleep;
        if (!HaltWait()) return kSliceSleep;
        waited = true;
      }
      TakeInterrupt();
    }
    if (result != kSliceContinue) return result;
    // What other threads ask (a CPU-halt request, a stopped slot, a pause)
    // is looked at once `every` T-states of instructions have run, and
    // before the first; on the SoftCard an instruction itself can hand the
    // slot back to the 6502, so its state is looked at after every one.
    const bool poll = since >= every;
    if (poll) since = 0;
    if (poll && RAM && memory::ControlView(*RAM).IntGetCPUHalt(MemIndex)) {
      memory::ControlView(*RAM).IntSetCPUHalt(MemIndex, 0);
      return kSliceStopped;
    }
    if (poll && Int) {
      Int->PBPaste();
      const std::int64_t t0 = Ticks();
      if (Int->WaitForWorld()) basecount += Ticks() - t0;
    }
    const bool watch = Int && (poll || SoftCardMap());
    const auto state = watch ? Int->GetState() : types::EntityState{};
    // On a machine's own accessors, with nothing to do between two
    // instructions, the instructions up to the next poll run as one run.
    if (CanRun()) {
      since += Run(every - since);
      result = p.halted ? 1 : 0;
    } else {
      const std::int64_t before = GlobalCycles;
      result = Execute();
      since += GlobalCycles - before;
    }
    if (watch && Int->GetState() != state) return kSliceContinue;
    if (p.halted) {
      if (SoftCardMap()) return kSliceHalted;
      if (p.iff1) {
        if (!HaltWait()) return kSliceSleep;
        waited = true;
        TakeInterrupt();
      }
    }
    // Pacing at every poll (a few thousand T-states apart at most, against
    // the 3,500 of a tick at warp 1) and after every halt wait: one clock
    // read and a division, the read serving the slice's own time limit.
    if (waited || since >= every) {
      const auto now = clock::now();
      if (AheadOfRealTime(TicksAt(now))) return kSliceSleep;
      if (CheckWarp()) {
        RestartPacing();
        return kSliceSleep;
      }
      if (now - start > std::chrono::milliseconds(16)) {
        RestartPacing();
        return kSliceContinue;
      }
    }
  }
}

std::uint8_t CoreZ80::ReadByte(std::uint16_t a) {
  p.tstates += 3;
  return std::uint8_t(RAM->ReadInterpreterMemory(MemIndex, Z80ToApple2(a)));
}

std::uint8_t CoreZ80::ReadByteInternal(std::uint16_t a) {
  return std::uint8_t(RAM->ReadInterpreterMemory(MemIndex, Z80ToApple2(a)));
}

void CoreZ80::WriteByte(std::uint16_t a, std::uint8_t v) {
  p.tstates += 3;
  RAM->WriteInterpreterMemory(MemIndex, Z80ToApple2(a), v);
}

std::uint8_t CoreZ80::ReadPort(std::uint16_t port) {
  std::fprintf(stderr, "z80::Z80 Port read 0x%.4x\n", port);
  return 0;
}

void CoreZ80::WritePort(std::uint16_t port, std::uint8_t value) {
  std::fprintf(stderr, "z80::Z80 Port write 0x%.2x -> 0x%.4x\n", value, port);
}

void InstallZ80Factory() {
  apple2helpers::SetZ80Factory([](interfaces::ProcessorHost& ent) -> std::unique_ptr<apple2helpers::Z80Core> {
    return CoreZ80::NewCoreZ80(ent);
  });
}

}  // namespace ambrel::z80adapter
