// The 48K machine: the ULA's delays T-state by T-state, the frame wrap and
// its interrupt, the keyboard ports, and the ROM's boot to its copyright
// line on the screen.
#include "core/hardware/spectrum/zxspectrum.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/hardware/factory.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"

namespace ambrel::spectrum {
namespace {

struct Rig {
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  testsupport::SlotHandle slot{mm.get(), 0};
  hardware::Machine m;
  z80::CoreZ80* core = nullptr;
  ZXSpectrum* zx = nullptr;

  explicit Rig(const char* profile = "zx-spectrum-48k.yaml") {
    z80::InstallZ80Factory();
    auto r = hardware::BuildMachine(slot, profile);
    if (!r) throw std::runtime_error(r.error().message());
    m = std::move(*r);
    core = dynamic_cast<z80::CoreZ80*>(apple2helpers::GetZ80CPU(slot));
    if (core == nullptr) throw std::runtime_error("no Z80");
    zx = dynamic_cast<ZXSpectrum*>(core->p.Memory());
    if (zx == nullptr) throw std::runtime_error("no Spectrum on the Z80");
    core->Start();
  }
  std::int64_t& T() { return core->p.tstates; }
  // The text of a character row, read back through the ROM's font.
  std::string Row(int row) {
    std::string s;
    for (int col = 0; col < 32; ++col) {
      std::uint8_t cell[8];
      for (int k = 0; k < 8; ++k) {
        const int y = row * 8 + k;
        const int a = 0x4000 | ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2) | col;
        cell[k] = zx->Peek(std::uint16_t(a));
      }
      char found = '?';
      for (int ch = 32; ch < 128; ++ch) {
        bool same = true;
        for (int k = 0; k < 8 && same; ++k) same = zx->Peek(std::uint16_t(0x3D00 + (ch - 32) * 8 + k)) == cell[k];
        if (same) {
          found = char(ch);
          break;
        }
      }
      s += found;
    }
    return s;
  }
};

TEST(ZXSpectrumTiming, ContendedCyclesWaitForTheUla) {
  Rig r;
  struct Case {
    int start;
    std::function<void(Rig&)> run;
    int end;
  } cases[] = {
      {14'335, [](Rig& g) { g.zx->ReadByte(0x4000); }, 14'344},
      {14'341, [](Rig& g) { g.zx->ReadByte(0x4000); }, 14'344},
      {14'335, [](Rig& g) { g.zx->ReadByte(0x8000); }, 14'338},
      {14'335, [](Rig& g) { g.zx->ContendPortPostio(0x40FF); }, 14'350},
      {14'335, [](Rig& g) { g.zx->ContendPortPostio(0x80FE); }, 14'344},
  };
  for (auto& c : cases) {
    r.T() = c.start;
    c.run(r);
    EXPECT_EQ(r.T(), c.end) << c.start;
  }
  // INC (HL) at $8000 on HL = $4000.
  r.zx->Poke(0x8000, 0x34);
  r.core->p.pc = 0x8000;
  r.core->p.SetHL(0x4000);
  r.T() = 14'335;
  r.core->p.Step();
  EXPECT_EQ(r.T(), 14'353);
}

TEST(ZXSpectrumTiming, FrameWrapsAndRaisesTheInterrupt) {
  Rig r;
  r.core->PendingMaskableIRQ = false;
  const std::int64_t frames = r.zx->Frames;
  r.T() = 69'885;
  r.zx->ContendRead(0x8000, 4);
  EXPECT_EQ(r.T(), 1);
  EXPECT_TRUE(r.core->PendingMaskableIRQ.load());
  EXPECT_EQ(r.zx->Frames, frames + 1);
}

TEST(ZXSpectrumKeyboard, HalfRowsReadThroughPortFE) {
  Rig r;
  EXPECT_EQ(r.zx->ReadPort(0xFEFE), 0xFF);
  ASSERT_TRUE(r.zx->Keys.Key('Z', true));
  EXPECT_EQ(r.zx->ReadPort(0xFEFE), 0xFD);
  EXPECT_EQ(r.zx->ReadPort(0x00FE), 0xFD) << "every half-row at once";
  EXPECT_EQ(r.zx->ReadPort(0xFDFE), 0xFF);
  r.zx->Keys.Key('Z', false);
  r.zx->Keys.Key(39, true);  // the apostrophe: Symbol Shift + 7
  EXPECT_EQ(r.zx->ReadPort(0x7FFE), 0xFD);
  EXPECT_EQ(r.zx->ReadPort(0xEFFE), 0xF7);
  EXPECT_FALSE(r.zx->Keys.Key(290, true)) << "F1 has no place";
}

TEST(ZXSpectrum48K, BootsToTheCopyrightLineAndRunsTypedBasic) {
  Rig r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string row;
  r.core->SetWarpUser(1000);
  while (std::chrono::steady_clock::now() < deadline) {
    for (int k = 0; k < 20; ++k) r.core->ExecuteSliced();
    row = r.Row(23);
    if (row.find("1981") != std::string::npos) break;
  }
  // Typing: window key events, each quicker than a frame.
  auto key = [&](int code, int action) {
    servicebus::ServiceBusRequest q;
    q.Type = servicebus::SpectrumKey;
    servicebus::KeyEventData d;
    d.Key = char32_t(code);
    d.Action = action;
    q.Payload = d;
    r.zx->HandleServiceBusRequest(q);
  };
  for (int code : {'P', 'R', 'I', 'N', 'T', ' ', '2'}) {
    key(code, 1);
    key(code, 0);
  }
  key(341, 1);
  key('K', 1);
  key('K', 0);
  key(341, 0);
  key('2', 1);
  key('2', 0);
  key(257, 1);
  key(257, 0);
  std::string top;
  while (std::chrono::steady_clock::now() < deadline) {
    for (int k = 0; k < 20; ++k) r.core->ExecuteSliced();
    top = r.Row(0);
    if (top.find('4') != std::string::npos) break;
  }
  EXPECT_NE(top.find('4'), std::string::npos) << top << " / " << r.Row(22) << " / " << r.Row(23) << " pc " << r.core->p.pc << " iff1 " << r.core->p.iff1 << " im " << r.core->p.im;
  r.core->SetWarpUser(1);
  EXPECT_NE(row.find("1981"), std::string::npos)
      << row << " pc " << r.core->p.pc << " frames " << r.zx->Frames << " cycles " << r.core->GlobalCycles << " row0 " << r.Row(0);
}

}  // namespace
}  // namespace ambrel::spectrum
