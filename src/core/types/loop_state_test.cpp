/*
 * Pins down the exact words of the loop image and of packed names, the range checks on the loop
 * stack, and what a register copy shares with its source. Expected values are written out as hex
 * words, so any change of layout shows up here.
 */
#include "core/types/loop_state.h"

#include <gtest/gtest.h>

#include "core/types/pack_name.h"
#include "core/types/registers.h"

namespace ambrel::types {
namespace {

// Builds a loop from its marshalled fields only; Code stays at its default.
LoopState Loop(const char* name, double step, double start, double finish, std::int64_t line,
               std::int64_t st) {
  LoopState l;
  l.VarName = name;
  l.Step = step;
  l.Start = start;
  l.Finish = finish;
  l.Entry.Line = line;
  l.Entry.Statement = st;
  return l;
}

TEST(LoopStateTest, WordImage) {
  // The name fills four words, left-aligned and zero-padded, so step is word 4, finish word 6 and
  // the entry line word 7.
  EXPECT_EQ(Loop("I", 1, 1, 10, 20, 1).MarshalBinary(),
            (std::vector<std::uint64_t>{0x49000000, 0, 0, 0, 0x3F800000, 0x3F800000,
                                        0x41200000, 0x14, 1}));
  auto w = Loop("X", -0.5, 0, 0, -1, 0).MarshalBinary();
  EXPECT_EQ(w[4], 0xBF000000u);
  EXPECT_EQ(w[7], ~std::uint64_t{0});

  LoopStack s;
  // An empty stack still has its count word.
  EXPECT_EQ(s.MarshalBinary(), std::vector<std::uint64_t>{0});
  s.Add(Loop("OUTER", 1, 1, 2, 10, 0));
  s.Add(Loop("I", 1, 1, 10, 20, 1));
  auto img = s.MarshalBinary();
  ASSERT_EQ(img.size(), 19u);
  EXPECT_EQ(img[0], 2u);
  EXPECT_EQ(img[1], 0x4F555445u);  // "OUTE", outermost first
  // The second loop begins after the count and nine words of the first, at 1 + 9 = 10.
  EXPECT_EQ(img[10], 0x49000000u);
}

TEST(LoopStateTest, StackAccess) {
  LoopStack s;
  for (const char* n : {"A", "B", "C"}) s.Add(Loop(n, 1, 1, 1, 1, 0));
  EXPECT_FALSE(s.Get(3).has_value());
  EXPECT_FALSE(s.Get(-1).has_value());
  EXPECT_EQ(s.Get(2)->VarName, "C");
  // Index 7 is out of range and changes nothing; index 1 then takes out B, and C moves down to 1.
  s.Remove(7);
  s.Remove(1);
  ASSERT_EQ(s.Size(), 2);
  EXPECT_EQ(s.Get(1)->VarName, "C");
  s.Clear();
  EXPECT_EQ(s.Size(), 0);

  LoopStateMap m = NewLoopStateMap();
  m.Content["i"] = Loop("I", 1, 1, 1, 1, 0);
  EXPECT_TRUE(m.ContainsKey("i"));
  NameList names;
  names.Push("X");
  EXPECT_TRUE(names.ContainsKey("X"));
  EXPECT_EQ(names.Content["X"], 1);
}

TEST(PackNameTest, Words) {
  EXPECT_EQ(PackName("LOOP", 16), (std::vector<std::uint64_t>{0x4C4F4F50, 0, 0, 0}));
  auto w = PackName("ABCDEFGHIJKLMNOPQRST", 16);
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[3], 0x4D4E4F50u);  // MNOP: the last four kept bytes
  EXPECT_EQ(PackName("AB", 32).size(), 8u);
  EXPECT_EQ(PackName("AB", 4)[0], 0x41420000u);
}

TEST(RegistersTest, IndependentCopy) {
  BRegisters r = NewBRegistersBlank();
  ASSERT_TRUE(r.Buffer);
  EXPECT_EQ(r.IREG[15], 0);
  auto shared = NewToken(TokenType::WORD, "w");
  r.Buffer->Push(shared);
  r.COMP.Value = 5;
  r.SREG[3] = "src";
  r.TREG[0] = *NewToken(TokenType::LIST, "l");
  r.TREG[0].List = std::make_shared<TokenList>();

  BRegisters c = NewBRegisters(r);
  // COMP starts afresh in the copy, while the string registers carry over.
  EXPECT_EQ(c.COMP.Value, 0);
  EXPECT_EQ(c.SREG[3], "src");
  c.SREG[3] = "changed";
  EXPECT_EQ(r.SREG[3], "src");
  // The copy has its own buffer list, but the tokens in it are the same objects.
  EXPECT_NE(c.Buffer, r.Buffer);
  EXPECT_EQ(c.Buffer->Get(0), shared);  // same token references
  EXPECT_TRUE(c.Buffer->Open);
  EXPECT_EQ(c.TREG[0].List, r.TREG[0].List);  // record copy keeps its list reference
}

}  // namespace
}  // namespace ambrel::types
