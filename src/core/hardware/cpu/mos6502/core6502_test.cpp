#include "core/hardware/cpu/mos6502/core6502.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/settings/settings.h"

namespace ambrel::mos6502 {
namespace {

// A core on a flat 64K test bus with a program at $0800.
struct Machine {
  explicit Machine(bool cmos, std::initializer_list<int> program = {}, std::int64_t at = 0x800)
      : mem(65536, 0),
        core(cmos ? Core6502::NewCore65C02(0, 0, 0, at, 0, 0xFF)
                  : Core6502::NewCore6502(0, 0, 0, at, 0, 0xFF)) {
    core->Bus().AttachFlat(mem.data());
    core->MachineMode = true;
    Load(at, program);
    core->Init();
  }
  void Load(std::int64_t at, std::initializer_list<int> bytes) {
    for (int b : bytes) mem[at++ & 0xFFFF] = static_cast<std::uint8_t>(b);
  }
  // Runs one instruction and gives the cycles it took.
  std::int64_t Step() {
    std::int64_t before = core->GlobalCycles;
    last = core->FetchExecute();
    return core->GlobalCycles - before;
  }
  std::vector<std::uint8_t> mem;
  std::unique_ptr<Core6502> core;
  int last = 0;
};

TEST(Disassembly, DecodeForms) {
  struct Row {
    std::vector<int> bytes;
    const char* line;
    int length;
  };
  const Row rows[] = {
      {{0xA9, 0x41}, "0800- A9 41      LDA #$41\r\n", 2},
      {{0xD0, 0xFE}, "0800- D0 FE      BNE $800\r\n", 2},
      {{0x24, 0x10}, "0800- 24 10      BIT $10\r\n", 2},
      {{0xAD, 0x34, 0x12}, "0800- AD 34 12   LDA $1234\r\n", 3},
      {{0x6C, 0xFF, 0x10}, "0800- 6C FF 10   JMP ($10FF)\r\n", 3},
      {{0x0A}, "0800- 0A         ASL A\r\n", 1},
      {{0x4B}, "0800- 4B         ???\r\n", 1},
  };
  for (const Row& r : rows) {
    Machine m(false);
    for (std::size_t i = 0; i < r.bytes.size(); ++i) m.mem[0x800 + i] = r.bytes[i];
    auto [line, length] = m.core->Decode(0x800);
    EXPECT_EQ(line, r.line);
    EXPECT_EQ(length, r.length) << r.line;
    EXPECT_EQ(m.core->GlobalCycles, 0) << "disassembly costs no time";
  }
}

TEST(Disassembly, DecodeInstructionAndTrace) {
  Machine m(false, {0xBD, 0xFF, 0x10});  // LDA $10FF,X
  m.core->X = 1;
  auto d = m.core->DecodeInstruction(0x800);
  EXPECT_EQ(d.bytes, (std::vector<int>{0xBD, 0xFF, 0x10}));
  EXPECT_EQ(d.text, "LDA $10FF,X");
  EXPECT_EQ(d.cycles, 5) << "nominal 4 plus the page cycle";

  m.mem[0x900] = 0x4B;
  auto u = m.core->DecodeInstruction(0x900);
  EXPECT_EQ(u.bytes, std::vector<int>{0x4B});
  EXPECT_EQ(u.text, "???");
  EXPECT_EQ(u.cycles, 2);

  m.core->A = 0x0A;
  m.core->X = 0;
  m.core->Y = 0xFF;
  m.core->SP = 0x1F8;
  m.core->P = 0x24;
  auto [trace, length] = m.core->DecodeTrace(0x800);
  EXPECT_EQ(trace, "0A 00 FF 01F8 ..R..I.. 0800:BD FF 10  LDA $10FF,X");
  EXPECT_EQ(length, 3);
}

TEST(Disassembly, FlagsAndRegisterDump) {
  Machine m(false);
  m.core->P = 0xA5;
  EXPECT_EQ(m.core->FlagString(), "N.R..I.C");
  m.core->P = 0;
  EXPECT_EQ(m.core->FlagString(), "........");
  m.core->PC = 0xC0DE;
  m.core->SP = 0x1F8;
  m.core->A = 0x0A;
  m.core->X = 0;
  m.core->Y = 0xFF;
  m.core->P = 0x24;
  EXPECT_EQ(m.core->ToString(),
            "* PC = $c0de, SP = $f8, this.A = $0a, X = $00, this.Y = $ff, this.P = ..R..I..");
}

TEST(Tables, ModesEntriesAndLookup) {
  EXPECT_EQ(String(static_cast<MODEENUM>(8)), "ind");
  EXPECT_EQ(String(static_cast<MODEENUM>(9)), "ind");
  EXPECT_EQ(String(static_cast<MODEENUM>(13)), "ind_zp_y");
  EXPECT_EQ(String(static_cast<MODEENUM>(16)), "unknown");

  OpTable nmos = NmosTable(), cmos = CmosTable();
  for (int op : {0x4B, 0x6B, 0x9C, 0x9E}) EXPECT_FALSE(nmos[op].Defined()) << op;
  // Columns 3 and B are one-byte no-operations on the 65C02.
  for (int op : {0x03, 0x4B, 0x6B, 0xFB}) EXPECT_EQ(cmos[op].Description, "nop") << op;
  EXPECT_EQ(cmos[0x9E].Description, "STZ oper,X");
  EXPECT_EQ(nmos[0x6C].FetchMode, MODEENUM::kIndNmos);
  EXPECT_EQ(cmos[0x6C].FetchMode, MODEENUM::kInd);
  EXPECT_EQ(nmos[0xA1].AddressingMode, "(indirect,X)");
  EXPECT_EQ(nmos[0xA9].AddressingMode, "immidiate");

  auto lda = LookupMnemonic(nmos, "lda", {MODEENUM::kImm, MODEENUM::kZp});
  ASSERT_EQ(lda.size(), 2u);
  EXPECT_EQ(lda[0]->Opcode, 0xA5);
  EXPECT_EQ(lda[1]->Opcode, 0xA9);
  EXPECT_EQ(LookupMnemonic(cmos, "RMB", {MODEENUM::kZp}).size(), 8u);
  EXPECT_TRUE(LookupMnemonic(cmos, "RMB3", {MODEENUM::kZp}).empty());
  auto nops = LookupMnemonic(nmos, "nop", {MODEENUM::kImp});
  ASSERT_FALSE(nops.empty());
  bool has_ea = false, has_lower = false;
  for (auto* e : nops) {
    has_ea |= e->Opcode == 0xEA;
    has_lower |= e->Description == "nop";
  }
  EXPECT_TRUE(has_ea && has_lower);

  // Each core has its own copy of its table.
  Machine a(false), b(false);
  a.core->Opref[0xEA].SetDescription("changed");
  EXPECT_EQ(b.core->Opref[0xEA].GetDescription(), "NOP");
}

TEST(Execution, UndefinedAndHaltingOpcodes) {
  Machine nmos(false, {0x02, 0x4B});
  EXPECT_EQ(nmos.Step(), 2) << "$02 is a one-byte no-operation";
  EXPECT_EQ(nmos.last, kContinue);
  EXPECT_EQ(nmos.core->PC, 0x801);
  nmos.Step();
  EXPECT_EQ(nmos.last, kIllegalOpcode);
  EXPECT_TRUE(nmos.core->Halted());
  EXPECT_EQ(nmos.core->PC, 0x801) << "PC is left on the undefined opcode";

  Machine cmos(true, {0x4B, 0xEA});
  EXPECT_EQ(cmos.Step(), 1);
  EXPECT_EQ(cmos.last, kContinue);
  EXPECT_EQ(cmos.core->PC, 0x801);
}

// The chip changes at an instruction boundary and keeps every register:
// $1A is INC A on the 65C02 and a one-byte no-operation on the 6502.
TEST(Execution, ModelChangesAtTheNextInstructionAndKeepsState) {
  Machine m(false, {0x1A, 0x1A, 0x1A});
  m.core->A = 5;
  m.Step();
  EXPECT_EQ(m.core->A, 5);
  m.core->RequestModel(true);
  EXPECT_EQ(m.core->Model(), "65C02") << "the asked-for chip reads back at once";
  m.Step();
  EXPECT_EQ(m.core->A, 6);
  EXPECT_TRUE(m.core->IsCmos());
  EXPECT_EQ(m.core->Opref[0x1A].GetDescription(), Core6502::NewCore65C02(0, 0, 0, 0, 0, 0)->Opref[0x1A].GetDescription());
  m.core->RequestModel(false);
  m.Step();
  EXPECT_EQ(m.core->Model(), "6502");
  EXPECT_EQ(m.core->A, 6);
  EXPECT_EQ(m.core->PC, 0x803);
}

TEST(Execution, CyclesOfAddressingAndBranches) {
  struct Row {
    bool cmos;
    std::vector<int> program;
    std::int64_t x;
    std::int64_t cycles;
    const char* what;
  };
  const Row rows[] = {
      {false, {0xBD, 0xFF, 0x10}, 1, 5, "LDA abs,X across a page"},
      {true, {0xBD, 0xFF, 0x10}, 1, 5, "LDA abs,X across a page"},
      {false, {0x9D, 0xFF, 0x10}, 1, 5, "STA abs,X always five on the NMOS chip"},
      {true, {0x9D, 0xFF, 0x10}, 1, 5, "STA abs,X"},
      {false, {0xFE, 0xFF, 0x10}, 1, 7, "INC abs,X"},
      {false, {0xD0, 0x04}, 0, 3, "taken BNE in the page"},
      {false, {0xD0, 0x10}, 0, 4, "taken BNE into the next page"},
      {true, {0xD0, 0x10}, 0, 4, "taken BNE into the next page"},
      {true, {0x80, 0x04}, 0, 3, "BRA"},
      {true, {0x0F, 0x10, 0x10}, 0, 6, "BBR0 taken or not"},
      {false, {0x6C, 0xFF, 0x10}, 0, 5, "JMP (ind)"},
      {true, {0x6C, 0xFF, 0x10}, 0, 6, "JMP (ind) on the 65C02"},
  };
  for (const Row& r : rows) {
    Machine m(r.cmos, {}, 0x8F0);
    for (std::size_t i = 0; i < r.program.size(); ++i) m.mem[0x8F0 + i] = r.program[i];
    m.core->X = r.x;
    m.core->P = 0;
    EXPECT_EQ(m.Step(), r.cycles) << r.what << (r.cmos ? " (65C02)" : " (NMOS)");
  }
}

TEST(Execution, PointerWrapsInZeroPageAndIndirectPage) {
  // ($FF,X) and ($FF),Y take their high byte from $0000, on both chips.
  for (bool cmos : {false, true}) {
    Machine m(cmos, {0xA1, 0xFF, 0xB1, 0xFF});
    m.mem[0xFF] = 0x34;
    m.mem[0x00] = 0x12;
    m.mem[0x100] = 0x99;
    m.mem[0x1234] = 0x41;
    m.mem[0x1235] = 0x42;
    m.Step();
    EXPECT_EQ(m.core->A, 0x41);
    m.core->Y = 1;
    m.Step();
    EXPECT_EQ(m.core->A, 0x42);
  }
  // JMP ($10FF): the NMOS chip reads $10FF and $1000, the 65C02 $10FF and $1100.
  for (bool cmos : {false, true}) {
    Machine m(cmos, {0x6C, 0xFF, 0x10});
    m.mem[0x10FF] = 0x00;
    m.mem[0x1000] = 0x20;
    m.mem[0x1100] = 0x30;
    m.Step();
    EXPECT_EQ(m.core->PC, cmos ? 0x3000 : 0x2000);
  }
}

TEST(Execution, DecimalArithmetic) {
  struct Row {
    bool cmos;
    int opcode;
    int a, m, c;
    int result, flags_set, flags_clear;
  };
  const Row rows[] = {
      {false, 0x69, 0x58, 0x46, 1, 0x05, kFlagC, kFlagZ},
      // The NMOS chip takes Z from the binary sum ($9A), the 65C02 from the result.
      {false, 0x69, 0x99, 0x01, 0, 0x00, kFlagC, kFlagZ},
      {true, 0x69, 0x99, 0x01, 0, 0x00, kFlagC | kFlagZ, 0},
      {false, 0xE9, 0x00, 0x01, 1, 0x99, 0, kFlagC},
      {true, 0xE9, 0x00, 0x01, 1, 0x99, kFlagN, kFlagC},
  };
  for (const Row& r : rows) {
    Machine m(r.cmos, {r.opcode, r.m});
    m.core->A = r.a;
    m.core->P = kFlagD | (r.c ? kFlagC : 0);
    std::int64_t cycles = m.Step();
    EXPECT_EQ(m.core->A, r.result);
    EXPECT_EQ(m.core->P & r.flags_set, r.flags_set);
    EXPECT_EQ(m.core->P & r.flags_clear, 0);
    EXPECT_EQ(cycles, r.cmos ? 3 : 2) << "the 65C02 spends a cycle on decimal mode";
  }
}

// Worked arithmetic, each row done by hand: A op M with the carry in gives the
// result and the four flags it leaves (N V Z C, "." for clear). The binary
// rows pin the overflow rule (signs of both operands against the sum) and the
// carry of a subtraction that comes out exactly zero; the decimal rows show
// where the two chips part: the NMOS chip takes N and Z from the binary sum
// (ADC) or difference (SBC), the 65C02 from the corrected result. CPX and
// CPY compare their own register: A then holds a value that would compare
// otherwise.
TEST(Execution, WorkedArithmeticAndCompare) {
  enum Chip { kBoth, kNmos, kCmos };
  struct Row {
    const char* what;
    Chip chip;
    int opcode;  // immediate forms: ADC $69, SBC $E9, CMP $C9, CPX $E0, CPY $C0
    bool decimal;
    int a, m, carry;  // a: the register the instruction works on (X for CPX, Y for CPY)
    int result;       // that register after the instruction (a compare leaves it alone)
    const char* nvzc;
  };
  const Row rows[] = {
      {"$50+$10", kBoth, 0x69, false, 0x50, 0x10, 0, 0x60, "...."},
      {"$50+$50: two positives give a negative", kBoth, 0x69, false, 0x50, 0x50, 0, 0xA0, "NV.."},
      {"$50+$90: mixed signs never overflow", kBoth, 0x69, false, 0x50, 0x90, 0, 0xE0, "N..."},
      {"$D0+$90: two negatives give a positive", kBoth, 0x69, false, 0xD0, 0x90, 0, 0x60, ".V.C"},
      {"$FF+$00+1 wraps to zero", kBoth, 0x69, false, 0xFF, 0x00, 1, 0x00, "..ZC"},
      {"$7F+$00+1", kBoth, 0x69, false, 0x7F, 0x00, 1, 0x80, "NV.."},
      {"$01+$FF", kBoth, 0x69, false, 0x01, 0xFF, 0, 0x00, "..ZC"},
      {"$50-$F0", kBoth, 0xE9, false, 0x50, 0xF0, 1, 0x60, "...."},
      {"$50-$B0: positive minus negative gives a negative", kBoth, 0xE9, false, 0x50, 0xB0, 1, 0xA0,
       "NV.."},
      {"$50-$50: zero is no borrow", kBoth, 0xE9, false, 0x50, 0x50, 1, 0x00, "..ZC"},
      {"$50-$50 with a borrow in", kBoth, 0xE9, false, 0x50, 0x50, 0, 0xFF, "N..."},
      {"$D0-$70: negative minus positive gives a positive", kBoth, 0xE9, false, 0xD0, 0x70, 1, 0x60,
       ".V.C"},
      {"$00-$01", kBoth, 0xE9, false, 0x00, 0x01, 1, 0xFF, "N..."},
      {"CMP equal, carry in ignored", kBoth, 0xC9, false, 0x40, 0x40, 0, 0x40, "..ZC"},
      {"CMP below", kBoth, 0xC9, false, 0x40, 0x41, 1, 0x40, "N..."},
      {"CMP above", kBoth, 0xC9, false, 0x40, 0x3F, 0, 0x40, "...C"},
      {"CMP $01 with $FF is unsigned", kBoth, 0xC9, false, 0x01, 0xFF, 0, 0x01, "...."},
      {"CMP $FF with $01", kBoth, 0xC9, false, 0xFF, 0x01, 0, 0xFF, "N..C"},
      {"CMP ignores decimal mode", kBoth, 0xC9, true, 0x10, 0x09, 0, 0x10, "...C"},
      {"BCD 12+34", kBoth, 0x69, true, 0x12, 0x34, 0, 0x46, "...."},
      {"BCD 09+01 carries a digit", kBoth, 0x69, true, 0x09, 0x01, 0, 0x10, "...."},
      // 5+8+1 = $0E, corrected to $15; $50+$40+$15 = $A5 (N and V), then $105.
      {"BCD 58+46+1, NMOS", kNmos, 0x69, true, 0x58, 0x46, 1, 0x05, "NV.C"},
      {"BCD 58+46+1, 65C02", kCmos, 0x69, true, 0x58, 0x46, 1, 0x05, ".V.C"},
      {"BCD 99+01, NMOS: Z of the binary $9A", kNmos, 0x69, true, 0x99, 0x01, 0, 0x00, "N..C"},
      {"BCD 99+01, 65C02", kCmos, 0x69, true, 0x99, 0x01, 0, 0x00, "..ZC"},
      {"BCD 79+00+1 overflows into the sign", kBoth, 0x69, true, 0x79, 0x00, 1, 0x80, "NV.."},
      {"BCD 46-12", kBoth, 0xE9, true, 0x46, 0x12, 1, 0x34, "...C"},
      {"BCD 40-13 borrows a digit", kBoth, 0xE9, true, 0x40, 0x13, 1, 0x27, "...C"},
      {"BCD 32-02 with a borrow in", kBoth, 0xE9, true, 0x32, 0x02, 0, 0x29, "...C"},
      {"BCD 21-21", kBoth, 0xE9, true, 0x21, 0x21, 1, 0x00, "..ZC"},
      {"BCD 00-01 wraps to 99", kBoth, 0xE9, true, 0x00, 0x01, 1, 0x99, "N..."},
      // The binary difference $80 overflows; the NMOS chip takes N and Z
      // from it, the 65C02 from the corrected $20.
      {"BCD 00-80, NMOS: N of the binary $80", kNmos, 0xE9, true, 0x00, 0x80, 1, 0x20, "NV.."},
      {"BCD 00-80, 65C02", kCmos, 0xE9, true, 0x00, 0x80, 1, 0x20, ".V.."},
      {"CPX equal", kBoth, 0xE0, false, 0x40, 0x40, 0, 0x40, "..ZC"},
      {"CPX below", kBoth, 0xE0, false, 0x40, 0x41, 1, 0x40, "N..."},
      {"CPX $01 with $FF is unsigned", kBoth, 0xE0, false, 0x01, 0xFF, 0, 0x01, "...."},
      {"CPY equal", kBoth, 0xC0, false, 0x7F, 0x7F, 0, 0x7F, "..ZC"},
      {"CPY above", kBoth, 0xC0, false, 0x40, 0x3F, 0, 0x40, "...C"},
      {"CPY $FF with $01", kBoth, 0xC0, true, 0xFF, 0x01, 0, 0xFF, "N..C"},
  };
  auto flags = [](const char* nvzc) {
    return (nvzc[0] == 'N' ? kFlagN : 0) | (nvzc[1] == 'V' ? kFlagV : 0) |
           (nvzc[2] == 'Z' ? kFlagZ : 0) | (nvzc[3] == 'C' ? kFlagC : 0);
  };
  for (const Row& r : rows) {
    for (bool cmos : {false, true}) {
      if ((r.chip == kNmos && cmos) || (r.chip == kCmos && !cmos)) continue;
      Machine m(cmos, {r.opcode, r.m});
      std::int64_t& reg = r.opcode == 0xE0 ? m.core->X : r.opcode == 0xC0 ? m.core->Y : m.core->A;
      m.core->A = r.a ^ 0xFF;
      reg = r.a;
      m.core->P = kFlagR | (r.decimal ? kFlagD : 0) | (r.carry ? kFlagC : 0);
      m.Step();
      SCOPED_TRACE(std::string(r.what) + (cmos ? " on the 65C02" : " on the 6502"));
      EXPECT_EQ(reg, r.result);
      EXPECT_EQ(m.core->P & (kFlagN | kFlagV | kFlagZ | kFlagC), flags(r.nvzc));
    }
  }
}

TEST(Execution, BitTestsAndSets) {
  Machine m(true, {0x89, 0x80, 0x24, 0x10, 0x04, 0x20, 0x04, 0x21});
  m.core->A = 0x01;
  m.core->P = 0;
  m.Step();  // BIT #$80 sets Z only
  EXPECT_EQ(m.core->P, kFlagZ);
  m.mem[0x10] = 0xC0;
  m.Step();  // BIT $10
  EXPECT_EQ(m.core->P, kFlagZ | kFlagN | kFlagV);
  m.mem[0x20] = 0x03;
  m.core->P = 0;
  m.Step();  // TSB $20 with a shared bit: Z clear
  EXPECT_EQ(m.mem[0x20], 0x03);
  EXPECT_EQ(m.core->P & kFlagZ, 0);
  m.mem[0x21] = 0x02;
  m.Step();  // TSB $21 without a shared bit: Z set
  EXPECT_EQ(m.mem[0x21], 0x03);
  EXPECT_EQ(m.core->P & kFlagZ, kFlagZ);
}

TEST(Interrupts, IrqMaskAndEntry) {
  for (std::int64_t p : {std::int64_t{0x24}, std::int64_t{0x34}}) {
    Machine m(false, {0xEA, 0x58, 0xEA});
    m.mem[0xFFFE] = 0x00;
    m.mem[0xFFFF] = 0x90;
    m.mem[0x9000] = 0xEA;
    m.core->P = p;
    m.core->PullIRQLine();
    m.Step();
    EXPECT_EQ(m.core->PC, 0x801) << "masked while I is set, P " << p;
    m.Step();  // CLI
    EXPECT_EQ(m.Step(), 2) << "the instruction after CLI runs first";
    EXPECT_EQ(m.Step(), 7 + 2) << "entry then the handler's first instruction";
    EXPECT_EQ(m.core->SP, 0x1FC);
    EXPECT_EQ(m.mem[0x1FF], 0x08);
    EXPECT_EQ(m.mem[0x1FE], 0x03);
    EXPECT_EQ(m.mem[0x1FD] & kFlagB, 0) << "pushed status has B clear";
    EXPECT_EQ(m.core->PC, 0x9001);
  }
  for (bool cmos : {false, true}) {
    Machine m(cmos, {0xEA});
    m.mem[0xFFFF] = 0x90;
    m.core->P = kFlagD;
    m.core->PullIRQLine();
    m.Step();
    EXPECT_EQ(m.mem[0x1FD] & kFlagD, kFlagD);
    EXPECT_EQ(m.core->P & kFlagD, cmos ? 0 : kFlagD);
    EXPECT_EQ(m.core->P & kFlagI, kFlagI);
  }
}

// When a level IRQ (a chip's output, SetIRQSource) raised before an
// instruction is taken: the chip polls before the last cycle, so a line
// that went low between instructions is seen after the next one; CLI,
// SEI and PLP change I after the poll, RTI before it; BRK sets I itself,
// so an IRQ that meets it waits for the handler to clear I.
TEST(Interrupts, LevelIRQTiming) {
  struct Case {
    const char* what;
    std::vector<int> program;
    std::int64_t p;
    int steps;         // instructions run before the entry
    int returnTo;      // the address pushed by the entry
  };
  // $0900: a one-instruction handler (NOP) where the vector points.
  const Case cases[] = {
      {"NOPs with I clear: the next instruction runs first", {0xEA, 0xEA, 0xEA}, 0x20, 1, 0x801},
      {"CLI: the instruction after it runs first", {0x58, 0xEA, 0xEA}, 0x24, 2, 0x802},
      {"SEI: taken after it, I set in the pushed status", {0x78, 0xEA, 0xEA}, 0x20, 1, 0x801},
      {"PLP clearing I: the next instruction runs first", {0x28, 0xEA, 0xEA}, 0x24, 2, 0x802},
      {"PLP setting I: taken after it", {0x28, 0xEA, 0xEA}, 0x20, 1, 0x801},
      {"RTI clearing I: taken at once", {0x40}, 0x24, 1, 0x0A00},
      {"BRK sets I: the IRQ waits", {0x00, 0xEA, 0xEA}, 0x20, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(false);
    for (size_t i = 0; i < c.program.size(); ++i) m.mem[0x800 + i] = static_cast<std::uint8_t>(c.program[i]);
    m.mem[0xFFFE] = 0x00;
    m.mem[0xFFFF] = 0x09;
    m.mem[0x0900] = 0xEA;
    // PLP pulls I clear (0x20) or set (0x24), opposite to P; RTI pulls
    // P = $20 and returns to $0A00.
    m.core->SP = 0x1FC;
    m.mem[0x1FD] = static_cast<std::uint8_t>(c.p == 0x24 ? 0x20 : 0x24);
    m.mem[0x1FE] = 0x00;
    m.mem[0x1FF] = 0x0A;
    m.mem[0x0A00] = 0xEA;
    m.core->P = c.p;
    m.core->SetIRQSource(1, true);
    if (c.steps < 0) {
      m.Step();  // BRK to the same vector, with I set
      EXPECT_EQ(m.core->PC, 0x900);
      m.Step();
      EXPECT_EQ(m.core->PC, 0x901) << "no second entry while I is set";
      continue;
    }
    for (int i = 0; i < c.steps; ++i) m.Step();
    const std::int64_t sp = m.core->SP;
    m.Step();  // the entry and the handler's NOP
    EXPECT_EQ(m.core->PC, 0x901);
    const int pushed = m.mem[0x100 + ((sp - 1) & 0xFF)] | (m.mem[0x100 + (sp & 0xFF)] << 8);
    EXPECT_EQ(pushed, c.returnTo);
    if (c.program[0] == 0x78) {
      EXPECT_NE(m.mem[0x100 + ((sp - 2) & 0xFF)] & kFlagI, 0);
    }
  }
  // Released before it was taken, the line leaves nothing pending.
  Machine m(false, {0xEA, 0xEA, 0xEA});
  m.mem[0xFFFF] = 0x09;
  m.core->P = 0x20;
  m.core->SetIRQSource(2, true);
  m.core->SetIRQSource(2, false);
  m.Step();
  m.Step();
  EXPECT_EQ(m.core->PC, 0x802);
}

// A chip's IRQ output falling in a chosen bus cycle (1 = the first
// cycle of the first instruction).
class IRQAtCycle final : public interfaces::Countable {
 public:
  IRQAtCycle(Core6502& c, std::int64_t at) : core_(c), at_(at) {}
  void Increment(std::int64_t n) override {
    for (std::int64_t i = 0; i < n; ++i)
      if (++cycle_ == at_) core_.SetIRQSource(1, true);
  }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "irq"; }

 private:
  Core6502& core_;
  std::int64_t at_, cycle_ = 0;
};

// The 6502 polls the line before an instruction's last cycle: a line that
// falls in that cycle is taken after the next instruction; a taken branch
// within its page polls before its last two.
TEST(Interrupts, PolledBeforeTheLastCycle) {
  struct Case {
    const char* what;
    std::vector<int> program;
    std::int64_t at;
    int returnTo;
  };
  const Case cases[] = {
      {"NOP, line in its first cycle", {0xEA, 0xEA, 0xEA}, 1, 0x801},
      {"NOP, line in its last cycle", {0xEA, 0xEA, 0xEA}, 2, 0x802},
      {"LDA abs, line in its third of four cycles", {0xAD, 0x00, 0x30, 0xEA}, 3, 0x803},
      {"LDA abs, line in its last cycle", {0xAD, 0x00, 0x30, 0xEA, 0xEA}, 4, 0x804},
      {"taken branch in the page, line in its first cycle", {0xD0, 0x00, 0xEA, 0xEA}, 1, 0x802},
      {"taken branch in the page, line in its second cycle", {0xD0, 0x00, 0xEA, 0xEA}, 2, 0x803},
      {"branch not taken, line in its first cycle", {0xF0, 0x00, 0xEA, 0xEA}, 1, 0x802},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m(false);
    for (size_t i = 0; i < c.program.size(); ++i) m.mem[0x800 + i] = static_cast<std::uint8_t>(c.program[i]);
    m.mem[0xFFFE] = 0x00;
    m.mem[0xFFFF] = 0x09;
    m.mem[0x0900] = 0xEA;
    m.core->P = 0x20;  // Z clear: BNE taken, BEQ not
    IRQAtCycle dev(*m.core, c.at);
    m.core->SetIO(&dev);
    for (int i = 0; i < 4 && m.core->PC < 0x900; ++i) m.Step();
    ASSERT_EQ(m.core->PC, 0x901);
    EXPECT_EQ(m.mem[0x1FE] | (m.mem[0x1FF] << 8), c.returnTo);
    m.core->SetIO(nullptr);
  }
}

TEST(Interrupts, ResetBrkAndNmi) {
  Machine m(false, {0x00, 0xFF});
  m.mem[0xFFFC] = 0x00;
  m.mem[0xFFFD] = 0xC0;
  m.mem[0xFFFE] = 0x00;
  m.mem[0xFFFF] = 0xA0;
  m.mem[0xFFFA] = 0x00;
  m.mem[0xFFFB] = 0xB0;
  m.core->P = 0xFF;
  m.core->A = 5;
  m.core->Reset();
  EXPECT_EQ(m.core->P, 0x06);
  EXPECT_EQ(m.core->PC, 0xC000);
  EXPECT_EQ(m.core->A, 0);
  EXPECT_EQ(m.core->GlobalCycles, 0) << "reset reads cost no time";

  m.core->PC = 0x800;
  m.core->P = 0;
  EXPECT_EQ(m.Step(), 7);
  EXPECT_EQ(m.core->PC, 0xA000);
  EXPECT_EQ(m.mem[0x1FF], 0x08);
  EXPECT_EQ(m.mem[0x1FE], 0x02);
  EXPECT_EQ(m.mem[0x1FD], 0x30);
  EXPECT_EQ(m.core->P & kFlagI, kFlagI);

  m.mem[0xB000] = 0xEA;
  m.core->PullNMILine();
  m.Step();
  EXPECT_EQ(m.core->PC, 0xB001) << "NMI is taken although I is set";
}

// Conditions raised between or inside instructions are seen by the very
// next look, and a lasting one (a masked IRQ, a pause) is looked at again
// on every step.
TEST(Interrupts, RareConditionsSeenOnTheNextStep) {
  Machine m(false, {0x78, 0xEA, 0xEA, 0xEA, 0x58, 0xEA});  // SEI; NOP x3; CLI; NOP
  m.mem[0xFFFF] = 0x90;
  m.mem[0x9000] = 0xEA;
  m.mem[0x9001] = 0xEA;
  m.Step();  // SEI: the first step's look finds nothing that lasts
  m.core->PullIRQLine();
  for (int i = 0; i < 3; ++i) {
    m.Step();
    EXPECT_TRUE(m.core->RequestInterrupt()) << "still pending while masked, step " << i;
  }
  m.Step();  // CLI
  m.Step();  // the NOP after it
  m.Step();
  EXPECT_EQ(m.core->PC, 0x9001) << "taken once I cleared";
  EXPECT_FALSE(m.core->RequestInterrupt());

  m.core->RunState.store(kPaused);
  std::int64_t pc = m.core->PC;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.Step(), 0);
    EXPECT_EQ(m.last, kSleep);
  }
  EXPECT_EQ(m.core->PC, pc);
  m.core->RunState.store(kRun);
  m.Step();
  EXPECT_EQ(m.last, kContinue);
  EXPECT_EQ(m.core->PC, pc + 1);

