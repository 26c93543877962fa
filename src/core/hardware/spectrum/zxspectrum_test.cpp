// The 48K and 128K machines: the ULA's delays T-state by T-state, the
// frame wrap and its interrupt, the keyboard ports and window keys, the
// 128K's paging and AY ports, the ROMs' boot to their copyright line on the
// screen, and snapshots saved and restored.
#include "core/hardware/spectrum/zxspectrum.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/hardware/cpu/z80/adapter/core_z80.h"
#include "core/hardware/factory.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "testsupport/slot_handle.h"

namespace ambrel::spectrum {
namespace {

struct Rig {
  std::unique_ptr<memory::MemoryMap> mm = std::make_unique<memory::MemoryMap>();
  testsupport::SlotHandle slot;
  hardware::Machine m;
  z80adapter::CoreZ80* core = nullptr;
  ZXSpectrum* zx = nullptr;

  // A machine in slot `index` (each slot has its one processor).
  explicit Rig(const char* profile = "zx-spectrum-48k.yaml", int index = 0)
      : slot(mm.get(), index) {
    z80adapter::InstallZ80Factory();
    auto r = hardware::BuildMachine(slot, profile);
    if (!r) throw std::runtime_error(r.error().message());
    m = std::move(*r);
    core = dynamic_cast<z80adapter::CoreZ80*>(apple2helpers::GetZ80CPU(slot));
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
  // The character the window types with the last key.
  void Char(char32_t c) {
    servicebus::ServiceBusRequest q;
    q.Type = servicebus::SpectrumKey;
    servicebus::KeyEventData d;
    d.Key = c;
    d.Action = 1;
    d.Typed = true;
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
      // Five internal cycles: each waits on the ULA's memory, none off it.
      {14'335, [](Rig& g) { g.zx->ContendReadNoMreq_loop(0x4000, 1, 5); }, 14'358},
      {14'335, [](Rig& g) { g.zx->ContendReadNoMreq_loop(0x8000, 1, 5); }, 14'340},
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
  int syncs = 0;
  bus::SetCallback([&syncs] { ++syncs; });
  r.core->PendingMaskableIRQ = false;
  const std::int64_t frames = r.zx->Frames;
  r.T() = 69'885;
  r.zx->ContendRead(0x8000, 4);
  EXPECT_EQ(r.T(), 1);
  EXPECT_TRUE(r.core->PendingMaskableIRQ.load());
  EXPECT_EQ(r.zx->Frames, frames + 1);
  // One video sync a frame, at the first access past T-state 37,264.
  r.T() = 37'260;
  r.zx->ContendRead(0x8000, 4);
  EXPECT_EQ(syncs, 0) << "37,264 is not past it";
  r.zx->ReadByte(0x8000);
  EXPECT_EQ(syncs, 1);
  for (int k = 0; k < 100; ++k) r.zx->ReadByte(0x8000);
  EXPECT_EQ(syncs, 1) << "none more before the wrap";
  r.T() = 69'886;
  r.zx->ReadByte(0x8000);
  r.T() = 37'263;
  r.zx->ReadByte(0x8000);
  EXPECT_EQ(syncs, 2) << "the next frame's";
  bus::SetCallback(nullptr);
}

// A program that runs into memory of nothing but DD and FD prefixes (a
// hostile snapshot's, say) keeps the machine going: frames pass, each
// prefix a NOP, and the frame interrupt is never taken between a prefix and
// its opcode, as on the real processor. The frame's events used to wait
// for the prefixes to end in the ROM (a Z80 with RAM everywhere, as the
// SoftCard's, never got out).
TEST(ZXSpectrumTiming, AMemoryOfPrefixesRunsFramesWithoutInterrupts) {
  Rig r;
  r.RunFrames(150);  // to the prompt, interrupts on
  for (int a = 0x8000; a < 0x10000; ++a) r.zx->Poke(std::uint16_t(a), (a & 3) ? 0xDD : 0xFD);
  r.core->p.pc = 0x8000;
  const std::uint16_t sp = r.core->p.sp;
  // The 32 KiB of prefixes last almost two frames: runs of a millisecond,
  // as the slot's loop makes at real speed, go through the next frame's
  // start in them, each offering the interrupt at its end. (The loop's own
  // slices may be longer than the prefixes: a slice after a fast one
  // catches up.)
  const std::atomic<bool> off{false};
  const std::int64_t frames = r.zx->Frames;
  for (int k = 0; k < 100 && r.zx->Frames == frames; ++k) {
    r.core->p.Run(3'500, off, off);
    EXPECT_FALSE(r.core->p.Interrupt()) << "run " << k;
  }
  EXPECT_EQ(r.zx->Frames, frames + 1);
  EXPECT_GE(r.core->p.pc, 0x8000) << "still in the prefixes";
  EXPECT_EQ(r.core->p.sp, sp) << "no interrupt pushed a return address";
}

// The slot's loop runs the processor in runs; they stop where one
// instruction after another would, frame interrupts and all: a machine run
// in slices and one run an instruction at a time from the same start agree
// at the end of every slice, through the boot to the prompt.
TEST(ZXSpectrumTiming, SlicesRunAsOneInstructionAfterAnother) {
  Rig ran("zx-spectrum-48k.yaml", 0), stepped("zx-spectrum-48k.yaml", 1);
  // At twenty times the real speed a slice ends once it is ahead of the
  // clock (or after its 16 ms on a slow host): slices that end at looks
  // and inside runs. Where the two part, every later slice's end differs.
  ran.core->SetWarpUser(20);
  ran.core->CheckWarp();
  for (int slice = 0; ran.zx->Frames < 160; ++slice) {
    ran.core->ExecuteSliced();
    while (stepped.core->GlobalCycles < ran.core->GlobalCycles) stepped.core->FetchExecute();
    const z80::Z80 &a = ran.core->p, &b = stepped.core->p;
    ASSERT_EQ(b.tstates, a.tstates) << "slice " << slice;
    ASSERT_EQ(stepped.core->GlobalCycles, ran.core->GlobalCycles) << "slice " << slice;
    ASSERT_EQ(b.pc, a.pc) << "slice " << slice;
    ASSERT_EQ(b.AF(), a.AF()) << "slice " << slice;
    ASSERT_EQ(b.HL(), a.HL()) << "slice " << slice;
    ASSERT_EQ(b.sp, a.sp) << "slice " << slice;
    ASSERT_EQ(b.R(), a.R()) << "slice " << slice;
    ASSERT_EQ(stepped.zx->Frames, ran.zx->Frames) << "slice " << slice;
  }
  EXPECT_NE(ran.Row(23).find("1981"), std::string::npos) << ran.Row(23);
}

// A frame's wrap counts the frame of the model, and the frame interrupt
// waits at most its 32 T-states (36 on the 128K) for interrupts enabled,
// taken after the instruction that follows EI.
TEST(ZXSpectrumTiming, FrameInterruptIsHeldForItsLength) {
  for (const char* profile : {"zx-spectrum-48k.yaml", "zx-spectrum-128k.yaml"}) {
    SCOPED_TRACE(profile);
    Rig r(profile);
    const int frame = r.zx->Timing.FrameLength;
    EXPECT_EQ(r.core->IRQHold, r.zx->Is128K() ? 36 : 32);
    // Paced at the model's clock: 50.08 frames a second, 50.02 on the 128K.
    EXPECT_EQ(r.core->BaseSpeed, r.zx->Is128K() ? 3'546'900 : 3'500'000);
    EXPECT_EQ(r.core->chunktime, r.core->BaseSpeed / 1000);
    for (int a = 0x8000; a < 0x8100; ++a) r.zx->Poke(std::uint16_t(a), 0x00);  // NOPs
    r.zx->Poke(0x8000, 0xFB);  // EI
    r.core->p.pc = 0x8000;
    r.core->p.sp = 0xBF00;
    r.core->p.im = 1;
    r.core->PendingMaskableIRQ = false;
    r.T() = frame - 2;
    const std::int64_t cycles = r.core->GlobalCycles;
    r.core->FetchExecute();  // EI across the wrap
    EXPECT_EQ(r.T(), 2);
    EXPECT_EQ(r.core->GlobalCycles - cycles, 4) << "the wrap adds the model's frame";
    EXPECT_TRUE(r.core->PendingMaskableIRQ.load());
    r.core->FetchExecute();  // the NOP after EI
    EXPECT_EQ(r.core->p.pc, 0x8002);
    r.core->FetchExecute();  // the interrupt, then the handler's first instruction
    EXPECT_EQ(r.zx->Peek(0xBEFE) | r.zx->Peek(0xBEFF) << 8, 0x8002) << "PC pushed";
    EXPECT_FALSE(r.core->PendingMaskableIRQ.load());

    // With interrupts off past the window the frame's interrupt is lost.
    r.core->p.pc = 0x8001;
    r.core->p.iff1 = r.core->p.iff2 = false;
    r.core->PendingMaskableIRQ = true;
    r.T() = 0;
    while (r.T() < r.core->IRQHold) r.core->FetchExecute();
    r.core->FetchExecute();
    EXPECT_FALSE(r.core->PendingMaskableIRQ.load());
    r.core->p.iff1 = r.core->p.iff2 = true;
    const std::uint16_t pc = r.core->p.pc;
    r.core->FetchExecute();
    EXPECT_EQ(r.core->p.pc, pc + 1) << "no interrupt taken";
  }
}

// The border's colour on each line of the picture (48 above the paper to
// 48 below) is in the slot's words for the screen layer: a colour written
// in mid-frame holds from the beam's line on, the lines above keep theirs.
TEST(ZXSpectrumVideo, BorderColoursFollowTheBeamLineByLine) {
  for (const char* profile : {"zx-spectrum-48k.yaml", "zx-spectrum-128k.yaml"}) {
    SCOPED_TRACE(profile);
    Rig r(profile);
    const FrameTiming& f = r.zx->Timing;
    auto line = [&](int n) {
      return int(r.mm->ReadInterpreterMemory(0, ZXSpectrum::kBorderLinesWord + n));
    };
    auto endFrame = [&] {
      r.T() = f.FrameLength - 3;
      r.zx->ContendRead(0x8000, 4);
    };
    r.zx->WritePort(0x00FE, 7);
    endFrame();
    for (int n : {0, 100, 287}) EXPECT_EQ(line(n), 7) << n;
    // Line 100 of the picture is paper line 52.
    r.T() = f.FirstContended + (100 - 48) * f.LineLength;
    r.zx->WritePort(0x00FE, 2);
    endFrame();
    EXPECT_EQ(line(99), 7);
    EXPECT_EQ(line(100), 2);
    EXPECT_EQ(line(287), 2);
    // Written before the picture's first line, it holds for the frame.
    r.T() = 10;
    r.zx->WritePort(0x00FE, 5);
    endFrame();
    for (int n : {0, 100, 287}) EXPECT_EQ(line(n), 5) << n;
    EXPECT_EQ(r.zx->Border, 5);
  }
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
  r.zx->Keys.Key(39, false);
  // Keys the Spectrum types with a shift: Up is Caps Shift + 7, "." Symbol
  // Shift + M, Left Alt both shifts.
  r.zx->Keys.Key(265, true);
  EXPECT_EQ(r.zx->ReadPort(0xFEFE), 0xFE);
  EXPECT_EQ(r.zx->ReadPort(0xEFFE), 0xF7);
  r.zx->Keys.Key(265, false);
  r.zx->Keys.Key('.', true);
  EXPECT_EQ(r.zx->ReadPort(0x7FFE), 0xF9);
  r.zx->Keys.Key('.', false);
  r.zx->Keys.Key(342, true);
  EXPECT_EQ(r.zx->ReadPort(0x7EFE), 0xFC);
  r.zx->Keys.Key(342, false);
  EXPECT_EQ(r.zx->ReadPort(0x00FE), 0xFF) << "every key up again";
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

// Shift with the apostrophe types the double quote, Symbol Shift + P,
// without Caps Shift (which with Symbol Shift is the ROM's extended mode);
// the apostrophe alone is Symbol Shift + 7.
// The window's symbol keys type their characters (each comes as its key
// and then its character): Shift+' is the double quote, Symbol Shift + P
// with no Caps Shift, and ' alone Symbol Shift + 7.
TEST(ZXSpectrumKeyboard, SymbolKeysTypeTheirCharacters) {
  Rig r;
  ASSERT_TRUE(r.RunUntil(23, "1981"));
  auto down = [&](std::uint8_t high, std::uint8_t bit) { return (r.zx->Keys.Read(high) & bit) == 0; };
  // Over `frames` frames: whether Symbol Shift and the key of half-row
  // `high`, bit `bit`, were down together, and whether Caps Shift ever was.
  struct Seen {
    bool pair = false, caps = false;
  };
  auto watch = [&](int frames, std::uint8_t high, std::uint8_t bit) {
    Seen s;
    for (int k = 0; k < frames; ++k) {
      // One frame exactly (a slice runs many).
      for (const std::int64_t f = r.zx->Frames; r.zx->Frames == f;)
        if (r.core->FetchExecute()) r.core->ExecuteSliced();
      s.pair |= down(0x7F, 0x02) && down(high, bit);
      s.caps |= down(0xFE, 0x01);
    }
    return s;
  };
  r.Key(340, 1);
  r.Key(39, 1, 1);
  r.Char('"');
  Seen quote = watch(20, 0xDF, 0x01);
  EXPECT_TRUE(quote.pair) << "Symbol Shift + P";
  EXPECT_FALSE(quote.caps) << "no Caps Shift";
  r.Key(39, 0, 1);
  r.Key(340, 0, 1);
  r.RunFrames(10);
  EXPECT_EQ(r.zx->Keys.Read(0x00), 0x1F) << "every key up again";
  r.Key(39, 1);
  r.Char('\'');
  Seen apostrophe = watch(20, 0xEF, 0x08);
  EXPECT_TRUE(apostrophe.pair) << "Symbol Shift + 7";
  r.Key(39, 0);
  r.RunFrames(10);
  EXPECT_EQ(r.zx->Keys.Read(0x00), 0x1F);
  // A character with no symbol key before it (a letter's) types nothing
  // more: the key did.
  r.Char('+');
  r.RunFrames(4);
  EXPECT_EQ(r.zx->Keys.Read(0x00), 0x1F);
  // Ctrl with a key is still Symbol Shift with it, held as long as it is.
  r.Key(341, 1);
  r.Key('=', 1, 2);
  r.RunFrames(20);
  EXPECT_TRUE(down(0x7F, 0x02)) << "Symbol Shift";
  EXPECT_TRUE(down(0xBF, 0x02)) << "L";
  r.Key('=', 0, 2);
  r.Key(341, 0, 2);
  r.RunFrames(10);
  EXPECT_EQ(r.zx->Keys.Read(0x00), 0x1F);
}

// Typed on a US keyboard, a line with the Symbol Shift characters + and *
// (Shift+= and Shift+8) runs as typed.
TEST(ZXSpectrumKeyboard, TypedSymbolsReachBasic) {
  Rig r;
  ASSERT_TRUE(r.RunUntil(23, "1981"));
  struct HostKey {
    int code;
    bool shift;
  };
  auto keyFor = [](char c) -> HostKey {
    if (c >= 'a' && c <= 'z') return {c - 32, false};
    if (c == '+') return {'=', true};
    if (c == '*') return {'8', true};
    return {c, false};
  };
  for (char c : std::string("print 3+4*2")) {
    const HostKey k = keyFor(c);
    if (k.shift) r.Key(340, 1);
    r.Key(k.code, 1, k.shift ? 1 : 0);
    r.Char(c);
    r.Key(k.code, 0, k.shift ? 1 : 0);
    if (k.shift) r.Key(340, 0, 1);
  }
  r.Key(257, 1);
  r.Key(257, 0);
  EXPECT_TRUE(r.RunUntil(23, "OK, 0:1")) << r.Row(0) << " / " << r.Row(23);
  EXPECT_EQ(r.Row(0).substr(0, 3), "11 ");
}

TEST(ZXSpectrumKeyboard, TypesTheCodesInTheSlotsKeyBuffer) {
  Rig r;
  ASSERT_TRUE(r.RunUntil(23, "1981"));
  // Keys sent from outside: Symbol Shift's "*" among them.
  for (char c : std::string("print 3*3\r"))
    memory::InputView(*r.mm).KeyBufferAdd(0, memory::Word(c));
  EXPECT_TRUE(r.RunUntil(23, "OK, 0:1")) << r.Row(0) << " / " << r.Row(23);
  EXPECT_EQ(r.Row(0).substr(0, 2), "9 ");
  EXPECT_EQ(memory::InputView(*r.mm).KeyBufferSize(0), 0);
}

// A hot key (the row's snapshot key, say) while the slot's codes are typed:
// a typed "*" waits out the ROM's gap after the key before it with its
// Symbol Shift queued, and the hot key, wherever it falls, must leave that
// press alone, or the ROM reads a plain B.
TEST(ZXSpectrumKeyboard, AHotKeyLeavesTypedShiftsAlone) {
  Rig r;
  auto down = [&](std::uint8_t bit) { return (r.zx->Keys.Read(0x7F) & bit) == 0; };
  constexpr std::uint8_t kSymbolShift = 0x02, kB = 0x10;
  // Frame by frame: a slice runs many.
  auto frames = [&](int n) {
    const std::int64_t end = r.zx->Frames + n;
    while (r.zx->Frames < end) r.core->FetchExecute();
  };
  for (int wait = 0; wait < 12; ++wait) {
    SCOPED_TRACE(wait);
    r.Key('3', 1);
    r.Key('3', 0);
    memory::InputView(*r.mm).KeyBufferAdd(0, memory::Word('*'));
    frames(wait);
    r.Key(341, 1);
    r.Key(340, 1, 2);
    r.Key('Z', 1, 3);
    r.Key('Z', 0, 3);
    r.Key(340, 0, 3);
    r.Key(341, 0, 2);
    // Until the * has come and gone.
    bool typed = false;
    for (int f = 0; f < 60 && !(typed && r.zx->Keys.Read(0x00) == 0x1F); ++f) {
      frames(1);
      if (!down(kB)) continue;
      typed = true;
      ASSERT_TRUE(down(kSymbolShift)) << "B without Symbol Shift at frame " << f;
    }
    EXPECT_TRUE(typed) << "the * was typed";
    EXPECT_EQ(r.zx->Keys.Read(0x00), 0x1F) << "every key up again";
  }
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

// An I/O cycle's high byte is contended where the paged memory is: on the
// 128K, odd ports at 0xC000-0xFFFF wait like 0x4000-0x7FFF's while bank 1,
// 3, 5 or 7 is paged there (C:1, C:1, C:1, C:1), and do not otherwise
// (N:4); even ports are the ULA's (C:1, C:3, or N:1, C:3). From the first
// contended T-state, 14,361: the delays are 6, 5, 4, 3, 2, 1, 0, 0.
TEST(ZXSpectrum128K, PortContentionFollowsThePagedBank) {
  Rig r("zx-spectrum-128k.yaml");
  struct Case {
    int bank;  // paged at 0xC000
    std::uint16_t port;
    int end;
  } cases[] = {
      {1, 0xFFFD, 14'377},  // 6+1, 0+1, 6+1, 0+1
      {3, 0xC0FF, 14'377},
      {7, 0xFFFD, 14'377},
      {0, 0xFFFD, 14'365},  // 1, 3
      {2, 0xFFFD, 14'365},
      {0, 0x40FF, 14'377},  // bank 5 is always at 0x4000
      {0, 0x80FF, 14'365},
      {1, 0xC0FE, 14'371},  // 6+1, 0+3
      {0, 0x00FE, 14'370},  // 1, 5+3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bank " << c.bank << " port " << std::hex << c.port);
    r.zx->ConfigureMemory128K(std::uint8_t(c.bank));
    r.T() = 14'361;
    r.zx->ContendPortPreio(c.port);
    r.zx->ContendPortPostio(c.port);
    EXPECT_EQ(r.T(), c.end);
  }
  // Through the processor: IN A,(C) from 0xFFFD at 0x8000 (uncontended),
  // its two fetches ending where the I/O cycle begins.
  for (int bank : {1, 0}) {
    SCOPED_TRACE(bank);
    r.zx->ConfigureMemory128K(std::uint8_t(bank));
    r.zx->Poke(0x8000, 0xED);
    r.zx->Poke(0x8001, 0x78);
    r.core->p.pc = 0x8000;
    r.core->p.SetBC(0xFFFD);
    r.T() = 14'361 - 8;
    r.core->p.Step();
    EXPECT_EQ(r.T(), bank == 1 ? 14'377 : 14'365);
  }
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

// Writes a file of `bytes` in the test's folder and returns its path.
std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::string path = testing::TempDir() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

servicebus::ServiceBusRequest Request(servicebus::ServiceBusRequestType kind, std::any payload) {
  servicebus::ServiceBusRequest q;
  q.Type = kind;
  q.Payload = std::move(payload);
  return q;
}

// Requests queued from other threads, and loads and saves sent from them,
// wait for the next instruction boundary: none runs inside a memory access.
TEST(ZXSpectrum, RequestsWaitForTheInstructionBoundary) {
  Rig r("zx-spectrum-48k.yaml", 4);
  for (int a = 0x8000; a < 0x8010; ++a) r.zx->Poke(std::uint16_t(a), 0x00);  // NOPs
  r.core->p.pc = 0x8000;
  r.zx->InjectServiceBusRequest(Request(servicebus::SpectrumJoystick, servicebus::JoystickEventData{0, 0x08}));
  r.zx->ReadByte(0x8000);
  r.zx->WriteByte(0x9000, 1);
  EXPECT_EQ(r.zx->Joystick.load(), 0) << "not inside a memory access";
  r.core->FetchExecute();
  EXPECT_EQ(r.zx->Joystick.load(), 0x08);

  // A load sent on this thread: the machine is untouched until the
  // boundary.
  r.core->p.SetHL(0x1111);
  auto bytes = r.zx->SnapshotBytes();
  r.core->p.SetHL(0x2222);
  const std::string path = WriteFile("boundary.z80", bytes);
  r.zx->HandleServiceBusRequest(Request(servicebus::SpectrumLoadFile, path));
  EXPECT_EQ(r.core->p.HL(), 0x2222);
  r.core->FetchExecute();
  EXPECT_EQ(r.core->p.HL(), 0x1111) << "loaded between two instructions";
  EXPECT_EQ(SnapshotFile(4), path);
}

// Bus 34 with the other model's snapshot rebuilds the slot as that model
// (the file loads once it is built); a bad file leaves the machine as it is.
TEST(ZXSpectrum, LoadingTheOtherModelRestartsTheSlot) {
  Rig big("zx-spectrum-128k.yaml", 5);
  const std::string path = WriteFile("big.z80", big.zx->SnapshotBytes());
  Rig r("zx-spectrum-48k.yaml", 6);
  settings::SlotMachineProfile[6].Set("zx-spectrum-48k.yaml");
  memory::ControlView(*r.mm).IntSetSlotRestart(6, 0);
  EXPECT_FALSE(r.zx->LoadFile(path));
  EXPECT_EQ(settings::SlotMachineProfile[6].Get(), "zx-spectrum-128k.yaml");
  auto launch = settings::PendingLaunch[6].Get();
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->ZXState, path);
  EXPECT_TRUE(memory::ControlView(*r.mm).IntGetSlotRestart(6));
  settings::PendingLaunch[6].Set(std::nullopt);

  r.core->p.SetHL(0x3333);
  Error bad = r.zx->LoadFile(WriteFile("short.z80", std::vector<std::uint8_t>(29, 0)));
  EXPECT_EQ(bad.message(), "Not enough data: got only 29");
  EXPECT_EQ(r.core->p.HL(), 0x3333);
}

// The machine's end takes only its own subscriptions off the slot's bus,
// and a slot rebuilt as another Spectrum leaves no machine on the old
// processor.
TEST(ZXSpectrum, DoneEndsOnlyItsOwnSubscriptions) {
  struct Listener : servicebus::ServiceBusSubscriber {
    void HandleServiceBusInjection(const servicebus::InjectionHandler&) override {}
    std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
        const servicebus::ServiceBusRequest&) override {
      return {{}, true};
    }
    void InjectServiceBusRequest(const servicebus::ServiceBusRequest&) override {}
  } debugger;
  Rig r("zx-spectrum-48k.yaml", 7);
  servicebus::Subscribe(7, servicebus::SpectrumKey, &debugger);
  ASSERT_TRUE(servicebus::HasReceiver(7, servicebus::SpectrumClock));
  r.zx->Done();
  EXPECT_FALSE(servicebus::HasReceiver(7, servicebus::SpectrumClock));
  EXPECT_FALSE(servicebus::HasReceiver(7, servicebus::SpectrumSnapshot));
  EXPECT_TRUE(servicebus::HasReceiver(7, servicebus::SpectrumKey)) << "the other listener stays";
  EXPECT_NE(r.core->p.Memory(), static_cast<z80::MemoryAccessor*>(r.zx)) << "the SoftCard map again";
  servicebus::Unsubscribe(7, &debugger);

  // The old machine outlives the processor its rebuild replaced.
  Rig s("zx-spectrum-48k.yaml", 8);
  auto again = hardware::BuildMachine(s.slot, "zx-spectrum-128k.yaml");
  ASSERT_TRUE(again) << again.error().message();
  auto* core = dynamic_cast<z80adapter::CoreZ80*>(apple2helpers::GetZ80CPU(s.slot));
  ASSERT_NE(core, nullptr);
  auto* zx = dynamic_cast<ZXSpectrum*>(core->p.Memory());
  ASSERT_NE(zx, nullptr);
  EXPECT_TRUE(zx->Is128K());
  EXPECT_TRUE(servicebus::HasReceiver(8, servicebus::SpectrumClock));
  zx->WritePort(0x7FFD, 3);
  EXPECT_EQ(zx->TopBank(), 3);
}

}  // namespace
}  // namespace ambrel::spectrum
