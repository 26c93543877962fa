// Records and text helpers shared by the assembler's own files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "utils/text.h"

namespace ambrel::assembler {

// The text helpers are the utils ones.
using utils::AsciiLower;
using utils::AsciiUpper;
using utils::Split;
using utils::Trim;

// A preprocessed line and the chain of files it was read from (outermost
// first), so that a file that includes itself is caught.
struct Asm6502::SourceLine {
  std::string text;
  std::shared_ptr<const std::vector<std::string>> files;
};

// The state of one pass.
struct Asm6502::PassState {
  OutputTable& out;
  std::int64_t pc;
  std::int64_t block_origin;
  // The value of every definition in source order, to see whether labels
  // moved between passes.
  std::vector<std::int64_t>* definitions;

  void Emit(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    auto& block = out[block_origin];
    block.insert(block.end(), bytes.begin(), bytes.end());
    // Wraps instead of overflowing when an origin was set near the top of
    // the number range.
    pc = static_cast<std::int64_t>(static_cast<std::uint64_t>(pc) + bytes.size());
  }
};

}  // namespace ambrel::assembler
