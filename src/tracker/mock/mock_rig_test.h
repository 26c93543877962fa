// An apple2e-en machine with its Mockingboard in slot 4, for the driver's
// and the player's tests: the driver writes the real card, and the tests
// read the chips' registers and the frequencies sent to the voices.
#pragma once

#include <bit>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/hardware/apple2/iochip.h"
#include "core/hardware/apple2/mockingboard.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"
#include "tracker/mock/mockdriver.h"

namespace ambrel::mock::testing {

struct VoiceCommand {
  int port, cmd;
  std::uint64_t value;
};

struct CardRig {
  // Before the machine: its chips still send commands while it goes.
  std::mutex commandsLock;
  std::vector<VoiceCommand> commands;
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  testsupport::SlotHandle slot{mm.get(), 0};
  hardware::Machine m;
  InterpreterAccess access{slot};

  CardRig() {
    mm->AllocateSlot(0);
    memory::AudioView audio(*mm);
    audio.SetRestOpCallback(0, [this](int, int port, std::uint64_t cmd, std::uint64_t v) {
      std::lock_guard l(commandsLock);
      commands.push_back({port, static_cast<int>(cmd), v});
      return std::uint64_t{0};
    });
    auto r = hardware::BuildMachine(slot, "apple2e-en.yaml");
    if (!r) throw std::runtime_error(r.error().message());
    m = std::move(*r);
    m.CPU->MachineMode = true;
    m.CPU->Init();
    m.CPU->Reset();
  }
  apple2::IOCardMockingBoard& Card() {
    return dynamic_cast<apple2::IOCardMockingBoard&>(*m.Chip->cards[4]);
  }
  int Reg(int chip, int reg) { return Card().PSG(chip).regValues[static_cast<size_t>(reg)]; }
  // The frequencies sent to any voice, in order.
  std::vector<double> Frequencies() {
    std::lock_guard l(commandsLock);
    std::vector<double> out;
    for (const auto& c : commands)
      if (c.cmd == 130) out.push_back(std::bit_cast<double>(c.value));
    return out;
  }
};

}  // namespace ambrel::mock::testing
