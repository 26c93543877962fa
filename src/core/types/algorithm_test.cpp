/*
 * Tests the program table through its public calls: listing text and checksum, memo freshness, key
 * order and shared copies, and edits from a second thread. St and L build statements and lines
 * from literal tokens, so each test states its program inline.
 */
#include "core/types/algorithm.h"

#include <gtest/gtest.h>

#include <thread>

namespace ambrel::types {
namespace {

using TT = TokenType;

Statement St(std::initializer_list<std::pair<TT, const char*>> items) {
  Statement s;
  for (const auto& [t, c] : items) s.Push(NewToken(t, c));
  return s;
}

Line L(std::initializer_list<Statement> sts) {
  Line l;
  for (const auto& s : sts) l.Push(s);
  return l;
}

TEST(AlgorithmTest, ListingAndChecksum) {
  Algorithm a;
  EXPECT_EQ(a.String(), "");
  EXPECT_EQ(a.Checksum(), "d41d8cd98f00b204e9800998ecf8427e");
  a.Put(10, L({St({{TT::KEYWORD, "PRINT"}, {TT::STRING, "HI"}}), St({{TT::KEYWORD, "END"}})}));
  // The token holds HI without quotes; they appear only in the listing.
  EXPECT_EQ(a.String(), "10  PRINT \"HI\" : END\r\n");
  EXPECT_EQ(a.Checksum(), "09f46fc05f32794233ceae4ac537331b");
}

// Separator, integer and word tokens get no space before them, while the other types used here do.
TEST(AlgorithmTest, StatementSpacing) {
  struct Case {
    Statement s;
    const char* text;
  } cases[] = {
      {St({{TT::VARIABLE, "A"}, {TT::ASSIGNMENT, "="}, {TT::NUMBER, "1"}}), "A = 1"},
      {St({{TT::VARIABLE, "A"}, {TT::SEPARATOR, ";"}, {TT::INTEGER, "5"}}), "A;5"},
      {St({{TT::FUNCTION, "ABS"}, {TT::OPENPAREN, "("}, {TT::NUMBER, "1"},
           {TT::CLOSEPAREN, ")"}}),
       "ABS ( 1 )"},
      {St({{TT::WORD, "X "}, {TT::KEYWORD, "TO"}}), "X TO"},  // no double space
      {St({}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StatementListing(c.s), c.text);
}

// A memo answers as the table does after every change, made through any
// record sharing the table, and never for another table.
TEST(AlgorithmTest, AMemoFollowsEveryChange) {
  Algorithm a, b;
  Algorithm shared = a;
  a.Put(10, L({St({{TT::KEYWORD, "REM"}})}));
  a.Put(30, L({St({{TT::KEYWORD, "END"}})}));
  b.Put(10, L({St({{TT::KEYWORD, "PRINT"}})}));
  Algorithm::LineMemo m;
  // Compares shared pointers, so the memo must hold the very line the table stores, not an equal
  // copy.
  EXPECT_EQ(a.Get(10, m), a.Get(10));
  // This leaves 30 in the memo as the successor of 10, which the insertion of 20 below must
  // displace.
  EXPECT_EQ(a.NextAfter(10, m), 30);
  EXPECT_EQ(a.Get(10, m), a.Get(10)) << "asked again";
  shared.Put(20, L({St({{TT::KEYWORD, "NOP"}})}));
  EXPECT_EQ(a.NextAfter(10, m), 20);
  shared.Put(10, L({St({{TT::KEYWORD, "GOTO"}})}));
  ASSERT_NE(a.Get(10, m), nullptr);
  EXPECT_EQ(a.Get(10, m)->Content[0].Get(0)->Content, "GOTO");
  // The line number is the same in both tables, so only the version tells the memo to look again.
  EXPECT_EQ(b.Get(10, m)->Content[0].Get(0)->Content, "PRINT") << "another table";
  EXPECT_EQ(b.NextAfter(10, m), -1);
  EXPECT_EQ(a.Get(10, m)->Content[0].Get(0)->Content, "GOTO");
  // Held by value: the reference returned by Get would follow the memo to null after the removal.
  const LinePtr held = a.Get(10, m);
  a.Remove(10);
  EXPECT_EQ(a.Get(10, m), nullptr);
  EXPECT_EQ(held->Content[0].Get(0)->Content, "GOTO") << "a held line outlives its removal";
  EXPECT_EQ(a.Get(40, m), nullptr);
  EXPECT_EQ(a.NextAfter(40, m), -1);
}

TEST(AlgorithmTest, LinesAndOrder) {
  Algorithm a;
  EXPECT_EQ(a.GetHighIndex(), -1);
  EXPECT_EQ(a.GetLowIndex(), -1);
  EXPECT_EQ(a.NextAfter(0), -1);
  for (int n : {40, 10, 20}) a.Put(n, L({St({{TT::KEYWORD, "REM"}})}));
  // Covers a stored number, a gap, the last line and a start below the first line.
  struct {
    std::int64_t from, next;
  } cases[] = {{10, 20}, {25, 40}, {40, -1}, {-5, 10}};
  for (const auto& c : cases) EXPECT_EQ(a.NextAfter(c.from), c.next) << c.from;
  EXPECT_EQ(a.GetSortedKeys(), (AlgorithmKeys{10, 20, 40}));

  a.Put(20, L({St({{TT::KEYWORD, "END"}})}));
  EXPECT_EQ(a.Size(), 3);
  EXPECT_EQ(a.Get(20)->Content[0].Get(0)->Content, "END");
  // A line without statements still counts as a line and appears among the keys.
  a.Put(30, Line());
  EXPECT_EQ(a.GetSortedKeys(), (AlgorithmKeys{10, 20, 30, 40}));
  a.Remove(40);
  EXPECT_EQ(a.GetHighIndex(), 30);
  EXPECT_EQ(a.GetLowIndex(), 10);
  EXPECT_FALSE(a.ContainsKey(40));
  EXPECT_EQ(a.Get(40), nullptr);

  Algorithm copy = a;  // a copy shares the line table
  copy.Put(50, Line());
  EXPECT_TRUE(a.ContainsKey(50));
  EXPECT_TRUE(a.SameTable(copy));
}

TEST(AlgorithmTest, EditWhileListing) {
  Algorithm a;
  // The lambda's copy of the record shares the table, so the writer edits what the main thread
  // reads.
  std::thread writer([a]() mutable {
    // Numbers repeat every 50 steps, which mixes insertions, replacements and removals.
    for (int i = 0; i < 2000; ++i) {
      a.Put(i % 50, L({St({{TT::KEYWORD, "REM"}})}));
      if (i % 3 == 0) a.Remove((i + 7) % 50);
    }
  });
  for (int i = 0; i < 200; ++i) {
    auto keys = a.GetSortedKeys();
    // Contents depend on timing, so only the order of each key snapshot is checked.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    (void)a.String();
    (void)a.NextAfter(i % 50);
  }
  // A thread still joinable when destroyed would terminate the program.
  writer.join();
}

}  // namespace
}  // namespace ambrel::types
