#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "core/dialect/applesoft/applesoft_arithmetic.h"
#include "core/dialect/applesoft/fake_interpreter_test.h"

namespace ambrel::applesoft {
namespace {

using testing::FakeInterpreter;

struct ExprCase {
  std::string expr, printed;
};

class Expressions : public ::testing::TestWithParam<ExprCase> {};

TEST_P(Expressions, PrintAsTheMachine) {
  FakeInterpreter e;
  e.Type({"A=1", "B=2", "X=3", "H$=\"HELLO\""});
  EXPECT_EQ(e.Print(GetParam().expr), GetParam().printed) << GetParam().expr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Expressions,
    ::testing::Values(
        // Operator priorities and order.
        ExprCase{"2+3*4", "14"}, ExprCase{"10-2-3", "5"}, ExprCase{"8/2/2", "2"},
        ExprCase{"2^3^2", "64"}, ExprCase{"-5", "-5"}, ExprCase{"-X", "-3"},
        ExprCase{"2*-X", "-6"}, ExprCase{"2^-X", ".125"}, ExprCase{"1- -2", "3"},
        ExprCase{"(1+2)*3", "9"}, ExprCase{"A B", "3"},
        // Number display and precision.
        ExprCase{"1/3", ".333333333"}, ExprCase{"2/3", ".666666667"}, ExprCase{"-1/4", "-.25"},
        ExprCase{"1/100", ".01"}, ExprCase{"123456789", "123456789"},
        ExprCase{"SQR(2)", "1.41421356"}, ExprCase{"1234567890", "1.23456789e+09"},
        ExprCase{"1/1000", "1e-03"}, ExprCase{"1/3*3", "1"},
        ExprCase{"1234567890+1-1234567890", "1"}, ExprCase{"2^40", "1.09951163e+12"},
        // Logic and comparison: any non-zero value is true.
        ExprCase{"NOT 0", "1"}, ExprCase{"NOT 5", "0"}, ExprCase{"NOT .5", "0"},
        ExprCase{"1 AND 2", "1"}, ExprCase{".5 AND 1", "1"}, ExprCase{"0 OR 0", "0"},
        ExprCase{"1 < 2 = 1", "1"}, ExprCase{"3 >= 3", "1"}, ExprCase{"2 <> 2", "0"},
        ExprCase{"\"10\" > \"9\"", "0"},
        // Strings.
        ExprCase{"H$ + \"!\"", "HELLO!"}, ExprCase{"\"AB\" * 3", "ABABAB"},
        ExprCase{"H$ - \"L\"", "HEO"},
        // Functions.
        ExprCase{"INT(-1.5)", "-2"}, ExprCase{"INT(2.7)", "2"}, ExprCase{"FIX(-1.5)", "-2"},
        ExprCase{"ABS(-3)", "3"}, ExprCase{"SGN(-2)", "-1"}, ExprCase{"SGN(0)", "0"},
        ExprCase{"LEN(H$)", "5"}, ExprCase{"LEN(\"\")", "0"}, ExprCase{"ASC(\"A\")", "65"},
        ExprCase{"ASC(\"\")", "0"}, ExprCase{"CHR$(65)", "A"}, ExprCase{"MID$(H$,2)", "ELLO"},
        ExprCase{"MID$(H$,2,3)", "ELL"}, ExprCase{"MID$(H$,2,-1)", "ELLO"},
        ExprCase{"MID$(H$,9)", ""}, ExprCase{"MID$(H$,0,2)", "H"},
        ExprCase{"LEFT$(H$,9)", "HELLO"}, ExprCase{"LEFT$(H$,-1)", ""},
        ExprCase{"RIGHT$(H$,2)", "LO"}, ExprCase{"RIGHT$(H$,9)", "HELLO"},
        ExprCase{"VAL(\"  12AB\")", "12"}, ExprCase{"VAL(\"-1.5E2\")", "-150"},
        ExprCase{"VAL(\"ABC\")", "0"}, ExprCase{"VAL(\"1 2\")", "12"},
        ExprCase{"VAL(\"0.1\") = .1", "1"}, ExprCase{"STR$(1/3)", ".333333333"},
        ExprCase{"\"[\" SPC(3) \"]\"", "[   ]"}, ExprCase{"SPC(0)", ""},
        ExprCase{"EXP(0)", "1"}, ExprCase{"LOG(1)", "0"}, ExprCase{"COS(0)", "1"},
        ExprCase{"ATN(0)", "0"}, ExprCase{"SIN(0)", "0"}, ExprCase{"TAN(0)", "0"},
        ExprCase{"PEEK(103)+256*PEEK(104)", "2049"},
        ExprCase{"PEEK(115)+256*PEEK(116)", "38400"},
        // Undefined variables read as zero or empty.
        ExprCase{"Q", "0"}, ExprCase{"Q$ \"X\"", "X"}, ExprCase{"Z(5)", "0"}));

// Numbers past every integer range (1E30, -1E30, 2^63) where a count or a
// seed is taken from them: no copies of a text for a count of 0 or less or
// an empty text, a seed held at the 64-bit edge.
INSTANTIATE_TEST_SUITE_P(
    PastTheIntegerRange, Expressions,
    ::testing::Values(ExprCase{"\"A\" * -1E30", ""}, ExprCase{"\"\" * 1E30", ""},
                      ExprCase{"\"\" * 9223372036854775808", ""},
                      ExprCase{"H$ * -9223372036854775808", ""}, ExprCase{"\"AB\" * 0", ""},
                      ExprCase{"RND(-1E30) = RND(-1E30)", "1"},
                      ExprCase{"RND(-9223372036854775808) = RND(-1E30)", "1"},
                      ExprCase{"LEFT$(H$,1E30)", "HELLO"}, ExprCase{"RIGHT$(H$,1E30)", "HELLO"},
                      ExprCase{"MID$(H$,2,1E30)", "ELLO"}, ExprCase{"SPC(-1E30)", ""}));

// Every statement and function that takes a number as a count, an address,
// a line, a position, a colour or a seed meets numbers past every integer
// range. Each answers as the machine would (a value, or an error in its
// words); none converts the number past its range (the sanitizer build
// checks that a number made an integer fits).
TEST(PastTheIntegerRange, NoStatementOrFunctionConvertsThemUnchecked) {
  const char* const values[] = {"1E30", "-1E30", "9223372036854775808", "-9223372036854775809",
                                "2147483648", "-2147483649", "1.7E38"};
  const char* const templates[] = {
      "PRINT ABS(~);SGN(~);INT(~);SQR(ABS(~));SIN(~);COS(~);TAN(~);ATN(~)",
      "PRINT EXP(~)", "PRINT LOG(ABS(~))", "PRINT STR$(~)", "PRINT CHR$(~)",
      "PRINT LEFT$(\"AB\",~);RIGHT$(\"AB\",~);MID$(\"AB\",~);MID$(\"AB\",1,~)",
      "PRINT PDL(~)", "PRINT PEEK(~)", "PRINT SCRN(~,~)", "PRINT SPC(~)", "PRINT TAB(~)",
      "PRINT RND(~)", "PRINT FRE(~)", "PRINT POS(~)", "PRINT \"AB\" * ~", "PRINT \"\" * ~",
      "X% = ~", "DIM A(~)", "A(~) = 1", "HTAB ~", "VTAB ~", "POKE ~,1", "POKE 768,~", "COLOR=~",
      "HCOLOR=~", "GR: PLOT ~,~", "GR: HLIN ~,~ AT ~", "GR: VLIN ~,~ AT ~", "HGR: HPLOT ~,~",
      "HGR: HPLOT 0,0 TO ~,~", "HGR: DRAW ~ AT ~,~", "HGR: XDRAW ~", "SCALE=~", "ROT=~", "SPEED=~",
      "HIMEM:~", "LOMEM:~", "PR#~", "IN#~", "LIST ~", "LIST ~,~", "DEL ~,~", "ON ~ GOTO 10",
      "ON ~ GOSUB 10", "GOTO ~", "GOSUB ~", "RUN ~", "FOR I = 1 TO 2 STEP ~: NEXT",
      "FOR I = ~ TO ~: NEXT", "FOR I% = 1 TO ~: NEXT", "DEF FN F(X) = X * ~: PRINT FN F(~)",
  };
  for (const char* t : templates) {
    for (const char* v : values) {
      std::string line = t;
      for (std::size_t at; (at = line.find('~')) != std::string::npos;) line.replace(at, 1, v);
      SCOPED_TRACE(line);
      FakeInterpreter e;
      e.maxSteps = 1000;  // FOR I% = 1 TO 1E30 would count on
      e.Type({"10 END", line});
    }
  }
}

struct ErrorCase {
  std::string line, shown;
};

TEST(Errors, DirectLinesReportInTheMachinesWords) {
  const std::vector<ErrorCase> cases = {
      {"PRINT 1/0", "?DIVIDE BY ZERO ERROR"},
      {"PRINT 1/0;", "?DIVIDE BY ZERO ERROR"},
      {"PRINT (1+2", "?SYNTAX ERROR"},
      {"PRINT = 1", "?SYNTAX ERROR"},
      {"PRINT 2(3)", "?SYNTAX ERROR"},
      {"PRINT \"A\" ^ 2", "?SYNTAX ERROR"},
      {"A$ = 1", "?TYPE MISMATCH ERROR"},
      {"A = \"X\"", "?TYPE MISMATCH ERROR"},
      {"A$ = 1 + 2", "?TYPE MISMATCH ERROR"},
      {"A% = 40000", "?ILLEGAL QUANTITY ERROR"},
      {"A% = 200 * 200", "?ILLEGAL QUANTITY ERROR"},
      {"A = 1 / 0", "?DIVIDE BY ZERO ERROR"},
      {"A(2) = 1E38 * 10", "?OVERFLOW ERROR"},
      {"A(11) = 1 + 1", "?BAD SUBSCRIPT ERROR"},
      {"PRINT 1E38*10", "?OVERFLOW ERROR"},
      {"PRINT SPC(300)", "?ILLEGAL QUANTITY ERROR"},
      {"PRINT \"ABCDEFGHIJKLMNOP\" * 100", "?STRING TOO LONG ERROR"},
      {"PRINT ATN()", "?FUNCTION ATAN EXPECTS AT LEAST 1 PARAMETER(S)."},
      {"PRINT MID$(\"A\")", "?FUNCTION MID$ EXPECTS AT LEAST 2 PARAMETER(S)."},
      {"PRINT FN Q(1)", "?UNKNOWN USER FUNCTION: Q"},
      {"RETURN", "?RETURN WITHOUT GOSUB ERROR"},
      {"POP", "?RETURN WITHOUT GOSUB ERROR"},
      {"NEXT", "?NEXT WITHOUT FOR"},
      {"FOR J = 1 TO 2: NEXT I", "?NEXT WITHOUT FOR"},
      // The counter's step overflows as a store of the sum would.
      {"FOR I = 1E38 TO 1.6E38 STEP 1E38: NEXT", "?OVERFLOW ERROR"},
      {"FOR I = -1E38 TO -1.6E38 STEP -1E38: NEXT I", "?OVERFLOW ERROR"},
  };
  for (const auto& c : cases) {
    FakeInterpreter e;
    e.echoed.clear();
    e.Type({c.line});
    EXPECT_NE(e.echoed.find(c.shown), std::string::npos) << c.line << " -> " << e.echoed;
    EXPECT_EQ(e.state, 3) << c.line;
  }
}

// Plain arithmetic in an assignment is reduced without tokens between the
// operations: its value must be the evaluator's to the bit, and every other
// form, and every failure, is left to the evaluator.
TEST(PlainArithmetic, GivesTheEvaluatorsValueOrLeavesItToTheEvaluator) {
  FakeInterpreter e;
  e.Type({"A = 1.5", "B% = -7", "C = 1E-30", "D = 0", "E = 1/3"});
  for (const char* expr : {"A", "B%", "1.50", "Q", "A + B% * 3", "A - B% / 2 * A", "10 - 2 - 3",
                           "8 / 2 / 2", "E * 3", "E + E - E * E / A", "D * B%", "C * C * C * C",
                           "1.7E38 - 1", "123456789 * 1000", "A * -1"}) {
    const auto tokens = e.d->TokenizeText(expr);
    auto want = e.d->ParseTokensForResult(interfaces::Caller(e), tokens);
    ASSERT_TRUE(want.ok()) << expr;
    const auto got = PlainArithmetic(&e, tokens, 0);
    ASSERT_TRUE(got.has_value()) << expr;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>((*want)->AsNumeric64()))
        << expr << ": " << *got << " against " << (*want)->Content;
  }
  for (const char* expr : {"-A", "A +", "A B", "(A)", "A ^ 2", "SQR(A)", "A$", "\"1\" + A", "A(1)",
                           "A AND 1", "A = 1", "1 / 0", "1E38 * 10", "1E38 * 1E38 * 1E38"}) {
    EXPECT_FALSE(PlainArithmetic(&e, e.d->TokenizeText(expr), 0).has_value()) << expr;
  }
  e.Type({"X(3) = A * 2", "Y% = A * 6 + B%"});
  EXPECT_EQ(e.Print("X(3)"), "3");
  EXPECT_EQ(e.Print("Y%"), "2");
}

TEST(Errors, NestingIsCapped) {
  FakeInterpreter e;
  std::string deep(200, '(');
  deep += "1" + std::string(200, ')');
  EXPECT_EQ(e.Print(deep), "?FORMULA TOO COMPLEX ERROR");
}

TEST(Random, RndRepeatsAndReseeds) {
  FakeInterpreter e;
  e.Type({"A=RND(1)", "B=RND(1)", "C=RND(0)"});
  EXPECT_EQ(e.Print("B=C"), "1");
  EXPECT_EQ(e.Print("A<1 AND A>=0"), "1");
  e.Type({"X=RND(-3)", "Y=RND(1)", "Z=RND(-3)", "W=RND(1)"});
  EXPECT_EQ(e.Print("X=Z AND Y=W"), "1");
}

}  // namespace
}  // namespace ambrel::applesoft
