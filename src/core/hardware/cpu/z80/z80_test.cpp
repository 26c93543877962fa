// What the published cases leave out: interrupts in their three modes, NMI,
// HALT and the EI delay, reset, and the disassembler's texts.
#include "core/hardware/cpu/z80/z80.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace ambrel::z80 {
namespace {

struct Rig {
  std::unique_ptr<FlatMemory> m = std::make_unique<FlatMemory>();
  Z80 z{m.get(), m.get()};
  Rig() { m->cpu_ = &z; }
  void Load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) m->ram[at++] = b;
  }
};

TEST(Z80Interrupt, ModesOneAndTwoPushPcAndCountTStates) {
  Rig r;
  r.z.pc = 0x1234;
  r.z.sp = 0x8000;
  r.z.iff1 = r.z.iff2 = true;
  r.z.im = 1;
  ASSERT_TRUE(r.z.Interrupt());
  EXPECT_EQ(r.z.pc, 0x0038);
  EXPECT_EQ(r.z.tstates, 13);
  EXPECT_EQ(r.m->ram[0x7FFF], 0x12);
  EXPECT_EQ(r.m->ram[0x7FFE], 0x34);
  EXPECT_FALSE(r.z.iff1);
  EXPECT_FALSE(r.z.iff2);
  EXPECT_FALSE(r.z.Interrupt()) << "interrupts are now disabled";

  Rig v;
  v.z.i = 0x90;
  v.z.im = 2;
  v.z.iff1 = true;
  v.z.sp = 0x8000;
  v.Load(0x90FF, {0x78, 0x56});
  ASSERT_TRUE(v.z.Interrupt(0xFF));
  EXPECT_EQ(v.z.pc, 0x5678);
  EXPECT_EQ(v.z.tstates, 19);
}

