// A slot with a machine built from a profile, for the machine tests: its
// own memory map, a handle that answers the processor-facing calls, and
// helpers to run the processor, type keys and read the text screen.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/hardware/apple2/videoflags.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/types/textbuffer.h"
#include "testsupport/slot_handle.h"
#include "testsupport/source_dir.h"

namespace ambrel::hardware::testing {

using testsupport::SlotHandle;

struct Rig {
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  SlotHandle slot{mm.get(), 0};
  Machine m;

  Error Build(const std::string& profile) {
    auto r = BuildMachine(slot, profile);
    if (!r) return r.error();
    m = std::move(*r);
    m.CPU->MachineMode = true;
    return {};
  }
  mos6502::Core6502& CPU() { return *m.CPU; }
  apple2::Apple2IOChip& Chip() { return *m.Chip; }
  void PowerOn() {
    m.CPU->Init();
    m.CPU->Reset();
  }
  void Run(std::int64_t cycles) {
    std::int64_t done = 0;
    while (done < cycles) {
      const std::int64_t before = m.CPU->GlobalCycles;
      m.CPU->FetchExecute();
      done += m.CPU->GlobalCycles - before;
    }
  }
  std::uint8_t Peek(int a) { return static_cast<std::uint8_t>(mm->ReadInterpreterMemory(0, a)); }
  void Poke(int a, std::uint8_t v) { mm->WriteInterpreterMemory(0, a, v); }
  // Each key is taken before the next one goes in.
  void Type(const std::string& keys) {
    for (char c : keys) {
      memory::InputView(*mm).KeyBufferAdd(0, static_cast<unsigned char>(c));
      for (int i = 0; i < 400 && memory::InputView(*mm).KeyBufferSize(0) > 0; ++i) Run(1000);
      Run(20000);
    }
  }
  std::string Line(int r) {
    std::string s;
    for (int c = 0; c < 40; ++c) {
      const int a = 0x400 + 128 * (r % 8) + 40 * (r / 8) + c;
      s += static_cast<char>(types::pokeToAscii(Peek(a)) & 0x7F);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::string> Screen() {
    std::vector<std::string> out;
    for (int r = 0; r < 24; ++r) out.push_back(Line(r));
    return out;
  }
};

// The fixtures the hardware package's test build assembles, below its
// build folder (src/core/hardware/CMakeLists.txt).
inline std::vector<std::uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(AMBREL_BUILD_DIR) + "/src/core/hardware/fixtures/" + name, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

}  // namespace ambrel::hardware::testing
