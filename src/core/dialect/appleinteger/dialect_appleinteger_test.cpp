/*
 * Checks the INTEGER dialect from three sides: how it cuts a line into tokens, what typed lines
 * and programs print, and what values, machine memory and stored program they leave behind. The
 * table-driven suites pair an input with its expected text, while the fixture tests enter lines
 * through Output and then look inside through E(), the fixture's interpreter. State carries over
 * within one test: variables that an Output call stores are what the direct evaluations after it
 * read. Expected strings are compared whole, so a change of spacing, error wording or token
 * numbering shows up here.
 */
#include <gtest/gtest.h>

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/integer_slot_test.h"
#include "core/hardware/apple2helpers/text.h"
#include "utils/text.h"

namespace ambrel::appleinteger {
namespace {

using testing::IntegerSlot;
using types::TokenType;

// The codes are pinned because they reach program memory: ProgramImageBelow9600 finds 65554 and
// 65582 there, which are 0x10012 for GOTO and 0x1002E for PRINT. Adding a word to a table must
// leave these numbers where they are.
TEST(IntegerDialect, TablesAndTheirCodes) {
  auto d = NewDialectAppleInteger();
  EXPECT_EQ(d->GetShortName(), "int");
  EXPECT_EQ(d->GetTitle(), "INTEGER");
  EXPECT_EQ(d->Functions.Content.size(), 8u);
  for (const char* absent : {"gr4", "hgr", "else", "data", "read", "on", "onerr"})
    EXPECT_FALSE(d->Commands.ContainsKey(absent)) << absent;
  // The samples come from three ranges: commands from 0x10000, functions from 0x10400 and logic
  // words from 0x10800. A function's key includes its bracket, so it is "abs(" and not "abs".
  const std::pair<const char*, std::uint64_t> codes[] = {
      {"?", 0x10000}, {"goto", 0x10012}, {"print", 0x1002E}, {"xlist", 0x1003F},
      {"abs(", 0x10400}, {"sgn(", 0x10407}, {"and", 0x10800}, {"not", 0x10801}, {"or", 0x10802}};
  for (const auto& [key, code] : codes) EXPECT_EQ(d->TokenMapping[key], code) << key;
}

// Writes a token as its type's number, a colon and its content, so A:B comes out as "15:A 11::
// 15:B", where the second colon of the middle token is the content. The numbers are the enum's own
// values: reordering TokenType changes the expected strings below.
std::string Rendered(const types::TokenList& l) {
  std::vector<std::string> parts;
  for (const auto& t : l.Content)
    parts.push_back(std::to_string(static_cast<int>(t->Type)) + ":" + t->Content);
  return utils::Join(parts, " ");
}

struct TokenCase {
  const char* line;
  const char* tokens;
};

class Tokeniser : public ::testing::TestWithParam<TokenCase> {};

// The dialect is made anew for each case and needs no interpreter, so a case cannot depend on one
// run before it.
TEST_P(Tokeniser, CutsAndTypesTheWords) {
  auto d = NewDialectAppleInteger();
  EXPECT_EQ(Rendered(d->TokenizeText(GetParam().line)), GetParam().tokens) << GetParam().line;
}

// A command at the head of a run of letters is cut off and the rest becomes a token of its own, as
// FORM gives FOR and M; NEWX and TOTAL show names that stay whole. REM brings a second token even
// when no text follows, and a quoted text that is not closed gives the same kind of token as a
// closed one.
INSTANTIATE_TEST_SUITE_P(
    Lines, Tokeniser,
    ::testing::Values(TokenCase{"", ""}, TokenCase{"PRINTX", "5:PRINT 15:X"},
                      TokenCase{"FORM", "5:FOR 15:M"}, TokenCase{"ENDX", "5:END 15:X"},
                      TokenCase{"CONT", "5:CON 15:T"}, TokenCase{"GR2", "5:GR2"},
                      TokenCase{"GR ", "5:GR"}, TokenCase{"NEWX", "15:NEWX"},
                      TokenCase{"TOTAL", "15:TOTAL"},
                      TokenCase{"REMARK IT", "5:REM 14:ARK IT"}, TokenCase{"REM", "5:REM 14:"},
                      TokenCase{"PR#6", "5:PR# 3:6"}, TokenCase{"PR #6", "15:PR 10:# 3:6"},
                      TokenCase{"COLOR=3", "5:COLOR= 3:3"},
                      TokenCase{"HIMEM:16384", "5:HIMEM: 3:16384"},
                      TokenCase{"A:B", "15:A 11:: 15:B"}, TokenCase{"A<>B", "15:A 10:<> 15:B"},
                      TokenCase{"A=>B", "15:A 9:=> 15:B"},
                      // A "-" after an operand subtracts; elsewhere it is a sign.
                      TokenCase{"10-5", "3:10 8:- 3:5"}, TokenCase{"X=-5", "15:X 9:= 3:-5"},
                      TokenCase{"CALL -936", "5:CALL 3:-936"},
                      TokenCase{"3*-2", "3:3 8:* 3:-2"},
                      // A function keeps its head after the bracket.
                      TokenCase{"PEEK(-16336)", "6:PEEK( 3:-16336 13:)"},
                      TokenCase{"ABS(X)", "6:ABS( 15:X 13:)"},
                      TokenCase{"ABS(~)", "6:ABS( 22:~ 13:)"},
                      // A number ends at a letter.
                      TokenCase{"FOR I=1TO10", "5:FOR 15:I 9:= 3:1 5:TO 3:10"},
                      TokenCase{"A$B", "15:A$ 15:B"},
                      TokenCase{"PRINT \"A B\"", "5:PRINT 1:A B"},
                      TokenCase{"PRINT \"HELLO", "5:PRINT 1:HELLO"},
                      TokenCase{"!LBL", "29:!LBL"},
                      // A word of no kind is kept for the evaluator to refuse.
                      TokenCase{"X~", "22:X~"}, TokenCase{"A_B=5", "22:A_B 9:= 3:5"}));

struct Row {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> output;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Row's namespace;
// without it a failing row would be shown as raw bytes rather than by its name.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// WithParamInterface is mixed in rather than TestWithParam because the fixture already brings the
// testing::Test base, and a second one would be ambiguous. Two instantiations share this suite,
// one for expressions and one for statements.
class Programs : public IntegerSlot, public ::testing::WithParamInterface<Row> {};

TEST_P(Programs, PrintWhatTheMachinePrints) {
  EXPECT_EQ(Output(GetParam().lines), GetParam().output);
}

// Some results worked through: 2^3^2 groups from the left, 8^2 = 64; -7/2 is -3.5 cut to -3; NOT
// 2+3 negates the whole sum, giving 0. WorkedLargeValues passes through 10^16, past the size kept
// as a plain number, and 10^16/99999999 is cut to 100000001. In Functions the printed values 8, -1
// and 193 run together, 193 being 65 for the letter A with 128 added.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Programs,
    ::testing::Values(
        Row{"Precedence", {"PRINT 2+3*4"}, {"14"}}, Row{"Brackets", {"PRINT (2+3)*4"}, {"20"}},
        Row{"LeftToRight", {"PRINT 8-3-2"}, {"3"}}, Row{"Powers", {"PRINT 2^3^2"}, {"64"}},
        Row{"Truncates", {"PRINT 7/2"}, {"3"}}, Row{"TowardZero", {"PRINT -7/2"}, {"-3"}},
        Row{"Mod", {"PRINT 7 MOD 3"}, {"1"}}, Row{"ModSign", {"PRINT -7 MOD 3"}, {"-1"}},
        Row{"MinusIsBinary", {"PRINT 2-2^2"}, {"-2"}}, Row{"MinusIsUnary", {"PRINT 3*-2"}, {"-6"}},
        Row{"NegatedVariable", {"B=4: PRINT 1-B;\" \";-B*2"}, {"-3 -8"}},
        Row{"NoWrap", {"PRINT 40000*2"}, {"80000"}},
        // Values worked out on the way meet texts, comparisons and sizes
        // past 15 digits as the numbers they stand for.
        Row{"WorkedValues", {"PRINT (1+1)*\"AB\";2*3>5;(2>1)+1"}, {"ABAB12"}},
        Row{"WorkedLargeValues", {"PRINT 100000000*100000000/99999999"}, {"100000001"}},
        Row{"NotIsLoose", {"PRINT NOT 2+3; 1 AND NOT 0"}, {"01"}},
        Row{"Functions", {"A=ABS(-5)+LEN(\"ABC\")", "PRINT A;SGN(-3);ASC(\"A\")"}, {"8-1193"}},
        Row{"DivideByZero", {"PRINT 5/0"}, {"*** >32767 ERROR"}},
        Row{"ModByZero", {"PRINT 5 MOD 0"}, {"*** >32767 ERROR"}},
        Row{"Substrings", {"DIM A$(10): A$=\"HELLO\"", "PRINT A$(2,3): PRINT A$(2)"},
            {"EL", "ELLO"}},
        Row{"SubstringAssignment", {"A$=\"ABCDE\": A$(3)=\"XY\": PRINT A$"}, {"ABXY"}},
        Row{"StringRepeat", {"A$=\"AB\": PRINT A$*3; 3*A$"}, {"ABABABABABAB"}},
        Row{"StringRepeatBounded", {"A$=\"AB\": PRINT A$*1000000000"}, {"*** STR OVFL ERR"}},
        Row{"UnknownWord", {"PRINT A_B"}, {"*** SYNTAX ERR"}},
        Row{"UnknownWordInAProgram", {"10 A=1: PRINT 1+A_B", "RUN"}, {"*** SYNTAX ERR at line 10"}},
        Row{"CallHeadsKeepTheirFunction", {"PRINT ABS(-5);PEEK(-16384) < 256"}, {"51"}}));

// Statements and functions that take a number as a count, an address, a
// line or a position meet numbers past every integer range (the machine's
// >32767 among them). Each answers as the machine would; none converts the
// number past its range (the sanitizer build checks that a number made an
// integer fits).
TEST_F(IntegerSlot, NoStatementConvertsANumberPastTheIntegerRangeUnchecked) {
  // The first two lie one step outside 16 bits, 2147483648 one step outside a signed 32-bit
  // integer, -9223372036854775809 one step outside a signed 64-bit one, and the twenty nines fit
  // no 64-bit integer.
  const char* const values[] = {"32768", "-32769", "99999999999999999999", "-9223372036854775809",
                                "2147483648"};
  const char* const templates[] = {
      "PRINT ABS(~);SGN(~);PEEK(~);PDL(~);RND(~)", "PRINT SCRN(~,~)", "POKE ~,1", "POKE 768,~",
      "X=~", "X=~*~", "X=~^~", "X=~ MOD 7", "X=7 MOD ~", "X=~/~", "DIM A(~)", "DIM A(2):A(~)=1",
      "DIM A$(~)", "A$=\"AB\":PRINT A$(~)", "A$=\"AB\":PRINT A$(1,~)", "PRINT \"AB\"*~",
      "GOTO ~", "GOSUB ~", "FOR I=1 TO ~ STEP ~:NEXT I", "FOR I=~ TO ~:NEXT I", "COLOR=~",
      "GR:PLOT ~,~", "GR:HLIN ~,~ AT ~", "GR:VLIN ~,~ AT ~", "TAB ~", "VTAB ~", "LIST ~",
      "LIST ~,~", "DEL ~,~", "IF ~ THEN PRINT 1", "PRINT NOT ~;~ AND ~;~ OR ~",
  };
  for (const char* t : templates) {
    for (const char* v : values) {
      std::string line = t;
      // Fills in every "~" with the same value, so "GR:PLOT ~,~" becomes "GR:PLOT 32768,32768".
      // The loop ends because no value contains a "~" itself.
      for (std::size_t at; (at = line.find('~')) != std::string::npos;) line.replace(at, 1, v);
      // The answers differ by value and are dropped; the trace names the line at work if a check
      // fails while it runs.
      SCOPED_TRACE(line);
      (void)Output({line});
    }
  }
}

TEST_F(IntegerSlot, BracketsNestOnlySoDeep) {
  auto& d = static_cast<DialectAppleInteger&>(*E().GetDialect());
  auto nested = [&](int n) {
    return d.ParseTokensForResult(
        interfaces::Caller(E()), d.TokenizeText(std::string(static_cast<std::size_t>(n), '(') + "1" +
                             std::string(static_cast<std::size_t>(n), ')')));
  };
  // The inside of a bracket is evaluated one level deeper, so n brackets reach depth n and the
  // limit itself still passes. With 1000 the refusal comes as soon as the limit is crossed, before
  // the remaining brackets are opened.
  ASSERT_TRUE(nested(kMaxEvalDepth).ok());
  EXPECT_EQ(nested(1000).error().message(), "RANGE ERR");
}

// The rows expect what the last line shows, not what came before it: GosubsBounded lists 17 but
// not the RANGE ERR of its RUN. N reaches 17 because sixteen GOSUBs nest and the seventeenth is
// refused after N was raised. A finished loop leaves its variable one step past the limit, hence
// the 4 after 123, yet a limit of 32767 must end the loop without wrapping. DSP reports three
// stores for two passes: 1, 2 and the final 3.
INSTANTIATE_TEST_SUITE_P(
    Statements, Programs,
    ::testing::Values(
        Row{"ForNext", {"10 FOR I=1 TO 3", "20 PRINT I;", "30 NEXT I", "40 PRINT", "50 PRINT I",
                        "60 END", "RUN"},
            {"123", "4"}},
        Row{"NumberEndsAtLetter", {"FOR I=1TO3: PRINT I;: NEXT I"}, {"123"}},
        Row{"ForEndsAtTheTop", {"FOR I=32760 TO 32767: PRINT I: NEXT I"},
            {"32760", "32761", "32762", "32763", "32764", "32765", "32766", "32767"}},
        // A limit or step the 16-bit variable cannot reach is refused
        // before the loop starts (it would wrap past 32767 for ever).
        Row{"LimitOutsideTheCell", {"FOR I=32766 TO 32768: PRINT I: NEXT I"}, {"*** >32767 ERROR"}},
        Row{"NegativeLimitOutsideTheCell", {"FOR I=1 TO -40000: NEXT I"}, {"*** >32767 ERROR"}},
        Row{"StepOutsideTheCell", {"FOR I=1 TO 2 STEP 32768: NEXT I"}, {"*** >32767 ERROR"}},
        Row{"StepIsAnExpression", {"S=3", "FOR I=1 TO 10 STEP S: PRINT I;: NEXT I"}, {"14710"}},
        Row{"StepDownKeepsTheSign",
            {"10 FOR I=10 TO -10 STEP -5", "20 PRINT I;\" \";", "30 NEXT I", "RUN"},
            {"10 5 0 -5 -10"}},
        // Each statement is traced once, FOR and NEXT included; DSP shows
        // the loop variable at each store.
        Row{"TraceShowsEachStatementOnce", {"10 FOR I=1 TO 2: NEXT I", "TRACE", "RUN"},
            {"#10 #10 #10"}},
        Row{"DspShowsTheLoopVariable", {"10 FOR I=1 TO 2: NEXT I", "DSP I", "RUN"},
            {"#10:I #10:I #10:I"}},
        // Only a running program's stores are shown.
        Row{"DspQuietAtThePrompt", {"A=1", "DSP A", "A=5: PRINT A"}, {"5"}},
        // An array counts in its first element.
        Row{"ArrayAsLoopVariable",
            {"10 DIM I(5): FOR I=1 TO 3", "20 PRINT I;: NEXT I: PRINT I(0)", "RUN"}, {"1234"}},
        Row{"NextTwoNames", {"10 FOR I=1 TO 2: FOR J=1 TO 2", "20 PRINT I;J;\" \";", "30 NEXT J,I",
                             "RUN"},
            {"11 12 21 22"}},
        Row{"IfSkipsOnlyItself", {"10 IF 0 THEN PRINT 1 : PRINT 2", "20 IF 1 THEN PRINT 3 : PRINT 4",
                                  "RUN"},
            {"2", "3", "4"}},
        Row{"IfThenLine", {"10 IF 1 THEN 30", "20 PRINT 2", "30 PRINT 3", "RUN"}, {"3"}},
        Row{"IfWithoutThen", {"IF 1 PRINT 1"}, {"*** IF WITHOUT THEN"}},
        Row{"MissingLine", {"10 GOTO 100", "RUN"}, {"*** LINE DOES NOT EXIST (100) at line 10"}},
        Row{"GosubReturn", {"10 GOSUB 100: PRINT 2", "20 END", "100 PRINT 1", "110 RETURN", "RUN"},
            {"1", "2"}},
        Row{"ReturnWithoutGosub", {"RETURN"}, {"*** RETURN WITHOUT GOSUB ERROR"}},
        Row{"PopWithoutGosub", {"POP"}, {"*** RETURN WITHOUT GOSUB ERROR"}},
        Row{"GosubsBounded", {"10 N=N+1: GOSUB 10", "RUN", "PRINT N"},
            {"17"}},
        Row{"DimTwice", {"DIM A(10): DIM A(10)"}, {"*** DIM ERR"}},
        Row{"DimTwoDimensions", {"DIM A(2,3)"}, {"*** SYNTAX ERR"}},
        Row{"DimLongString", {"DIM S$(300)"}, {"*** STR OVFL ERR"}},
        Row{"IndexOutside", {"10 DIM A(5)", "20 A(6)=1", "RUN"}, {"*** RANGE ERR at line 20"}},
        Row{"ArrayOnFirstUse", {"A(3)=7: PRINT A(0);A(10)"}, {"77"}},
        Row{"FailedAssignmentStoresNothing", {"A=7: A=5/0", "PRINT A"}, {"7"}},
        Row{"Narrows", {"A=32767+1: PRINT A"}, {"-32768"}},
        Row{"TypeErr", {"A$=\"X\": FOR A$=1 TO 2"}, {"*** TYPE ERR"}},
        Row{"LineNumberTooLarge", {"40000 PRINT 1", "LIST"}, {}},
        // CAT is for the prompt only: in a line it is a variable's name.
        Row{"DirectWordInALine", {"10 CAT", "RUN"}, {"*** SYNTAX ERROR at line 10"}}));

// Values worked out without tokens come back as the tokens the reading
// and the arithmetic make: a variable's INTEGER, a sum's NUMBER.
TEST_F(IntegerSlot, ResultsKeepTheirKind) {
  auto& d = static_cast<DialectAppleInteger&>(*E().GetDialect());
  Output({"A=-7"});
  // A lone name keeps the INTEGER kind of its store, while a sign or an operator makes a NUMBER,
  // even in -A. B was not assigned and reads as 0. The cube of 32767 stays 35181150961663, since
  // values narrow to 16 bits on a store and not inside an expression.
  const std::pair<const char*, std::pair<TokenType, const char*>> cases[] = {
      {"A", {TokenType::INTEGER, "-7"}},     {"-A", {TokenType::NUMBER, "7"}},
      {"A+1", {TokenType::NUMBER, "-6"}},    {"A>1", {TokenType::NUMBER, "0"}},
      {"(A)*A", {TokenType::NUMBER, "49"}},  {"B", {TokenType::NUMBER, "0"}},
      {"\"X\"", {TokenType::STRING, "X"}}, {"32767*32767*32767", {TokenType::NUMBER, "35181150961663"}}};
  for (const auto& [text, want] : cases) {
    auto r = d.ParseTokensForResult(interfaces::Caller(E()), d.TokenizeText(text));
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ((*r)->Type, want.first) << text;
    EXPECT_EQ((*r)->Content, want.second) << text;
  }
}

// The quick path of plain integers and operators gives what the full scan
// gives: the same expression with "+ABS(0)" after it (a call, which only
// the full scan takes) has the same value or fails the same way.
TEST_F(IntegerSlot, QuickArithmeticAgreesWithTheFullScan) {
  auto& d = static_cast<DialectAppleInteger&>(*E().GetDialect());
  Output({"A=-7: B=4: I=32767: Z=0"});
  // 0*-1 is -0.0 in doubles and must still read "0"; A>B=Z is (-7>4)=0, that is 1; Z^-1 is
  // infinite, so the quick path hands it on. The last sum has 35 tokens, over the quick path's 32,
  // and goes to the full scan as well.
  const char* cases[] = {
      "A+B*2",   "A-B-B",      "2^3^2",       "A^2",        "-A*B",      "--A+B",    "+A-+B",
      "7 MOD -3", "A MOD 3",   "A MOD -1",    "A/B",        "-A/B",      "A/Z",      "A MOD Z",
      "I+I",     "I*I*I",      "2^40",        "A>B",        "A<B",
      "A>=A",    "A<=B",       "A<>B",        "A#A",        "A=A",       "B>1+2",    "A>B=Z",
      "0*-1",    "Z-Z*A",      "B^-1",        "Z^-1",       "A^Z",       "1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16+17+18"};
  for (const char* text : cases) {
    auto quick = d.ParseTokensForResult(interfaces::Caller(E()), d.TokenizeText(text));
    // Adding zero changes no result: after arithmetic it joins the outcome, and after a comparison
    // it binds to the right operand, as in A>(B+ABS(0)), because "+" ranks higher.
    auto full = d.ParseTokensForResult(interfaces::Caller(E()), d.TokenizeText(std::string(text) + "+ABS(0)"));
    ASSERT_EQ(quick.ok(), full.ok()) << text;
    if (!quick.ok()) {
      EXPECT_EQ(quick.error().message(), full.error().message()) << text;
      continue;
    }
    EXPECT_EQ((*quick)->Type, (*full)->Type) << text;
    EXPECT_EQ((*quick)->Content, (*full)->Content) << text;
  }
}

TEST_F(IntegerSlot, AttachingShowsTheBannerAndPrompt) {
  // These values are set wrong beforehand, so the checks prove that InitVDU itself sets them and
  // that they were not right by chance.
  E().SetMemory(0xE4, 0);
  E().SetTabWidth(4);
  E().SetPrompt("]");
  E().GetDialect()->InitVDU(E(), false);
  ASSERT_FALSE(Screen().empty());
  EXPECT_EQ(Screen().front(), "Integer Vastrel (GAME BASIC)");
  EXPECT_EQ(E().GetPrompt(), ">");
  EXPECT_EQ(E().GetTabWidth(), 8);
  EXPECT_EQ(E().GetMemory(0xE4), 255u);
  EXPECT_EQ(apple2helpers::GetColumns(E()), 40);
}

TEST_F(IntegerSlot, ALineNumberAbove32767IsRefused) {
  EXPECT_EQ(Output({"40000 PRINT 1"}), std::vector<std::string>{"*** >32767 ERROR"});
  // The line is refused before it is stored, so the program stays empty; the row
  // LineNumberTooLarge sees the same as an empty LIST.
  EXPECT_EQ(E().GetCode().Size(), 0);
}

TEST_F(IntegerSlot, NestedGosubsStopAtSixteen) {
  const auto out = Output({"10 N=N+1: GOSUB 10", "RUN"});
  EXPECT_EQ(out, std::vector<std::string>{"*** RANGE ERR at line 10"});
}

TEST_F(IntegerSlot, NestedForsStopAtSixteen) {
  std::vector<std::string> lines;
  for (int k = 0; k < 17; ++k)
    lines.push_back(std::to_string(10 * (k + 1)) + " FOR " + std::string(1, static_cast<char>('A' + k)) +
                    "=1 TO 2");
  lines.push_back("RUN");
  EXPECT_EQ(Output(lines), std::vector<std::string>{"*** RANGE ERR at line 170"});
}

TEST_F(IntegerSlot, ProgramImageBelow9600) {
  Output({"10 PRINT \"HI\"", "20 GOTO 10"});
  // Fifteen cells that end at 38399, the last below 0x9600 (38400). They are compared whole,
  // without the 0xFF mask of the next two tests, because a command sits in one cell as its full
  // code, such as 65582 for PRINT.
  const std::uint64_t want[] = {38399, 10, 8, 65582, 34, 72, 73, 34, 0, 20, 14, 65554, 49, 48, 0};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(E().GetMemory(38385 + i), want[i]) << 38385 + i;
}

TEST_F(IntegerSlot, VariableVectorsAfterNewAndRun) {
  Output({"NEW", "RUN"});
  // The same two byte pairs are expected at both places in opposite order: 0x00 0x08 leads at 0x4A
  // and trails at 0xCA.
  const std::uint64_t zero[] = {0x00, 0x08, 0x00, 0x96}, high[] = {0x00, 0x96, 0x00, 0x08};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(E().GetMemory(0x4A + i) & 0xFF, zero[i]) << i;
    EXPECT_EQ(E().GetMemory(0xCA + i) & 0xFF, high[i]) << i;
  }
}

TEST_F(IntegerSlot, VariableRecordInMemory) {
  Output({"10 I=5", "RUN"});
  const std::uint64_t want[] = {0xC9, 0x00, 0x06, 0x08, 0x05, 0x00};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(E().GetMemory(0x800 + i) & 0xFF, want[i]) << i;
}

TEST_F(IntegerSlot, ContinuationAndDeletion) {
  Output({"10 PRINT 1", ":PRINT 2", "20 PRINT 3", "20"});
  ASSERT_TRUE(E().GetCode().Get(10));
  EXPECT_EQ(E().GetCode().Get(10)->Size(), 2);
  EXPECT_FALSE(E().GetCode().ContainsKey(20));
  // A direct line runs as line 999 of a program of its own.
  Output({"PRINT 5"});
  EXPECT_TRUE(E().GetDirectAlgorithm().ContainsKey(999));
  EXPECT_FALSE(E().GetCode().ContainsKey(999));
}

}  // namespace
}  // namespace ambrel::appleinteger
