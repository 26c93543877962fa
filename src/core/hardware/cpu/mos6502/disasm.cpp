// The text forms of the processor: one-line disassembly, trace lines, the
// flag string and the register dump. Memory is read without side effects
// and without cost.
#include <string>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "fmt/format.h"

namespace ambrel::mos6502 {

// Turns processor state and memory into text. One shared routine peeks at the opcode, looks it up
// in the table and gives the bytes column, the instruction text and the length; the one-line,
// structured and trace forms build on it. Adding the length to the address reaches the next
// instruction. The flag string also ends the register dump and sits inside trace lines.
std::string Core6502::FlagString() const {
  static constexpr char kNames[] = "NVRBDIZC";
  std::string s(8, '.');
  for (int i = 0; i < 8; ++i) {
    if (P & (0x80 >> i)) s[i] = kNames[i];
  }
  return s;
}

std::string Core6502::ToString() const {
  return fmt::Sprintf("* PC = $%.4x, SP = $%.2x, this.A = $%.2x, X = $%.2x, this.Y = $%.2x, this.P = ",
                      PC, SP & 0xFF, A, X, Y) +
         FlagString();
}

namespace {
// Every match is replaced and all else is copied, so a description without the word comes back
// unchanged.
std::string ReplaceOper(const std::string& desc, const std::string& operand) {
  std::string out;
  for (std::size_t i = 0; i < desc.size();) {
    if (desc.compare(i, 4, "oper") == 0) {
      out += operand;
      i += 4;
    } else {
      out += desc[i++];
    }
  }
  return out;
}
}  // namespace

// The bytes column and the text of the instruction at `address`; `length`
// gets its length (1 for an undefined opcode).
std::pair<std::string, std::string> Core6502::InstructionText(std::int64_t address,
                                                              int* length) {
  auto peek = [&](std::int64_t a) -> std::int64_t {
    return bus_.Peek(static_cast<std::uint16_t>(a & 0xFFFF));
  };
  std::int64_t opcode = peek(address);
  const Op6502& op = Opref[opcode];
  if (!op.Defined()) {
    *length = 1;
    return {fmt::Sprintf("%.2X", opcode), "???"};
  }
  *length = op.Bytes;
  if (op.Bytes <= 1) return {fmt::Sprintf("%.2X", opcode), op.Description};
  if (op.Bytes == 2) {
    std::int64_t b = peek(address + 1);
    std::int64_t value = b;
    if (op.FetchMode == MODEENUM::kRel) {
      // The offset is signed and counts from the next instruction: at $1000 an offset byte of $FE
      // gives $1000 + 2 - 2 = $1000. The %.2X below still prints all four digits, as its width is
      // a minimum.
      value = (address + 2 + static_cast<std::int8_t>(b)) & 0xFFFF;
    }
    return {fmt::Sprintf("%.2X %.2X", opcode, b),
            ReplaceOper(op.Description, fmt::Sprintf("$%.2X", value))};
  }
  // Low byte first: operand bytes 34 12 make $1234, while the bytes column keeps memory order.
  std::int64_t w = peek(address + 1) | (peek(address + 2) << 8);
  return {fmt::Sprintf("%.2X %.2X %.2X", opcode, w & 0xFF, w >> 8),
          ReplaceOper(op.Description, fmt::Sprintf("$%.4X", w))};
}

std::pair<std::string, int> Core6502::Decode(std::int64_t address) {
  int length = 1;
  auto [bytes, text] = InstructionText(address, &length);
  return {fmt::Sprintf("%.4X- %-10s %s\r\n", address & 0xFFFF, bytes, text), length};
}

Core6502::DecodedInstruction Core6502::DecodeInstruction(std::int64_t address) {
  DecodedInstruction d;
  int length = 1;
  auto texts = InstructionText(address, &length);
  d.text = texts.second;
  for (int i = 0; i < length; ++i) d.bytes.push_back(bus_.Peek(static_cast<std::uint16_t>(address + i)));
  const Op6502& op = Opref[d.bytes[0]];
  if (!op.Defined()) {
    d.cycles = 2;
    return d;
  }
  d.cycles = op.Cycles;
  if (op.Fetch) {
    std::int64_t pc = (address + 1) & 0xFFFF;
    // The page cycle depends on X and Y as they are now: base $10FF with X = 1 reaches $1100 and
    // adds one where the entry counts it. Only the local pc advances.
    d.cycles += static_cast<int>(op.Fetch(*this, pc).extra);
  }
  return d;
}

std::pair<std::string, int> Core6502::DecodeTrace(std::int64_t address) {
  int length = 1;
  auto [bytes, text] = InstructionText(address, &length);
  return {fmt::Sprintf("%.2X %.2X %.2X %.4X %8s %.4X:%-8s  %s", A, X, Y, SP, FlagString(),
                       address & 0xFFFF, bytes, text),
          length};
}

}  // namespace ambrel::mos6502
