// The instruction tables of the NMOS 6502 (with its common undocumented
// opcodes) and of the 65C02, as 256-entry tables indexed by opcode.
//
// Each entry names the instruction text a disassembler shows, its length,
// a nominal cycle count, its addressing mode and the routine that runs it.
// The same tables serve execution, disassembly and the assembler's lookup
// by mnemonic and mode. An entry without a routine is an undefined opcode.
//
// What a table entry does not model: the time an instruction takes. Time is
// what the bus accesses of the running instruction count; `Cycles` is only
// the figure disassembly reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::mos6502 {

class Core6502;

// Addressing modes by number; the numbers are shared with the assembler.
enum class MODEENUM : int {
  kImm = 0,
  kImp = 1,
  kAbs = 2,
  kAbsX = 3,
  kAbsY = 4,
  kZp = 5,
  kZpX = 6,
  kZpY = 7,
  kInd = 8,      // ($nnnn), 65C02 form
  kIndNmos = 9,  // ($nnnn), NMOS form: a pointer at $xxFF wraps in its page
  kIndX = 10,    // ($nnnn,X)
  kIndZp = 11,   // ($nn)
  kIndZpX = 12,  // ($nn,X)
  kIndZpY = 13,  // ($nn),Y
  kRel = 14,
  kRelZp = 15,  // zero-page address and branch target (BBRn, BBSn)
};
using Mode = MODEENUM;

// The text of a mode ("imm", "abs,x", ... ; "unknown" for other values).
std::string String(MODEENUM m);

// What an addressing-mode routine gives: the operand itself (immediate) or
// the effective address, and the extra cycles it added.
struct ModeResult {
  bool immediate = false;
  std::int64_t value = 0;
  std::int64_t extra = 0;
};

// An addressing-mode routine: reads the operand bytes at `pc` (advancing
// it) and resolves the operand.
using MODE = ModeResult (*)(Core6502& core, std::int64_t& pc);

struct Op6502;
// An instruction routine: runs the entry's instruction and gives its
// nominal cycle figure.
using OP = int (*)(Core6502& core, const Op6502& op);

// The instruction routines by name; the table rows name them.
enum class Instr : std::uint8_t {
  kNone,
  kADC, kANC, kAND, kARR, kASL, kAXA,
  kBBR0, kBBR1, kBBR2, kBBR3, kBBR4, kBBR5, kBBR6, kBBR7,
  kBBS0, kBBS1, kBBS2, kBBS3, kBBS4, kBBS5, kBBS6, kBBS7,
  kBCC, kBCS, kBEQ, kBIT, kBMI, kBNE, kBPL, kBRA, kBRK, kBVC, kBVS,
  kCLC, kCLD, kCLI, kCLV, kCMP, kCPX, kCPY,
  kDCP, kDEA, kDEC, kDEX, kDEY, kEOR,
  kINA, kINC, kINS, kINX, kINY, kJMP, kJSR,
  kLDA, kLDX, kLDY, kLSR, kLXA, kNOP, kORA,
  kPHA, kPHP, kPHX, kPHY, kPLA, kPLP, kPLX, kPLY,
  kRLA, kRMB0, kRMB1, kRMB2, kRMB3, kRMB4, kRMB5, kRMB6, kRMB7,
  kROL, kROR, kRRA, kRTI, kRTS,
  kSAX, kSBC, kSBX, kSEC, kSED, kSEI, kSLO,
  kSMB0, kSMB1, kSMB2, kSMB3, kSMB4, kSMB5, kSMB6, kSMB7,
  kSRE, kSTA, kSTX, kSTY, kSTZ, kSXA,
  kTAX, kTAY, kTRB, kTSB, kTSX, kTXA, kTXS, kTYA,
};

// One table entry.
struct Op6502 {
  std::string Description;     // "LDA (oper),Y": "oper" marks the operand
  std::string AddressingMode;  // a label; nothing interprets it
  int Opcode = 0;
  int Bytes = 0;               // length including the opcode, 1 to 3
  MODE Fetch = nullptr;        // addressing-mode routine
  MODEENUM FetchMode = MODEENUM::kImp;
  OP Execute = nullptr;        // instruction routine; none: undefined opcode
  int Cycles = 0;              // nominal, for disassembly

  bool Defined() const { return Execute != nullptr; }

  const std::string& GetDescription() const { return Description; }
  const std::string& GetAddressingMode() const { return AddressingMode; }
  int GetOpCode() const { return Opcode; }
  int GetBytes() const { return Bytes; }
  int GetCycles() const { return Cycles; }
  void SetDescription(std::string s) { Description = std::move(s); }
  void SetAddressingMode(std::string s) { AddressingMode = std::move(s); }
  void SetOpCode(int v) { Opcode = v; }
  void SetBytes(int v) { Bytes = v; }
  void SetCycles(int v) { Cycles = v; }
};

using OpTable = std::array<Op6502, 256>;

// What the processor runs for one opcode after fetching it: the fetch's
// cycle, the instruction and the end of the step; gives the step's stop
// reason. Undefined opcodes have one too. The opcode fetched is the
// core's own (a step is its opcode's).
using StepFn = int (*)(Core6502& core);
using StepTable = std::array<StepFn, 256>;
// The steps of the two tables, entry for entry.
const StepTable& NmosSteps();
const StepTable& CmosSteps();

// The NMOS table (model "6502") and the 65C02 table (model "65C02"): fresh
// copies, so that changing one core's table never touches another's.
OpTable NmosTable();
OpTable CmosTable();

// The assembler's lookup: every entry whose first three description
// characters equal the whole mnemonic (letter case ignored) and whose mode
// is one of `modes`, in ascending opcode order.
std::vector<const Op6502*> LookupMnemonic(const OpTable& table, std::string_view mnemonic,
                                          const std::vector<MODEENUM>& modes);

}  // namespace ambrel::mos6502
