// The mouse card in slot 5 of the enhanced //e profile, called by 6502 code
// through its entry points as a mouse driver calls it, with the pointer
// and buttons arriving over the slot's service bus.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/hardware/apple2/mousecard.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/hardware/testrig_test.h"
#include "core/settings/slot_config.h"

namespace ambrel::hardware {
namespace {

constexpr int kSlot = 5;
// Entry points: $C580 + offset.
enum Entry { SETMOUSE, SERVEMOUSE, READMOUSE, CLEARMOUSE, POSMOUSE, CLAMPMOUSE, HOMEMOUSE,
             INITMOUSE, GETCLAMP };
constexpr int kCarry = 0x01;

struct MouseRig : testing::Rig {
  apple2::IOCardMouse* card = nullptr;

  MouseRig() {
    mm->AllocateSlot(0);
    if (Error err = Build("apple2e-en.yaml")) throw std::runtime_error(err.message());
    PowerOn();
    card = dynamic_cast<apple2::IOCardMouse*>(Chip().cards[kSlot].get());
  }
  // Runs `code` at $0300 up to its closing JMP to itself.
  void RunCode(std::vector<int> code) {
    const int end = 0x300 + static_cast<int>(code.size());
    code.insert(code.end(), {0x4C, end & 0xFF, end >> 8});
    for (size_t i = 0; i < code.size(); ++i) Poke(0x300 + static_cast<int>(i), code[i] & 0xFF);
    CPU().PC = 0x300;
    for (int i = 0; i < 100000 && CPU().PC != end; ++i) CPU().FetchExecute();
    ASSERT_EQ(CPU().PC, end);
  }
  // [SEC] / LDA #a / JSR $C5xx / PHP / PLA / STA $FF: the flags the call
  // left.
  int Call(Entry e, int a = 0, bool carryIn = false) {
    RunCode({carryIn ? 0x38 : 0x18, 0xA9, a, 0x20, 0x80 + e, 0xC0 + kSlot, 0x08, 0x68, 0x85,
             0xFF});
    return Peek(0xFF);
  }
  void Hole16(int lo, int value) {
    Poke(lo, static_cast<std::uint8_t>(value & 0xFF));
    Poke(lo + 0x100, static_cast<std::uint8_t>((value >> 8) & 0xFF));
  }
  int X() { return Peek(0x478 + kSlot) | (Peek(0x578 + kSlot) << 8); }
  int Y() { return Peek(0x4F8 + kSlot) | (Peek(0x5F8 + kSlot) << 8); }
  int Status() { return Peek(0x778 + kSlot); }
  // Bus input is queued; the card takes it on its next clock.
  void Pointer(double x, double y) {
    servicebus::InjectServiceBusMessage(0, servicebus::MousePosition,
                                        servicebus::MousePositionState{x, y, 0, 0, 0, 0});
    Run(10);
  }
  void Button(int index, bool pressed) {
    servicebus::InjectServiceBusMessage(0, servicebus::MouseButton,
                                        servicebus::MouseButtonState{index, pressed});
    Run(10);
  }
};

TEST(MouseCard, IdentificationBytesAndEntryTable) {
  MouseRig rig;
  ASSERT_NE(rig.card, nullptr);
  for (auto [offset, value] : {std::pair{0x05, 0x38}, {0x07, 0x18}, {0x08, 0x00}, {0x0B, 0x01},
                               {0x0C, 0x20}, {0x11, 0x00}, {0xFB, 0xD6}, {0x40, 0x60}})
    EXPECT_EQ(rig.Peek(0xC500 + offset), value) << std::hex << offset;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(rig.Peek(0xC512 + i), 0x80 + i) << i;
  EXPECT_EQ(rig.Peek(0xC500), 0x24);
  EXPECT_EQ(rig.Peek(0xC501), 0xEA);
  // Writes to the page change nothing.
  rig.Poke(0xC505, 0);
  EXPECT_EQ(rig.Peek(0xC505), 0x38);

  // A card built for a machine that is not a IIe answers the other bytes.
  settings::SlotConfig plus;
  plus.AppleIIe = false;
  auto other = apple2::CardFactory("mousecard", *rig.mm, 0, nullptr, rig.slot, plus);
  ASSERT_NE(other, nullptr);
  for (auto [offset, value] : {std::pair{0x00, 0x2C}, {0x01, 0x58}, {0x02, 0xFF}, {0xFB, 0xD6}})
    EXPECT_EQ(other->FirmwareRead(offset), value) << std::hex << offset;

  // The machine builder tells the card from the profile: the //c's port 4
  // is not a //e's card.
  ASSERT_FALSE(rig.Build("apple2c.yaml"));
  auto* port = dynamic_cast<apple2::IOCardMouse*>(rig.Chip().cards[4].get());
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->FirmwareRead(0x00), 0x2C);
}

TEST(MouseCard, PointerAtTheCentreReadsAsFiveHundredTwelve) {
  MouseRig rig;
  EXPECT_EQ(rig.Call(INITMOUSE) & kCarry, 0);
  EXPECT_EQ(rig.Call(SETMOUSE, 1) & kCarry, 0);
  rig.Pointer(0.5, 0.5);
  EXPECT_EQ(rig.Call(READMOUSE) & kCarry, 0);
  EXPECT_EQ(rig.Peek(0x478 + kSlot), 0x00);
  EXPECT_EQ(rig.Peek(0x578 + kSlot), 0x02);
  EXPECT_EQ(rig.Y(), 512);
  EXPECT_EQ(rig.Status(), 0x20);  // moved since the last read
  EXPECT_EQ(rig.Peek(0x7F8 + kSlot), 1);
  // The call returned to the instruction after the JSR with the stack as
  // it was.
  EXPECT_EQ(rig.CPU().SP & 0xFF, 0xFF);

  rig.Pointer(1.0, 0.0);
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.X(), 1023);  // limited to the window
  EXPECT_EQ(rig.Y(), 0);
  EXPECT_EQ(rig.Status(), 0x20);
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.Status(), 0x00);
}

