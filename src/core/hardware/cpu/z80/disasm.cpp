// The disassembler: Zilog mnemonics, upper case, numbers in hexadecimal
// with a trailing "h" ("LD A,(IX+05h)", "JP 1234h").
#include <cstdio>
#include <string>

#include "core/hardware/cpu/z80/z80.h"

namespace ambrel::z80 {

namespace {

// Indexed by the three-bit register field of an opcode, where 6 means the byte HL points to.
const char* const kR[8] = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
const char* const kRP[4] = {"BC", "DE", "HL", "SP"};
// The same two-bit field as kRP, but PUSH and POP take 3 as AF where the other instructions take
// it as SP.
const char* const kRP2[4] = {"BC", "DE", "HL", "AF"};
// In opcode order; JR can encode only the first four.
const char* const kCC[8] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// Each entry carries its own space or comma, so the operand is simply appended.
const char* const kALU[8] = {"ADD A,", "ADC A,", "SUB ", "SBC A,", "AND ", "XOR ", "OR ", "CP "};
const char* const kROT[8] = {"RLC", "RRC", "RL", "RR", "SLA", "SRA", "SLL", "SRL"};

std::string Hex8(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", v & 0xFF);
  return b;
}
// The mask wraps a relative jump that leaves the 64K, so a target of -2 prints as FFFEh, and it
// keeps the text within the buffer.
std::string Hex16(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04Xh", v & 0xFFFF);
  return b;
}

// "(1234h)"
std::string Paren(unsigned v) {
  char b[10];
  std::snprintf(b, sizeof b, "(%04Xh)", v & 0xFFFF);
  return b;
}

// A cursor over the code. Each read moves pc, wrapping from FFFFh to 0, and the callers return pc
// as the next instruction's address, so every operand byte must be read exactly once.
struct Reader {
  ByteReader& in;
  std::uint16_t pc;
  std::uint8_t Next() { return in.ReadByte(pc++); }
  // The low byte is read in a statement of its own because the operands of | have no fixed order;
  // bytes 34h 12h give 1234h.
  unsigned Word() {
    unsigned lo = Next();
    return lo | unsigned(Next()) << 8;
  }
};

// HL and its parts under a prefix.
struct Names {
  std::string hl = "HL", h = "H", l = "L";
  bool indexed = false;
  // The displacement is printed as a sign and a magnitude: -5 gives "(IX-05h)" and -128 gives
  // "(IX-80h)", which an int can negate without overflow.
  std::string Mem(int d) const {
    if (!indexed) return "(HL)";
    char b[16];
    std::snprintf(b, sizeof b, "(%s%c%02Xh)", hl.c_str(), d < 0 ? '-' : '+', d < 0 ? -d : d);
    return b;
  }
};

// The caller passes the displacement in because after DD CB or FD CB it comes before the opcode
// byte read here.
std::string CB(Reader& rd, const Names& n, int disp) {
  std::uint8_t op = rd.Next();
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7;
  // Under an index prefix the operand is the memory byte whatever z says.
  std::string target = z == 6 || n.indexed ? n.Mem(disp) : kR[z];
  std::string text;
  if (x == 0)
    text = std::string(kROT[y]) + " " + target;
  else
    text = std::string(x == 1 ? "BIT " : x == 2 ? "RES " : "SET ") + char('0' + y) + "," + target;
  // The indexed rotates, RES and SET also copy their result to a register when z is not 6: DD CB
  // 05 C7 is "SET 0,(IX+05h),A". BIT writes nothing, so it names none.
  if (n.indexed && z != 6 && x != 1) text += std::string(",") + kR[z];
  return text;
}

std::string ED(Reader& rd) {
  std::uint8_t op = rd.Next();
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1;
  if (x == 1) {
    switch (z) {
      // Field 6 has no register here: the input sets only the flags, and the output below sends 0.
      case 0: return y == 6 ? "IN (C)" : std::string("IN ") + kR[y] + ",(C)";
      case 1: return y == 6 ? "OUT (C),0" : std::string("OUT (C),") + kR[y];
      case 2: return std::string(y & 1 ? "ADC HL," : "SBC HL,") + kRP[p];
      case 3: {
        // The address is read before the direction is chosen, so both forms consume their two
        // bytes.
        std::string nn = Paren(rd.Word());
        return y & 1 ? std::string("LD ") + kRP[p] + "," + nn : "LD " + nn + "," + kRP[p];
      }
      case 4: return "NEG";
      case 5: return y == 1 ? "RETI" : "RETN";
      case 6: {
        static const char* const kIM[8] = {"0", "0", "1", "2", "0", "0", "1", "2"};
        return std::string("IM ") + kIM[y];
      }
      default: {
        static const char* const kMisc[8] = {"LD I,A", "LD R,A", "LD A,I", "LD A,R",
                                             "RRD",    "RLD",    "NOP",    "NOP"};
        return kMisc[y];
      }
    }
  }
  // Bit 3 of the opcode selects the decrementing form and bit 4 the repeating one: B0h has y=6 and
  // z=0, giving "LDIR".
  if (x == 2 && z < 4 && y >= 4) {
    static const char* const kBlock[4][4] = {{"LDI", "CPI", "INI", "OUTI"},
                                             {"LDD", "CPD", "IND", "OUTD"},
                                             {"LDIR", "CPIR", "INIR", "OTIR"},
                                             {"LDDR", "CPDR", "INDR", "OTDR"}};
    return kBlock[y - 4][z];
  }
  // Unassigned ED codes do nothing on the processor, and both bytes have been consumed.
  return "NOP";
}

std::string Main(Reader& rd, std::uint8_t op, const Names& n) {
  int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1;
  // Names a register operand and, for indexed memory, also reads the displacement byte, so calls
  // must follow the order of the bytes. With plain set, H and L keep their names, because a prefix
  // changes either the memory operand or the register, not both: DD 66 05 is "LD H,(IX+05h)".
  auto reg = [&](int r, int& disp, bool plain) -> std::string {
    if (r == 6) {
      if (n.indexed) disp = std::int8_t(rd.Next());
      return n.Mem(disp);
    }
    if (!plain && r == 4) return n.h;
    if (!plain && r == 5) return n.l;
    return kR[r];
  };
  int disp = 0;
  auto rp = [&](int q) -> std::string { return q == 2 ? n.hl : kRP[q]; };
  switch (x) {
    case 1: {
      // By its fields this would be a load from (HL) to (HL). Taking it out first leaves at most
      // one memory operand, so the displacement is read once.
      if (op == 0x76) return "HALT";
      bool mem = y == 6 || z == 6;
      std::string dst = reg(y, disp, mem);
      return "LD " + dst + "," + reg(z, disp, mem);
    }
    case 2: return kALU[y] + reg(z, disp, false);
    case 0:
      switch (z) {
        case 0:
          switch (y) {
            case 0: return "NOP";
            case 1: return "EX AF,AF'";
            default: {
              // Reading the displacement first leaves pc at the next instruction, which the jump
              // is relative to: 18 FE at 0100h gives 0102h - 2 = 0100h.
              int d = std::int8_t(rd.Next());
              std::string to = Hex16(unsigned(rd.pc + d));
              if (y == 2) return "DJNZ " + to;
              if (y == 3) return "JR " + to;
              return std::string("JR ") + kCC[y - 4] + "," + to;
            }
          }
        case 1:
          if (y & 1) return "ADD " + n.hl + "," + rp(p);
          return "LD " + rp(p) + "," + Hex16(rd.Word());
        case 2: {
          static const char* const kInd[4] = {"(BC)", "(DE)", "", ""};
          // The register-pair forms have no operand bytes, so they return before the address is
          // read.
          if (p < 2) return y & 1 ? std::string("LD A,") + kInd[p] : std::string("LD ") + kInd[p] + ",A";
          std::string nn = Paren(rd.Word());
          if (p == 2) return y & 1 ? "LD " + n.hl + "," + nn : "LD " + nn + "," + n.hl;
          return y & 1 ? "LD A," + nn : "LD " + nn + ",A";
        }
        case 3: return std::string(y & 1 ? "DEC " : "INC ") + rp(p);
        case 4: return "INC " + reg(y, disp, false);
        case 5: return "DEC " + reg(y, disp, false);
        case 6: {
          // The destination goes first because its displacement precedes the immediate byte: DD 36
          // 05 12 is "LD (IX+05h),12h".
          std::string dst = reg(y, disp, false);
          return "LD " + dst + "," + Hex8(rd.Next());
        }
        default: {
          static const char* const kAcc[8] = {"RLCA", "RRCA", "RLA", "RRA",
                                              "DAA",  "CPL",  "SCF", "CCF"};
          return kAcc[y];
        }
      }
    default:
      switch (z) {
        case 0: return std::string("RET ") + kCC[y];
        case 1:
          if (!(y & 1)) return std::string("POP ") + (p == 2 ? n.hl : kRP2[p]);
          switch (p) {
            case 0: return "RET";
            case 1: return "EXX";
            // Built from the register name and not with Mem, since no displacement follows even
            // under a prefix.
            case 2: return "JP (" + n.hl + ")";
            default: return "LD SP," + n.hl;
          }
        case 2: return std::string("JP ") + kCC[y] + "," + Hex16(rd.Word());
        case 3:
          switch (y) {
            case 0: return "JP " + Hex16(rd.Word());
            case 2: return "OUT (" + Hex8(rd.Next()) + "),A";
            case 3: return "IN A,(" + Hex8(rd.Next()) + ")";
            case 4: return "EX (SP)," + n.hl;
            // Fixed text, because a prefix does not change this exchange.
            case 5: return "EX DE,HL";
            case 6: return "DI";
            case 7: return "EI";
            default: return "";  // CB, handled by the caller
          }
        case 4: return std::string("CALL ") + kCC[y] + "," + Hex16(rd.Word());
        case 5:
          if (!(y & 1)) return std::string("PUSH ") + (p == 2 ? n.hl : kRP2[p]);
          return "CALL " + Hex16(rd.Word());
        case 6: return kALU[y] + Hex8(rd.Next());
        default: return "RST " + Hex8(unsigned(y * 8));
      }
  }
}

}  // namespace

// A nonzero prefix says the DD or FD byte has already been read and address points past it; a
// value other than DDh is taken as IY. The result holds the text, the address of the next byte and
// a mark that is true only when a prefix stood alone.
Disassembly Disassemble(ByteReader& reader, std::uint16_t address, std::uint8_t prefix) {
  Reader rd{reader, address};
  Names n;
  if (prefix == 0) {
    std::uint8_t first = rd.Next();
    if (first == 0xDD || first == 0xFD) {
      prefix = first;
    } else if (first == 0xCB) {
      return {CB(rd, n, 0), rd.pc, false};
    } else if (first == 0xED) {
      return {ED(rd), rd.pc, false};
    } else {
      return {Main(rd, first, n), rd.pc, false};
    }
  }
  n.hl = prefix == 0xDD ? "IX" : "IY";
  n.h = n.hl + "H";
  n.l = n.hl + "L";
  n.indexed = true;
  std::uint8_t op = rd.Next();
  // This byte has been read but not used, so the address returned steps back over it: for DD DD at
  // 0100h, pc is 0102h and the result is 0101h.
  if (op == 0xDD || op == 0xFD || op == 0xED) {
    // The prefix acts alone; the next byte starts the next instruction.
    return {prefix == 0xDD ? "DB DDh" : "DB FDh", std::uint16_t(rd.pc - 1), true};
  }
  // The displacement must be taken before CB reads the opcode that follows it.
  if (op == 0xCB) {
    int d = std::int8_t(rd.Next());
    return {CB(rd, n, d), rd.pc, false};
  }
  return {Main(rd, op, n), rd.pc, false};
}

}  // namespace ambrel::z80
