// A Zilog Z80 (NMOS) processor: every documented and undocumented
// instruction and flag, the internal MEMPTR (`wz`) and Q registers, the
// three interrupt modes, NMI, HALT, the EI delay, R, and a disassembler.
//
// The core never counts time itself: every machine cycle of an instruction,
// internal ones included, is charged through the memory or port accessor at
// the address on the bus at that moment, and the accessor advances `tstates`
// (so a machine with contended memory or ports adds its delays where the
// real one does). An opcode fetch is `ContendRead(PC, 4)` then
// `ReadByteInternal(PC)`; a data read `ReadByte` (3 T-states); a write
// `WriteByte` (3 T-states); internal cycles `ContendReadNoMreq` or
// `ContendWriteNoMreq` (and their `_loop` forms, one call per run of equal
// cycles); a port access `ContendPortPreio` (its first T-state), the read
// or write, then `ContendPortPostio` (the other three). `Accessors` holds
// the plain implementations that only count.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>

namespace ambrel::z80 {

class Z80;

// The processor's memory side. Every call advances the processor's
// `tstates` by the T-states it stands for.
class MemoryAccessor {
 public:
  virtual ~MemoryAccessor() = default;
  virtual void ContendRead(std::uint16_t address, int tstates) = 0;
  virtual void ContendReadNoMreq(std::uint16_t address, int tstates) = 0;
  virtual void ContendReadNoMreq_loop(std::uint16_t address, int tstates, int count) = 0;
  virtual void ContendWriteNoMreq(std::uint16_t address, int tstates) = 0;
  virtual void ContendWriteNoMreq_loop(std::uint16_t address, int tstates, int count) = 0;
  virtual std::uint8_t ReadByte(std::uint16_t address) = 0;
  virtual std::uint8_t ReadByteInternal(std::uint16_t address) = 0;
  virtual void WriteByte(std::uint16_t address, std::uint8_t value) = 0;
};

// The processor's I/O side: `ContendPortPreio` charges the first T-state of
// a port cycle, `ContendPortPostio` the other three; the access itself
// takes no time.
class PortAccessor {
 public:
  virtual ~PortAccessor() = default;
  virtual void ContendPortPreio(std::uint16_t port) = 0;
  virtual void ContendPortPostio(std::uint16_t port) = 0;
  virtual std::uint8_t ReadPort(std::uint16_t port) = 0;
  virtual void WritePort(std::uint16_t port, std::uint8_t value) = 0;
};

// What the disassembler reads.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual std::uint8_t ReadByte(std::uint16_t address) = 0;
};

// Flag bits of F.
enum : std::uint8_t {
  kFlagC = 0x01,
  kFlagN = 0x02,
  kFlagPV = 0x04,
  kFlag3 = 0x08,
  kFlagH = 0x10,
  kFlag5 = 0x20,
  kFlagZ = 0x40,
  kFlagS = 0x80,
};

class Z80 {
 public:
  Z80(MemoryAccessor* memory, PortAccessor* ports) : mem_(memory), io_(ports) {}

  // Accessors called through their virtual functions.
  void SetMemory(MemoryAccessor* m) {
    mem_ = m;
    step_ = &StepVirtual;
    run_ = &RunVirtual;
  }
  void SetPorts(PortAccessor* p) {
    io_ = p;
    step_ = &StepVirtual;
    run_ = &RunVirtual;
  }
  // A machine's own accessors, of final classes: Step calls them directly,
  // with the same cycles in the same order. Defined in step.h, which the
  // machine's file includes.
  template <class M, class P>
  void UseAccessors(M* memory, P* ports);
  MemoryAccessor* Memory() const { return mem_; }
  PortAccessor* Ports() const { return io_; }

  // Every register, the T-state counter and the halted flag to zero; the
  // accessors stay.
  void Reset();
  // One instruction (a halted processor runs one idle opcode fetch).
  void Step() { step_(*this); }
  // Instructions, as many Steps would run them, until the T-state counter
  // has moved on by `t` (at least one instruction: the one that gets there
  // is the last), ending early after one that halts, after the one during
  // which the accessors call EndRun, or once `a` or `b` is set (flags other
  // threads raise: one set before the run lets it run one instruction, one
  // set during it is seen within 16,384 T-states). An accessor that raises a
  // flag the run's caller must see at once (the machine's frame interrupt)
  // calls EndRun too.
  void Run(std::int64_t t, const std::atomic<bool>& a, const std::atomic<bool>& b) {
    run_(*this, t, a, b);
  }
  // Ends the run under way once the instruction under way is done (nothing
  // outside a run).
  void EndRun() {
    runEnded_ = true;
    stopAt_ = std::numeric_limits<std::int64_t>::min();
  }
  // The maskable interrupt: nothing while IFF1 is clear, in the
  // instruction after EI, or between a DD or FD prefix and its opcode;
  // returns whether it was taken.
  bool Interrupt(std::uint8_t bus = 0xFF);
  // The non-maskable interrupt: to 0x0066, IFF1 cleared, IFF2 kept (a
  // prefix fetched for the next opcode is dropped, as a NOP).
  void NMI();

