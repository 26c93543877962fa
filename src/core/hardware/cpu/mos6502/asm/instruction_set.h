// What the assembler needs of a processor's instruction table: the entries
// that a mnemonic selects among a set of addressing modes. The processor core
// owns the table; the assembler only asks it, so the instruction set of an
// assembly is exactly the one the core executes and disassembles.
//
// Contract: `Find` gives every entry whose description starts with the
// mnemonic (its first three characters, compared without regard to case) and
// whose addressing mode is in `modes`, in ascending opcode order. It is a
// read of a table that does not change and is safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ambrel::assembler {

// The addressing-mode numbers of the processor's table that the assembler
// distinguishes (the table's two indirect forms, 8 and 9, are both "ind").
enum Mode : int {
  kModeImm = 0,
  kModeImp = 1,
  kModeAbs = 2,
  kModeAbsX = 3,
  kModeAbsY = 4,
  kModeZp = 5,
  kModeZpX = 6,
  kModeZpY = 7,
  kModeInd = 8,
  kModeIndNmos = 9,
  kModeIndX = 10,
  kModeIndZp = 11,
  kModeIndZpX = 12,
  kModeIndZpY = 13,
  kModeRel = 14,
};

// One table entry as the assembler sees it.
struct OpChoice {
  int opcode = 0;
  int bytes = 1;  // instruction length including the opcode, 1 to 3
  int mode = kModeImp;
  std::string description;  // "LDA (oper),Y"; upper case for documented entries
};

class InstructionSet {
 public:
  virtual ~InstructionSet() = default;
  virtual std::vector<OpChoice> Find(std::string_view mnemonic, std::span<const int> modes) const = 0;
};

}  // namespace ambrel::assembler
