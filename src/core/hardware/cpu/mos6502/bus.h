// The processor's view of memory: 64K CPU addresses.
//
// A `CpuBus` either holds a flat 64K byte array (the test bus of the
// conformance suites and of code run without a machine) or the slot's
// memory. Reads and writes here cost no time; the core counts the cycle.
//
// Not modelled here: watch flags, locks and debugger reports (the core's
// store does those) and the cycle count.
#pragma once

#include <cstdint>
#include <vector>

namespace ambrel::mos6502 {

// One access as the bus saw it, for tests that check the chips' cycles.
struct BusAccess {
  std::uint16_t addr;
  std::uint8_t value;
  bool write;
  bool operator==(const BusAccess&) const = default;
};

class CpuBus final {
 public:
  // Memory is a flat array of 65,536 bytes owned by the caller.
  void AttachFlat(std::uint8_t* mem) { flat_ = mem; }
  std::uint8_t* Flat() const { return flat_; }

  // A read as the processor performs it (program and data alike).
  std::uint8_t Read(std::uint16_t addr) const {
    std::uint8_t v = flat_ ? flat_[addr] : 0;
    if (recorder_) recorder_->push_back({addr, v, false});
    return v;
  }
  // A read made by the core's own opcode and operand fetches.
  std::uint8_t ReadInstruction(std::uint16_t addr) const { return Read(addr); }
  void Write(std::uint16_t addr, std::uint64_t value) {
    if (recorder_) recorder_->push_back({addr, static_cast<std::uint8_t>(value), true});
    if (flat_) flat_[addr] = static_cast<std::uint8_t>(value);
  }
  // A read without side effects, for the debugger and disassembly.
  std::uint8_t Peek(std::uint16_t addr) const { return flat_ ? flat_[addr] : 0; }

  // Every access from now on is appended to `log` (none: stop recording).
  void RecordAccesses(std::vector<BusAccess>* log) { recorder_ = log; }

 private:
  std::uint8_t* flat_ = nullptr;
  std::vector<BusAccess>* recorder_ = nullptr;
};

}  // namespace ambrel::mos6502
