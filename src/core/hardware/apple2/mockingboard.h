// The Mockingboard sound card: two 6522 VIAs, each wired to one AY-3-8913
// (port A the chip's data bus, port B its bus-control lines). The card has
// no ROM; the 6502 reaches the VIAs through the $Cn00 page, served as
// firmware: $Cn00-$Cn0F is VIA 0, the rest of the page VIA 1. The I/O chip
// owes it its cycles until a timer could interrupt the slot's 6502 or the
// page is accessed; the VIAs then count them at once.
//
// Freeze state: the 15 state bytes of each VIA (the chips' registers are not
// kept). The machine's task runs it; the tracker's player task also stores
// into the page (songs play while the 6502 is idle), so one lock guards the
// VIAs and chips, and a store from another task does not settle the card
// with the I/O chip, which only the machine's task may touch.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/hardware/apple2/slotcard.h"
#include "core/hardware/common/ay38910.h"
#include "core/hardware/common/r6522.h"

namespace ambrel::apple2 {

class IOCardMockingBoard final : public IOCard {
 public:
  IOCardMockingBoard(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e);

  void Init(int slot) override;
  void Done(int slotIndex) override;
  void Increment(std::int64_t cycles) override;
  std::int64_t ClockSlack() override;
  std::int64_t ClockedCount(std::int64_t owed) override;
  std::string ImA() override { return "Mockingboard"; }
  void HandleIO(int reg, Word* value, IOType t) override;
  Word FirmwareRead(int offset) override;
  void FirmwareWrite(int offset, Word value) override;
  // The page holds the VIAs' registers, whose reads clear their flags, and
  // only the machine's task may settle them: a reader from outside sees 0.
  Word FirmwarePeek(int) override { return 0; }
  std::vector<std::uint8_t> GetYAML() override;
  void SetYAML(const std::vector<std::uint8_t>& data) override;
  // The same state without the heap (a recording's sync points take it):
  // each VIA's bytes in turn.
  static constexpr std::size_t kStateSize = 2 * common::R6522::kStateSize;
  std::array<std::uint8_t, kStateSize> State();

  common::R6522& VIA(int i) { return *controllers_[static_cast<size_t>(i)]; }
  common::AY38910& PSG(int i) { return *chips_[static_cast<size_t>(i)]; }

 private:
  common::R6522& Route(int offset) { return VIA((offset & 0xF0) == 0 ? 0 : 1); }
  // Settles the card unless a task other than the machine's is calling.
  void Settle();
  // Both VIAs counted on, and the cycles to their first interrupt; the
  // caller holds lock_.
  void Advance(std::int64_t cycles);
  std::int64_t Slack() const;

  std::recursive_mutex lock_;
  std::atomic<std::thread::id> machineTask_{};

  apple2helpers::Display Int;
  std::array<std::unique_ptr<common::R6522>, 2> controllers_;
  std::array<std::unique_ptr<common::AY38910>, 2> chips_;
  double cyclesPerSample = 0;
};

}  // namespace ambrel::apple2