  m.core->ResetRequestedAddr.store(0x802);
  m.core->ResetRequested.store(true);
  m.Step();
  EXPECT_EQ(m.core->PC, 0x803) << "the soft reset sets PC before the step runs";
  EXPECT_FALSE(m.core->ResetRequested.load());

  // The user's interrupt ends the next step, once.
  settings::CPUUserInterrupt[m.core->MemIndex] = true;
  m.Step();
  EXPECT_EQ(m.last, kUserInterrupt);
  EXPECT_FALSE(settings::CPUUserInterrupt[m.core->MemIndex].load());
  m.Step();
  EXPECT_EQ(m.last, kContinue);
  // Another slot's interrupt is not this core's.
  settings::CPUUserInterrupt[m.core->MemIndex + 1] = true;
  m.Step();
  EXPECT_EQ(m.last, kContinue);
  settings::CPUUserInterrupt[m.core->MemIndex + 1] = false;

  // A halt set by another task is reported by every step while it lasts.
  m.core->SetHalted(true);
  m.Step();
  EXPECT_EQ(m.last, kHalt);
  m.Step();
  EXPECT_EQ(m.last, kHalt);
  m.core->SetHalted(false);
  m.Step();
  EXPECT_EQ(m.last, kContinue);
}

// While the recorder asks for it, every step that completes with the core
// running leaves a copy of the registers and the cycle count; a step that
// ends in a stop leaves the copy of the one before.
TEST(Interrupts, RegisterCopyForTheRecorder) {
  Machine m(false, {0xA9, 0x41, 0xAA, 0xE8, 0xEA});  // LDA #$41; TAX; INX; NOP
  m.Step();
  EXPECT_EQ(m.core->RecRegisters.A, 0) << "no copy while it is off";
  m.core->RecordRegisters(true);
  EXPECT_EQ(m.core->RecRegisters.A, 0x41) << "the registers as they stand when it is turned on";
  EXPECT_EQ(m.core->RecRegisters.GlobalCycles, 2);
  m.Step();
  EXPECT_EQ(m.core->RecRegisters.X, 0x41);
  EXPECT_EQ(m.core->RecRegisters.PC, 0x803);
  EXPECT_EQ(m.core->RecRegisters.GlobalCycles, 4);
  settings::CPUUserInterrupt[m.core->MemIndex] = true;
  m.Step();
  EXPECT_EQ(m.last, kUserInterrupt);
  EXPECT_EQ(m.core->X, 0x42);
  EXPECT_EQ(m.core->RecRegisters.X, 0x41) << "the step that stopped is not copied";
  m.core->RecordRegisters(false);
  m.Step();
  EXPECT_EQ(m.core->RecRegisters.PC, 0x803) << "no copy once it is off again";
  EXPECT_EQ(m.core->GlobalCycles, 8);
}

