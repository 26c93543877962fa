#include "core/hardware/common/r6522.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/hardware/common/interruptable.h"

namespace ambrel::common {
namespace {

// The processor's side of the chip's IRQ output: the level and its rises.
struct IrqLine : Interruptable {
  void PullIRQLine() override { ++pulls; }
  void SetIRQSource(unsigned, bool on) override {
    if (on && !low) ++pulls;
    low = on;
  }
  int pulls = 0;
  bool low = false;
};

void Clock(R6522& v, int cycles) {
  for (int i = 0; i < cycles; ++i) v.DoCycle();
}

TEST(R6522, TimersCountFromPowerOnWithoutInterrupts) {
  IrqLine irq;
  R6522 v("6522.0", &irq);
  const int a = v.ReadRegister(4), b = v.ReadRegister(8);
  Clock(v, 3);
  EXPECT_EQ(v.ReadRegister(4), (a - 3) & 0xFF);
  EXPECT_EQ(v.ReadRegister(8), (b - 3) & 0xFF) << "timer 2 counts without a write";
  Clock(v, 70000 * 2);
  EXPECT_EQ(irq.pulls, 0);
  EXPECT_EQ(v.ReadRegister(14), 0x80);  // no interrupt source enabled at power-on
}

// A period is the latch plus two cycles: the counter shows N the cycle
// after the write, counts to 0 and to $FFFF, flags on that cycle and
// reloads on the next.
TEST(R6522, FreeRunningTimerOnePeriodIsLatchPlusTwo) {
  IrqLine irq;
  R6522 v("6522.0", &irq);
  v.WriteRegister(14, 0xC0);
  v.WriteRegister(11, 0x40);
  v.WriteRegister(4, 100);  // T1C-L writes the low latch
  EXPECT_EQ(v.ReadRegister(6), 100);
  v.WriteRegister(5, 0);
  v.DoCycle();
  EXPECT_EQ(v.timer1counter, 100);
  Clock(v, 100);
  EXPECT_EQ(v.timer1counter, 0);
  EXPECT_EQ(irq.pulls, 0);
  v.DoCycle();
  EXPECT_EQ(v.timer1counter, 0xFFFF);
  EXPECT_EQ(irq.pulls, 1);
  EXPECT_TRUE(irq.low);
  EXPECT_EQ(v.ReadRegister(13), 0xC0);
  v.WriteRegister(13, 0x40);
  EXPECT_FALSE(irq.low) << "clearing the flag releases the line";
  EXPECT_EQ(v.ReadRegister(13), 0);
  v.DoCycle();
  EXPECT_EQ(v.timer1counter, 100);
  Clock(v, 101);
  EXPECT_EQ(irq.pulls, 2);
  v.ReadRegister(4);
  EXPECT_FALSE(irq.low);
  Clock(v, 102 * 9);
  EXPECT_EQ(irq.pulls, 3) << "the line stays low until the flag is cleared";
  v.WriteRegister(14, 0x40);
  EXPECT_FALSE(irq.low) << "disabling the source releases the line";
  EXPECT_EQ(v.ReadRegister(13), 0x40) << "the flag stays, bit 7 follows IER";
  v.WriteRegister(14, 0xC0);
  EXPECT_TRUE(irq.low) << "enabling a flagged source pulls the line at once";
  EXPECT_EQ(v.ReadRegister(14), 0xC0);
}

TEST(R6522, OneShotTimersFlagOnceAndCountOn) {
  IrqLine irq;
  R6522 v("6522.1", &irq);
  v.WriteRegister(11, 0);
  v.WriteRegister(14, 0xE0);
  v.WriteRegister(6, 0xFF);
  v.WriteRegister(5, 0);
  Clock(v, 257);
  EXPECT_EQ(irq.pulls, 1);
  v.ReadRegister(4);
  v.DoCycle();
  EXPECT_EQ(v.timer1counter, 0xFF) << "reloaded from the latch";
  Clock(v, 1000);
  EXPECT_EQ(irq.pulls, 1);
  EXPECT_NE(v.timer1counter, 0xFF) << "and counting on";

  v.WriteRegister(8, 10);
  v.WriteRegister(9, 0);
  Clock(v, 11);
  EXPECT_EQ(irq.pulls, 1);
  v.DoCycle();
  EXPECT_EQ(irq.pulls, 2);
  EXPECT_EQ(v.ReadRegister(13), 0xA0);
  EXPECT_EQ(v.timer2counter, 0xFFFF);
  v.ReadRegister(8);
  EXPECT_FALSE(irq.low);
  Clock(v, 70000);
  EXPECT_EQ(irq.pulls, 2) << "once per T2C-H write";
}

TEST(R6522, PortsFollowTheDataDirection) {
  R6522 v("6522.0", nullptr);
  std::vector<int> sentA, sentB;
  v.sendA = [&](int x) { sentA.push_back(x); };
  v.sendB = [&](int x) { sentB.push_back(x); };
  v.recvA = v.recvB = [] { return 0xFF; };
  v.WriteRegister(1, 0x12);
  EXPECT_TRUE(sentA.empty());
  EXPECT_EQ(v.ReadRegister(1), 0xFF) << "input pins read the port";
  v.WriteRegister(3, 0xFF);
  v.WriteRegister(2, 0x07);
  v.WriteRegister(1, 0x1234);
  v.WriteRegister(15, 0x56);
  v.WriteRegister(0, 0xFE);
  EXPECT_EQ(sentA, (std::vector<int>{0x34, 0x56}));
  EXPECT_EQ(sentB, (std::vector<int>{0x06}));
  EXPECT_EQ(v.ReadRegister(1), 0x56) << "output pins read their register";
  EXPECT_EQ(v.ReadRegister(0), 0xFE);
  EXPECT_EQ(v.ReadRegister(16), 0);
  EXPECT_EQ(R6522RegisterName(15), "ORAH");
  EXPECT_EQ(R6522RegisterName(16), "INVALID");
}

TEST(R6522, StateBytesRoundTrip) {
  R6522 a("a", nullptr), b("b", nullptr);
  a.WriteRegister(3, 0xFF);
  a.WriteRegister(14, 0xC0);
  a.WriteRegister(6, 0x34);
  a.WriteRegister(5, 0x12);
  Clock(a, 5);
  const auto bytes = a.Bytes();
  ASSERT_EQ(bytes.size(), 15u);
  EXPECT_EQ(bytes[6], 0x40 | 0x08);
  EXPECT_EQ(bytes[7], 0x34);
  EXPECT_EQ(bytes[8], 0x12);
  b.FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 14));
  EXPECT_EQ(b.timer1latch, 0xFFFF);
  b.FromBytes(bytes);
  EXPECT_EQ(b.Bytes(), bytes);
}

