// Assembler sources: the preprocessor (macros, includes, loops) and every
// pass, on the 6502 or (first byte odd) the 65C02 table. Sources that grow
// without end must stop at the assembler's own limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "utils/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines = ambrel::utils::Split(text, '\n');
  auto a = data[0] & 1 ? ambrel::assembler::NewAsm65C02() : ambrel::assembler::NewAsm6502();
  (void)a->AssembleMultipass(lines, 0x800);
  return 0;
}
