#include "tokenizer/applesoft.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ambrel::tokenizer {
namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (auto b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

struct ImageCase {
  std::vector<std::string> lines;
  std::string hex;
};

class ImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageTest, TokenisesToTheRomBytes) {
  EXPECT_EQ(Hex(ApplesoftTokenize(GetParam().lines)), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ImageTest,
    ::testing::Values(
        ImageCase{{"10 PRINT \"HI\""}, "0B 08 0A 00 BA 22 48 49 22 00 00 00"},
        ImageCase{{"10 HOME", "20 PRINT 1"},
                  "07 08 0A 00 97 00 0E 08 14 00 BA 31 00 00 00"},
        ImageCase{{"10 FOR I = 1 TO 10"}, "0D 08 0A 00 81 49 D0 31 C1 31 30 00 00 00"},
        // A keyword is found only in what was gathered since the last break.
        ImageCase{{"10 FORI=1TO10"}, "0E 08 0A 00 81 49 D0 31 54 4F 31 30 00 00 00"},
        // Continuation lines join the line before them.
        ImageCase{{"10 HOME", ": PRINT 1"}, "0A 08 0A 00 97 3A BA 31 00 00 00"},
        // Lower case keywords tokenise, lower-case names stay as typed; ? is PRINT.
        ImageCase{{"10 print x"}, "08 08 0A 00 BA 78 00 00 00"},
        ImageCase{{"10 ?1"}, "08 08 0A 00 BA 31 00 00 00"},
        ImageCase{{"10 HGR2"}, "07 08 0A 00 90 00 00 00"},
        ImageCase{{"10 HGR 2"}, "08 08 0A 00 91 32 00 00 00"},
        // Keyword joins with the keyword written last: AT N is not ATN.
        ImageCase{{"10 ONERR GOTO 9"}, "09 08 0A 00 A5 AB 39 00 00 00"},
        ImageCase{{"10 X=ATN(1)"}, "0C 08 0A 00 58 D0 E1 28 31 29 00 00 00"},
        ImageCase{{"10 COLOR = 5"}, "08 08 0A 00 A0 35 00 00 00"},
        ImageCase{{"10 X=SCRN(1,2)"}, "0D 08 0A 00 58 D0 D7 31 2C 32 29 00 00 00"},
        ImageCase{{"10 TOTAL"}, "0A 08 0A 00 C1 54 41 4C 00 00 00"},
        ImageCase{{"10 X\"Y\""}, "0A 08 0A 00 58 22 59 22 00 00 00"},
        // REM and DATA text keeps its blanks and runs to the next colon.
        ImageCase{{"10 REM A B:END"}, "0D 08 0A 00 B2 20 41 20 42 3A 80 00 00 00"},
        ImageCase{{"10 DATA 1, 2"}, "0C 08 0A 00 83 20 31 2C 20 32 00 00 00"},
        // PRINTREM: REM right after a keyword starts no remark.
        ImageCase{{"10 PRINTREM A B"}, "0A 08 0A 00 BA B2 41 42 00 00 00"},
        // Characters outside 32..127 are dropped, empty lines skipped.
        ImageCase{{"", "10 PRINT \"\xC3\xA9\""}, "09 08 0A 00 BA 22 22 00 00 00"},
        ImageCase{{"300 END"}, "07 08 2C 01 80 00 00 00"}));

TEST(TokenTable, CodesFollowTheRomOrder) {
  const std::vector<std::pair<std::string, int>> codes = {
      {"END", 0x80}, {"FOR", 0x81},  {"REM", 0xB2}, {"PRINT", 0xBA}, {"TAB(", 0xC0},
      {"TO", 0xC1},  {"THEN", 0xC4}, {"+", 0xC8},   {"^", 0xCC},     {"AND", 0xCD},
      {"SGN", 0xD2}, {"SCRN(", 0xD7}, {"MID$", 0xEA}};
  for (const auto& [kw, code] : codes) {
    ASSERT_TRUE(TokenOf(kw).has_value()) << kw;
    EXPECT_EQ(*TokenOf(kw), code) << kw;
    EXPECT_EQ(KeywordOf(static_cast<std::uint8_t>(code)), kw);
  }
  EXPECT_FALSE(KeywordOf(0xEB).has_value());
  EXPECT_FALSE(KeywordOf(0x41).has_value());
}

TEST(Tokenize, LineWithoutBlankBecomesLineZeroAndIsReported) {
  std::vector<std::string> warnings;
  auto image = ApplesoftTokenize({"10PRINT"}, [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(Hex(image), "06 08 00 00 00 00 00");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "failed to split: 10PRINT");
}

struct ListCase {
  std::vector<std::uint8_t> image;
  std::string text;
};

TEST(Detoks, ListsImages) {
  const std::vector<ListCase> cases = {
      {ApplesoftTokenize({"10 PRINT \"HI\""}), "10 PRINT \"HI\"\n"},
      {ApplesoftTokenize({"10 HOME", "20 PRINT 1"}), "10 HOME \n20 PRINT 1\n"},
      {ApplesoftTokenize({"100 HOME:PRINT \"A:B\""}), "100 HOME \n  : PRINT \"A:B\"\n"},
      {ApplesoftTokenize({"10 FOR I = 1 TO 10"}), "10 FOR I = 1 TO 10\n"},
      // A colon in remark text splits nothing.
      {ApplesoftTokenize({"10 REM X:Y"}), "10 REM  X:Y\n"},
      {{0x01}, "\r\n"},
      {{0x00, 0x00, 0x0A, 0x00}, ""},
      // A byte past the table, and a line cut short after its number.
      {{0x07, 0x08, 0x0A, 0x00, 0xF0, 0x00, 0x00, 0x00}, "10  ERROR \n"},
      {{0x07, 0x08, 0x0A, 0x00}, "10 "},
      // Line breaks in remark text list as stars.
      {{0x09, 0x08, 0x0A, 0x00, 0xB2, 0x41, 0x0D, 0x00, 0x00, 0x00}, "10 REM A*\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplesoftDetoks(c.image), c.text) << Hex(c.image);
}

TEST(Detoks, RoundTripsAListing) {
  const std::vector<std::string> program = {"10 HOME", "20 FOR I = 1 TO 10", "30 PRINT I",
                                            "40 NEXT I", "50 END"};
  auto image = ApplesoftTokenize(program);
  auto listing = ApplesoftDetoks(image);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < listing.size()) {
    auto nl = listing.find('\n', at);
    lines.push_back(listing.substr(at, nl - at));
    at = nl + 1;
  }
  EXPECT_EQ(ApplesoftTokenize(lines), image);
}

}  // namespace
}  // namespace ambrel::tokenizer
