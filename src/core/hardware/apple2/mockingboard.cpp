#include "core/hardware/apple2/mockingboard.h"

#include <algorithm>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/interfaces/processor_host.h"
#include "core/settings/settings.h"
#include "fmt/console.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

IOCardMockingBoard::IOCardMockingBoard(memory::MemoryMap& m, int slotIndex, const apple2helpers::Display& e)
    : Int(e) {
  Name = "IOCardMockingBoard";
  IsFWHandler = true;
  mm = &m;
  index = slotIndex;
}

void IOCardMockingBoard::Init(int slot) {
  IOCard::Init(slot);
  auto* cpu = apple2helpers::GetCPU(Int);
  const std::int64_t clock = cpu != nullptr ? cpu->BaseSpeed : 1020484;
  for (int i = 0; i < 2; ++i)
    chips_[static_cast<size_t>(i)] = std::make_unique<common::AY38910>(
        0, clock, settings::AudioSampleRate.load(), 255, i, Int.As<interfaces::ProcessorHost>());
  for (auto& c : chips_) c->NoIOPorts = true;  // the card's AY-3-8913s
  for (int i = 0; i < 2; ++i) {
    auto via = std::make_unique<common::R6522>(fmt::Sprintf("6522.%d", i), cpu);
    via->IOBaseAddress = 0xC000 + 256 * slot + 128 * i;
    via->IRQSource = 1u << (2 * (slot & 7) + i);
    common::AY38910* ay = chips_[static_cast<size_t>(i)].get();
    via->sendA = [ay](int v) { ay->SetBus(v); };
    via->sendB = [ay](int v) { ay->SetControl(v); };
    // The port A lines read the chip while it drives them; lines nobody
    // drives read high, as do port B's, which only feed the chip.
    via->recvA = [ay] { return ay->Drives() ? ay->GetBus() : 0xFF; };
    via->recvB = [] { return 0xFF; };
    controllers_[static_cast<size_t>(i)] = std::move(via);
  }
  cyclesPerSample = static_cast<double>(clock) / 48000.0;
}

void IOCardMockingBoard::Done(int slotIndex) {
  // Silence the voices: they outlive the card.
  std::lock_guard l(lock_);
  for (auto& c : chips_)
    if (c) c->Reset();
  IOCard::Done(slotIndex);
}

void IOCardMockingBoard::Increment(std::int64_t cycles) {
  machineTask_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  std::lock_guard l(lock_);
  Advance(cycles);
}

std::int64_t IOCardMockingBoard::ClockSlack() {
  std::lock_guard l(lock_);
  return Slack();
}

// The clock's settle takes the lock once for both; only cycles counted
// on claim the card for the calling task, as Increment does.
std::int64_t IOCardMockingBoard::ClockedCount(std::int64_t owed) {
  if (owed > 0) machineTask_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  std::lock_guard l(lock_);
  if (owed > 0) Advance(owed);
  return Slack();
}

void IOCardMockingBoard::Advance(std::int64_t cycles) {
  controllers_[0]->Advance(cycles);
  controllers_[1]->Advance(cycles);
}

std::int64_t IOCardMockingBoard::Slack() const {
  const std::int64_t due =
      std::min(controllers_[0]->CyclesToInterrupt(), controllers_[1]->CyclesToInterrupt());
  // With no timer to interrupt, nothing happens before the program reaches
  // the card again (every access settles it first, and only an access can
  // arm a timer's interrupt): it is owed until then.
  return due >= common::R6522::kNoInterrupt ? kUntilWoken : due;
}

void IOCardMockingBoard::HandleIO(int reg, Word* value, IOType t) {
  const int v = static_cast<int>(*value & 0xFF);
  fmt::Printf("%s of register %.2x (%.2x:%c)\n", IOTypeString(t), reg, v,
              static_cast<char>(v - 128));
}

// Every access settles first, so the VIAs read as of this cycle, and
// again after: a write may start a timer or enable its interrupt, and a
// read that clears a flag lets the IRQ output fall again.
void IOCardMockingBoard::Settle() {
  const std::thread::id owner = machineTask_.load(std::memory_order_relaxed);
  if (owner == std::thread::id() || owner == std::this_thread::get_id()) CatchUp();
}

Word IOCardMockingBoard::FirmwareRead(int offset) {
  Settle();
  Word v = 0;
  {
    std::lock_guard l(lock_);
    v = static_cast<Word>(Route(offset).ReadRegister(offset & 15));
  }
  Settle();
  return v;
}

void IOCardMockingBoard::FirmwareWrite(int offset, Word value) {
  Settle();
  {
    std::lock_guard l(lock_);
    Route(offset).WriteRegister(offset & 15, static_cast<int>(value));
  }
  Settle();
}

std::array<std::uint8_t, IOCardMockingBoard::kStateSize> IOCardMockingBoard::State() {
  CatchUp();
  std::lock_guard l(lock_);
  std::array<std::uint8_t, kStateSize> out;
  const auto a = controllers_[0]->Bytes();
  const auto b = controllers_[1]->Bytes();
  std::copy(a.begin(), a.end(), out.begin());
  std::copy(b.begin(), b.end(), out.begin() + common::R6522::kStateSize);
  return out;
}

std::vector<std::uint8_t> IOCardMockingBoard::GetYAML() {
  const auto s = State();
  return {s.begin(), s.end()};
}

void IOCardMockingBoard::SetYAML(const std::vector<std::uint8_t>& data) {
  if (data.size() < kStateSize) return;
  CatchUp();
  {
    std::lock_guard l(lock_);
    const std::span<const std::uint8_t> d(data);
    controllers_[0]->FromBytes(d.first(common::R6522::kStateSize));
    controllers_[1]->FromBytes(d.subspan(common::R6522::kStateSize, common::R6522::kStateSize));
  }
  CatchUp();
}

}  // namespace ambrel::apple2