// Advance(n) must leave the chip as n DoCycle calls do, and
// CyclesToInterrupt must name the very cycle of the next pull, for timers
// in every mode: the card holds its cycles back on the strength of both.
TEST(R6522, AdvanceAndTheInterruptCountdownMatchCycleByCycle) {
  struct Case {
    int ier, acr, t1latch, t2latch;
  };
  const Case cases[] = {
      {0xC0, 0x40, 100, 0},   // T1 free-running, interrupting
      {0xC0, 0x00, 37, 0},    // T1 one-shot
      {0xA0, 0x40, 3, 500},   // T2 one-shot, T1 free-running silently
      {0xE0, 0x40, 0, 1},     // both, shortest periods
      {0x00, 0x40, 250, 90},  // no interrupts enabled at all
  };
  for (const Case& c : cases) {
    IrqLine lineA, lineB;
    R6522 a("a", &lineA), b("b", &lineB);
    for (R6522* v : {&a, &b}) {
      v->WriteRegister(14, 0x7F);  // all off, then the case's
      v->WriteRegister(14, c.ier | 0x80);
      v->WriteRegister(11, c.acr);
      v->WriteRegister(6, c.t1latch & 0xFF);
      v->WriteRegister(5, c.t1latch >> 8);
      v->WriteRegister(8, c.t2latch & 0xFF);
      v->WriteRegister(9, c.t2latch >> 8);
    }
    std::uint32_t seed = 12345;
    for (int step = 0; step < 400; ++step) {
      seed = seed * 1103515245u + 12345u;
      const int n = 1 + static_cast<int>((seed >> 16) % 300);
      // The countdown: no rise before its cycle, one on it.
      const std::int64_t due = a.CyclesToInterrupt();
      const int before = lineA.pulls;
      for (int i = 0; i < n; ++i) {
        a.DoCycle();
        if (i + 1 < due) {
          ASSERT_EQ(lineA.pulls, before) << c.ier << " step " << step;
        } else if (i + 1 == due) {
          ASSERT_GT(lineA.pulls, before) << c.ier << " step " << step;
        }
      }
      const int beforeB = lineB.pulls;
      b.Advance(n);
      ASSERT_EQ(a.Bytes(), b.Bytes()) << c.ier << " step " << step << " n " << n;
      ASSERT_EQ(lineA.pulls > before, lineB.pulls > beforeB) << c.ier << " step " << step;
      // Now and then a program acknowledges or restarts a timer.
      if (step % 7 == 0) {
        for (R6522* v : {&a, &b}) {
          v->ReadRegister(4);
          v->ReadRegister(8);
        }
      }
      if (step % 11 == 0) {
        for (R6522* v : {&a, &b}) v->WriteRegister(9, c.t2latch >> 8);
      }
    }
    if (c.ier & 0x60) {
      EXPECT_GT(lineA.pulls, 0) << c.ier;
    }
  }
}

}  // namespace
}  // namespace ambrel::common
