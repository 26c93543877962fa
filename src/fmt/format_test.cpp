/*
 * Checks the formatter through its public templates, and the console lines built on it. The
 * formatting cases compare returned strings, while the console cases capture standard output
 * around a change of the verbose flag. That flag outlives a single test, so the console tests set
 * it before each capture and leave it false when they finish. The interval rules are tested with
 * time points handed to Take, so no test has to sleep.
 */
#include "fmt/format.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fmt/console.h"
#include "fmt/sparse_line.h"

namespace ambrel::fmt {
namespace {

// Has no base class or registration: the String() method alone lets Arg's constrained constructor
// take it.
struct Named {
  std::string String() const { return "named"; }
};

TEST(Sprintf, VerbsFlagsAndWidths) {
  struct Case {
    std::string got, want;
  };
  // A trailing | in a format shows where the padding ends. The sign counts towards a zero-padded
  // width: -12 under %06d gives -00012, six characters in all.
  const Case cases[] = {
      {Sprintf("%d", 42), "42"},
      {Sprintf("%08d", 1234), "00001234"},
      {Sprintf("%06d", -12), "-00012"},
      {Sprintf("%5s|", "DO"), "   DO|"},
      {Sprintf("%-5s|", "DO"), "DO   |"},
      {Sprintf("%x %X %04X", 255, 255, 0xab), "ff FF 00AB"},
      {Sprintf("%#x", 16), "0x10"},
      {Sprintf("%o %b", 8, 5), "10 101"},
      {Sprintf("%c", 'A'), "A"},
      {Sprintf("%c", char32_t{0x263A}), "\xE2\x98\xBA"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%.2f", 3.14159), "3.14"},
      {Sprintf("%8.3f|", 2.5), "   2.500|"},
      {Sprintf("%e", 1234.5), "1.234500e+03"},
      {Sprintf("%t %v", true, false), "true false"},
      {Sprintf("%v %v %v", 1, -2, std::uint8_t{200}), "1 -2 200"},
      {Sprintf("%v", 0.1), "0.1"},
      {Sprintf("%v", 1e21), "1e+21"},
      {Sprintf("%v", 1e20), "100000000000000000000"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", Named{}), "named"},
      {Sprintf("%v", std::vector<int>{1, 2, 3}), "[1 2 3]"},
      {Sprintf("%*d|", 4, 7), "   7|"},
      {Sprintf("%.*s", 2, "abcdef"), "ab"},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%ld %llu", 5L, 6ULL), "5 6"},
      {Sprintf("%x", std::string("AB")), "4142"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, MismatchesAreShownNotThrown) {
  EXPECT_EQ(Sprintf("%d", "abc"), "%!d(string=abc)");
  EXPECT_EQ(Sprintf("%d %d", 1), "1 %!d(MISSING)");
  EXPECT_EQ(Sprintf("%d", 1, 2), "1%!(EXTRA int=2)");
  // A format that ends right after the percent sign has its own message, distinct from a missing
  // argument.
  EXPECT_EQ(Sprintf("%"), "%!(NOVERB)");
}

TEST(Sprint, JoinsWithBlanks) { EXPECT_EQ(Sprint("a", 1, 2.5), "a 1 2.5"); }

TEST(Console, SilentUnlessVerbose) {
  SetConsoleVerbose(false);
  testing::internal::CaptureStdout();
  Printf("hidden %d\n", 1);
  Println("hidden");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Sprintf("shown %d", 1), "shown 1");

  SetConsoleVerbose(true);
  testing::internal::CaptureStdout();
  Printf("shown %d\n", 2);
  Println("a", 3);
  RPrintf("%s", "r");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 2\na 3\nr");
  SetConsoleVerbose(false);
}

TEST(Console, SparseLinesKeepToOneAnIntervalAndCountTheRest) {
  using namespace std::chrono_literals;
  SparseLine line(1s);
  const auto t0 = SparseLine::Clock::time_point{} + 100s;
  int held = -1;
  ASSERT_TRUE(line.Take(t0, held));
  EXPECT_EQ(held, 0);
  for (auto t : {t0, t0 + 10ms, t0 + 999ms}) EXPECT_FALSE(line.Take(t, held));
  // The three refused calls at +0, +10 and +999 ms are the 3 reported here. Exactly one interval
  // after the last written line is already late enough.
  ASSERT_TRUE(line.Take(t0 + 1s, held));
  EXPECT_EQ(held, 3);
  ASSERT_TRUE(line.Take(t0 + 5s, held));
  EXPECT_EQ(held, 0);
  EXPECT_EQ(SparseLine::WithHeld("Send bytes client\n", 3), "Send bytes client (3 more not shown)\n");
  EXPECT_EQ(SparseLine::WithHeld("msg", 1), "msg (1 more not shown)");
  EXPECT_EQ(SparseLine::WithHeld("msg\n", 0), "msg\n");

  // Through the console: silent unless verbose; a burst writes one line.
  SparseLine burst(1h);
  SetConsoleVerbose(false);
  testing::internal::CaptureStdout();
  // Printf returns before Take while the console is silent, so this call does not start the hour
  // and the first line of the loop below is still written.
  burst.Printf("hidden %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  SetConsoleVerbose(true);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 1000; ++i) burst.Printf("payload of %d bytes\n", i);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "payload of 0 bytes\n");
  SetConsoleVerbose(false);
}

}  // namespace
}  // namespace ambrel::fmt
