/*
 * Checks the lexer through small grammars loaded from strings. Most cases load a grammar, tokenise
 * one input and compare the labels and texts joined into one string. Others look at positions, at
 * the messages for failing definitions, or call BuildPattern directly.
 */
#include "core/dialect/parcel/lexer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ambrel::parcel {
namespace {

// EXPECT does not stop the test, so a grammar that fails to load still hands back the definitions
// made before the failure.
Lexer Loaded(const std::string& grammar) {
  Lexer l;
  std::istringstream in(grammar);
  auto err = l.Load(in);
  EXPECT_FALSE(err) << err.message();
  return l;
}

// Each match is written as label[content], so one comparison checks order, token and text
// together.
std::string Labels(const TokenizeResult& r) {
  std::string out;
  for (auto& m : r.matches) out += m->Token->Label + "[" + m->Content + "]";
  return out;
}

TEST(Lexer, LongestMatchWinsAndTiesGoToTheFirstDefined) {
  auto l = Loaded(
      "pattern DIGIT [0-9]\n"
      "token int {DIGIT}+\n"
      "token real {DIGIT}+[.]{DIGIT}+\n"
      "token word [a-z]+\n"
      "token kw and\n"
      "token blank [ ]+\n");
  // For 3.25 int matches one character and real all four, so real wins although int is defined
  // first.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3.25", "real[3.25]"},
      {"3", "int[3]"},
      // "and" matches both word and kw at the same length: word is first.
      {"and", "word[and]"},
      {"", ""},
  };
  for (auto& [in, want] : cases) {
    auto r = l.Tokenize(in);
    EXPECT_FALSE(r.error) << in;
    EXPECT_EQ(Labels(r), want) << in;
  }
}

TEST(Lexer, PositionsAndUnrecognisedText) {
  auto l = Loaded("token num [0-9]+\ntoken name [a-z]+\ntoken sp [ ]\n");
  auto ok = l.Tokenize("12 ab");
  ASSERT_FALSE(ok.error);
  ASSERT_EQ(ok.matches.size(), 3u);
  const std::int64_t starts[] = {0, 2, 3}, ends[] = {2, 3, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ok.matches[i]->Start, starts[i]);
    EXPECT_EQ(ok.matches[i]->End, ends[i]);
    EXPECT_EQ(ok.matches[i]->Length, ends[i] - starts[i]);
  }
  // num takes 0 to 2 and sp 2 to 3; nothing matches # at 3, and the two matches made so far stay
  // in the result.
  auto bad = l.Tokenize("12 #");
  EXPECT_EQ(bad.error.message(), "unrecognized token at pos 3");
  EXPECT_EQ(bad.matches.size(), 2u);
}

TEST(Lexer, DotLabelsAreDroppedAndCaseIsIgnored) {
  auto l = Loaded(
      "  pattern ALPHA [A-Za-z]\n"
      "\n"
      "\tpattern IDENTIFIER {ALPHA}({ALPHA})*\n"
      "token varref [:]{IDENTIFIER}\n"
      "token .comment [;][;].*\n"
      "token and and\n"
      "token sp [ ]+\n"
      "this line is ignored\n");
  // The comment token takes everything from ;; to the end and is dropped, while the blank before
  // it is still listed.
  auto r = l.Tokenize("AND :Size ;; rest of line");
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_EQ(Labels(r), "and[AND]sp[ ]varref[:Size]sp[ ]");
}

TEST(Lexer, LeftmostFirstAlternation) {
  auto l = Loaded("token cmp <|>|<=\ntoken eq =\n");
  // The longest match is chosen between tokens, not between the alternatives inside one: cmp tries
  // < first and stops there, leaving = for eq.
  EXPECT_EQ(Labels(l.Tokenize("<=")), "cmp[<]eq[=]");
}

TEST(Lexer, LoadErrorsNameTheLine) {
  struct Case {
    std::string grammar, error;
  };
  // A reference to a pattern defined on a later line fails. The last case gives only the start of
  // the message, since the rest is RE2's own wording; hence the prefix comparison below.
  const std::vector<Case> cases = {
      {"pattern A {B}\npattern B x\n",
       "Problem processing pattern at line 0: sub pattern is not defined: {B}"},
      {"\ntoken t {NOPE}\n",
       "Problem processing token def at line 1: sub pattern is not defined: {NOPE}"},
      {"rule r (\n", "Problem processing rule def at line 0: "},
  };
  for (const auto& c : cases) {
    Lexer l;
    std::istringstream in(c.grammar);
    auto err = l.Load(in);
    ASSERT_TRUE(err) << c.grammar;
    EXPECT_EQ(err.message().substr(0, c.error.size()), c.error);
  }
}

TEST(Lexer, ReferenceWithADigitStaysAsWritten) {
  Lexer l;
  ASSERT_FALSE(l.AddPattern("X1", "x"));
  // {X1} is no reference; as a regular expression it is a literal.
  auto p = l.BuildPattern("Y", "a{X1}");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ((*p)->Content, "a{X1}");
}

TEST(Lexer, EmptyMatchesDoNotStallTokenising) {
  auto l = Loaded("token maybe [a]*\n");
  // [a]* matches zero characters at b, which must end the loop at position 0 with an error.
  auto r = l.Tokenize("b");
  EXPECT_EQ(r.error.message(), "unrecognized token at pos 0");
}

}  // namespace
}  // namespace ambrel::parcel
