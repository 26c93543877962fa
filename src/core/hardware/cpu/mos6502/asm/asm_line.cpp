// One source line: numbers, expressions, definitions, directives and
// instructions.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "core/hardware/cpu/mos6502/asm/asm_internal.h"
#include "core/hardware/cpu/mos6502/asm/patterns.h"
#include "fmt/format.h"

namespace ambrel::assembler {

// Turns one source line at a time into bytes of an output block. AssembleLine cuts the comment,
// settles definitions and origins itself, and offers what is left to DataDirective, DotDirective
// and Instruction, in that order. Their operands go through Evaluate, which splits an expression
// and has ReadNumber turn each piece into a value, and their bytes go through PassState::Emit,
// which also advances the program counter. Symbols links the lines: Define fills it and ReadNumber
// reads it. In pass 1 an unknown name gets a provisional value and sets Unresolved; in another
// pass it is an error.
const Patterns& Pat() {
  static const Patterns patterns;
  return patterns;
}

// The groups are views into `text`, not copies, so the caller must keep that text alive while it
// uses the result. Group 0 is the whole match.
std::optional<Groups> Match(const re2::RE2& re, std::string_view text) {
  Groups out;
  std::array<re2::StringPiece, std::tuple_size_v<decltype(out.g)>> pieces;
  int n = std::min<int>(re.NumberOfCapturingGroups() + 1, static_cast<int>(pieces.size()));
  // Unanchored is enough because each pattern carries its own ^ and $.
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED,
                pieces.data(), n)) {
    return std::nullopt;
  }
  for (int i = 0; i < n; ++i) {
    // A group that took no part in the match has a null pointer and keeps its default empty view.
    if (pieces[i].data()) out.g[i] = std::string_view(pieces[i].data(), pieces[i].size());
  }
  return out;
}

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kLineEndChars = " \t\r\n";
// It lies above 255, so an unknown operand selects the three-byte form in Instruction when both
// lengths exist.
constexpr std::int64_t kUnresolvedValue = 48879;
// A DS block larger than the whole address space is a mistake, not a
// request for that much memory.
constexpr std::int64_t kMaxSpace = 65536;

// Arithmetic of expression values wraps like the machine words it models
// instead of overflowing.
std::int64_t Wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }

// Digits in a base, clamped to `limit` when they hold more than it.
std::int64_t ReadDigits(std::string_view digits, int base, std::int64_t limit) {
  std::int64_t v = 0;
  for (char c : digits) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
    // Tested before multiplying, so `v` can neither pass the limit nor overflow. With limit
    // $7FFFFFFF, the last digit of $80000000 finds v = $8000000, which is above $7FFFFFF, and the
    // limit is returned.
    if (v > (limit - d) / base) return limit;
    v = v * base + d;
  }
  return v;
}

// A low and a high byte the way the machine's words are written: the
// remainder and the quotient by 256, each as 8 bits.
void PushWord(std::vector<std::uint8_t>& out, std::int64_t v) {
  // The low byte goes first: $1234 becomes $34, $12.
  out.push_back(static_cast<std::uint8_t>(v % 256));
  out.push_back(static_cast<std::uint8_t>(v / 256));
}

}  // namespace

// Resolves one operand without operators. The order matters: a quoted character comes first, then
// a symbol, then the hexadecimal, decimal and binary forms.
Result<std::int64_t> Asm6502::ReadNumber(std::string_view value) {
  const Patterns& p = Pat();
  std::string_view s = value;
  if (!s.empty() && s.front() == '#') s.remove_prefix(1);
  auto quoted = Match(p.quoted_char, s);
  if (!quoted) quoted = Match(p.quoted_utf8_char, s);
  // The unsigned cast keeps a byte with the high bit set positive. Of a UTF-8 character of several
  // bytes only the first one counts.
  if (quoted) return static_cast<std::int64_t>(static_cast<unsigned char>(quoted->g[1][0]));
  // Names are looked up in lower case because Define stores them that way, so symbols do not
  // depend on case.
  if (auto it = Symbols.find(AsciiLower(s)); it != Symbols.end()) return it->second;
  if (auto m = Match(p.hex, s)) return ReadDigits(m->g[2], 16, std::numeric_limits<std::int32_t>::max());
  if (auto m = Match(p.dec, s)) return ReadDigits(m->g[1], 10, std::numeric_limits<std::int32_t>::max());
  if (auto m = Match(p.bin, s)) return ReadDigits(m->g[1], 2, std::numeric_limits<std::int64_t>::max());
  // A name may be defined further down the source, so pass 1 carries on and only notes the gap.
  // During preprocessing there is no such grace, and an unknown name fails at once.
  if (PassCount == 1 && !preprocessing_) {
    Unresolved = true;
    return kUnresolvedValue;
  }
  return Error("Unresolved Symbol (2nd pass): " + std::string(s));
}