// Requests raised from another task while the core runs are never lost:
// each one is taken, however it falls against the core's own clearing.
TEST(AttentionConcurrency, RequestsFromAnotherTaskAreAllSeen) {
  Machine m(false, {0x58, 0x4C, 0x01, 0x08});  // CLI; JMP $0801
  m.mem[0xFFFC] = 0x01;  // reset re-enters the loop with I as it was
  m.mem[0xFFFD] = 0x08;
  m.mem[0xFFFE] = 0x00;
  m.mem[0xFFFF] = 0x90;
  m.mem[0x9000] = 0x58;  // CLI; JMP $0801: the handler does not return
  m.mem[0x9001] = 0x4C;
  m.mem[0x9002] = 0x01;
  m.mem[0x9003] = 0x08;
  m.core->ResetRequestedAddr.store(-1);
  std::atomic<bool> stop{false};
  std::thread runner([&] {
    while (!stop.load(std::memory_order_relaxed)) m.core->FetchExecute();
  });
  auto seen = [&](auto pending) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pending()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  };
  int lost = 0;
  for (int i = 0; i < 4000 && lost == 0; ++i) {
    switch (i % 4) {
      case 0:
        m.core->PullIRQLine();
        if (!seen([&] { return m.core->RequestInterrupt(); })) ++lost;
        break;
      case 1:
        m.core->ResetRequested.store(true);
        if (!seen([&] { return m.core->ResetRequested.load(); })) ++lost;
        break;
      case 2:
        m.core->ResetLine.store(true);
        if (!seen([&] { return m.core->ResetLine.load(); })) ++lost;
        break;
      default:
        settings::CPUUserInterrupt[m.core->MemIndex] = true;
        if (!seen([&] { return settings::CPUUserInterrupt[m.core->MemIndex].load(); })) ++lost;
        break;
    }
  }
  stop.store(true);
  runner.join();
  EXPECT_EQ(lost, 0);
}