TEST(MouseCard, ClampWindowAndGetClamp) {
  MouseRig rig;
  rig.Call(INITMOUSE);
  rig.Call(SETMOUSE, 1);
  rig.Hole16(0x478, 0);
  rig.Hole16(0x4F8, 279);
  EXPECT_NE(rig.Call(CLAMPMOUSE, 0, true) & kCarry, 0);  // carry left as it was
  rig.Hole16(0x478, -20);
  rig.Hole16(0x4F8, 32767);  // the firmware's "no limit": the screen height
  rig.Call(CLAMPMOUSE, 1);
  rig.Hole16(0x478, 5);
  rig.Call(CLAMPMOUSE, 2);   // no such axis

  rig.Pointer(1.0, 0.0);
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.X(), 279);
  EXPECT_EQ(rig.Y(), 0xFFEC);  // -20 in the two holes

  // Minimum X 0, minimum Y -20, maximum X 279, maximum Y 192.
  const std::pair<int, int> answers[] = {{0x47, 0x00}, {0x48, 0xFF}, {0x49, 0x00}, {0x4A, 0xEC},
                                         {0x4B, 0x01}, {0x4C, 0x00}, {0x4D, 0x17}, {0x4E, 0xC0},
                                         {0x46, 0x00}, {0x4F, 0x00}};
  for (auto [code, want] : answers) {
    rig.Poke(0x478, static_cast<std::uint8_t>(code));
    rig.Poke(0x578, 0x55);
    rig.Call(GETCLAMP);
    EXPECT_EQ(rig.Peek(0x578), want) << std::hex << code;
  }
}

TEST(MouseCard, ModeErrorsAndMouseOff) {
  MouseRig rig;
  rig.Call(INITMOUSE);
  rig.Call(SETMOUSE, 1);
  EXPECT_NE(rig.Call(SETMOUSE, 16) & kCarry, 0);
  EXPECT_TRUE(rig.card->State().Active);
  // Off: nothing is published any more.
  EXPECT_EQ(rig.Call(SETMOUSE, 0) & kCarry, 0);
  EXPECT_FALSE(rig.card->State().Active);
  rig.Poke(0x478 + kSlot, 0x99);
  rig.Pointer(0.0, 0.0);
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.Peek(0x478 + kSlot), 0x99);
  // SERVEMOUSE with nothing pending sets carry.
  EXPECT_NE(rig.Call(SERVEMOUSE) & kCarry, 0);
}