// Collects values and operators in two lists, then reduces them one operator at a time. Precedence
// is the position in kOperators, the rightmost binding tightest: > < - + / *. So 2+3*4 is (2+3)*4
// = 20, not 14. There are no parentheses.
Result<std::int64_t> Asm6502::Evaluate(std::string_view expression) {
  static constexpr std::string_view kOperators = "*/+-<>";
  // A value is its text until an operator has combined it; results stay
  // numbers so that negative intermediates keep working.
  struct Value {
    std::string text;
    std::optional<std::int64_t> number;
  };
  std::vector<Value> values;
  std::vector<char> ops;
  std::string current;
  bool quoted = false;
  auto finish = [&] {
    // The clear that follows is needed because a moved-from string has no guaranteed content.
    if (!current.empty()) values.push_back({std::move(current), std::nullopt});
    current.clear();
  };
  for (char ch : expression) {
    // Inside double quotes blanks and operators are plain text, so "+" stays one value.
    if (ch == '"') {
      quoted = !quoted;
      current += ch;
    } else if (quoted) {
      current += ch;
    } else if (ch == ' ' || ch == '\t') {
      // A blank ends a value but adds no operator, so "1 2" leaves two values and fails the final
      // count.
      finish();
    } else if (kOperators.find(ch) != std::string_view::npos) {
      // Only a star that opens the expression is the location counter; any later one multiplies.
      if (ch == '*' && values.empty() && ops.empty() && current.empty()) {
        // The location counter, shown as "$" and lower-case hexadecimal;
        // kept as its number so that no counter is out of reach.
        const std::int64_t pc = Symbols["*"];
        values.push_back({fmt::Sprintf("$%x", pc), pc});
        continue;
      }
      finish();
      ops.push_back(ch);
    } else {
      current += ch;
    }
  }
  finish();

  auto read = [&](const Value& v) -> Result<std::int64_t> {
    if (v.number) return *v.number;
    return ReadNumber(v.text);
  };

  while (!ops.empty()) {
    std::size_t k = 0;
    std::size_t best = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      std::size_t rank = kOperators.find(ops[i]);
      // The strict comparison keeps the leftmost of equal operators, so 9-3-2 is (9-3)-2 = 4.
      if (i == 0 || rank > best) {
        best = rank;
        k = i;
      }
    }
    char op = ops[k];
    // < and > take one value, the one after them, and give its low or high byte: <$1234 is $34 and
    // >$1234 is $12. As they bind tightest, <$1234+1 is $34+1.
    std::size_t need = (op == '<' || op == '>') ? 1 : 2;
    if (values.size() < need) {
      std::string rest;
      for (std::size_t i = 0; i < values.size(); ++i) rest += (i ? ", " : "") + values[i].text;
      return Error(std::string("Error parsing expression (too few values for ") + op + "): " + rest);
    }
    // The operand normally has the operator's own index. Stacked prefix operators make the
    // operator list run ahead of the values: in <>$1234 the > has index 1 but the sole value has
    // index 0, so the position is pulled back to the last values that fit.
    std::size_t at = k;
    if (k != 0 && k + need > values.size()) at = values.size() - need;
    auto a = read(values[at]);
    if (!a) return a.error();
    std::int64_t r = 0;
    if (need == 1) {
      r = op == '<' ? *a % 256 : *a / 256;
    } else {
      auto b = read(values[at + 1]);
      if (!b) return b.error();
      std::uint64_t x = static_cast<std::uint64_t>(*a), y = static_cast<std::uint64_t>(*b);
      switch (op) {
        case '+': r = Wrap(x + y); break;
        case '-': r = Wrap(x - y); break;
        case '*': r = Wrap(x * y); break;
        default:
          if (*b == 0) return Error("Division by zero: " + std::string(expression));
          // The smallest 64-bit number divided by -1 has no representable result and would be
          // undefined behaviour, so it stays as it is.
          r = (*a == std::numeric_limits<std::int64_t>::min() && *b == -1) ? *a : *a / *b;
      }
    }
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at),
                 values.begin() + static_cast<std::ptrdiff_t>(at + need));
    // The result takes the place of its operands, which keeps the remaining values lined up with
    // the remaining operators.
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(at), Value{std::to_string(r), r});
    ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // Also catches an empty expression, which leaves no value at all.
  if (values.size() != 1) return Error("Invalid expression: " + std::string(expression));
  return read(values[0]);
}

