// A slot's Z80: the processor core with what the emulator needs around it:
// pacing against the wall clock at 3,500,000 T-states a second times a warp
// factor (in ticks of one millisecond of the steady clock), the halt wait,
// a latched maskable interrupt, an optional trace file ("z80_trace_N.out"
// in the working directory, with -trace-cpu), and
// the Z80 SoftCard's map of the Z80's addresses onto the Apple II's memory,
// in force while no machine installs accessors of its own (the Spectrum
// installs its contended memory and its ports).
//
// One per slot, made by the factory InstallZ80Factory installs into the
// slot's Z80 registry. Runs on the slot's task; PullIRQLine and the warp
// setters may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/z80/z80.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::z80adapter {

// The pacing clock's ticks a second: a tick allows BaseSpeed x Warp / 1,000
// T-states (3,500 at warp 1).
inline constexpr std::int64_t kTicksPerSecond = 1000;

// Codes of ExecuteSliced.
enum SliceCode : int {
  kSliceContinue = 0,  // the slice ran out, or the slot's state changed
  kSliceHalted = 1,    // the slice executed a HALT
  kSliceStopped = 7,   // the slot's CPU-halt request was found
  kSliceSleep = 8,     // ahead of real time, the warp changed, or halted waiting
};

// Reads a slot's memory at 16-bit addresses, without the SoftCard map.
class MemReader : public z80::ByteReader {
 public:
  MemReader(memory::MemoryMap* mm, int slot) : mm_(mm), slot_(slot) {}
  std::uint8_t ReadByte(std::uint16_t address) override;

 private:
  memory::MemoryMap* mm_;
  int slot_;
};

// The SoftCard's translation of a Z80 address to the Apple II's.
int Z80ToApple2(std::uint16_t address);

// A machine's work that must fall between two instructions (a snapshot
// must not hold a half-executed one).
class BoundaryWork {
 public:
  virtual ~BoundaryWork() = default;
  virtual void AtBoundary() = 0;
  // Restores a machine state from a file; the error's text, "" when done.
  virtual std::string RestoreState(const std::string& path) = 0;
  // The processor is going (its slot's registry replaced it): the machine
  // lets go of it.
  virtual void ProcessorGone() {}
};

class CoreZ80 final : public apple2helpers::Z80Core, public z80::MemoryAccessor, public z80::PortAccessor {
 public:
  // With no memory accessor the SoftCard map serves memory and ports.
  static std::unique_ptr<CoreZ80> NewCoreZ80(interfaces::ProcessorHost& ent,
                                             z80::MemoryAccessor* memory = nullptr,
                                             z80::PortAccessor* ports = nullptr);
  ~CoreZ80() override;

  z80::Z80 p{nullptr, nullptr};
  memory::MemoryMap* RAM = nullptr;
  int MemIndex = 0;
  interfaces::ProcessorHost* Int = nullptr;
  // T-states a second at warp 1 (a machine sets its own).
  static constexpr std::int64_t kSoftCardSpeed = 3'500'000;
  std::int64_t BaseSpeed = kSoftCardSpeed;
  std::int64_t RealSpeed = 3'500'000;
  std::int64_t GlobalCycles = 0;
  std::int64_t startcycles = 0, basecount = 0;
  bool LinearMemory = false;
  std::atomic<bool> PendingMaskableIRQ{false};
  std::int64_t chunktime = 0;  // T-states allowed per pacing tick
  std::atomic<double> Warp{1.0};
  // The T-states of a frame of the machine that wraps the counter (the
  // 48K's 69,888 unless a machine says otherwise).
  std::int64_t FrameLength = 69'888;
  // With 0 a latched interrupt is tried once, before the next instruction,
  // and lost while interrupts are off; otherwise the line stays up until
  // it is taken or the T-state counter reaches IRQHold (a frame interrupt
  // held for the start of the frame).
  std::int64_t IRQHold = 0;
  // Set by any thread: Boundary's work runs before the next instruction.
  BoundaryWork* Boundary = nullptr;
  std::atomic<bool> BoundaryDue{false};