TEST(MouseCard, ButtonChangesShowInTheStatusByte) {
  MouseRig rig;
  rig.Call(INITMOUSE);
  rig.Call(SETMOUSE, 0x05);  // on, button interrupts
  rig.Call(READMOUSE);
  rig.Button(0, true);
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.Status(), 0x84);  // down now, changed
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.Status(), 0xC0);  // down now and at the last read
  rig.Button(1, true);
  rig.Button(7, true);  // no such button
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.Status(), 0xD4);
  rig.Call(READMOUSE);
  EXPECT_EQ(rig.Status(), 0xD1);
  // CLEARMOUSE forgets the buttons and homes the pointer.
  rig.Pointer(0.0, 0.0);
  rig.Call(CLEARMOUSE);
  EXPECT_EQ(rig.X(), 512);
  EXPECT_EQ(rig.Status() & 0xD1, 0);
}

TEST(MouseCard, PosMouseRestoresTheLastPositionOnlyForOutOfRangeHoles) {
  MouseRig rig;
  rig.Call(INITMOUSE);
  rig.Call(SETMOUSE, 1);
  rig.Pointer(0.25, 0.75);
  rig.Call(READMOUSE);
  rig.Poke(0x478 + kSlot, 0);  // scribble over the slot's X holes
  rig.Poke(0x578 + kSlot, 0);
  rig.Hole16(0x478, 100);
  rig.Hole16(0x4F8, 100);
  rig.Call(POSMOUSE);
  EXPECT_EQ(rig.X(), 0);
  rig.Hole16(0x478, 32000);
  EXPECT_EQ(rig.Call(POSMOUSE) & kCarry, 0);
  EXPECT_EQ(rig.X(), 256);
  EXPECT_EQ(rig.Y(), 768);
}

// A vertical-blank IRQ handler in language-card RAM: counts interrupts in
// $06, the served ones (SERVEMOUSE carry clear) in $07, keeps the status
// byte in $08 and acknowledges with READMOUSE when $09 is set.
void InstallHandler(MouseRig& rig) {
  rig.RunCode({0xAD, 0x83, 0xC0, 0xAD, 0x83, 0xC0});  // LC RAM read/write
  const std::vector<int> handler = {
      0xE6, 0x06,                    // INC $06
      0x20, 0x81, 0xC5,              // JSR SERVEMOUSE
      0xB0, 0x07,                    // BCS done
      0xE6, 0x07,                    // INC $07
      0xAD, 0x7D, 0x07, 0x85, 0x08,  // LDA $77D / STA $08
      0xA5, 0x09, 0xF0, 0x03,        // done: LDA $09 / BEQ out
      0x20, 0x82, 0xC5,              // JSR READMOUSE
      0x40};                         // out: RTI
  for (size_t i = 0; i < handler.size(); ++i)
    rig.Poke(0xE000 + static_cast<int>(i), static_cast<std::uint8_t>(handler[i]));
  rig.Poke(0xFFFE, 0x00);
  rig.Poke(0xFFFF, 0xE0);
  for (int a : {6, 7, 8, 9}) rig.Poke(a, 0);
}

TEST(MouseCard, VerticalBlankInterruptsOnlyWhileTheMouseIsOn) {
  const std::int64_t frame = 12480 + 4550;
  struct Case {
    int mode;
    bool acknowledge;
    int irqs, served;
  } cases[] = {
      {9, true, 5, 5},    // on with VBL interrupts: one per frame, each served
      {9, false, 5, 5},   // SERVEMOUSE leaves the interrupt pending
      {8, true, 0, 0},    // VBL interrupts asked for, but the mouse is off
      {1, true, 0, 0},    // on without VBL interrupts
  };
  for (const auto& c : cases) {
    MouseRig rig;
    InstallHandler(rig);
    rig.Poke(9, c.acknowledge ? 1 : 0);
    rig.Call(INITMOUSE);
    rig.Call(SETMOUSE, c.mode);
    rig.RunCode({0x58});  // CLI
    rig.Run(5 * frame + 100);
    EXPECT_NEAR(rig.Peek(6), c.irqs, 1) << c.mode << c.acknowledge;
    EXPECT_NEAR(rig.Peek(7), c.served, 1) << c.mode << c.acknowledge;
    if (c.served > 0) {
      EXPECT_EQ(rig.Peek(8) & 0x08, 0x08);  // the interrupt came from the VBL
      EXPECT_EQ(rig.card->State().InIRQ, !c.acknowledge);
    }
  }
}