TEST(Hooks, JsrServedWithoutCode) {
  Machine m(false, {0x20, 0xED, 0xFD, 0x20, 0x00, 0xBF, 0x01, 0x02, 0x03, 0x20, 0x00, 0x30});
  std::vector<std::int64_t> rom_calls;
  m.core->ROM = [&](std::int64_t addr, interfaces::ProcessorHost*, bool) {
    rom_calls.push_back(addr);
    return addr == 0xFDED;
  };
  m.core->UseProDOS = true;
  int shim_calls = 0;
  m.core->shim[0x3000] = [&](Core6502&) -> std::int64_t {
    ++shim_calls;
    return 10;
  };
  m.Step();
  EXPECT_EQ(m.core->PC, 0x803);
  EXPECT_EQ(m.core->SP, 0x1FF) << "the stack is unchanged";
  m.Step();
  EXPECT_EQ(m.core->PC, 0x809) << "the ProDOS call skips its three parameter bytes";
  m.Step();
  EXPECT_EQ(m.core->PC, 0x80C);
  EXPECT_EQ(shim_calls, 1);
  EXPECT_EQ(rom_calls, (std::vector<std::int64_t>{0xFDED, 0xBF00}));
}

TEST(BasicCalls, ReturnsBelowTheEntryLevelHalt) {
  Machine m(false, {0x60});
  m.core->MachineMode = false;
  m.core->SP = m.core->InitialSP = 0x1F8;
  m.Step();
  EXPECT_EQ(m.last, kHalt);
  EXPECT_EQ(m.core->SP, 0x1F8) << "nothing is popped";

  Machine n(false, {0xA2, 0xFF, 0x9A, 0x00});
  n.core->MachineMode = false;
  n.core->SP = n.core->InitialSP = 0x1F8;
  n.Step();
  n.Step();
  EXPECT_EQ(n.core->InitialSP, 0x1FF) << "TXS above the entry level raises it";
  n.Step();
  EXPECT_EQ(n.last, kHalt) << "BRK ends the call";

  Machine r(false, {0x60});
  r.core->SP = r.core->InitialSP = 0x1FD;
  r.mem[0x1FE] = 0xFF;
  r.mem[0x1FF] = 0x0F;
  r.Step();
  EXPECT_EQ(r.last, kContinue) << "in machine mode RTS returns normally";
  EXPECT_EQ(r.core->PC, 0x1000);
}

}  // namespace
}  // namespace ambrel::mos6502
