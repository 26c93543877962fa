/*
 * Cuts single lines into tokens with a bare Applesoft dialect, without a slot or machine, and
 * compares the result as text. Scan turns a token list into one string, so the expected strings
 * check order, type and content together. The later tests look straight into the command, function
 * and logical tables and check the word splitting used for completion.
 */
#include <gtest/gtest.h>

#include "core/dialect/applesoft/dialect_applesoft.h"

namespace ambrel::applesoft {
namespace {

// Each token as type:content.
std::string Scan(DialectApplesoft& d, const std::string& line) {
  std::string out;
  for (auto& t : d.TokenizeText(line).Content) {
    if (!out.empty()) out += ' ';
    // The type goes in as its enum number, so reordering the token types shifts the expected
    // strings. An empty string literal still shows, as 1: with nothing behind it.
    out += std::to_string(static_cast<int>(t->Type)) + ":" + t->Content;
  }
  return out;
}

TEST(Scanner, CutsLinesAsTheMachineReadsThem) {
  auto d = NewDialectApplesoft();
  // A minus sign joins the number after it when an operator comes first: 2*-3 ends in 3:-3, while
  // 2 - 3 keeps three tokens.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PRINTA$", "5:print 15:A$"},
      {"PRINT \"HI\"", "5:print 1:HI"},
      {"ONERR GOTO 9", "5:onerr 5:goto 3:9"},
      {"HTAB5", "5:htab 3:5"},
      {"GOTO100", "5:goto 3:100"},
      {"FOR I = 1 TO10", "5:for 15:I 9:= 3:1 15:TO10"},
      {"FOR I=1TO10", "5:for 15:I 9:="},
      {"REM A:B", "5:rem 14:A:B"},
      {"REM \"A:B\":PRINT", "5:rem 14:\"A:B\":PRINT"},
      {"X = -5", "15:X 9:= 3:-5"},
      {"2*-3", "3:2 8:* 3:-3"},
      {"2 - 3", "3:2 8:- 3:3"},
      {"1E+5", "3:1E+5"},
      {"1E 5", "3:1E5"},
      {"A<=B", "15:A 10:<= 15:B"},
      {"A=<B", "15:A 9:=< 15:B"},
      {"A<>B", "15:A 10:<> 15:B"},
      {"A==B", "15:A 9:= 9:= 15:B"},
      {"SPEED=3", "5:SPEED= 3:3"},
      {"HIMEM:16384", "5:HIMEM: 3:16384"},
      {"ABS(X)", "6:ABS( 15:X 13:)"},
      {"A(1)", "15:A 12:( 3:1 13:)"},
      {"!LOOP", "29:!LOOP"},
      {"\"\"", "1:"},
      {"\"ABC", "1:ABC"},
      {"A AND NOT B", "15:A 7:and 7:not 15:B"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Scan(*d, in), want) << in;
}

// A statement registered after the first line was read is a keyword of the
// next line read.
TEST(Scanner, AStatementAddedLaterIsAKeyword) {
  auto d = NewDialectApplesoft();
  EXPECT_EQ(Scan(*d, "ZAPX"), "15:ZAPX");
  // Shares print's command object under a second name; the line is only scanned and never run.
  d->AddCommand("zap", d->Commands.Content.at("print"));
  EXPECT_EQ(Scan(*d, "ZAPX"), "5:zap 15:X");
}

// Keywords are found in any case, run together or not, and a word beyond
// ASCII is lowered as a whole before it is looked up.
TEST(Scanner, FindsKeywordsInAnyCase) {
  auto d = NewDialectApplesoft();
  // Serves the last case, where the Kelvin sign U+212A lowers to a plain k, three UTF-8 bytes
  // becoming one.
  d->AddCommand("kelvin", d->Commands.Content.at("print"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"print 1", "5:print 3:1"},
      {"PrInTa", "5:print 15:A"},
      {"hOmE", "5:home"},
      {"color=3", "5:COLOR= 3:3"},
      {"pr#3", "5:pr# 3:3"},
      {"GOSUBGOTO", "5:gosub 5:goto"},
      {"ATN(1)", "6:ATN( 3:1 13:)"},
      {"A TO B", "15:A 5:to 15:B"},
      {"PRINTPRINTPRINT", "5:print 5:print 5:print"},
      {"RESTOREX", "5:restore 15:X"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "15:ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"\u212AELVINX", "5:kelvin 15:X"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Scan(*d, in), want) << in;
}

TEST(Tables, KeysAndNames) {
  auto d = NewDialectApplesoft();
  EXPECT_EQ(d->GetTitle(), "Applesoft");
  // Two spellings do not share one object, even where fix( reports the name INT.
  EXPECT_NE(d->Commands.Content["print"], d->Commands.Content["?"]);
  EXPECT_NE(d->Functions.Get("fix("), d->Functions.Get("int("));
  EXPECT_EQ(d->Functions.Get("fix(")->GetName(), "INT");
  EXPECT_EQ(d->Functions.Get("atn(")->GetName(), "ATAN");
  EXPECT_EQ(d->Commands.Content["rem"]->GetCost(), 1);
  EXPECT_TRUE(d->Commands.Content["new"]->ImmediateModeOnly());
  EXPECT_EQ(d->Logicals.count("xor"), 0u);
  EXPECT_EQ(d->Functions.Content.size(), 28u);
}

TEST(Fields, SplitsWordsForCompletion) {
  EXPECT_EQ(Fields("10 PRINT A+B:GOTO 20"),
            (std::vector<std::string>{"10", "PRINT", "A", "+", "B", ":", "GOTO", "20"}));
  EXPECT_EQ(Fields("A=1"), (std::vector<std::string>{"A", "=", "1"}));
  EXPECT_EQ(Fields("::"), (std::vector<std::string>{":", ":"}));
  // The word is found without regard to case.
  EXPECT_TRUE(in("goto", {"GOTO"}));
}

}  // namespace
}  // namespace ambrel::applesoft