// Acceptance of the maskable interrupt in each mode, after an instruction
// and from HALT, as the Z80's published timing gives it: IM 0 with RST 38h
// on the bus (the Spectrum's floating $FF) and IM 1 take 13 T-states (the
// acknowledge's 7 with its two wait states, then the two pushes), IM 2 19
// (the vector's two reads as well); the acknowledge is an M1 cycle, so R
// counts one; IFF1 and IFF2 are cleared; the address pushed is the next
// instruction's (the one after HALT; a repeating block instruction's own,
// as it would run again). Not accepted in the instruction after EI, nor
// with interrupts off.
TEST(Z80Interrupt, AcceptanceTable) {
  struct Case {
    const char* name;
    int im;
    std::initializer_list<std::uint8_t> program;  // at 0x0100
    int steps;     // instructions (or halted fetches) before the interrupt
    bool taken;
    int tstates;   // of the acceptance
    std::uint16_t pushed, pc;
  } cases[] = {
      {"IM 0 after LD BC,nn", 0, {0x01, 0x34, 0x12}, 1, true, 13, 0x0103, 0x0038},
      {"IM 1 after LD BC,nn", 1, {0x01, 0x34, 0x12}, 1, true, 13, 0x0103, 0x0038},
      {"IM 2 after LD BC,nn", 2, {0x01, 0x34, 0x12}, 1, true, 19, 0x0103, 0x5678},
      {"IM 0 from HALT", 0, {0x76}, 3, true, 13, 0x0101, 0x0038},
      {"IM 1 from HALT", 1, {0x76}, 3, true, 13, 0x0101, 0x0038},
      {"IM 2 from HALT", 2, {0x76}, 3, true, 19, 0x0101, 0x5678},
      {"IM 1 after an IX instruction", 1, {0xDD, 0x21, 0x00, 0x40}, 1, true, 13, 0x0104, 0x0038},
      {"IM 2 in LDIR", 2, {0xED, 0xB0}, 1, true, 19, 0x0100, 0x5678},
      {"IM 1 after LDIR's last", 1, {0xED, 0xB0}, 3, true, 13, 0x0102, 0x0038},
      {"IM 1 after EI", 1, {0xFB, 0x00}, 1, false, 0, 0, 0x0101},
      {"IM 2 after DI", 2, {0xF3, 0x00}, 1, false, 0, 0, 0x0101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    std::uint16_t at = 0x0100;
    for (std::uint8_t b : c.program) r.m->ram[at++] = b;
    r.z.pc = 0x0100;
    r.z.sp = 0x8000;
    r.z.iff1 = r.z.iff2 = true;
    r.z.im = std::uint8_t(c.im);
    r.z.i = 0x90;
    r.Load(0x90FF, {0x78, 0x56});  // the vector for the bus's $FF
    r.z.SetHL(0x4000);
    r.z.SetDE(0x5000);
    r.z.SetBC(3);
    for (int k = 0; k < c.steps; ++k) r.z.Step();
    const std::int64_t t0 = r.z.tstates;
    const std::uint8_t r0 = r.z.R();
    EXPECT_EQ(r.z.Interrupt(0xFF), c.taken);
    EXPECT_EQ(r.z.pc, c.pc);
    if (!c.taken) {
      EXPECT_EQ(r.z.tstates, t0);
      continue;
    }
    EXPECT_EQ(r.z.tstates - t0, c.tstates);
    EXPECT_EQ(r.z.R(), std::uint8_t((r0 + 1) & 0x7F));
    EXPECT_EQ(r.z.sp, 0x7FFE);
    EXPECT_EQ(r.m->ram[0x7FFF] << 8 | r.m->ram[0x7FFE], c.pushed);
    EXPECT_FALSE(r.z.iff1);
    EXPECT_FALSE(r.z.iff2);
    EXPECT_FALSE(r.z.halted);
  }
}

TEST(Z80Interrupt, EiDelaysOneInstructionAndHaltWaitsForIt) {
  Rig r;
  r.Load(0, {0xFB, 0x76});  // EI; HALT
  r.z.im = 1;
  r.z.sp = 0x8000;
  r.z.Step();
  EXPECT_FALSE(r.z.Interrupt()) << "not in the instruction after EI";
  r.z.Step();
  EXPECT_TRUE(r.z.halted);
  EXPECT_EQ(r.z.pc, 2);
  std::uint8_t rr = r.z.R();
  r.z.Step();
  r.z.Step();
  EXPECT_EQ(r.z.pc, 2) << "a halted processor stays put";
  EXPECT_EQ(r.z.R(), rr + 2) << "but refreshes";
  ASSERT_TRUE(r.z.Interrupt());
  EXPECT_FALSE(r.z.halted);
  EXPECT_EQ(r.m->ram[0x7FFE], 0x02) << "returns after the HALT";
}

TEST(Z80Interrupt, NmiKeepsIff2AndInterruptedLdAIReadsPvClear) {
  Rig r;
  r.z.iff1 = r.z.iff2 = true;
  r.z.sp = 0x8000;
  r.z.NMI();
  EXPECT_EQ(r.z.pc, 0x66);
  EXPECT_FALSE(r.z.iff1);
  EXPECT_TRUE(r.z.iff2);
  EXPECT_EQ(r.z.tstates, 11);

  Rig s;
  s.Load(0, {0xED, 0x57});  // LD A,I
  s.z.iff1 = s.z.iff2 = true;
  s.z.im = 1;
  s.z.sp = 0x8000;
  s.z.Step();
  EXPECT_TRUE(s.z.f & kFlagPV);
  ASSERT_TRUE(s.z.Interrupt());
  EXPECT_FALSE(s.z.f & kFlagPV);
}

TEST(Z80Core, ResetClearsEverythingButKeepsAccessors) {
  Rig r;
  r.Load(0, {0x3E, 0x42, 0x76});
  r.z.Step();
  r.z.Step();
  r.z.Reset();
  EXPECT_EQ(r.z.a, 0);
  EXPECT_EQ(r.z.pc, 0);
  EXPECT_EQ(r.z.tstates, 0);
  EXPECT_FALSE(r.z.halted);
  EXPECT_EQ(r.z.Memory(), r.m.get());
  r.z.Step();
  EXPECT_EQ(r.z.a, 0x42);
  EXPECT_EQ(r.z.tstates, 7);
}


// A run of instructions is the same as as many Steps: it ends after the
// instruction that reaches its T-states, or early after a HALT or once a
// flag is raised.
TEST(Z80Core, RunMatchesStepsAndEndsAtHaltOrAFlag) {
  // LD B,10; loop: INC A; PUSH BC; POP BC; DJNZ loop; HALT
  const std::initializer_list<std::uint8_t> program = {0x06, 0x0A, 0x3C, 0xC5, 0xC1, 0x10, 0xFB, 0x76};
  std::atomic<bool> off{false}, on{true};
  Rig stepped, run;
  stepped.Load(0, program);
  run.Load(0, program);
  stepped.z.sp = run.z.sp = 0x8000;
  for (int k = 0; k < 7; ++k) stepped.z.Step();
  // Seven instructions take 7+4+11+10+13+4+11 T-states: a run of one
  // T-state short of them ends after the same seven.
  ASSERT_EQ(stepped.z.tstates, 60);
  run.z.Run(59, off, off);
  EXPECT_EQ(run.z.pc, stepped.z.pc);
  EXPECT_EQ(run.z.a, stepped.z.a);
  EXPECT_EQ(run.z.BC(), stepped.z.BC());
  EXPECT_EQ(run.z.R(), stepped.z.R());
  EXPECT_EQ(run.z.tstates, stepped.z.tstates);

  run.z.Run(100'000, off, off);
  EXPECT_TRUE(run.z.halted) << "the loop's other instructions and the HALT";
  EXPECT_EQ(run.z.a, 10);
  EXPECT_EQ(run.z.pc, 8);

  Rig flagged;
  flagged.Load(0, program);
  flagged.z.Run(100'000, off, on);
  EXPECT_EQ(flagged.z.pc, 2) << "a raised flag ends the run after one";

  Rig nops;  // memory of NOPs: a run longer than its stretches
  nops.z.Run(4'000, off, off);
  EXPECT_EQ(nops.z.tstates, 4000);
  EXPECT_EQ(nops.z.pc, 1000);
}

// An accessor that ends the run during an instruction (as a machine does
// when it raises its frame interrupt) ends it after that instruction.
TEST(Z80Core, RunEndsAfterTheInstructionDuringWhichAnAccessorEndsIt) {
  struct Ending : FlatMemory {
    void WriteByte(std::uint16_t a, std::uint8_t v) override {
      FlatMemory::WriteByte(a, v);
      if (a == 0x9000) cpu_->EndRun();
    }
  };
  Rig r;
  auto m = std::make_unique<Ending>();
  m->cpu_ = &r.z;
  r.z.SetMemory(m.get());
  // LD A,7; LD (0x9000),A; INC A; INC A
  for (std::uint8_t b : {0x3E, 0x07, 0x32, 0x00, 0x90, 0x3C, 0x3C}) m->ram[r.z.pc++] = b;
  r.z.pc = 0;
  const std::atomic<bool> off{false};
  r.z.Run(1000, off, off);
  EXPECT_EQ(r.z.pc, 5);
  EXPECT_EQ(m->ram[0x9000], 7);
  r.z.Run(8, off, off);
  EXPECT_EQ(r.z.a, 9) << "the next run goes on";
  EXPECT_EQ(r.z.pc, 7);
}
// A run of DD and FD prefixes: each one before the last is a NOP of four
// T-states, so a memory of nothing but prefixes runs (a run ends, a step
// ends) where it used to hold the processor in one instruction for ever;
// a run or step that ends between a prefix and its opcode leaves the
// prefix waiting, refuses the maskable interrupt there, and the next one
// goes on with the prefixed instruction as if it had not stopped.
TEST(Z80Core, PrefixRunsEndAndGoOnAsOneInstruction) {
  const std::atomic<bool> off{false};
  Rig prefixes;
  for (int a = 0; a < 0x10000; ++a) prefixes.m->ram[a] = (a & 1) ? 0xFD : 0xDD;
  prefixes.z.Run(1000, off, off);
  EXPECT_GE(prefixes.z.tstates, 1000);
  EXPECT_LT(prefixes.z.tstates, 1008);
  EXPECT_EQ(prefixes.z.tstates % 4, 0);
  EXPECT_NE(prefixes.z.PendingPrefix(), 0);
  prefixes.z.Step();
  EXPECT_LT(prefixes.z.tstates, 1016) << "a step ends too";

  // DD FD DD 21 34 12: LD IX,1234h after two NOPs, 8 + 14 T-states; HALT.
  const std::initializer_list<std::uint8_t> program = {0xDD, 0xFD, 0xDD, 0x21, 0x34, 0x12, 0x76};
  Rig run, stepped;
  run.Load(0, program);
  stepped.Load(0, program);
  run.z.Run(100, off, off);
  int steps = 0;
  stepped.z.iff1 = true;
  while (stepped.z.pc < 6 && steps < 10) {
    stepped.z.Step();
    ++steps;
    if (stepped.z.PendingPrefix() != 0) {
      EXPECT_FALSE(stepped.z.Interrupt()) << "no interrupt between a prefix and its opcode";
    }
  }
  EXPECT_GT(steps, 1) << "the steps end between the prefixes";
  EXPECT_TRUE(run.z.halted);
  for (Rig* r : {&run, &stepped}) {
    EXPECT_EQ(r->z.IX(), 0x1234);
    EXPECT_EQ(r->z.IY(), 0);
    EXPECT_EQ(r->z.PendingPrefix(), 0);
  }
  EXPECT_EQ(stepped.z.R(), 4) << "four opcode fetches";
  EXPECT_EQ(stepped.z.tstates, 22);
  EXPECT_EQ(run.z.tstates, 26) << "and the HALT's";

  // An NMI between the prefixes drops the waiting one.
  Rig nmi;
  nmi.Load(0, program);
  nmi.z.sp = 0x8000;
  nmi.z.Step();
  ASSERT_NE(nmi.z.PendingPrefix(), 0);
  nmi.z.NMI();
  EXPECT_EQ(nmi.z.PendingPrefix(), 0);
  EXPECT_EQ(nmi.z.pc, 0x0066);
}

struct Bytes : ByteReader {
  std::uint8_t b[16] = {};
  std::uint8_t ReadByte(std::uint16_t a) override { return b[a & 15]; }
};

TEST(Z80Disassembler, Texts) {
  struct Case {
    std::initializer_list<std::uint8_t> bytes;
    const char* text;
    int length;
  };
  const Case cases[] = {
      {{0x00}, "NOP", 1},
      {{0x3E, 0x05}, "LD A,05h", 2},
      {{0xC3, 0x34, 0x12}, "JP 1234h", 3},
      {{0x18, 0xFE}, "JR 0000h", 2},
      {{0xDD, 0x7E, 0x05}, "LD A,(IX+05h)", 3},
      {{0xFD, 0x36, 0xFE, 0x09}, "LD (IY-02h),09h", 4},
      {{0xDD, 0x26, 0x01}, "LD IXH,01h", 3},
      {{0xDD, 0xCB, 0x03, 0x16}, "RL (IX+03h)", 4},
      {{0xFD, 0xCB, 0x03, 0xC0}, "SET 0,(IY+03h),B", 4},
      {{0xCB, 0x7E}, "BIT 7,(HL)", 2},
      {{0xED, 0xB0}, "LDIR", 2},
      {{0xED, 0x43, 0x00, 0x40}, "LD (4000h),BC", 4},
      {{0xED, 0x70}, "IN (C)", 2},
      {{0x08}, "EX AF,AF'", 1},
      {{0xFF}, "RST 38h", 1},
  };
  for (const Case& c : cases) {
    Bytes r;
    int k = 0;
    for (std::uint8_t b : c.bytes) r.b[k++] = b;
    Disassembly d = Disassemble(r, 0);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.next, c.length) << c.text;
    EXPECT_FALSE(d.prefix_pending);
  }
  Bytes r;
  r.b[0] = 0xDD;
  r.b[1] = 0xED;
  Disassembly d = Disassemble(r, 0);
  EXPECT_TRUE(d.prefix_pending);
  EXPECT_EQ(d.next, 1);
}

}  // namespace
}  // namespace ambrel::z80
