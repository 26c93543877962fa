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
#include "core/hardware/testrig_test.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "tracker/mock/mockdriver.h"

namespace ambrel::mock::testing {

struct VoiceCommand {
  int port, cmd;
  std::uint64_t value;
};

// The voice commands the card's chips send, kept apart from the machine so
// that they outlive it: its chips still send commands while it goes.
struct SentCommands {
  std::mutex commandsLock;
  std::vector<VoiceCommand> commands;
};

// The slot's machine comes from the machine builder as the program's
// slots get theirs (the slot's settings as they are, the shipped profile).
struct CardRig : SentCommands, hardware::testing::Rig {
  InterpreterAccess access{slot};

  CardRig() {
    mm->AllocateSlot(0);
    memory::AudioView audio(*mm);
    audio.SetRestOpCallback(0, [this](int, int port, std::uint64_t cmd, std::uint64_t v) {
      std::lock_guard l(commandsLock);
      commands.push_back({port, static_cast<int>(cmd), v});
      return std::uint64_t{0};
    });
    if (Error e = Build("apple2e-en.yaml")) throw std::runtime_error(e.message());
    PowerOn();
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