  int ExecuteSliced() override;
  apple2helpers::Z80Registers Registers() const override;
  int FetchExecute();
  void CalcTiming();
  bool CheckWarp();
  void SetWarpUser(double x) override;
  std::string RestoreState(const std::string& path) override {
    return Boundary ? Boundary->RestoreState(path) : "this slot's z80::Z80 has no machine to restore";
  }
  void PullIRQLine() { PendingMaskableIRQ.store(true, std::memory_order_relaxed); }
  void Reset();
  void Start() override;
  void RestartPacing();
  // Memory and ports back to the SoftCard map (the machine that replaced
  // them is going).
  void UseSoftCardMap() {
    p.SetMemory(this);
    p.SetPorts(this);
    FrameLength = 69'888;
    IRQHold = 0;
    Boundary = nullptr;
    BaseSpeed = kSoftCardSpeed;
    RealSpeed = std::int64_t(double(BaseSpeed) * Warp.load());
    chunktime = RealSpeed / kTicksPerSecond;
  }
  std::string Flags() const;
  std::string Disassemble();
  void TraceEvent(const std::string& category, const std::string& text);

  // The SoftCard accessors.
  void ContendRead(std::uint16_t, int t) override { p.tstates += t; }
  void ContendReadNoMreq(std::uint16_t, int t) override { p.tstates += t; }
  void ContendReadNoMreq_loop(std::uint16_t, int t, int n) override { p.tstates += t * n; }
  void ContendWriteNoMreq(std::uint16_t, int t) override { p.tstates += t; }
  void ContendWriteNoMreq_loop(std::uint16_t, int t, int n) override { p.tstates += t * n; }
  std::uint8_t ReadByte(std::uint16_t address) override;
  std::uint8_t ReadByteInternal(std::uint16_t address) override;
  void WriteByte(std::uint16_t address, std::uint8_t value) override;
  void ContendPortPreio(std::uint16_t) override { p.tstates += 1; }
  void ContendPortPostio(std::uint16_t) override { p.tstates += 3; }
  std::uint8_t ReadPort(std::uint16_t port) override;
  void WritePort(std::uint16_t port, std::uint8_t value) override;

 private:
  CoreZ80() = default;
  bool SoftCardMap() const { return p.Memory() == this; }
  // Waits in HALT for the latch; false when it stopped ahead of real time.
  bool HaltWait();
  void TakeInterrupt();
  // More T-states since the pacing base than its ticks up to `ticks` allow.
  bool AheadOfRealTime(std::int64_t ticks) const;
  // Adds the T-states since the count `before` to GlobalCycles.
  void CountSince(std::int64_t before);
  // One instruction with the latch, the boundary work and the trace.
  int Execute();
  // Nothing for Execute to do around the next instructions (no latch, no
  // boundary work, no trace, not halted, a machine's own accessors)...
  bool CanRun() const;
  // ...so they run at once until `t` T-states have gone by, ending early
  // where Execute would have work; the T-states run.
  std::int64_t Run(std::int64_t t);
  // The machine's queued work, between two instructions.
  void RunBoundaryWork() {
    if (BoundaryDue.load(std::memory_order_relaxed)) DoBoundaryWork();
  }
  [[gnu::noinline]] void DoBoundaryWork();
  [[gnu::cold]] [[gnu::noinline]] void OpenTrace();
  [[gnu::cold]] [[gnu::noinline]] void TraceInstruction();
  std::string TraceLine(const std::string& bytes, const std::string& text) const;
  std::FILE* f = nullptr;
  int tracenum = 0;
  bool trace_tried = false;
  std::unique_ptr<MemReader> reader;
  double PrevWarp = 1.0;
  std::atomic<double> UserWarp{1.0};
  std::atomic<bool> UserWarpMode{false};
};

// Installs the slots' Z80 factory (once at start-up).
void InstallZ80Factory();

}  // namespace ambrel::z80adapter
