// The remote assembler service's answer as the control API's assembly
// route checks and loads it: errors, Base64 bytes and their address. The
// route runs under the HTTP layer, which answers any exception with 500:
// so does this harness.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "app/api/assembler.h"
#include "utils/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  static std::vector<std::uint8_t> memory(0x10000);
  try {
    (void)controlapi::LoadAssembled(answer, [](int address, std::uint8_t b) {
      if (address < 0 || address > 0xFFFF) return Error("outside memory");
      memory[static_cast<std::size_t>(address)] = b;
      return Error();
    });
  } catch (const std::exception&) {
  }
  return 0;
}
