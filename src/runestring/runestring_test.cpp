#include "runestring/runestring.h"

#include <gtest/gtest.h>

namespace ambrel::runestring {
namespace {

RuneVec R(std::string_view s) { return Cast(s).Runes; }

TEST(RuneStringTest, CopyAndDelete) {
  struct Case {
    int index, count;
    const char* copy;
    const char* del;
  } cases[] = {
      {2, 3, "ELL", "HO"}, {4, 10, "LO", "HEL"}, {7, 1, "", "HELLO"},
      {6, 1, "", "HELLO"}, {5, 10, "O", "HELL"}, {2, 0, "", "HELLO"},
      {2, -1, "", "HELLO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Copy(R("HELLO"), c.index, c.count), R(c.copy)) << c.index << "," << c.count;
    EXPECT_EQ(Delete(R("HELLO"), c.index, c.count), R(c.del)) << c.index << "," << c.count;
  }
}

TEST(RuneStringTest, PosAndPrefix) {
  EXPECT_EQ(Pos('L', R("HELLO")), 3);
  EXPECT_EQ(Pos('Z', R("HELLO")), 0);
  EXPECT_TRUE(Cast("HELLO").HasPrefix(R("HE")));
  EXPECT_FALSE(Cast("HE").HasPrefix(R("HEL")));
  EXPECT_EQ(Cast("HELLO").SubString(1, 3), R("EL"));
  EXPECT_EQ(Concat(R("AB"), R("C")), R("ABC"));
}

TEST(RuneStringTest, Utf8InAndOut) {
  RuneString r;
  r.Assign("\xC1");
  ASSERT_EQ(r.Length(), 1);
  EXPECT_EQ(r.Runes[0], 0xFFFD);

  RuneString bad;
  bad.Runes = {0x110000, 0xD800, -1};
  EXPECT_EQ(bad.String(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

  RuneString s = Cast("h\xC3\xA9");  // h, e-acute: two characters
  EXPECT_EQ(s.Length(), 2);
  s.Append("!");
  s.AppendSlice({0x263A});
  EXPECT_EQ(s.String(), "h\xC3\xA9!\xE2\x98\xBA");
}

}  // namespace
}  // namespace ambrel::runestring
