// The framework's own tokeniser, evaluator, line entry, statement execution
// and program text tools, through a small dialect that uses them as they
// are.
#include <gtest/gtest.h>

#include "core/dialect/command.h"
#include "core/dialect/corefunction.h"
#include "core/dialect/dialect.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"

namespace ambrel::dialect {
namespace {

using types::NewToken;
using types::TokenList;
using types::TokenType;

// Records the statements it runs.
class Recorder : public Command {
 public:
  std::vector<std::string>* log = nullptr;
  interfaces::CommandOutcome Execute(interfaces::Producable*, const interfaces::Caller&,
                                     const TokenList& t, types::Algorithm&,
                                     const types::CodeRef&) override {
    if (log) log->push_back(t.AsString());
    return {0, fail};
  }
  Error fail;
};

class Len : public CoreFunction {
 public:
  Len() { Name = "LEN"; }
  Error FunctionExecute(TokenList* params) override {
    if (Error err = CoreFunction::FunctionExecute(params)) return err;
    PushResult(NewToken(TokenType::NUMBER, std::to_string(PopArg()->Content.size())));
    return {};
  }
};

struct Tiny : Dialect {
  std::vector<std::string> ran;
  std::shared_ptr<Recorder> print = std::make_shared<Recorder>();
  Tiny() {
    VarSuffixes = "%$&#";
    for (const char* k : {"print", "goto", "gosub", "if", "then", "end", "return", "on", "for", "to"}) {
      auto c = k == std::string("print") ? print : std::make_shared<Recorder>();
      c->log = &ran;
      AddCommand(k, c);
    }
    for (const char* k : {"rem", "data"}) {
      auto c = std::make_shared<Recorder>();
      c->NoTokens = true;
      AddCommand(k, c);
    }
    AddFunction("len", std::make_shared<Len>());
    Logicals = {{"and", 1}, {"or", 1}, {"not", 1}};
    DefaultCost = 1'250'000;
    Throttle = 100;
    GenerateNumericTokens();
  }
  TokenList Scan(const std::string& s) { return Tokenize(runestring::Cast(s)); }
};

std::string Describe(const TokenList& l) {
  std::string out;
  for (const auto& t : l.Content) {
    if (!out.empty()) out += ' ';
    out += std::to_string(static_cast<int>(t->Type)) + ":" + t->Content;
  }
  return out;
}

// The roles a statement runs against, and no more.
struct StatementSlot : interfaces::ProcessorHost,
                       interfaces::SlotWiring,
                       interfaces::ExecutionControl,
                       interfaces::Pacing,
                       interfaces::ProgramStore,
                       interfaces::CallsAndVariables,
                       interfaces::TextInput,
                       interfaces::TextOutput,
                       interfaces::SlotFiles,
                       interfaces::SlotDisplay {};

class Host : public testsupport::ProgramSlotOf<StatementSlot> {
 public:
  int state = 0;
  bool halted = false;
  bool trapped = false;
  std::vector<std::int64_t> waits;
  memory::MemoryMap* mm = nullptr;
  types::EntityState GetState() override { return types::EntityState(state); }
  void SetState(types::EntityState s) override { state = s.value; }
  void SetDirectAlgorithm(const types::Algorithm& a) override { directAlgorithm_ = a; }
  void SetLPC(const types::CodeRef& r) override { lpc_ = r; }
  void Wait(std::chrono::nanoseconds d) override { waits.push_back(d.count()); }
  bool HandleError() override { return trapped; }
  Error Halt() override {
    halted = true;
    return {};
  }
  memory::MemoryMap* GetMemoryMap() override { return mm; }
  types::TokenListArray SplitOnToken(const TokenList& t, const types::Token& on) override {
    return Tiny().SplitOnToken(t, on);
  }
  std::string TokenListAsString(const TokenList& t) override { return t.AsString(); }
};

TEST(DefaultTokenizer, CutsWordsAsTheFrameworkReadsThem) {
  Tiny d;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"PRINT\"A\"", "5:PRINT 1:A"},
      {"PRINT \"A B\"", "5:PRINT 1:A B"},
      {"PRINTA", "5:PRINT 15:A"},
      {"\"HELLO", "1:HELLO"},
      {"A$=1", "15:A$ 9:= 3:1"},
      {"A<=B", "15:A 10:<= 15:B"},
      {"A=>B", "15:A 9:=> 15:B"},
      {"A<>B", "15:A 10:<> 15:B"},
      {"2*-3", "3:2 8:* 3:-3"},
      {"A-1", "15:A 3:-1"},
      {"REM HELLO: WORLD", "5:REM 14: HELLO: WORLD"},
      {"DATA 1,2:PRINT", "5:DATA 14: 1,2 11:: 5:PRINT"},
      {"DATA \"A:B\",C", "5:DATA 14: \"A:B\",C"},
      {"'", "1:"},
      {"'IT IS'", "1:IT IS"},
      {"GOTO10", "5:GOTO 3:10"},
      {"X AND NOT Y", "15:X 7:AND 7:NOT 15:Y"},
      {"LEN(\"AB\")", "6:LEN 12:( 1:AB 13:)"},
      {"string S", "21:string 15:S"},
      {"[1]{2}", "12:[ 3:1 13:] 12:{ 3:2 13:}"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(Describe(d.Scan(in)), want) << in;
}

TEST(DefaultTokenizer, RendersTokenLists) {
  Tiny d;
  EXPECT_EQ(d.TokenListAsString(d.Scan("print \"A\";x")), "PRINT \"A\" ; x");
}

TEST(NumericImage, LinksRecordsByWordIndex) {
  Tiny d;
  Host e;
  const std::uint64_t end = d.TokenMapping.at("end");
  EXPECT_TRUE(d.GetMemoryRepresentation(e.GetCode()).empty());
  ASSERT_FALSE(d.Parse(e, "10 END"));
  EXPECT_EQ(d.GetMemoryRepresentation(e.GetCode()), (std::vector<std::uint64_t>{10, 4, end, 0}));
  ASSERT_FALSE(d.Parse(e, "20 END"));
  EXPECT_EQ(d.GetMemoryRepresentation(e.GetCode()),
            (std::vector<std::uint64_t>{10, 4, end, 0, 20, 8, end, 0}));
  ASSERT_FALSE(d.Parse(e, "30 PRINT \"A\";X:END"));
  const std::uint64_t print = d.TokenMapping.at("print");
  const auto image = d.GetMemoryRepresentation(e.GetCode());
  EXPECT_EQ(std::vector<std::uint64_t>(image.begin() + 8, image.end()),
            (std::vector<std::uint64_t>{30, 19, print, 34, 'A', 34, ';', 'X', ':', end, 0}));
}

struct EvalCase {
  const char* text;
  const char* want;  // "type:text" or the error message
};

TEST(DefaultEvaluator, ReducesByPriority) {
  Tiny d;
  Host e;
  const EvalCase cases[] = {
      {"2 + 3 * 4", "3:14"},
      {"2 * 3 + 4", "3:10"},
      {"2 ^ 3 ^ 2", "3:64"},
      {"8 / 2 / 2", "3:2"},
      {"2 + 3 % 2", "3:1"},
      {"-5", "3:-5"},
      {"- 5", "3:-5"},
      {"2 - 3", "3:-1"},
      {"1 2", "3:3"},
      {"( 2 + 3 ) * 4", "3:20"},
      {"2 * ( 3 ) 4", "3:10"},
      {"\"AB\" + 1", "1:AB1"},
      {"\"ABCAB\" - \"B\"", "1:ACA"},
      {"\"X\" * 3", "1:XXX"},
      {"3 * \"X\"", "1:XXX"},
      {"\"X\" * 0.5", "1:"},
      {"\"X\" / 2", "1:"},
      {"\"X\" / \"Y\"", "2:0"},
      {"\"A\" < \"B\"", "4:1"},
      {"2 >= 3", "4:0"},
      {"A = -5", "4:0"},
      {"6 AND 3", "3:2"},
      {"5 OR 2", "3:7"},
      {"NOT 0", "3:1"},
      {"NOT 7", "3:0"},
      {"1 AND NOT 0", "3:1"},
      {"B$", "1:"},
      {"B", "3:0"},
      {"LEN(\"ABC\") + 1", "3:4"},
      {"1 <> 2", "Syntax Error"},
      {"\"A\" ^ 2", "Syntax Error"},
      {"5 / 0", "DIVIDE BY ZERO ERROR"},
      {"5 % 0", "DIVIDE BY ZERO ERROR"},
      {"( 2 + 3", "O_o"},
      {"LEN", "LEN requires params (size)"},
      {"LEN 1", "LEN requires params: 1"},
      {"LEN(1,2)", "Function LEN expects at most 1 parameter(s)."},
  };
  for (const auto& c : cases) {
    auto r = d.ParseTokensForResult(interfaces::Caller(e), d.Scan(c.text));
    const std::string got =
        r.ok() ? std::to_string(static_cast<int>((*r)->Type)) + ":" + (*r)->Content : r.error().message();
    EXPECT_EQ(got, c.want) << c.text;
  }
  // "!=" is no word of the default tokeniser; other dialects hand it in.
  TokenList ne;
  for (auto t : {NewToken(TokenType::NUMBER, "2"), NewToken(TokenType::COMPARITOR, "!="),
                 NewToken(TokenType::NUMBER, "2")})
    ne.Push(t);
  EXPECT_EQ((*d.ParseTokensForResult(interfaces::Caller(e), ne))->Content, "0");
  EXPECT_EQ((*d.ParseTokensForResult(interfaces::Caller(e), TokenList()))->Type, TokenType::NONE);
}

TEST(DefaultEvaluator, RefusesRunawayNesting) {
  Tiny d;
  Host e;
  const std::string deep = std::string(2000, '(') + "1" + std::string(2000, ')');
  auto r = d.ParseTokensForResult(interfaces::Caller(e), d.Scan(deep));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "FORMULA TOO COMPLEX ERROR");
}

TEST(DefaultLineEntry, StoresDeletesAndPreparesDirectLines) {
  Tiny d;
  Host e;
  ASSERT_FALSE(d.Parse(e, "10 PRINT 1::PRINT 2"));
  EXPECT_EQ(e.state, 3);
  auto line = e.GetCode().Get(10);
  ASSERT_TRUE(line);
  ASSERT_EQ(line->Size(), 3);
  EXPECT_EQ(line->Content[1].AsString(), "REM");
  EXPECT_TRUE(line->Content[0].IsClosed());
  ASSERT_FALSE(d.Parse(e, "10"));
  EXPECT_FALSE(e.GetCode().ContainsKey(10));

  ASSERT_FALSE(d.Parse(e, "::"));
  EXPECT_EQ(e.state, 2);
  EXPECT_EQ(e.GetDirectAlgorithm().Get(999)->Size(), 0);
  ASSERT_FALSE(d.Parse(e, "PRINT 1:PRINT 2"));
  EXPECT_EQ(e.GetDirectAlgorithm().Get(999)->Size(), 2);
  EXPECT_EQ(e.GetLPC(), (types::CodeRef{999, 0, 0, 0}));
}

TEST(DefaultExecution, DispatchesOnTheFirstTokenAndPaces) {
  Tiny d;
  Host e;
  types::Algorithm scope;
  const types::CodeRef at{10, 0, 0, 0};
  ASSERT_FALSE(d.ExecuteDirectCommand(d.Scan("PRINT 1;2"), interfaces::Caller(e), scope, at));
  EXPECT_EQ(d.ran, (std::vector<std::string>{"1 ; 2"}));
  EXPECT_EQ(e.waits, (std::vector<std::int64_t>{1'250'000}));
  d.SetThrottle(200);
  d.print->Cost = 1000;
  ASSERT_FALSE(d.ExecuteDirectCommand(d.Scan("PRINT"), interfaces::Caller(e), scope, at));
  EXPECT_EQ(e.waits.back(), 500);
  // A throttle near zero asks for a wait past any clock (1E-30), or an
  // infinite one (a float too small to hold but not 0): held at a day.
  // One past the float range is a wait of nothing.
  const std::pair<float, std::int64_t> throttles[] = {
      {1e-30f, 86'400'000'000'000}, {1e-44f, 86'400'000'000'000}, {3e38f, 0}, {-1e-30f, 0}};
  for (const auto& [throttle, waited] : throttles) {
    d.SetThrottle(throttle);
    ASSERT_FALSE(d.ExecuteDirectCommand(d.Scan("PRINT"), interfaces::Caller(e), scope, at));
    EXPECT_EQ(e.waits.back(), waited) << throttle;
  }
  d.SetThrottle(200);

  for (const char* bad : {"PRINT = 1", "PRINT (1", "X = 1", "\"A\"", "; 1"})
    EXPECT_EQ(d.ExecuteDirectCommand(d.Scan(bad), interfaces::Caller(e), scope, at).message(), "SYNTAX ERROR") << bad;
  EXPECT_FALSE(d.ExecuteDirectCommand(d.Scan("10"), interfaces::Caller(e), scope, at));

  // A failing statement halts a running program unless its trap takes over;
  // a stopped interpreter is left alone.
  d.print->fail = Error("BOOM");
  e.state = 1;
  ASSERT_FALSE(d.ExecuteDirectCommand(d.Scan("PRINT"), interfaces::Caller(e), scope, at));
  EXPECT_TRUE(e.halted);
  e.halted = false;
  e.trapped = true;
  d.HandleException(e, Error("BOOM"));
  EXPECT_FALSE(e.halted);
  e.trapped = false;
  e.state = 3;
  d.HandleException(e, Error("BOOM"));
  EXPECT_FALSE(e.halted);
}

TEST(DefaultExecution, BreakKeysInTheSlotsBuffer) {
  Tiny d;
  Host e;
  memory::MemoryMap mm;
  mm.AllocateSlot(0);
  e.mm = &mm;
  EXPECT_FALSE(d.HasCBreak(&e));
  memory::InputView(mm).KeyBufferAdd(0, 'A');
  EXPECT_FALSE(d.HasCBreak(&e));
  memory::InputView(mm).KeyBufferAdd(0, 3);
  EXPECT_TRUE(d.HasCBreak(&e));
  EXPECT_TRUE(d.HasCBreak(&e));  // the key stays
  memory::InputView(mm).KeyBufferEmpty(0);
  memory::InputView(mm).KeyBufferAdd(0, 0xE073);
  EXPECT_TRUE(d.HasCBreak(&e));
}

TEST(Brackets, BalanceAndTopLevelAssignment) {
  Tiny d;
  auto plus = d.Scan("1 , 2 }");
  plus.UnShift(NewToken(TokenType::PLUSFUNCTION, "ns.name{"));
  EXPECT_EQ(Dialect::NetBracketCount(plus), 0);
  auto fn = d.Scan("X )");
  fn.UnShift(NewToken(TokenType::FUNCTION, "ABS("));
  EXPECT_EQ(Dialect::NetBracketCount(fn), 0);
  EXPECT_NE(Dialect::NetBracketCount(d.Scan("( X }")), 0);
  EXPECT_NE(Dialect::NetBracketCount(d.Scan("[ X )")), 0);
  EXPECT_EQ(Dialect::FindAssignmentSymbol(d.Scan("A ( B = 1 ) = 2")), 6);
  EXPECT_EQ(Dialect::FindAssignmentSymbol(d.Scan("PRINT 1")), -1);

  const auto colon = *NewToken(TokenType::SEPARATOR, ":");
  EXPECT_EQ(d.SplitOnToken(TokenList(), colon).Size(), 1);
  auto parts = d.SplitOnToken(d.Scan("A : B :"), colon);
  ASSERT_EQ(parts.Size(), 3);
  EXPECT_EQ(parts.Get(2).Size(), 0);
}

// The program as "N  statements" lines.
std::string Listing(Dialect& d, const types::Algorithm& a) {
  std::string out;
  for (auto n : a.GetSortedKeys()) {
    out += std::to_string(n) + " ";
    const auto& line = *a.Get(n);
    for (int s = 0; s < line.Size(); ++s)
      out += (s ? " : " : "") + d.TokenListAsString(line.Content[static_cast<std::size_t>(s)]);
    out += "\n";
  }
  return out;
}

types::Algorithm Program(Tiny& d, const std::vector<std::string>& lines) {
  Host e;
  for (const auto& l : lines) (void)d.Parse(e, l);
  return e.GetCode();
}

TEST(Renumber, MovesLinesAndTheirReferences) {
  Tiny d;
  auto a = Program(d, {"5 GOTO 7", "7 PRINT 7 : GOTO 7 : GOSUB 9 , 5", "9 IF X THEN 5",
                       "11 GOTO 8 : GOTO 7.5 : ON X GOTO 5 , 9"});
  EXPECT_EQ(Listing(d, d.Renumber(a, 1000, 10)),
            "1000 GOTO 1010\n"
            "1010 PRINT 7 : GOTO 1010 : GOSUB 1020 , 1000\n"
            "1020 IF X THEN 1000\n"
            "1030 GOTO 8 : GOTO 7.5 : ON X GOTO 1000 , 1020\n");
  EXPECT_EQ(d.Renumber(types::Algorithm(), 10, 10).Size(), 0);
}

TEST(Decolon, SplitsLinesAndMovesWhatAnIfGoverns) {
  struct Case {
    std::vector<std::string> program;
    bool ifGovernsRest;
    std::string want;
  };
  const Case cases[] = {
      {{"10 A=1 : IF A THEN PRINT 1 : PRINT 2", "20 END"}, true,
       "10 A = 1\n20 IF A THEN GOSUB 40\n30 END\n40 PRINT 1\n50 PRINT 2\n60 RETURN\n"},
      {{"10 IF A THEN B=1 : C=2"}, false, "10 IF A THEN B = 1\n20 C = 2\n"},
      {{"10 IF A THEN 100 : PRINT", "100 END"}, true,
       "10 IF A THEN GOTO 30\n20 END\n30 GOTO 20\n40 PRINT\n"},
      {{"10 IF A THEN PRINT : GOTO 20", "20 END"}, true,
       "10 IF A THEN GOTO 30\n20 END\n30 PRINT\n40 GOTO 20\n"},
      {{"10 PRINT : IF A THEN PRINT 1"}, true, "10 PRINT\n20 IF A THEN PRINT 1\n"},
  };
  for (const auto& c : cases) {
    Tiny d;
    EXPECT_EQ(Listing(d, d.Decolon(Program(d, c.program), 10, 10, c.ifGovernsRest)), c.want)
        << c.program[0];
  }
}

TEST(Workspace, JoinsLinesWithCrLfAndEscapesWideCharacters) {
  Tiny d;
  Host e;
  EXPECT_TRUE(d.GetWorkspace(&e).empty());
  ASSERT_FALSE(d.Parse(e, "10 PRINT \"A\""));
  auto bytes = d.GetWorkspace(&e);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "10  PRINT \"A\"");
  ASSERT_FALSE(d.Parse(e, "20 PRINT \"\xE2\x82\xAC\" : END"));
  bytes = d.GetWorkspace(&e);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "10  PRINT \"A\"\r\n20  PRINT \"\\u20AC\" : END");
}

}  // namespace
}  // namespace ambrel::dialect
