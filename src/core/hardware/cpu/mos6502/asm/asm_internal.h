// Records and text helpers shared by the assembler's own files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "fmt/format.h"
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

  // A block cannot hold more than a 6502 addresses, nor the output more
  // than the largest file a disk holds (16 MB under ProDOS): nested macros
  // of DS lines would otherwise make gigabytes.
  static constexpr std::size_t kMaxBlock = 0x10000;
  static constexpr std::size_t kMaxOutput = 0x1000000;
  std::size_t emitted = 0;

  Error Emit(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    auto& block = out[block_origin];
    if (bytes.size() > kMaxBlock - std::min(block.size(), kMaxBlock))
      return Error(fmt::Sprintf("Block at $%.4X is larger than 64K", block_origin));
    if (bytes.size() > kMaxOutput - emitted) return Error("Output larger than 16 MB");
    emitted += bytes.size();
    block.insert(block.end(), bytes.begin(), bytes.end());
    // Wraps instead of overflowing when an origin was set near the top of
    // the number range.
    pc = static_cast<std::int64_t>(static_cast<std::uint64_t>(pc) + bytes.size());
    return {};
  }
};

}  // namespace ambrel::assembler
