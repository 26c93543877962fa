// The 6502 and 65C02 macro assembler. It reads column-oriented source in the
// style of the Apple II assemblers: labels in the first column (with "]" and
// ":" prefixes for names meant to be redefined), `EQU` and "=" definitions,
// origin lines, the data directives `DFB`/`DB`/`BYT`, `HEX`, `DW`/`DA`/`WORD`,
// `ASC`/`STR` and `DS`, dot directives, `MAC` ... `<<<` macros with ]1, ]2 ...
// parameters and `PUT` includes. Instructions are matched through the
// processor's own instruction table (`LookupMnemonic`), so the assembler
// knows exactly the opcodes that the core runs.
//
// Driving it: `NewAsm6502` or `NewAsm65C02`, or an `Asm6502` over a running
// core's table (the monitor); set `SearchPath` when includes are allowed;
// call `AssembleMultipass` (preprocessing, then one pass, then more passes
// while forward references remain or labels still move). The blocks come back as a table from origin to bytes and leave the
// assembler through `DumpFilesRAM`, `DumpFilesNFS` or `DumpSyms`. A single
// line against a running machine (the monitor) goes through `Assemble` with
// `PassCount` set to 0.
//
// Not modelled: conditional assembly (`DO`, `ELSE` and `FIN` lines are
// dropped and everything between them is assembled), listings beyond the
// recorded `LST` option, the four-letter bit instructions of the 65C02, and
// branch range checks. An assembler is used by one task at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hardware/cpu/mos6502/asm/output.h"
#include "core/hardware/cpu/mos6502/opcodes.h"
#include "utils/error.h"

namespace re2 {
class RE2;
}

namespace ambrel::assembler {

// Assembled bytes by the address at which their block begins.
using OutputTable = std::map<std::int64_t, std::vector<std::uint8_t>>;

struct AssemblyResult {
  OutputTable blocks;
  int line = 0;      // index of the failing line in the preprocessed lines
  std::string text;  // that line as it was read, or the failing instruction
  Error error;
};

class AsmMacro {
 public:
  std::vector<std::string> lines;

  // The lines with "]n" replaced by the n-th argument (trimmed), n = 1, 2 ...
  // in ascending order; nothing when they would pass maxBytes in all (the
  // size of each replacement is counted before it is built).
  std::optional<std::vector<std::string>> Generate(std::span<const std::string> arguments,
                                                   std::size_t maxBytes = SIZE_MAX) const;
};

class Asm6502 {
 public:
  // An assembler over the instruction table of an existing core, which
  // must outlive it.
  explicit Asm6502(const mos6502::OpTable& c);
  // An assembler that keeps its own copy of a table.
  static std::unique_ptr<Asm6502> Owning(mos6502::OpTable table);
  ~Asm6502();
  Asm6502(const Asm6502&) = delete;
  Asm6502& operator=(const Asm6502&) = delete;

  // Lower-case name to value; "*" is the location counter of the line being
  // assembled. Never cleared by the assembler.
  std::map<std::string, std::int64_t> Symbols;
  std::map<std::string, AsmMacro> Macros;
  int PassCount = 0;
  bool Unresolved = false;
  // Recorded from option lines; nothing reads them.
  bool OptXC = false;
  bool OptLST = false;
  std::string OptOUTPUT;
  std::int64_t OptFileType = 0;
  // Host folder of included files. Includes are refused when it is empty,
  // and a name never reaches outside it.
  std::string SearchPath;

  AssemblyResult AssembleMultipass(std::span<const std::string> lines, std::int64_t origin);
  // One pass over preprocessed lines.
  AssemblyResult Assemble(std::span<const std::string> lines, std::int64_t origin);
  // One preprocessing round: EQU definitions and option lines taken out,
  // macros defined and called, includes read in.
  Result<std::vector<std::string>> PreProcess(std::span<const std::string> lines);

  // The value of an expression under the current pass's rules.
  Result<std::int64_t> Evaluate(std::string_view expression);

  void DumpSyms(AssemblyTarget& interpreter) const;
  void DumpFilesRAM(const OutputTable& blocks, AssemblyTarget& interpreter) const;
  // Writes each block as the file prefix + origin (four or more lower-case
  // hexadecimal digits) + "h.s"; the first write error ends it.
  Error DumpFilesNFS(std::string_view prefix, const OutputTable& blocks, AssemblyTarget& interpreter,
                     FileWriter& files) const;
  // The same through the process's file system.
  Error DumpFilesNFS(std::string_view prefix, const OutputTable& blocks, AssemblyTarget& interpreter) const;

 private:
  struct SourceLine;
  struct PassState;

  Result<std::vector<SourceLine>> PreProcessRound(std::vector<SourceLine> lines, bool& expanded);
  Error Include(const SourceLine& line, std::string name, std::vector<SourceLine>& out);
  AssemblyResult RunPass(std::span<const std::string> lines, std::int64_t origin,
                         std::vector<std::int64_t>* definitions);
  Error AssembleLine(const std::string& raw, PassState& st, std::string& text);
  Error Define(std::string_view name, std::int64_t value, PassState& st);
  Result<bool> DataDirective(std::string_view rest, PassState& st);
  Result<bool> DotDirective(std::string_view rest, PassState& st);
  Error Instruction(std::string_view rest, PassState& st, std::string& text);
  Result<std::int64_t> ReadNumber(std::string_view value);
  void RebuildMacroCall();

  std::unique_ptr<const mos6502::OpTable> owned_;
  const mos6502::OpTable& c_;
  std::unique_ptr<re2::RE2> re_macro_call_;
  bool preprocessing_ = false;
};

// An assembler over a fresh NMOS 6502 table and one over a 65C02 table,
// with empty symbol and macro tables.
std::unique_ptr<Asm6502> NewAsm6502();
std::unique_ptr<Asm6502> NewAsm65C02();

}  // namespace ambrel::assembler
