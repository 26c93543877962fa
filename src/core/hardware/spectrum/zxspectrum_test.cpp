// The 48K and 128K machines: the ULA's delays T-state by T-state, the
// frame wrap and its interrupt, the keyboard ports and window keys, the
// 128K's paging and AY ports, the ROMs' boot to their copyright line on the
// screen, and snapshots saved and restored.
#include "core/hardware/spectrum/zxspectrum.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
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
  testsupport::SlotHandle slot;
  hardware::Machine m;
  z80::CoreZ80* core = nullptr;
  ZXSpectrum* zx = nullptr;

  // A machine in slot `index` (each slot has its one processor).
  explicit Rig(const char* profile = "zx-spectrum-48k.yaml", int index = 0)
      : slot(mm.get(), index) {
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
  // A window key event (press 1, release 0) with its modifier bits.
  void Key(int code, int action, int mods = 0) {
    servicebus::ServiceBusRequest q;
    q.Type = servicebus::SpectrumKey;
    servicebus::KeyEventData d;
    d.Key = char32_t(code);
    d.Action = action;
    d.Modifier = mods;
    q.Payload = d;
    zx->HandleServiceBusRequest(q);
  }
  // Runs the machine flat out until `row` holds `text`, for 20 s at most.
  bool RunUntil(int row, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    core->SetWarpUser(1000);
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < deadline) {
      for (int k = 0; k < 20; ++k) core->ExecuteSliced();
      found = Row(row).find(text) != std::string::npos;
    }
    core->SetWarpUser(1);
    return found;
  }
  // Runs `n` frames of the machine.
  void RunFrames(int n) {
    const std::int64_t end = zx->Frames + n;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    core->SetWarpUser(1000);
    while (zx->Frames < end && std::chrono::steady_clock::now() < deadline) core->ExecuteSliced();
    core->SetWarpUser(1);
  }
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

TEST(ZXSpectrumKeyboard, TheKempstonJoystickAnswersPort1F) {
  Rig r;
  auto stick = [&](int n, int line) {
    servicebus::ServiceBusRequest q;
    q.Type = servicebus::SpectrumJoystick;
    q.Payload = servicebus::JoystickEventData{n, line};
    r.zx->HandleServiceBusRequest(q);
  };
  stick(0, 0x12);
  EXPECT_EQ(r.zx->ReadPort(0x001F), 0x12);
  stick(1, 0x01);
  EXPECT_EQ(r.zx->ReadPort(0x001F), 0x12) << "stick 1 is not the Kempston";
  EXPECT_EQ(r.zx->ReadPort(0x00FF), 0xFF);
  EXPECT_EQ(r.zx->ReadPort(0x003F), 0xFF);
}

// PRINT 2+2 typed as window keys, each quicker than a frame; the answer on
// row 0 and the report on row 23.
void TypePrintTwoPlusTwo(Rig& r) {
  for (int code : {'P', 'R', 'I', 'N', 'T', ' ', '2'}) {
    r.Key(code, 1);
    r.Key(code, 0);
  }
  r.Key(341, 1);
  r.Key('K', 1, 2);
  r.Key('K', 0, 2);
  r.Key(341, 0, 2);
  r.Key('2', 1);
  r.Key('2', 0);
  r.Key(257, 1);
  r.Key(257, 0);
}

TEST(ZXSpectrum, BootsToTheCopyrightLineAndRunsTypedBasic) {
  for (const char* profile : {"zx-spectrum-48k.yaml", "zx-spectrum-128k.yaml"}) {
    SCOPED_TRACE(profile);
    Rig r(profile);
    ASSERT_TRUE(r.RunUntil(23, "1981")) << r.Row(23) << " pc " << r.core->p.pc;
    TypePrintTwoPlusTwo(r);
    EXPECT_TRUE(r.RunUntil(23, "OK, 0:1")) << r.Row(0) << " / " << r.Row(23);
    EXPECT_EQ(r.Row(0).substr(0, 2), "4 ");
  }
}

TEST(ZXSpectrumKeyboard, HotKeysNeverReachTheMatrix) {
  Rig r;
  ASSERT_TRUE(r.RunUntil(23, "1981"));
  // Ctrl+Shift+Z (the snapshot key), its modifiers slow enough to reach
  // the machine frames apart: the ROM sees no Caps Shift with Symbol Shift,
  // which would clear the copyright line for its E cursor.
  r.Key(341, 1);
  r.RunFrames(10);
  r.Key(340, 1, 2);
  r.RunFrames(10);
  EXPECT_EQ(r.zx->Keys.Read(0x7F) & 0x02, 0) << "Symbol Shift alone is down";
  EXPECT_EQ(r.zx->Keys.Read(0xFE) & 0x01, 0x01) << "Caps Shift waits for the next key";
  r.Key('Z', 1, 3);
  r.Key('Z', 0, 3);
  r.Key(340, 0, 3);
  r.Key(341, 0, 2);
  r.RunFrames(50);
  EXPECT_NE(r.Row(23).find("1981"), std::string::npos) << "nothing typed, the line stays: " << r.Row(23);
  // Ctrl and Shift pressed and let go alone are the ROM's Caps Shift with
  // Symbol Shift (its extended mode), which clears the line.
  r.Key(341, 1);
  r.Key(340, 1, 2);
  r.Key(340, 0, 3);
  r.Key(341, 0, 2);
  r.RunFrames(50);
  EXPECT_EQ(r.Row(23).find("1981"), std::string::npos) << r.Row(23);
}