  // Pairs.
  std::uint16_t AF() const { return std::uint16_t(a << 8 | f); }
  std::uint16_t BC() const { return std::uint16_t(b << 8 | c); }
  std::uint16_t DE() const { return std::uint16_t(d << 8 | e); }
  std::uint16_t HL() const { return std::uint16_t(h << 8 | l); }
  std::uint16_t IX() const { return std::uint16_t(ixh << 8 | ixl); }
  std::uint16_t IY() const { return std::uint16_t(iyh << 8 | iyl); }
  void SetAF(std::uint16_t v) { a = std::uint8_t(v >> 8), f = std::uint8_t(v); }
  void SetBC(std::uint16_t v) { b = std::uint8_t(v >> 8), c = std::uint8_t(v); }
  void SetDE(std::uint16_t v) { d = std::uint8_t(v >> 8), e = std::uint8_t(v); }
  void SetHL(std::uint16_t v) { h = std::uint8_t(v >> 8), l = std::uint8_t(v); }
  void SetIX(std::uint16_t v) { ixh = std::uint8_t(v >> 8), ixl = std::uint8_t(v); }
  void SetIY(std::uint16_t v) { iyh = std::uint8_t(v >> 8), iyl = std::uint8_t(v); }
  std::uint16_t AF_() const { return std::uint16_t(a_ << 8 | f_); }
  std::uint16_t BC_() const { return std::uint16_t(b_ << 8 | c_); }
  std::uint16_t DE_() const { return std::uint16_t(d_ << 8 | e_); }
  std::uint16_t HL_() const { return std::uint16_t(h_ << 8 | l_); }
  void SetAF_(std::uint16_t v) { a_ = std::uint8_t(v >> 8), f_ = std::uint8_t(v); }
  void SetBC_(std::uint16_t v) { b_ = std::uint8_t(v >> 8), c_ = std::uint8_t(v); }
  void SetDE_(std::uint16_t v) { d_ = std::uint8_t(v >> 8), e_ = std::uint8_t(v); }
  void SetHL_(std::uint16_t v) { h_ = std::uint8_t(v >> 8), l_ = std::uint8_t(v); }
  // The DD (1) or FD (2) prefix fetched for the opcode the next Step or
  // Run fetches, else 0. A run of prefixes (each after the first makes the
  // one before it a NOP) is the one place a run or step can end between a
  // prefix and its opcode: a memory of nothing but prefixes would hold the
  // processor in one instruction for ever, and a real one goes on with
  // every prefix a NOP of four T-states that takes no interrupt.
  int PendingPrefix() const { return pending_; }
  // R: its low seven bits count opcode fetches, bit 7 is kept apart (the
  // count is a byte of its own whose bit 7 means nothing, so that a fetch
  // counts it with one increment).
  std::uint8_t R() const { return std::uint8_t((rcount_ & 0x7F) | r7_); }
  void SetR(std::uint8_t v) {
    rcount_ = v;
    r7_ = v & 0x80;
  }
  std::uint8_t R7() const { return r7_; }
  void IncR() { ++rcount_; }
  // The address on the bus during the refresh of the last opcode fetch,
  // where the internal cycles of PUSH, INC rr and the like sit: I and R as
  // they were before that fetch counted R (nothing writes either between
  // the fetch and those cycles).
  [[gnu::always_inline]] std::uint16_t IR() const {
    return std::uint16_t(i << 8 | r7_ | ((rcount_ - 1) & 0x7F));
  }

