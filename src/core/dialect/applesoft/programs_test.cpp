#include <gtest/gtest.h>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/corefunction.h"
#include "core/hardware/apple2helpers/text.h"

namespace ambrel::applesoft {
namespace {

using testing::FakeInterpreter;

std::string RunProgram(const std::vector<std::string>& lines) {
  FakeInterpreter e;
  e.Type(lines);
  e.echoed.clear();
  e.Type({"RUN"});
  return e.echoed;
}

struct ProgramCase {
  const char* name;
  std::vector<std::string> lines;
  std::string output;
};

class Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Programs, PrintTheKnownResult) {
  EXPECT_EQ(RunProgram(GetParam().lines), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, Programs,
    ::testing::Values(
        ProgramCase{"Fibonacci",
                    {"10 A=0:B=1", "20 FOR I=1 TO 10", "30 PRINT A;\" \";", "40 C=A+B:A=B:B=C",
                     "50 NEXT I"},
                    "0 1 1 2 3 5 8 13 21 34 "},
        ProgramCase{"NestedDownwards",
                    {"10 FOR I=3 TO 1 STEP -1", "20 FOR J=1 TO 2", "30 PRINT I*10+J;\" \";",
                     "40 NEXT J,I", "50 PRINT I"},
                    "31 32 21 22 11 12 0\r\n"},
        ProgramCase{"FractionalStep",
                    {"10 FOR X=0 TO 1 STEP .25", "20 PRINT X;\" \";", "30 NEXT"},
                    "0 .25 .5 .75 1 "},
        // The sign of STEP decides: counting down from 1 to 3 runs once.
        ProgramCase{"NegativeStepStartBelowFinish",
                    {"10 FOR I=1 TO 3 STEP -1", "20 PRINT I;", "30 NEXT", "40 PRINT \" \"I"},
                    "1 0\r\n"},
        ProgramCase{"OnceWhenStartPastFinish",
                    {"10 FOR I=3 TO 1", "20 PRINT I;", "30 NEXT", "40 PRINT \" \"I"},
                    "3 4\r\n"},
        ProgramCase{"GosubRecursion",
                    {"10 D=0:GOSUB 100:PRINT D", "20 END", "100 D=D+1", "110 IF D<20 THEN GOSUB 100",
                     "120 RETURN"},
                    "20\r\n"},
        ProgramCase{"OnGotoDispatch",
                    {"10 FOR K=0 TO 4", "20 ON K GOTO 100,200,300", "30 PRINT \"-\";", "40 NEXT",
                     "50 END", "100 PRINT \"A\";:GOTO 40", "200 PRINT \"B\";:GOTO 40",
                     "300 PRINT \"C\";:GOTO 40"},
                    "-ABC-"},
        ProgramCase{"OnGosubReturnsAfterOn",
                    {"10 ON 2 GOSUB 100,200:PRINT \"!\"", "20 END", "100 PRINT \"A\";:RETURN",
                     "200 PRINT \"B\";:RETURN"},
                    "B!\r\n"},
        ProgramCase{"IfSkipsTheRestOfTheLine",
                    {"10 IF 0 THEN PRINT \"A\":PRINT \"B\"", "20 IF .5 THEN PRINT \"C\";:PRINT \"D\"",
                     "30 IF 1 THEN 50", "40 PRINT \"E\"", "50 IF 1 GOTO 70", "60 PRINT \"F\"",
                     "70 END"},
                    "CD\r\n"},
        ProgramCase{"ArraysAndStrings",
                    {"10 DIM A$(3),N(2,2)", "20 FOR I=0 TO 3:A$(I)=CHR$(65+I):NEXT",
                     "30 N(2,1)=7", "40 PRINT A$(0)A$(3);N(2,1);N(1,2)"},
                    "AD70\r\n"},
        ProgramCase{"UserFunction",
                    {"10 DEF FN SQ(X) = X*X+1", "20 PRINT FN SQ(3); FN SQ(FN SQ(1))"},
                    "105\r\n"},
        ProgramCase{"CommaZones", {"10 PRINT 1,2"}, "1               2\r\n"},
        ProgramCase{"StopReportsTheLine", {"10 STOP"}, "?BREAK AT LINE 10\r\n"},
        ProgramCase{"DivideByZeroAtLine", {"10 PRINT 1/0"}, "?DIVIDE BY ZERO ERROR AT LINE 10\r\n"},
        ProgramCase{"MissingLine", {"10 GOTO 100"}, "?LINE DOES NOT EXIST (100) AT LINE 10\r\n"},
        // Line numbers and selectors past the integer range name no line.
        ProgramCase{"GotoPastTheIntegerRange", {"10 GOTO 1E30"},
                    "?LINE DOES NOT EXIST (1E30) AT LINE 10\r\n"},
        ProgramCase{"OnSelectorPastTheIntegerRange",
                    {"10 X = 1E30", "20 ON X GOTO 100", "30 ON -X GOSUB 100", "40 ON 1E30 GOTO 100",
                     "50 PRINT \"ON\"", "60 END", "100 PRINT \"TAKEN\""},
                    "ON\r\n"},
        ProgramCase{"OnErrPastTheIntegerRange", {"10 ONERR GOTO 1E30", "20 PRINT 1/0"},
                    "?DIVIDE BY ZERO ERROR AT LINE 20\r\n"},
        // A written subscript reads as the evaluator reads a written number.
        ProgramCase{"WrittenSubscripts",
                    {"10 A$(2.9) = \"X\":A$(1E-40) = \"Z\":A%(-0.5) = 3", "20 PRINT A$(2);A$(0);A%(0)"},
                    "XZ3\r\n"},
        ProgramCase{"WrittenSubscriptTooLarge", {"10 A$(1E40) = \"X\""}, "?OVERFLOW ERROR AT LINE 10\r\n"},
        ProgramCase{"WrittenSubscriptOutOfRange", {"10 A$(32768) = \"X\""},
                    "?ILLEGAL QUANTITY ERROR AT LINE 10\r\n"},
        ProgramCase{"WrittenStringIntoANumber", {"10 A(1) = \"X\""}, "?TYPE MISMATCH ERROR AT LINE 10\r\n"},
        ProgramCase{"ReturnWithoutGosub", {"10 RETURN"},
                    "?RETURN WITHOUT GOSUB ERROR AT LINE 10\r\n"},
        ProgramCase{"NextWithoutFor", {"10 FOR I=1 TO 2", "20 NEXT J"},
                    "?NEXT WITHOUT FOR AT LINE 20\r\n"},
        ProgramCase{"RecursiveFunction", {"10 DEF FN F(X) = FN F(X)", "20 PRINT FN F(1)"},
                    "?FORMULA TOO COMPLEX ERROR AT LINE 20\r\n"},
        ProgramCase{"RunawayGosub", {"10 GOSUB 10"}, "?OUT OF MEMORY ERROR AT LINE 10\r\n"},
        ProgramCase{"TooManyLoops",
                    {"10 FOR I=1 TO 30", "20 ON I GOTO 31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,"
                     "47,48,49,50,51,52,53,54,55,56,57,58,59,60",
                     "31 FOR A=1 TO 2", "32 FOR B=1 TO 2", "33 FOR C=1 TO 2", "34 FOR D=1 TO 2",
                     "35 FOR E=1 TO 2", "36 FOR F=1 TO 2", "37 FOR G=1 TO 2", "38 FOR H=1 TO 2",
                     "39 FOR J=1 TO 2", "40 FOR K=1 TO 2", "41 FOR L=1 TO 2", "42 FOR M=1 TO 2",
                     "43 FOR N=1 TO 2", "44 FOR O=1 TO 2", "45 FOR P=1 TO 2", "46 FOR Q=1 TO 2",
                     "47 FOR R=1 TO 2", "48 FOR S=1 TO 2", "49 FOR T=1 TO 2", "50 FOR U=1 TO 2",
                     "51 FOR V=1 TO 2", "52 FOR W=1 TO 2", "53 FOR X=1 TO 2", "54 FOR Y=1 TO 2",
                     "55 FOR Z=1 TO 2", "56 FOR AA=1 TO 2", "57 FOR AB=1 TO 2", "58 FOR AC=1 TO 2",
                     "59 FOR AD=1 TO 2", "60 FOR AE=1 TO 2"},
                    // The 29th open loop is refused.
                    "?OUT OF MEMORY ERROR AT LINE 58\r\n"}),
    [](const ::testing::TestParamInfo<ProgramCase>& i) { return std::string(i.param.name); });

TEST(Programs, ByteSieveFinds1899Primes) {
  const std::string out = RunProgram({
      "10 S = 8190: DIM F%(8191): C = 0",
      "20 FOR I = 0 TO S: F%(I) = 1: NEXT I",
      "30 FOR I = 0 TO S",
      "40 IF F%(I) = 0 THEN 80",
      "50 P = I + I + 3: K = I + P",
      "60 IF K <= S THEN F%(K) = 0: K = K + P: GOTO 60",
      "70 C = C + 1",
      "80 NEXT I",
      "90 PRINT C",
  });
  EXPECT_EQ(out, "1899\r\n");
}

// A computed target past the integer range names no line either (the
// message quotes the value's text, whatever form the evaluator gave it).
TEST(Programs, ComputedTargetsPastTheIntegerRangeNameNoLine) {
  for (const char* line : {"10 GOSUB -1E30", "10 X = 1E30: GOTO X * 10", "10 GOTO 0 - 1E30"}) {
    const std::string out = RunProgram({line});
    EXPECT_EQ(out.rfind("?LINE DOES NOT EXIST (", 0), 0u) << line << ": " << out;
    EXPECT_TRUE(out.ends_with(") AT LINE 10\r\n")) << line << ": " << out;
  }
}

TEST(OnErr, TrapsStoreTheCodeAndLine) {
  FakeInterpreter e;
  e.Type({"10 ONERR GOTO 100", "20 X = 1/0", "30 END", "100 PRINT PEEK(222);\" \";PEEK(218)+256*PEEK(219)"});
  e.echoed.clear();
  e.Type({"RUN"});
  // The trapped error leaves no trace on the screen.
  EXPECT_EQ(e.echoed, "133 20\r\n");
}

TEST(LineEntry, StoresReplacesAndDeletes) {
  FakeInterpreter e;
  e.Type({"20 PRINT 2", "10 PRINT 1", "20 PRINT 3", ": PRINT 4", "30 NEW"});
  ASSERT_EQ(e.code_.GetSortedKeys(), (types::AlgorithmKeys{10, 20, 30}));
  EXPECT_EQ(e.code_.Get(20)->Size(), 2);
  // NEW in a program line is a variable, not the statement.
  EXPECT_EQ(e.code_.Get(30)->Content[0].Content[0]->Type, types::TokenType::VARIABLE);
  e.Type({"30"});
  EXPECT_FALSE(e.code_.ContainsKey(30));
  e.echoed.clear();
  e.Type({"LIST"});
  EXPECT_EQ(e.echoed, "10  PRINT 1\r\n20  PRINT 3 : PRINT 4");
  // Ranges are listed through the slot's interpreter (slot_test.cpp).
  e.echoed.clear();
  e.Type({"RUN 20"});
  EXPECT_EQ(e.echoed, "3\r\n4\r\n");
  e.Type({"NEW"});
  EXPECT_EQ(e.code_.Size(), 0);
  EXPECT_EQ(e.Print("PEEK(103)+256*PEEK(104)"), "2049");
  EXPECT_EQ(e.Print("PEEK(105)+256*PEEK(106)"), "2050");
}

// A statement runs with what its line holds now: a line typed again with
// other arguments, direct lines typed one after another and statements an
// IF runs all run as typed, not as a statement that ran before them.
TEST(LineEntry, StatementsRunAsTypedAgain) {
  FakeInterpreter e;
  auto run = [&](const std::string& line) {
    e.Type({line});
    e.echoed.clear();
    e.Type({"RUN"});
    return e.echoed;
  };
  EXPECT_EQ(run("10 FOR I = 1 TO 2: PRINT I;: NEXT"), "12");
  EXPECT_EQ(run("10 FOR I = 1 TO 2: PRINT I * 10;: NEXT"), "1020");
  e.Type({"20 NEXT"});
  EXPECT_EQ(run("10 FOR I = 1 TO 3: IF I > 1 THEN PRINT I;"), "23");
  EXPECT_EQ(run("10 FOR I = 1 TO 3: IF I > 1 THEN PRINT -I;"), "-2-3");
  for (const char* v : {"1", "2", "3"}) EXPECT_EQ(e.Print(v), v);
}

TEST(Memory, VariablesKeepTheMachinesLayout) {
  FakeInterpreter e;
  e.Type({"NEW", "A=.1:B%=258:C$=\"HI\""});
  const int vartab = e.Peek(105) + 256 * e.Peek(106);
  std::vector<int> a, b, c;
  for (int i = 0; i < 7; ++i) {
    a.push_back(e.Peek(vartab + i));
    b.push_back(e.Peek(vartab + 7 + i));
    c.push_back(e.Peek(vartab + 14 + i));
  }
  EXPECT_EQ(a, (std::vector<int>{65, 0, 125, 76, 204, 204, 205}));
  EXPECT_EQ(std::vector<int>(b.begin(), b.begin() + 4), (std::vector<int>{194, 128, 1, 2}));
  EXPECT_EQ(c[0], 67);
  EXPECT_EQ(c[1], 128);
  EXPECT_EQ(c[2], 2);
  const int addr = c[3] + 256 * c[4];
  EXPECT_EQ(e.Peek(addr), 'H');
  EXPECT_EQ(e.Peek(addr + 1), 'I');
  // Reads keep the stored precision, prints round to nine digits.
  EXPECT_EQ(e.Print("A"), ".1");
  EXPECT_EQ(e.Print("A*3"), ".3");
}

TEST(Memory, AWholeNumberAndAnIntegerAfterNew) {
  FakeInterpreter e;
  e.Type({"NEW", "A=1:B%=258"});
  const int vartab = e.Peek(105) + 256 * e.Peek(106);
  std::vector<int> bytes;
  for (int i = 0; i < 14; ++i) bytes.push_back(e.Peek(vartab + i));
  EXPECT_EQ(bytes, (std::vector<int>{65, 0, 129, 0, 0, 0, 0, 194, 128, 1, 2, 0, 0, 0}));
}

// An extended command that notes the values it was called with.
class Recorder : public dialect::CoreFunction {
 public:
  std::vector<std::string> seen;
  Recorder() { MaxParams = 9; }
  Error FunctionExecute(types::TokenList* params) override {
    if (Error err = CoreFunction::FunctionExecute(params)) return err;
    for (const auto& t : GetStack()->Content) seen.push_back(t->Content);
    return {};
  }
};

TEST(ExtendedCommands, RunWithTheirValuesAndReportFailedOnes) {
  FakeInterpreter e;
  auto rec = std::make_shared<Recorder>();
  e.d->AddPlusFunction("@test", "rec{", rec);
  e.echoed.clear();
  e.Type({"@test.rec{1+1,\"A\"}"});
  EXPECT_EQ(rec->seen, (std::vector<std::string>{"2", "A"}));
  EXPECT_EQ(e.echoed, "");
  rec->seen.clear();
  e.Type({"@test.rec{1/0,3}"});
  EXPECT_EQ(rec->seen, (std::vector<std::string>{"", "3"}));
  EXPECT_NE(e.echoed.find("?DIVIDE BY ZERO ERROR"), std::string::npos) << e.echoed;
}

TEST(Trace, PrintsTheLineBeforeEachStatement) {
  EXPECT_EQ(RunProgram({"5 TRACE", "10 PRINT 1;:PRINT 2"}), "#10 1#10 2\r\n");
}

}  // namespace
}  // namespace ambrel::applesoft

namespace ambrel::applesoft {
namespace {

TEST(TextScreen, HomeAndTabsMoveTheHelpersCursor) {
  testing::FakeInterpreter e;
  e.Type({"HOME:HTAB 5:VTAB 3"});
  // The helpers count in cells of the 80-column grid; 40-column text is two
  // cells wide and tall.
  EXPECT_EQ(apple2helpers::GetCursorX(e), 8);
  EXPECT_EQ(apple2helpers::GetCursorY(e), 4);
  EXPECT_EQ(e.d->GetCursorX(*&e), 4);
  e.echoed.clear();
  e.Type({"VTAB 25"});
  EXPECT_NE(e.echoed.find("?ILLEGAL QUANTITY ERROR"), std::string::npos);
  e.Type({"SPEED=200"});
  EXPECT_EQ(e.Peek(0xF1), 56);
}

}  // namespace
}  // namespace ambrel::applesoft