TEST(ZXSpectrumKeyboard, TypesTheCodesInTheSlotsKeyBuffer) {
  Rig r;
  ASSERT_TRUE(r.RunUntil(23, "1981"));
  // Keys sent from outside: Symbol Shift's "*" among them.
  for (char c : std::string("print 3*3\r")) r.mm->KeyBufferAdd(0, memory::Word(c));
  EXPECT_TRUE(r.RunUntil(23, "OK, 0:1")) << r.Row(0) << " / " << r.Row(23);
  EXPECT_EQ(r.Row(0).substr(0, 2), "9 ");
  EXPECT_EQ(r.mm->KeyBufferSize(0), 0);
}

TEST(ZXSpectrum128K, PagesBanksRomsAndScreens) {
  Rig r("zx-spectrum-128k.yaml");
  ASSERT_TRUE(r.zx->Is128K());
  EXPECT_EQ(r.zx->Timing.FrameLength, 70'908);
  auto* slot = r.mm->SlotWords(0);
  auto word = [&](int at) { return std::uint8_t(memory::LoadWord(slot[at])); };
  struct Case {
    std::uint8_t value;
    int top;         // the bank at 0xC000
    bool dosRom;     // 48K BASIC at 0x0000
    bool contended;  // 0xC000 waits for the ULA
  } cases[] = {{0x07, 7, false, true}, {0x08, 0, false, false}, {0x10, 0, true, false},
               {0x30, 0, true, false}, {0x03, 3, false, true}, {0x02, 2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.value));
    r.zx->WritePort(0x7FFD, c.value);
    EXPECT_EQ(r.zx->ReadPort(0x7FFD), c.value);
    r.zx->WriteByte(0xC000, 0xA0 | c.value);
    EXPECT_EQ(word(c.top * 0x4000), 0xA0 | c.value) << "0xC000 writes bank " << c.top;
    EXPECT_EQ(r.zx->ReadByte(0xC000), 0xA0 | c.value);
    r.T() = 14'361;
    r.zx->ReadByte(0xC001);
    EXPECT_EQ(r.T(), c.contended ? 14'370 : 14'364);
    // The stub ROM starts by paging in 48K BASIC: its first byte is 0x01
    // (LD BC,0x7FFD), BASIC's a DI.
    EXPECT_EQ(r.zx->ReadByte(0x0000), c.dosRom ? 0xF3 : 0x01);
  }
  r.zx->WriteByte(0x4000, 0x55);
  EXPECT_EQ(word(0x14000), 0x55) << "bank 5 at 0x4000";
  r.zx->WriteByte(0x8000, 0x66);
  EXPECT_EQ(word(0x8000), 0x66) << "bank 2 at 0x8000";
  r.zx->WriteByte(0x0000, 0x77);
  EXPECT_NE(r.zx->ReadByte(0x0000), 0x77) << "the ROM keeps its bytes";
  r.zx->WritePort(0x00FC, 0x05);  // the paging port and the ULA at once
  EXPECT_EQ(r.zx->PageState(), 0x05);
  EXPECT_EQ(r.zx->Border, 5);
  // The AY: register 7 selected, then written, reads back from 0xFFFD on
  // both chips.
  r.zx->WritePort(0xFFFD, 7);
  r.zx->WritePort(0xBFFD, 0x38);
  EXPECT_EQ(r.zx->ReadPort(0xFFFD), 0x38);
  EXPECT_EQ(r.zx->AYRegisters(0)[7], 0x38);
  EXPECT_EQ(r.zx->AYRegisters(1)[7], 0x38);
  EXPECT_EQ(r.zx->AYRegister(), 7);
}

