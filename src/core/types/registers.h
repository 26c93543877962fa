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

struct RegisterBanks {
  std::array<Token, 16> TREG;
  std::array<std::string, 16> SREG;
  std::array<std::int64_t, 16> IREG{};
  std::array<double, 16> EREG{};
};

// Every call saves a set and most make one: copies share their banks until
// one of them changes its own, so that saving, copying and swapping a set
// moves two references, not the banks.
struct BRegisters {
  TokenListPtr Buffer;
  CompareFlags COMP;

  // The banks as they are (zero entries when none was ever changed).
  const RegisterBanks& Banks() const;
  // The banks to change: this set's own, copied from the shared ones first.
  RegisterBanks& OwnBanks();

 private:
  std::shared_ptr<RegisterBanks> banks_;
};

// A set whose banks hold 16 zero entries each, with an empty open buffer.
BRegisters NewBRegistersBlank();
// An independent copy: a new open buffer holding the same token references,
// the banks copied, and COMP reset to 0.
BRegisters NewBRegisters(const BRegisters& r);
// The same copy made into `out`, reusing its storage: its buffer is emptied
// and refilled when no one else holds it, else replaced by a new one.
void CopyBRegisters(const BRegisters& r, BRegisters& out);

}  // namespace ambrel::types
