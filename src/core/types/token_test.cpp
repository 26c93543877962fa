/*
 * Checks how tokens are made, named, read as numbers, shown and copied. Several tests walk a table
 * of texts with the value expected from each reading, since the numeric readings differ by token
 * type and method. The last test ties tokens to lists: copies must be independent, while sublists
 * share their members.
 */
#include "core/types/token.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/types/token_list.h"

namespace ambrel::types {
namespace {

using TT = TokenType;

TEST(TokenTest, NewTokenAndNames) {
  EXPECT_EQ(NewToken(TT::NUMBER, "")->Content, "0");
  EXPECT_EQ(NewToken(TT::INTEGER, "")->Content, "0");
  EXPECT_EQ(NewToken(TT::STRING, "")->Content, "");
  EXPECT_EQ(String(TT::COMPARITOR), "COMPARITOR");
  EXPECT_EQ(String(TT::LOGOVAR), "LOGOVAR");
  // OPENPAREN is reported by its numeric id rather than by a name, in the same form as the value
  // 99 below.
  EXPECT_EQ(String(TT::OPENPAREN), "(other id=12)");
  EXPECT_EQ(String(static_cast<TT>(99)), "(other id=99)");
}

TEST(TokenTest, NumericText) {
  struct Case {
    const char* content;
    double v;
  } cases[] = {
      {"12AB", 12},  {"1 2", 12},   {"A12", 0},     {"1.5.3", 0}, {"-3.7", -3.7},
      {"1E400", 0},  {"1E3", 1000}, {"E", 0},       {"", 0},
      {"\xC2\xB1\xC2\xB2", 12},  // digits 1 and 2 with the high bit set
      {"\xFF" "5", 0},           // a bad byte reads as "}" and stops the scan
      // Whole numbers, read directly up to 15 digits, generally beyond.
      {"007", 7},    {"-42", -42},  {"-", 0},       {"999999999999999", 999999999999999.0},
      {"-12345678901234567", -12345678901234567.0},
  };
  for (const auto& c : cases) EXPECT_EQ(NumericValue(c.content), c.v) << c.content;
  // -0 == 0 holds, so the comparison above cannot tell the two apart; the sign bit can.
  EXPECT_TRUE(std::signbit(NumericValue("-0"))) << "-0 keeps its sign";
}

TEST(TokenTest, ReadingsByType) {
  struct Case {
    TT type;
    const char* content;
    double numeric, numeric64;
    std::int64_t integer;
    double extended, flt;
  } cases[] = {
      {TT::STRING, "  -2.5XYZ", -3, -3, 1, -2.5, 1},
      {TT::STRING, "", 0, 0, 0, 0, 0},
      {TT::NUMBER, "-3.7", -3.7, -3.7, -4, -3.7, -3.7},
      {TT::INTEGER, "7.9", 7, 7, 7, 7.9, 7.9},
      {TT::WORD, "4.5", 4, 0, 4, 4.5, 4.5},
      {TT::BOOLEAN, "yes", 1, 1, 0, 0, 0},
      {TT::BOOLEAN, "YES", 0, 0, 0, 0, 0},
      {TT::BOOLEAN, "0.0", 0, 0, 0, 0, 0},
      {TT::BOOLEAN, "2", 1, 1, 2, 2, 2},
      {TT::KEYWORD, "5", 0, 0, 5, 5, 5},
  };
  // One text can give several values: the STRING "  -2.5XYZ" is -3 to AsNumeric, 1 to AsInteger
  // and AsFloat, and -2.5 to AsExtended. Separate columns make a change to one reading show up.
  for (const auto& c : cases) {
    auto t = NewToken(c.type, c.content);
    SCOPED_TRACE(std::string(String(c.type)) + " " + c.content);
    EXPECT_EQ(t->AsNumeric(), c.numeric);
    EXPECT_EQ(t->AsNumeric64(), c.numeric64);
    EXPECT_EQ(t->AsExtended(), c.extended);
    EXPECT_EQ(t->AsFloat(), c.flt);
    EXPECT_EQ(t->AsInteger(), c.integer);
  }
  // Absent tokens read as nothing.
  EXPECT_EQ(AsString(nullptr), "");
  EXPECT_EQ(AsNumeric(nullptr), 0);
  EXPECT_EQ(AsInteger(nullptr), 0);
  EXPECT_FALSE(IsNumeric(nullptr));
}

// Whole numbers are read straight; past 15 digits by the general reading.
TEST(TokenTest, WholeNumbersReadExactly) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0}, {"-12", -12}, {"007", 7}, {"-0", 0}, {"123456789012345", 123456789012345},
      {"-123456789012345", -123456789012345}, {"1234567890123456", 1234567890123456}};
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    auto t = NewToken(TT::NUMBER, text);
    EXPECT_EQ(t->AsInteger(), want);
    // The 16-digit case is still below 2 to the power 53, so a double holds it exactly and plain
    // equality works.
    EXPECT_EQ(t->AsFloat(), static_cast<double>(want));
  }
  EXPECT_TRUE(std::signbit(NewToken(TT::NUMBER, "-0")->AsFloat()));
}