TEST(ZXSpectrum128K, SnapshotRestoresBanksPagingAndTheAY) {
  Rig r("zx-spectrum-128k.yaml");
  ASSERT_TRUE(r.RunUntil(23, "1981"));
  for (int bank = 0; bank < 8; ++bank) {
    r.zx->WritePort(0x7FFD, std::uint8_t(bank));
    r.zx->WriteByte(0xC123, std::uint8_t(0x40 + bank));
  }
  r.zx->WritePort(0xFFFD, 8);
  r.zx->WritePort(0xBFFD, 0x0C);
  r.zx->WritePort(0x7FFD, 0x17);
  r.core->p.SetHL(0x1234);
  auto snap = DecodeZ80(r.zx->SnapshotBytes());
  ASSERT_TRUE(snap) << snap.error().message();
  EXPECT_TRUE(snap->Is128K);
  EXPECT_EQ(snap->Port7ffd, 0x17);
  EXPECT_EQ(snap->AYRegs[8], 0x0C);

  Rig other("zx-spectrum-128k.yaml", 1);
  EXPECT_TRUE(Rig("zx-spectrum-48k.yaml", 2).zx->LoadSnapshot(*snap)) << "a 48K machine refuses it";
  ASSERT_FALSE(other.zx->LoadSnapshot(*snap));
  EXPECT_EQ(other.zx->PageState(), 0x17);
  EXPECT_EQ(other.zx->TopBank(), 7);
  EXPECT_EQ(other.zx->ReadByte(0x0000), 0xF3) << "48K BASIC paged in";
  EXPECT_EQ(other.zx->ReadByte(0xC123), 0x47);
  EXPECT_EQ(other.zx->AYRegisters(0)[8], 0x0C);
  EXPECT_EQ(other.core->p.HL(), 0x1234);
  auto* slot = other.mm->SlotWords(1);
  for (int bank = 0; bank < 8; ++bank)
    EXPECT_EQ(memory::LoadWord(slot[bank * 0x4000 + 0x123]), std::uint32_t(0x40 + bank)) << bank;
  EXPECT_EQ(other.Row(23).find("1981") != std::string::npos, true) << other.Row(23);
}

// Our saves through an outside converter (fuse-emulator-utils' snapconv) to
// .szx and back: the file it writes reads back with the same registers,
// paging, AY registers and pages.
TEST(ZXSpectrumSnapshot, AConverterTakesOurSavesAndItsFilesLoad) {
  if (std::system("command -v snapconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no snapconv";
  int slot = 3;
  for (const char* profile : {"zx-spectrum-48k.yaml", "zx-spectrum-128k.yaml"}) {
    SCOPED_TRACE(profile);
    Rig r(profile, slot++);
    ASSERT_TRUE(r.RunUntil(23, "1981"));
    r.core->p.SetHL(0xBEEF);
    r.core->p.SetIX(0x1234);
    r.core->p.a_ = 0x5A;
    if (r.zx->Is128K()) r.zx->WritePort(0x7FFD, 0x13);
    const std::vector<std::uint8_t> ours = r.zx->SnapshotBytes();
    const std::string dir = testing::TempDir();
    const std::string z80 = dir + "/ours.z80", szx = dir + "/ours.szx", back = dir + "/back.z80";
    {
      std::ofstream out(z80, std::ios::binary);
      out.write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size()));
    }
    std::filesystem::remove(szx);
    std::filesystem::remove(back);
    const std::string cmd = "snapconv '" + z80 + "' '" + szx + "' && snapconv '" + szx + "' '" + back + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto a = DecodeZ80(ours);
    auto b = ReadProgram(back);
    ASSERT_TRUE(a && b) << (b ? "" : b.error().message());
    const Z80State &x = a->CPU, &y = b->CPU;
    EXPECT_EQ(std::tie(x.RegA, x.RegF, x.RegB, x.RegC, x.RegD, x.RegE, x.RegH, x.RegL),
              std::tie(y.RegA, y.RegF, y.RegB, y.RegC, y.RegD, y.RegE, y.RegH, y.RegL));
    EXPECT_EQ(std::tie(x.RegAx, x.RegFx, x.RegBx, x.RegCx, x.RegDx, x.RegEx, x.RegHx, x.RegLx),
              std::tie(y.RegAx, y.RegFx, y.RegBx, y.RegCx, y.RegDx, y.RegEx, y.RegHx, y.RegLx));
    EXPECT_EQ(std::tie(x.RegPC, x.RegSP, x.RegIX, x.RegIY, x.RegI, x.RegR, x.IFF1, x.IFF2, x.ModeINT),
              std::tie(y.RegPC, y.RegSP, y.RegIX, y.RegIY, y.RegI, y.RegR, y.IFF1, y.IFF2, y.ModeINT));
    EXPECT_EQ(a->Border, b->Border);
    EXPECT_EQ(a->Is128K, b->Is128K);
    if (a->Is128K) {
      EXPECT_EQ(a->Port7ffd, b->Port7ffd);
      EXPECT_EQ(a->AYRegs, b->AYRegs);
    }
    for (const auto& [page, bytes] : a->MemPages) EXPECT_EQ(b->MemPages[page], bytes) << "page " << page;
    // And the machine takes the converter's file.
    EXPECT_FALSE(r.zx->LoadSnapshot(*b));
    EXPECT_EQ(r.core->p.HL(), 0xBEEF);
  }
}

}  // namespace
}  // namespace ambrel::spectrum