  // Each pair's low byte first, as the host keeps a 16-bit number, so that
  // an instruction on a pair reads and writes both bytes in one move.
  std::uint8_t f = 0, a = 0, c = 0, b = 0, e = 0, d = 0, l = 0, h = 0;
  std::uint8_t f_ = 0, a_ = 0, c_ = 0, b_ = 0, e_ = 0, d_ = 0, l_ = 0, h_ = 0;
  std::uint8_t ixl = 0, ixh = 0, iyl = 0, iyh = 0;
  std::uint16_t sp = 0, pc = 0;
  std::uint16_t wz = 0;   // MEMPTR
  std::uint8_t i = 0;
  bool iff1 = false, iff2 = false;
  int im = 0;
  bool halted = false;
  // What an instruction leaves for the next, in four bytes that each
  // instruction's start rewrites with one store (BeginInstruction).
  struct Trail {
    std::uint8_t q = 0;      // F as the last instruction left it when it set flags, else 0
    bool ei_delay = false;   // the last instruction was EI
    bool p_ld_air = false;   // the last instruction was LD A,I or LD A,R
    std::uint8_t qprev = 0;  // Q of the instruction before the last
  } trail;
  std::int64_t tstates = 0;

 private:
  template <class M, class P>
  friend struct Exec;
  template <class M, class P>
  friend struct OpTable;
  friend struct Live;
  // One instruction with the accessors taken as M and P (step.h).
  template <class M, class P>
  void StepOn();
  template <class M, class P>
  void StepRunning();  // StepOn on a processor that is not halted
  template <class M, class P>
  void RunOn(std::int64_t t, const std::atomic<bool>& a, const std::atomic<bool>& b);
  static void StepVirtual(Z80& z);
  static void RunVirtual(Z80& z, std::int64_t t, const std::atomic<bool>& a,
                         const std::atomic<bool>& b);
  // An instruction's start: the last one's Q becomes the one before, and
  // Q, the EI and the LD A,I/R marks start clear.
  [[gnu::always_inline]] void BeginInstruction() {
    static_assert(sizeof(Trail) == 4 && std::endian::native == std::endian::little);
    const std::uint32_t next = std::uint32_t(trail.q) << 24;  // qprev, the last byte
    trail = std::bit_cast<Trail>(next);
  }
  // A run's state (step.h): the T-state its stretch ends at, the T-state
  // at which an instruction's end looks out of line (the sooner of that and
  // the machine's next event; EndRun sets it back to the start of time),
  // and whether EndRun ended it.
  std::int64_t stretchEnd_ = 0, stopAt_ = 0;
  bool runEnded_ = false;
  std::uint8_t pending_ = 0;  // see PendingPrefix()
  std::uint8_t rcount_ = 0, r7_ = 0;  // R (see R())
  MemoryAccessor* mem_;
  PortAccessor* io_;
  void (*step_)(Z80&) = &StepVirtual;
  void (*run_)(Z80&, std::int64_t, const std::atomic<bool>&, const std::atomic<bool>&) =
      &RunVirtual;
};

// The plain accessors: every call only counts its T-states; memory is a
// flat 64 KiB and ports read 0xFF.
class FlatMemory : public MemoryAccessor, public PortAccessor {
 public:
  Z80* cpu_ = nullptr;  // the processor whose T-states these calls count
  std::uint8_t ram[65536] = {};
  void ContendRead(std::uint16_t, int t) override { cpu_->tstates += t; }
  void ContendReadNoMreq(std::uint16_t, int t) override { cpu_->tstates += t; }
  void ContendReadNoMreq_loop(std::uint16_t, int t, int n) override { cpu_->tstates += t * n; }
  void ContendWriteNoMreq(std::uint16_t, int t) override { cpu_->tstates += t; }
  void ContendWriteNoMreq_loop(std::uint16_t, int t, int n) override { cpu_->tstates += t * n; }
  std::uint8_t ReadByte(std::uint16_t a) override {
    cpu_->tstates += 3;
    return ram[a];
  }
  std::uint8_t ReadByteInternal(std::uint16_t a) override { return ram[a]; }
  void WriteByte(std::uint16_t a, std::uint8_t v) override {
    cpu_->tstates += 3;
    ram[a] = v;
  }
  void ContendPortPreio(std::uint16_t) override { cpu_->tstates += 1; }
  void ContendPortPostio(std::uint16_t) override { cpu_->tstates += 3; }
  std::uint8_t ReadPort(std::uint16_t) override { return 0xFF; }
  void WritePort(std::uint16_t, std::uint8_t) override {}
};

// One instruction's text.
struct Disassembly {
  std::string text;
  std::uint16_t next = 0;      // the address after the instruction
  bool prefix_pending = false; // a DD/FD prefix not followed by an instruction of its own
};
// Disassembles the instruction at `address`; `prefix` is a DD or FD byte
// already read (0 for none).
Disassembly Disassemble(ByteReader& reader, std::uint16_t address, std::uint8_t prefix = 0);

}  // namespace ambrel::z80