// Numbers past the 64-bit range are held at its edges, never converted;
// text that reads as no finite number is 0.
TEST(TokenTest, AsIntegerHoldsHostileNumbersAtTheEdges) {
  // 9223372036854775808 is one more than INT64_MAX and is held at the edge; 1e999 is too large
  // even for a double and gives 0.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"1e30", INT64_MAX},         {"-1e30", INT64_MIN},   {"9223372036854775808", INT64_MAX},
      {"-9223372036854775809", INT64_MIN}, {"1e999", 0}, {"-1e999", 0}, {"nan", 0}, {"inf", 0}};
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(NewToken(TT::NUMBER, text)->AsInteger(), want) << text;
  }
}

TEST(TokenTest, AsIntegerFillsEmptyContent) {
  auto t = NewToken(TT::KEYWORD, "");
  EXPECT_EQ(t->AsInteger(), 0);
  // The read itself writes "0" into an empty KEYWORD, so AsInteger can change its token; a STRING
  // keeps its empty text.
  EXPECT_EQ(t->Content, "0");
  auto s = NewToken(TT::STRING, "");
  EXPECT_EQ(s->AsInteger(), 0);
  EXPECT_EQ(s->Content, "");
}

TEST(TokenTest, DisplayText) {
  EXPECT_EQ(NewToken(TT::STRING, "HI")->AsString(), "\"HI\"");
  EXPECT_EQ(NewToken(TT::BOOLEAN, "1")->AsString(), "true");
  EXPECT_EQ(NewToken(TT::BOOLEAN, "0")->AsString(), "false");
  EXPECT_EQ(NewToken(TT::NUMBER, "3")->AsString(), "3");
}

TEST(TokenTest, CopyIsDeepAndSubListShares) {
  auto inner = NewToken(TT::WORD, "x");
  auto t = NewToken(TT::LIST, "L");
  t->List = std::make_shared<TokenList>();
  // Closed here so that the open flag on the copy below proves the state is not carried over.
  t->List->Open = false;
  t->List->Push(inner);
  t->List->Push(NewToken(TT::WORD, "y"));
  t->Hidden = true;
  t->WSPrefix = " ";

  auto c = t->Copy();
  ASSERT_TRUE(c->List);
  EXPECT_NE(c->List, t->List);
  // The members must be new objects as well as the list; a shared member would let the change
  // below reach inner.
  EXPECT_NE(c->List->Get(0), inner);
  EXPECT_TRUE(c->List->Open);
  EXPECT_TRUE(c->Hidden);
  EXPECT_EQ(c->WSPrefix, " ");
  c->List->Get(0)->Content = "changed";
  EXPECT_EQ(inner->Content, "x");

  // The range -3 to 99 is clamped to 0 to 2, the size of the list.
  auto sub = t->SubListAsToken(-3, 99);
  EXPECT_EQ(sub->Type, TT::LIST);
  EXPECT_EQ(sub->Content, "L");
  ASSERT_EQ(sub->List->Size(), 2);
  EXPECT_EQ(sub->List->Get(0), inner);  // same reference
  EXPECT_TRUE(sub->List->Open);
  // A token without a list still gives a token that has one, with no members.
  EXPECT_EQ(NewToken(TT::WORD, "w")->SubListAsToken(0, 1)->List->Size(), 0);
}

}  // namespace
}  // namespace ambrel::types