// A repeated name overwrites the earlier value, yet each definition is appended to the list, so
// the list follows source order and not the number of symbols. The list is optional and may be
// null.
Error Asm6502::Define(std::string_view name, std::int64_t value, PassState& st) {
  Symbols[AsciiLower(name)] = value;
  if (st.definitions) st.definitions->push_back(value);
  return {};
}

// `text` receives the line without its comment; Instruction replaces it with the trimmed
// instruction when that cannot be parsed.
Error Asm6502::AssembleLine(const std::string& raw, PassState& st, std::string& text) {
  const Patterns& p = Pat();
  // Cut the line end, then the comment (quotes do not protect a ";"), then
  // the blanks the comment leaves, so that "LOOP ; note" is a bare label.
  std::string line = raw.substr(0, raw.find_last_not_of(kLineEndChars) + 1);
  if (auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
  line.resize(line.find_last_not_of(kLineEndChars) + 1);
  text = line;
  // A star in the first column makes the whole line a comment, so an origin such as *=$800 is
  // recognised only after a leading blank.
  if (!line.empty() && line[0] == '*') return {};
  if (line.find_first_not_of(kLineEndChars) == std::string::npos) return {};

  // Both definition forms must be tried before the label patterns, which would take the name of
  // "LEN EQU 5" as a label at the current address.
  if (auto m = Match(p.equ, line)) {
    auto v = Evaluate(Trim(m->g[3], kBlanks));
    if (!v) return v.error();
    return Define(m->g[1], *v, st);
  }
  if (auto m = Match(p.assign, line)) {
    auto v = Evaluate(Trim(m->g[2], kBlanks));
    if (!v) return v.error();
    return Define(m->g[1], *v, st);
  }
  std::string rest;
  auto m = Match(p.label_colon, line);
  // Without a colon a label must start in the first column, and any name there is one. An
  // instruction therefore needs a blank before it.
  if (!m) m = Match(p.label, line);
  if (m) {
    // Defined before the rest of the line is assembled, so the label holds the address of the
    // first byte that the line emits.
    if (auto err = Define(m->g[1], st.pc, st)) return err;
    rest = (*m)[2];
  } else if (auto o = Match(p.origin, line)) {
    // "=" sets the origin only after a star, while ORG also works without one.
    if (o->g[1] != "*" && o->g[2] != "ORG" && o->g[2] != "org") {
      return Error("Invalid *directive: ." + (*o)[1]);
    }
    auto v = Evaluate(Trim(o->g[3], kBlanks));
    if (!v) return v.error();
    st.pc = *v;
    // The origin is the key of the output block, so the bytes that follow are collected under the
    // new address.
    st.block_origin = *v;
    return {};
  } else {
    rest = line;
  }
  if (rest.find_first_not_of(kBlanks) == std::string::npos) return {};

  auto data = DataDirective(rest, st);
  if (!data) return data.error();
  if (*data) return {};
  auto dot = DotDirective(rest, st);
  if (!dot) return dot.error();
  if (*dot) return {};
  return Instruction(rest, st, text);
}

// False means that the line is no data directive and the next handler may try it; true means that
// it is used up, even when no byte was emitted.
Result<bool> Asm6502::DataDirective(std::string_view rest, PassState& st) {
  const Patterns& p = Pat();
  auto m = Match(p.data, rest);
  if (!m) return false;
  const std::string directive = AsciiUpper(m->g[1]);
  std::string value = Trim(m->g[2], kBlanks);
  std::vector<std::uint8_t> bytes;

  auto each_expression = [&](const std::vector<std::string>& parts, bool word) -> Error {
    for (const auto& part : parts) {
      auto v = Evaluate(Trim(part, kBlanks));
      if (!v) return v.error();
      if (word) {
        PushWord(bytes, *v);
      } else {
        // Only the low 8 bits are kept: $1234 stores $34.
        bytes.push_back(static_cast<std::uint8_t>(*v));
      }
    }
    return {};
  };

  if (directive == "BYT" || directive == "DB" || directive == "DFB") {
    if (!value.empty() && value.front() == '#') value.erase(0, 1);
    if (!value.empty() && value.back() == ',') value.pop_back();
    if (Match(p.byte_list_hex, value) || Match(p.byte_list, value)) {
      if (auto err = each_expression(Split(value, ','), false)) return err;
    } else if (Match(p.plain_number, value)) {
      if (auto err = each_expression({value}, false)) return err;
    } else if (auto q = Match(p.dquoted, value)) {
      bytes.assign(q->g[1].begin(), q->g[1].end());
    } else {
      auto v = Evaluate(value);
      if (!v) return Error("Not a .byte value: " + value);
      bytes.push_back(static_cast<std::uint8_t>(*v));
    }
  } else if (directive == "HEX") {
    std::vector<std::string> parts = Split(value, ',');
    for (auto& part : parts) {
      // HEX digits carry no prefix, and without one "10" would be read as decimal and "A9" as a
      // symbol.
      if (!part.starts_with("$") && !part.starts_with("0x")) part = "$" + part;
    }
    if (auto err = each_expression(parts, false)) return err;
  } else if (directive == "WORD" || directive == "DW" || directive == "DA") {
    if (auto err = each_expression(Split(value, ','), true)) return err;
  } else if (directive == "STR" || directive == "ASC") {
    auto q = Match(p.dquoted, value);
    if (!q) q = Match(p.squoted, value);
    if (!q) return Error(fmt::Sprintf("Not a string: [%s]", value));
    bytes.assign(q->g[1].begin(), q->g[1].end());
  } else {  // DS
    std::int64_t count = 1;
    if (value != "\\") {
      auto v = Evaluate(value);
      if (!v) return v.error();
      count = *v;
    }
    // The range is checked before the cast below, where a negative count would become a huge
    // unsigned size. Zero is allowed and emits nothing.
    if (count < 0 || count > kMaxSpace) {
      return Error(fmt::Sprintf("Invalid space count (0 to %d): %s", kMaxSpace, value));
    }
    bytes.assign(static_cast<std::size_t>(count), 0);
  }
  if (auto err = st.Emit(bytes)) return err;
  return true;
}

// Once a line has the dotted form an unknown name is an error and does not fall through to
// Instruction.
Result<bool> Asm6502::DotDirective(std::string_view rest, PassState& st) {
  const Patterns& p = Pat();
  auto m = Match(p.dot, rest);
  if (!m) return false;
  const std::string name = AsciiUpper(m->g[1]);
  const std::string value = Trim(m->g[2], kBlanks);
  std::vector<std::uint8_t> bytes;
  if (name == "ORG") {
    auto v = Evaluate(value);
    if (!v) return v.error();
    st.pc = *v;
    st.block_origin = *v;
    return true;
  }
  if (name == "BYT" || name == "BYTE" || name == "DB") {
    // Narrower than the undotted form: a list must begin with a number, so .BYTE 1,LABEL works
    // while a lone .BYTE LABEL is refused.
    if (Match(p.plain_number, value) || Match(p.byte_list_hex, value)) {
      for (const auto& part : Split(value, ',')) {
        auto v = Evaluate(Trim(part, kBlanks));
        if (!v) return v.error();
        bytes.push_back(static_cast<std::uint8_t>(*v));
      }
    } else if (auto q = Match(p.dquoted, value)) {
      bytes.assign(q->g[1].begin(), q->g[1].end());
    } else {
      return Error("Not a .byte value: " + value);
    }
  } else if (name == "WORD") {
    // Takes a single expression, whereas the undotted WORD takes a list.
    auto v = Evaluate(value);
    if (!v) return v.error();
    PushWord(bytes, *v);
  } else if (name == "STR") {
    auto q = Match(p.dquoted, value);
    if (!q) return Error("Not a string: " + value);
    bytes.assign(q->g[1].begin(), q->g[1].end());
  } else if (name == "PUT" || name == "EXPORT") {
    // Accepted without effect, so no byte is emitted.
    return true;
  } else {
    return Error("Invalid directive: ." + std::string(m->g[1]));
  }
  if (auto err = st.Emit(bytes)) return err;
  return true;
}

// The written shape of the operand narrows the addressing modes, the table gives the entries of
// the mnemonic in those modes, and the operand's value decides between a short and a long form.
Error Asm6502::Instruction(std::string_view rest, PassState& st, std::string& text) {
  const Patterns& p = Pat();
  const std::string instruction = Trim(rest, kLineEndChars);
  using mos6502::Mode;
  struct Shape {
    const re2::RE2& re;
    std::vector<Mode> modes;
  };
  // The first match wins, so the order matters: op_any would take every operand, op_ind would take
  // "($12,X)" and op_y would take "($12),Y".
  const Shape shapes[] = {
      {p.op_none, {Mode::kImp}},
      {p.op_imm, {Mode::kImm}},
      {p.op_ind_x, {Mode::kIndZpX, Mode::kIndX}},
      {p.op_ind_y, {Mode::kIndZpY}},
      {p.op_ind, {Mode::kIndZp, Mode::kInd, Mode::kIndNmos}},
      {p.op_x, {Mode::kZpX, Mode::kAbsX}},
      {p.op_y, {Mode::kZpY, Mode::kAbsY}},
      {p.op_any, {Mode::kAbs, Mode::kRel, Mode::kZp}},
  };
  std::string mnemonic, operand;
  const Shape* shape = nullptr;
  for (const auto& s : shapes) {
    if (auto m = Match(s.re, instruction)) {
      mnemonic = AsciiLower(m->g[1]);
      operand = (*m)[2];
      shape = &s;
      break;
    }
  }
  // BRK with an operand: the operand is the byte after the opcode.
  mos6502::Op6502 brk_with_operand;
  brk_with_operand.Description = "BRK";
  brk_with_operand.Bytes = 2;
  brk_with_operand.FetchMode = Mode::kImm;
  std::vector<const mos6502::Op6502*> candidates;
  if (shape) {
    // A bare BRK matches the first shape and is looked up in the table like other mnemonics.
    if (mnemonic == "brk" && shape != &shapes[0]) {
      candidates.push_back(&brk_with_operand);
    } else {
      candidates = mos6502::LookupMnemonic(c_, mnemonic, shape->modes);
    }
  }
  if (candidates.empty()) {
    text = instruction;
    return Error("Parse error: [" + instruction + "]");
  }

  std::optional<std::int64_t> value;
  // Evaluates the operand on first use and keeps the value, so choosing the form and encoding it
  // rely on the same number.
  auto operand_value = [&]() -> Result<std::int64_t> {
    if (!value) {
      auto v = Evaluate(operand);
      if (!v) return v.error();
      value = *v;
    }
    return *value;
  };
  const mos6502::Op6502* chosen = nullptr;
  // A single entry is taken whatever the operand's value is.
  if (candidates.size() == 1) {
    chosen = candidates[0];
  } else {
    for (const auto* c : candidates) {
      if (c->Bytes < 2 || operand.empty()) continue;
      auto v = operand_value();
      if (!v) return v.error();
      // LDA $12 gets the two-byte form and LDA $1234 the three-byte one; the value counts, not the
      // digits written. A name unknown in pass 1 takes the long form and may shrink once its value
      // is known, which moves the labels after it.
      if ((*v <= 255 && c->Bytes == 2) || (*v >= 256 && c->Bytes == 3)) {
        chosen = c;
        break;
      }
    }
  }
  if (!chosen) {
    // Several equal forms (the implied NOPs of the NMOS table): the
    // documented one, written in capitals in the table, else the first.
    for (const auto* c : candidates) {
      if (!c->Description.empty() && c->Description[0] >= 'A' && c->Description[0] <= 'Z') {
        chosen = c;
        break;
      }
    }
    if (!chosen) chosen = candidates[0];
  }

  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(chosen->Opcode)};
  if (chosen->Bytes >= 2) {
    auto v = operand_value();
    if (!v) return v.error();
    if (chosen->Bytes == 2) {
      std::int64_t b = *v;
      // A branch offset counts from the end of the two-byte instruction, and st.pc still points at
      // the opcode because Emit has not run yet. At $0800, a branch to $0805 stores $03 and one to
      // $0800 stores $FE.
      if (chosen->FetchMode == Mode::kRel) b = Wrap(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(st.pc) - 2);
      bytes.push_back(static_cast<std::uint8_t>(b));
    } else {
      PushWord(bytes, *v);
    }
  }
  // An instruction that sits right at the origin starts its block afresh. Emit appends, so bytes
  // already stored under the same origin would otherwise stay in front of it.
  if (st.pc == st.block_origin) st.out[st.block_origin].clear();
  if (auto err = st.Emit(bytes)) return err;
  return {};
}

}  // namespace ambrel::assembler