TEST(MouseCard, SavedStateRoundTripsAndBadDocumentsChangeNothing) {
  MouseRig rig;
  rig.Call(INITMOUSE);
  rig.Call(SETMOUSE, 0x0B);
  rig.Pointer(0.25, 0.5);
  rig.Button(1, true);
  const auto saved = rig.card->GetYAML();
  const std::string text(saved.begin(), saved.end());
  for (const char* key : {"active:", "irqonvblank:", "movedsincelasttick:", "mouse:",
                          "button1pressed:", "pposition:", "clampwindow:", "x1:", "savedpoint:"})
    EXPECT_NE(text.find(key), std::string::npos) << key;

  rig.Call(SETMOUSE, 0);
  rig.card->SetYAML(saved);
  const auto& s = rig.card->State();
  EXPECT_TRUE(s.Active);
  EXPECT_TRUE(s.IRQOnMove);
  EXPECT_TRUE(s.IRQOnVBlank);
  EXPECT_TRUE(s.Mouse.Button1Pressed);
  EXPECT_DOUBLE_EQ(s.Mouse.PPosition.X, 0.25);
  EXPECT_DOUBLE_EQ(s.Mouse.ClampWindow.X1, 1023);

  for (const std::string bad : {"[1, 2]", "active: maybe", "mouse: 3", "mouse: {pposition: 1}",
                                "{unclosed"}) {
    rig.card->SetYAML({bad.begin(), bad.end()});
    EXPECT_TRUE(rig.card->State().Active) << bad;
    EXPECT_DOUBLE_EQ(rig.card->State().Mouse.PPosition.X, 0.25) << bad;
  }
  // A partial document replaces the whole state, the rest fresh.
  const std::string partial = "mode: 3";
  rig.card->SetYAML({partial.begin(), partial.end()});
  EXPECT_EQ(rig.card->State().Mode, 3);
  EXPECT_FALSE(rig.card->State().Active);
}

TEST(MouseCard, SentRequestsWaitForTheMachineTask) {
  MouseRig rig;
  rig.Call(INITMOUSE);
  auto [replies, handled] = servicebus::SendServiceBusMessage(
      0, servicebus::MousePosition, servicebus::MousePositionState{0.1, 0.2, 0, 0, 0, 0});
  EXPECT_TRUE(handled);
  EXPECT_DOUBLE_EQ(rig.card->State().Mouse.PPosition.X, 0.5);
  rig.Run(10);
  EXPECT_DOUBLE_EQ(rig.card->State().Mouse.PPosition.X, 0.1);
}

TEST(MouseCard, RequestFromAnotherTaskAfterALongIdleIsTakenOnTheNextInstruction) {
  // An idle card is left owing past the clock's slack limit; the request's
  // wake must still bring it in at once.
  MouseRig rig;
  rig.Call(INITMOUSE);
  rig.Run(50 * apple2::Apple2IOChip::kCardSlackLimit);
  std::thread([] {
    servicebus::InjectServiceBusMessage(0, servicebus::MousePosition,
                                        servicebus::MousePositionState{0.25, 0.5, 0, 0, 0, 0});
  }).join();
  rig.CPU().FetchExecute();
  EXPECT_DOUBLE_EQ(rig.card->State().Mouse.PPosition.X, 0.25);
}

TEST(MouseCard, TornDownCardLeavesTheBus) {
  MouseRig rig;
  rig.card->Done(0);
  EXPECT_FALSE(servicebus::HasReceiver(0, servicebus::MousePosition));
}

TEST(MouseConcurrency, PointerFromAnotherThreadWhileTheMachineRuns) {
  MouseRig rig;
  rig.Call(INITMOUSE);
  rig.Call(SETMOUSE, 1);
  std::atomic<bool> stop{false};
  std::thread input([&] {
    for (int i = 0; !stop.load(); ++i) {
      servicebus::InjectServiceBusMessage(
          0, servicebus::MousePosition,
          servicebus::MousePositionState{(i % 100) / 100.0, 0.5, 0, 0, 0, 0});
      servicebus::InjectServiceBusMessage(0, servicebus::MouseButton,
                                          servicebus::MouseButtonState{0, i % 2 == 0});
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 50; ++i) rig.Call(READMOUSE);
  stop = true;
  input.join();
  rig.Run(10);
  rig.Call(READMOUSE);
  EXPECT_LE(rig.X(), 1023);
  EXPECT_EQ(rig.Y(), 512);
}

}  // namespace
}  // namespace ambrel::hardware
