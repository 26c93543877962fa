// The register set each interpreter call saves and restores: a token
// buffer and four banks of 16 entries (tokens, texts, integers, floats),
// and the comparison flags.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/types/token_list.h"

namespace ambrel::types {

struct CompareFlags {
  int Value = 0;
};

struct BRegisters {
  TokenListPtr Buffer;
  std::array<Token, 16> TREG;
  std::array<std::string, 16> SREG;
  std::array<std::int64_t, 16> IREG{};
  std::array<double, 16> EREG{};
  CompareFlags COMP;
};

// A set whose banks hold 16 zero entries each, with an empty open buffer.
BRegisters NewBRegistersBlank();
// An independent copy: a new open buffer holding the same token references,
// the banks copied, and COMP reset to 0.
BRegisters NewBRegisters(const BRegisters& r);

}  // namespace ambrel::types
