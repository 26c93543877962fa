#include <gtest/gtest.h>

#include "core/hardware/testrig_test.h"
#include "core/memory/input_view.h"

namespace ambrel::hardware {
namespace {

using testing::Rig;

// The monitor's entry points in machine mode: each ca65 snippet of
// contracts.s starts at its own address and ends in BRK, which lands in a
// loop at $02F0 through the BRK vector.
class Contracts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(rig.Build("apple2.yaml"));
    rig.PowerOn();
    rig.Run(1020484 / 2);  // to the prompt: vectors and hooks in place
    const auto code = testing::Fixture("contracts.bin");
    ASSERT_FALSE(code.empty());
    for (size_t i = 0; i < code.size(); ++i) rig.Poke(0x300 + static_cast<int>(i), code[i]);
    rig.Poke(0x2F0, 0x4C);  // JMP $02F0
    rig.Poke(0x2F1, 0xF0);
    rig.Poke(0x2F2, 0x02);
    rig.Poke(0x3F0, 0xF0);
    rig.Poke(0x3F1, 0x02);
  }
  // Runs from pc until the BRK loop; false when it never gets there.
  bool Call(int pc, std::int64_t limit = 2000000) {
    rig.CPU().PC = pc;
    rig.CPU().SP = 0x1FF;
    std::int64_t n = 0;
    while (rig.CPU().PC != 0x2F0 && n < limit) {
      const auto before = rig.CPU().GlobalCycles;
      rig.CPU().FetchExecute();
      n += rig.CPU().GlobalCycles - before;
    }
    return rig.CPU().PC == 0x2F0;
  }
  int SavedA() { return rig.Peek(0x45); }
  int SavedX() { return rig.Peek(0x46); }
  Rig rig;
};

TEST_F(Contracts, COUTStoresAtTheCursorAndAdvances) {
  ASSERT_TRUE(Call(0x300));
  EXPECT_EQ(rig.Peek(0x585), 0xC1);
  EXPECT_EQ(rig.Peek(0x24), 6);
  EXPECT_EQ(SavedA(), 0xC1);  // COUT1 keeps A
}

TEST_F(Contracts, PRBYTEAndHOME) {
  ASSERT_TRUE(Call(0x390));
  for (int r = 0; r < 24; ++r) EXPECT_EQ(rig.Line(r), "") << r;
  EXPECT_EQ(rig.Peek(0x24), 0);
  EXPECT_EQ(rig.Peek(0x25), 0);
  ASSERT_TRUE(Call(0x320));
  EXPECT_EQ(rig.Line(0), "3C");
}

TEST_F(Contracts, CRAtTheBottomScrolls) {
  ASSERT_TRUE(Call(0x390));  // HOME
  rig.Poke(0x7D0, 0xD8);  // "X" on the bottom line
  rig.Poke(0x480, 0xD9);  // "Y" on line 1
  ASSERT_TRUE(Call(0x3B0));
  EXPECT_EQ(rig.Line(22), "X");
  EXPECT_EQ(rig.Line(0), "Y");
  EXPECT_EQ(rig.Line(23), "");
  EXPECT_EQ(rig.Peek(0x24), 0);
  EXPECT_EQ(rig.Peek(0x25), 23);
}

TEST_F(Contracts, GETLNEditsAndStoresTheCR) {
  rig.CPU().PC = 0x330;
  rig.CPU().SP = 0x1FF;
  for (int c : {int{'A'}, int{'B'}, 8, int{'C'}, 13}) {
    memory::InputView(*rig.mm).KeyBufferAdd(0, static_cast<memory::Word>(c));
    for (int i = 0; i < 200 && memory::InputView(*rig.mm).KeyBufferSize(0) > 0; ++i) rig.Run(500);
    rig.Run(5000);
  }
  rig.Run(20000);
  ASSERT_EQ(rig.CPU().PC, 0x2F0);
  EXPECT_EQ(rig.Peek(0x200), 0xC1);
  EXPECT_EQ(rig.Peek(0x201), 0xC3);
  EXPECT_EQ(rig.Peek(0x202), 0x8D);
  EXPECT_EQ(SavedX(), 2);
}

TEST_F(Contracts, RDKEYTakesTheKeyAndClearsTheStrobe) {
  const int rndl = rig.Peek(0x4E);
  rig.CPU().PC = 0x340;
  rig.CPU().SP = 0x1FF;
  rig.Run(3000);
  memory::InputView(*rig.mm).KeyBufferAdd(0, 'Q');
  rig.Run(3000);
  ASSERT_EQ(rig.CPU().PC, 0x2F0);
  EXPECT_EQ(SavedA(), 0xD1);
  EXPECT_LT(rig.Peek(0xC000), 0x80);
  EXPECT_NE(rig.Peek(0x4E), rndl);
}

TEST_F(Contracts, SETINVAndMOVE) {
  ASSERT_TRUE(Call(0x350));
  EXPECT_EQ(rig.Peek(0x32), 0x3F);
  for (int i = 0; i < 256; ++i) rig.Poke(0x1000 + i, static_cast<std::uint8_t>(i ^ 0x5A));
  ASSERT_TRUE(Call(0x360));
  for (int i = 0; i < 256; ++i) ASSERT_EQ(rig.Peek(0x2000 + i), i ^ 0x5A) << i;
  EXPECT_EQ(rig.Peek(0x2100), 0);
}

TEST_F(Contracts, WAITTakesItsExactCycles) {
  for (int a = 0; a < 256; ++a) {
    rig.Poke(0x06, static_cast<std::uint8_t>(a));
    rig.CPU().PC = 0x3A0;
    rig.CPU().SP = 0x1FF;
    rig.CPU().FetchExecute();  // LDA $06
    ASSERT_EQ(rig.CPU().PC, 0x3A2);
    const auto start = rig.CPU().GlobalCycles;
    while (rig.CPU().PC != 0x3A5) rig.CPU().FetchExecute();
    const std::int64_t n = a == 0 ? 256 : a;
    EXPECT_EQ(rig.CPU().GlobalCycles - start, (5 * n * n + 27 * n + 26) / 2) << a;
    EXPECT_EQ(rig.CPU().A, 0);
  }
}

TEST_F(Contracts, IRQGoesThroughPage3AndSavesA) {
  // An IRQ with B clear: JMP ($03FE), A kept at $45.
  rig.Poke(0x3FE, 0xF0);
  rig.Poke(0x3FF, 0x02);
  rig.CPU().PC = 0xFA40;
  rig.CPU().A = 0x99;
  rig.CPU().Push(0x03);
  rig.CPU().Push(0x00);
  rig.CPU().Push(0x20);  // P with B clear
  std::int64_t guard = 0;
  while (rig.CPU().PC != 0x2F0 && guard++ < 100) rig.CPU().FetchExecute();
  EXPECT_EQ(rig.CPU().PC, 0x2F0);
  EXPECT_EQ(rig.Peek(0x45), 0x99);
  // The vectors of every model.
  EXPECT_EQ(rig.Peek(0xFFFA) | (rig.Peek(0xFFFB) << 8), 0x03FB);
  EXPECT_EQ(rig.Peek(0xFFFC) | (rig.Peek(0xFFFD) << 8), 0xFF59);  // the ][ resets to the monitor
  EXPECT_EQ(rig.Peek(0xFFFE) | (rig.Peek(0xFFFF) << 8), 0xFA40);
  EXPECT_EQ(rig.Peek(0xFBB3), 0x38);
}

}  // namespace
}  // namespace ambrel::hardware
