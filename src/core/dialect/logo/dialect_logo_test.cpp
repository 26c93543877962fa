#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "core/dialect/logo/drivertable.h"
#include "core/dialect/logo/logo_test.h"
#include "core/memory/input_view.h"
#include "core/types/ocamera.h"
#include "core/types/slotmemory.h"
#include "core/types/turtle.h"
#include "core/dialect/standardfunctionrnd.h"
#include "files/files.h"
#include "testsupport/eventually.h"

namespace ambrel::logo {
namespace {

using testing::LogoSlot;
using types::TokenType;

// --- The reader.

struct LexCase {
  std::string line;
  std::vector<std::string> kinds;  // kind:content per top-level token
};

std::string Describe(const types::Token& t) {
  std::string s = std::to_string(static_cast<int>(t.Type)) + ":" + t.Content;
  if (t.List) {
    std::vector<std::string> in;
    for (const auto& x : t.List->Content) in.push_back(Describe(*x));
    s += "{" + utils::Join(in, ",") + "}";
  }
  return s;
}

TEST(LogoReader, LinesReadIntoNestedTokens) {
  auto d = NewDialectLogo();
  const LexCase cases[] = {
      // A minus straight after an operand subtracts; after a blank or a
      // bracket it signs the number.
      {"print 5-3", {"5:print", "3:5", "8:-", "3:3"}},
      {"print 5 -3", {"5:print", "3:5", "3:-3"}},
      {"[0 -50]", {"23:{3:0,3:-50}"}},
      {"countup :n-1", {"32:countup", "15::n", "8:-", "3:1"}},
      // Two-character comparisons lex whole.
      {"3 <= 4", {"3:3", "10:<=", "3:4"}},
      {"3 <> 4", {"3:3", "10:<>", "3:4"}},
      {"$F fd100", {"32:fd100"}},
      {"(print 1 2)", {"30:{5:print,3:1,3:2}"}},
      {"(sum 1 2 3)", {"31:{6:sum,3:1,3:2,3:3}"}},
      {"print [1 2", {"5:print"}},
      {"print \"a.b/c ;; note", {"5:print", "22:a.b/c"}},
      // A backslash keeps the next character in a quoted word.
      {"load \"/local/my\\ prog\\-2.lgo", {"5:load", "22:/local/my prog-2.lgo"}},
      {"3. :size,", {"32:3.", "32::size,"}},
  };
  for (const auto& c : cases) {
    auto r = d->Driver->Parse(*d->Lexer, c.line);
    ASSERT_TRUE(r) << c.line << ": " << r.error().message();
    std::vector<std::string> got;
    for (const auto& t : r->Content) got.push_back(Describe(*t));
    EXPECT_EQ(got, c.kinds) << c.line;
  }
  EXPECT_EQ(d->SyntaxValid("print |").message(), "unrecognized token at pos 6");
  EXPECT_FALSE(d->SyntaxValid("print [1 2"));
  // Brackets nested beyond the stack's depth are refused, not recursed.
  EXPECT_EQ(d->SyntaxValid(std::string(100000, '[')).message(), "stack exceeded");
}

TEST(LogoReader, StatementsStartAtCommandsAndProcedureCalls) {
  auto d = NewDialectLogo();
  auto r = d->Driver->ParseMulti(*d->Lexer, "print sum 1 2 fd 10 repeat 4 [print 1 print 2]");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[1].Get(0)->Content, "fd");
  EXPECT_EQ((*r)[2].Get(0)->Content, "repeat");
  auto to = d->Driver->ParseMulti(*d->Lexer, "to greet print 1");
  ASSERT_TRUE(to);
  EXPECT_EQ(to->size(), 1u);
}

// --- Lines through a slot's interpreter.

struct LineCase {
  std::vector<std::string> setup;
  std::string line;
  std::vector<std::string> shows;
};

TEST(LogoSlotLines, AnswerAsTyped) {
  LogoSlot slot;
  const LineCase cases[] = {
      {{}, "print 3 + 4", {"7"}},
      {{}, "print sum 1 2 + 3", {"6"}},
      {{}, "(print 1 2 3)", {"1 2 3"}},
      {{}, "print 2 * 3 + sum 1 1", {"8"}},
      {{}, "sum 1 2", {"I DON'T KNOW WHAT TO DO WITH 3"}},
      {{}, "foo", {"I DON'T KNOW HOW TO FOO"}},
      {{}, "print |", {"UNRECOGNIZED TOKEN AT POS 6"}},
      {{}, "print 7 / 0", {"DIVISION BY ZERO"}},
      {{}, "repeat 0 [print 1]", {"1"}},
      {{}, "print 3 <= 4", {"1"}},
      {{}, "print 4 <> 4", {"0"}},
      {{}, "print 5-3", {"2"}},
      {{}, "print 10 - 4 - 3", {"3"}},
      {{}, "print 1 / 3", {"0.333333"}},
      {{"to a :x", "b", "end", "to b", "print :x", "end"}, "a 5", {"5"}},
      {{"to t1", "print :x", "end"}, "t1", {"NO SUCH VARIABLE :X IN T1 (0)"}},
      {{"to sq :s", "end"}, "sq", {"NOT ENOUGH INPUTS TO SQ, EXPECT 1"}},
      {{"to countup :n", "if :n = 0 [stop]", "countup :n - 1", "print :n", "end"},
       "countup 3",
       {"1", "2", "3"}},
      {{"to cu :n", "if :n = 0 [stop]", "cu :n-1", "print :n", "end"}, "cu 2", {"1", "2"}},
      // A procedure named as a primitive is the one meaning of the name: in
      // its own body and in a procedure read before it.
      {{"to callsdown", "down 2", "end", "to down :n", "if :n = 0 [stop]", "print :n", "down :n - 1", "end"},
       "callsdown",
       {"2", "1"}},
      {{"to deep :n", "if :n = 0 [output 0]", "output deep :n - 1", "end"}, "print deep 509", {"0"}},
      {{}, "print deep 510", {"STACK EXCEEDED IN DEEP (0)"}},
      {{"make \"size 100"}, "print :SIZE", {"100"}},
      {{}, "local \"zz make \"zz 4 print :zz", {"4"}},
      {{"to lc", "local \"q", "make \"q 9", "print :q", "end"}, "lc", {"9"}},
      {{}, "print thing \"size", {"100"}},
      {{}, "for [i 3 [print :i]]", {"0", "1", "2", "3"}},
      {{}, "repeat 3 [print repcount]", {"1", "2", "3"}},
      {{}, "if 1 = 2 [print 1] [print 2]", {"2"}},
      {{}, "test 1 = 1 iftrue [print \"yes]", {"yes"}},
      {{}, "make \"w 3 while :w > 0 [print :w make \"w :w - 1]", {"3", "2", "1"}},
      {{}, "show [a \"b [1 2]]", {"[a \"b [1 2]]"}},
      {{}, "rem [hello world] print lastrem", {"hello world"}},
      {{}, "print random 1", {"0"}},
      {{"define \"dbl [[n] [output :n * 2]]"}, "print dbl 21", {"42"}},
      {{}, "print 3 <> 4", {"1"}},
      {{}, "print sum 1 2 - sum 3 4 - sum 5 6", {"7"}},
      {{}, "print 8 / 2 * 4", {"16"}},
      {{}, "print \"ABC = \"abc", {"0"}},
      {{}, "print [1 2] < [1 2 3]", {"1"}},
      {{}, "(print difference 7 2 product 3 4 quotient 7 2)", {"5 12 3.5"}},
      {{}, "step 2 for [j 6 [print :j]]", {"0", "2", "4", "6"}},
      {{}, "run [print 7]", {"7"}},
      {{}, "test 1 = 2 iffalse [print \"no] iftrue [print \"yes]", {"no"}},
      {{}, "print 1 cleartext print 2", {"2"}},
      {{"to gone", "end", "erase \"gone"}, "gone", {"I DON'T KNOW HOW TO GONE"}},
      // A routine runs until it is killed.
      {{},
       "make \"id logoid [wait 100000] while not routine :id [wait 1] print routine :id kill :id print routine :id",
       {"1", "0"}},
      {{"table \"g [2 3]", "setcell \"g [1 0] 4.5", "setcell \"g [1 2] 5"},
       "print srow :g [1 5 0.5] print scol :g [2 5]",
       {"0 2", "1"}},
      {{"to lt", "localtable \"m [1 1]", "setcell \"m [0 0] 3", "print cell :m [0 0]", "end"}, "lt", {"3"}},
  };
  for (const auto& c : cases) {
    slot.Lines(c.setup);
    EXPECT_EQ(slot.Output({c.line}), c.shows) << c.line;
  }
}

TEST(LogoSlotLines, DefinitionsCollectUntilEnd) {
  LogoSlot slot;
  slot.Lines({"TO Square :size"});
  EXPECT_EQ(slot.E().GetPrompt(), ">");
  slot.Lines({"  repeat 4 [print :size]  ", "end ;; done", "  END  "});
  EXPECT_EQ(slot.E().GetPrompt(), "?");
  auto code = slot.D().GetWorkspaceBody(false, "SQUARE");
  EXPECT_EQ(code, (std::vector<std::string>{"TO Square :size", "repeat 4 [print :size]",
                                            "end ;; done", "END"}));
  EXPECT_EQ(slot.D().GetWorkspaceBody(false, "Spiral"), (std::vector<std::string>{"TO Spiral", "", "END"}));
  EXPECT_EQ(slot.D().GetLastCommand(), "end");
  EXPECT_EQ(slot.D().GetLastCommand(), "");
}

TEST(LogoSlotLines, SelfCallAtTheEndReusesItsFrame) {
  LogoSlot slot;
  // 2000 calls deep, each the last statement of its body: no stack growth.
  slot.Lines({"make \"k 0", "to spin :n", "make \"k :k + 1", "if :n = 0 [stop]", "spin :n - 1", "end"});
  EXPECT_EQ(slot.Output({"spin 2000 print :k"}), (std::vector<std::string>{"2001"}));
}

TEST(LogoSlotLines, BannerAndPrompt) {
  LogoSlot slot;
  const auto rows = slot.Screen();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "Welcome to Ovalind!");
  EXPECT_EQ(rows[3], "  'uu----uu~'");
  EXPECT_EQ(slot.E().GetPrompt(), "?");
}

// An error shows only while the interpreter runs or stands stopped, and
// not at all while LOAD reports its lines itself.
TEST(LogoSlotLines, ErrorsShowInTheirStatesOnly) {
  LogoSlot slot;
  auto shown = [&](int state, bool suppress) {
    apple2helpers::Clearscreen(slot.E());
    apple2helpers::Gotoxy(slot.E(), 0, 0);
    slot.E().SetState(types::EntityState(state));
    slot.D().SuppressError = suppress;
    slot.D().HandleException(slot.E(), Error("boom"));
    slot.D().SuppressError = false;
    return slot.Screen();
  };
  EXPECT_EQ(shown(types::EntityState::kStopped, false), (std::vector<std::string>{"BOOM"}));
  EXPECT_TRUE(shown(types::EntityState::kEmpty, false).empty());
  EXPECT_TRUE(shown(types::EntityState::kStopped, true).empty());
}

// The driver keeps the slot of the last line it read: a line read without
// one prints nowhere, and the slot's next line prints on its screen again.
TEST(LogoSlotLines, ALineWithoutTheSlotLeavesItsScreenAlone) {
  LogoSlot slot;
  EXPECT_EQ(slot.Output({"make \"x 6"}), (std::vector<std::string>{}));
  apple2helpers::Clearscreen(slot.E());
  EXPECT_FALSE(slot.D().Parse(std::nullopt, "print 5"));
  EXPECT_TRUE(slot.Screen().empty());
  EXPECT_EQ(slot.Output({"print :x"}), (std::vector<std::string>{"6"}));
}

// A driver with no slot behind it runs the primitives that want one as
// nothing, their inputs still checked; the reporters give their empty
// values.
// Every primitive that takes a number as a count, a position, an index, a
// colour or a size meets numbers past every integer range. Each answers as
// Logo does (a value, or that it doesn't like the input); none converts the
// number past its range (the sanitizer build checks that a number made an
// integer fits).
TEST(LogoSlotLines, NoPrimitiveConvertsANumberPastTheIntegerRangeUnchecked) {
  const char* const values[] = {"1e30", "-1e30", "9223372036854775808", "-9223372036854775809",
                                "2147483648", "-2147483649", "1e308"};
  const char* const templates[] = {
      "fd ~ bk ~ rt ~ lt ~ up ~ dn ~ rl ~ rr ~", "setpos [~ ~]", "setx ~ sety ~ seth ~",
      "setpc ~", "setbg ~", "setpenwidth ~", "setpopa ~", "setfopa ~", "arc ~ ~", "circle ~",
      "square ~", "rect ~ ~", "sphere ~", "cube ~", "triangle ~ ~", "settypesize ~",
      "settypeface ~", "settypedepth ~", "settypestretch ~", "camzoom ~", "camorbit ~ ~",
      "camrotate ~ ~ ~", "setcampos [~ ~ ~]", "setcamheading ~", "noise ~ 0",
      "repeat 0 - abs ~ [print 1]", "print item ~ [a b]", "print item ~ \"ab",
      "print random ~", "print remainder ~ 7", "print remainder 7 ~", "print intquotient ~ 3",
      "print quotient ~ 3", "print round ~", "print int ~", "print char ~", "print sqrt ~",
      "print sin ~", "print arctan ~", "print abs ~", "setcursor [~ ~]", "setcursor ~ ~",
      "settextcolor ~ ~", "settextsize ~", "setwidth ~", "settextfont ~", "setpromptcolor ~",
      "print paddle ~", "print buttonp ~", "print ~ * ~", "print ~ + ~", "print sum ~ ~",
      "print product ~ ~", "print difference ~ ~", "setreadpos ~", "setwritepos ~",
      "setturtle ~", "make \"t table ~", "make \"t table [~ ~]", "for [i 1 2 ~] []",
  };
  LogoSlot slot(4, testing::Build::kProfileLayers);
  for (const char* t : templates) {
    for (const char* v : values) {
      std::string line = t;
      for (std::size_t at; (at = line.find('~')) != std::string::npos;) line.replace(at, 1, v);
      SCOPED_TRACE(line);
      (void)slot.Output({line});
    }
  }
}

TEST(LogoWithoutASlot, PrimitivesCheckTheirInputsAndDoNothing) {
  struct Case {
    std::string line, error;
  };
  const std::vector<Case> cases = {
      {"pprop \"a \"b 1", "I NEED A VALUE"},
      {"remprop \"a \"b", "I NEED A VALUE"},
      {"pprop \"a \"b", "I NEED 3 VALUES"},
      {"toot 440", "I NEED 2 VALUES"},
      {"fd 10 rt 90 home cs clean ts fs colors pps", ""},
      {"setbg 2", ""},
      {"setcursor 3 4", ""},
      {"settextcolor 1 2", ""},
      {"setwidth 80", ""},
      {"setpromptstring \"hi", ""},
      {"setpromptcolor 3", ""},
      {"to sq end fast slow musicstop edit", ""},
      {"toot 440 0", ""},
      {"noise 20 0", ""},
      {"musicplay \"a.ogg", ""},
      {"exit", ""},
  };
  for (const auto& c : cases) {
    auto d = NewDialectLogo();
    EXPECT_EQ(d->Parse(std::nullopt, c.line).message(), c.error) << c.line;
  }
  auto d = NewDialectLogo();
  ASSERT_FALSE(d->Parse(std::nullopt,
                        "make \"w readword make \"c readchars 2 make \"k keyp make \"n namep \"a "
                        "make \"g gprop \"a \"b make \"x xcor make \"p campos"));
  auto value = [&](const std::string& name) {
    const types::TokenPtr v = d->Driver->GetVar(name).first;
    return v ? LogoDriver::DumpObjectStruct(*v, false, "") : std::string("none");
  };
  const std::map<std::string, std::string> want = {{"w", "\""}, {"c", "\""},  {"k", "0"},       {"n", "0"},
                                                   {"g", "[]"}, {"x", "\"0"}, {"p", "[0 0 0]"}};
  for (const auto& [name, shown] : want) EXPECT_EQ(value(name), shown) << name;
}

TEST(LogoSlotLines, BreakEndsTheRunAndIsTakenOut) {
  LogoSlot slot;
  memory::InputView(slot.mm).KeyBufferAddNoRedirect(4, 3);
  EXPECT_TRUE(slot.Output({"repeat 5 [print 1]"}).empty());
  EXPECT_FALSE(memory::InputView(slot.mm).KeyBufferHasBreak(4));
}

// --- Workspace.

TEST(LogoWorkspace, ListsAndSavesWithCrLf) {
  LogoSlot slot;
  slot.Lines({"to double :n", "output :n * 2", "end", "make \"size 100"});
  EXPECT_EQ(slot.Output({"poall"}),
            (std::vector<std::string>{"TO double :n", "output :n * 2", "END", "MAKE \"size 100"}));
  const std::string name = "ws" + std::to_string(::getpid());
  slot.Lines({"save \"/local/" + name});
  auto f = files::Files().ReadBytesViaProvider("local", name + ".lgo");
  ASSERT_FALSE(f.error) << f.error.message();
  EXPECT_EQ(std::string(f.record.Content.begin(), f.record.Content.end()),
            "TO double :n\r\noutput :n * 2\r\nEND\r\n\r\nMAKE \"size 100");
  // A table saves as the lines that build it again.
  slot.Lines({"table \"t [2 3]", "setcell \"t [1 2] \"x", "save \"/local/" + name});
  f = files::Files().ReadBytesViaProvider("local", name + ".lgo");
  const std::string text(f.record.Content.begin(), f.record.Content.end());
  EXPECT_NE(text.find("TABLE \"t [2 3]\r\nSETCELL \"t [1 2] \"x"), std::string::npos) << text;
  // Loading it into a fresh slot brings the procedures, variables and cells back.
  LogoSlot other(5);
  other.Lines({"load \"/local/" + name});
  (void)files::Files().DeleteViaProvider("local/" + name + ".lgo");
  EXPECT_EQ(other.Output({"print double :size print cell :t [1 2]"}),
            (std::vector<std::string>{"200", "x"}));
  // A file with bare line feeds loads alike.
  const std::string text2 = "to triple :n\noutput :n * 3\nend\n";
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", name + ".lgo", files::Bytes(text2.begin(), text2.end())));
  LogoSlot third(6);
  EXPECT_EQ(third.Output({"load \"/local/" + name}), (std::vector<std::string>{"DEFINED triple"}));
  (void)files::Files().DeleteViaProvider("local/" + name + ".lgo");
  EXPECT_EQ(third.Output({"print triple 4"}), (std::vector<std::string>{"12"}));
}

TEST(LogoWorkspace, OneProcedureOrVariableAndTitleLines) {
  using Rows = std::vector<std::string>;
  LogoSlot slot;
  slot.Lines({"to b :x", "print :x", "end", "to A", "end", "bury \"a", "make \"Size [1 \"two]"});
  struct Case {
    const char* line;
    Rows shows;
  };
  const Case cases[] = {
      {"po \"B", {"TO b :x", "print :x", "END"}},
      {"po \"a", {"TO A", "END"}},  // buried or not
      {"po \"c", {"NO SUCH PROCEDURE"}},
      {"po [b]", {"I NEED A VALUE"}},
      // The name as given, the value as the workspace writes it.
      {"pon \"SIZE", {"MAKE \"SIZE [1 \"two]"}},
      {"pon \"none", {"NO SUCH VARIABLE"}},
      {"pots", {"TO A", "TO b :x"}},
      {"pot \"b", {"TO b :x"}},
      {"pot", {"PROC REQUIRED"}},
      {"pops", {"TO b :x", "print :x", "END"}},
  };
  for (const auto& c : cases) EXPECT_EQ(slot.Output({c.line}), c.shows) << c.line;
  // ERALL empties the procedure table, buried ones too; variables stay.
  EXPECT_EQ(slot.Output({"erall pots pon \"size"}), (Rows{"MAKE \"size [1 \"two]"}));
  EXPECT_EQ(slot.Output({"b 1"}), (Rows{"I DON'T KNOW HOW TO B"}));
}

TEST(LogoWorkspace, BuriedNamesStayOutOfTheListing) {
  using Rows = std::vector<std::string>;
  LogoSlot slot;
  slot.Lines({"to p", "end", "make \"a 1", "make \"b 2"});
  struct Case {
    const char* line;
    Rows shows;
  };
  const Case cases[] = {
      {"buryname \"a pons", {"MAKE \"b 2"}},
      {"unburyname \"a pons", {"MAKE \"a 1", "MAKE \"b 2"}},
      {"bury \"p pops", {}},
      {"unbury \"p pops", {"TO p", "END"}},
      {"buryall poall", {}},
      {"unburyall poall", {"TO p", "END", "MAKE \"a 1", "MAKE \"b 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(slot.Output({c.line}), c.shows) << c.line;
}

TEST(LogoWorkspace, UnresolvedCallsReadAgainOnceTheNameExists) {
  LogoSlot slot;
  slot.Lines({"to Spiral", "helper", "end"});
  EXPECT_EQ(slot.D().GetWorkspaceBody(false, "")[0], "TO Spiral");
  slot.Lines({"to helper", "print 1", "end", "print 0"});
  EXPECT_EQ(slot.D().GetWorkspaceBody(false, "")[0], "TO helper");
  EXPECT_EQ(slot.D().GetWorkspaceBody(false, "")[4], "TO spiral");
  EXPECT_EQ(slot.Output({"spiral"}), (std::vector<std::string>{"1"}));
}

// --- Tables.

TEST(LogoTables, CellsAndSearches) {
  auto t = TableCreate("t", 2, 3);
  EXPECT_EQ(t->Content, "2,3");
  EXPECT_EQ(TableGetCell(t.get(), 2, 0).error().message(), "invalid row index in table");
  EXPECT_EQ(TableGetCell(t.get(), 1, 3).error().message(), "invalid column index in table");
  const char* values[] = {"4.5", "5", "5.5"};
  auto row = TableCreate("r", 1, 4);
  for (int c = 0; c < 3; ++c) ASSERT_FALSE(TableSetCell(row.get(), 0, c, types::NewToken(TokenType::WORD, values[c])));
  ASSERT_FALSE(TableSetCell(row.get(), 0, 3, types::NewToken(TokenType::WORD, "5.6")));
  auto hits = TableSearchRow(row.get(), 0, *types::NewToken(TokenType::NUMBER, "5"),
                             types::NewToken(TokenType::NUMBER, "0.5").get());
  ASSERT_TRUE(hits);
  EXPECT_EQ(hits->AsString(), "0 1 2");
  LogoSlot slot;
  EXPECT_EQ(slot.Output({"table \"big [100000 100000]"}), (std::vector<std::string>{"TABLE TOO LARGE"}));
  EXPECT_TRUE(slot.Output({"table \"big [1000 1000]"}).empty());
  // A shared table is one table for every slot.
  LogoSlot other(5);
  slot.Lines({"sharetable \"sh [1 1]", "setcell \"sh [0 0] \"z"});
  EXPECT_EQ(other.Output({"print cell :sh [0 0]"}), (std::vector<std::string>{"z"}));
  // A table read out before a SETCELL keeps its cell: the change stores a
  // new table, which shares the rows it left alone.
  slot.Lines({"table \"m [2 2]", "setcell \"m [1 1] 1"});
  const auto before = slot.Drv().Globals->Get("m");
  ASSERT_TRUE(before);
  slot.Lines({"setcell \"m [1 1] 2"});
  EXPECT_EQ(TableGetCell(before.get(), 1, 1).value()->Content, "1");
  EXPECT_EQ(slot.Output({"print cell :m [1 1]"}), (std::vector<std::string>{"2"}));
  const auto after = slot.Drv().Globals->Get("m");
  EXPECT_EQ(after->List->Get(0), before->List->Get(0));
  EXPECT_NE(after->List->Get(1), before->List->Get(1));
}

// --- Scopes and pacing.

TEST(LogoScopes, TheStackHoldsFiveHundredTwelve) {
  auto d = NewDialectLogo();
  for (int i = 0; i < kMaxScopes; ++i) ASSERT_FALSE(d->Driver->CreateRepeatBlockScope(1, {}));
  EXPECT_EQ(d->Driver->CreateRepeatBlockScope(1, {}).message(), "stack exceeded");
  EXPECT_EQ(d->Driver->Stack.Size(), kMaxScopes);
}

// Nothing a program builds nests deeper than a line may bracket it: values
// are copied and printed level by level, and LOAD and CATCH run nested.
TEST(LogoScopes, NestingStopsAtTheStackLimit) {
  LogoSlot slot;
  auto exceeded = [&](const std::vector<std::string>& lines) {
    const auto out = slot.Output(lines);
    return !out.empty() && out.back().find("STACK EXCEEDED") != std::string::npos;
  };
  EXPECT_TRUE(exceeded({"make \"l [] repeat 600 [make \"l fput :l []]"}));
  EXPECT_TRUE(exceeded({"table \"t [1 1] repeat 600 [setcell \"t [0 0] :t]"}));
  EXPECT_TRUE(exceeded({"pprop \"p \"k [] repeat 600 [pprop \"p \"k list gprop \"p \"k 1]"}));
  EXPECT_TRUE(exceeded({"to c", "catch \"x [c]", "end", "c"}));
  const std::string name = "self" + std::to_string(::getpid());
  const std::string text = "load \"/local/" + name + "\r\n";
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", name + ".lgo", files::Bytes(text.begin(), text.end())));
  const auto out = slot.Output({"load \"/local/" + name});
  (void)files::Files().DeleteViaProvider("local/" + name + ".lgo");
  EXPECT_NE(utils::Join(out, "|").find("STACK EXCEEDED"), std::string::npos) << utils::Join(out, "|");
  // Still well within the limit, and printed whole.
  EXPECT_EQ(slot.Output({"make \"l [] repeat 3 [make \"l list :l 1] show :l"}),
            (std::vector<std::string>{"[[[[] \"1 ] \"1 ] \"1 ]"}));
}

TEST(LogoScopes, StatementsKeepAMillisecondApartUnlessFast) {
  LogoSlot slot;
  auto clock = std::make_shared<testing::CountingClock>();
  slot.Drv().Clock = clock;
  slot.Lines({"slow"});
  EXPECT_FALSE(interpreter::LogoFastMode[4].load());
  const int before = clock->sleeps;
  slot.Lines({"make \"a 1 make \"b 2 make \"c 3"});
  // The first statement of the line starts at once, each other one a
  // millisecond after the one before.
  EXPECT_EQ(clock->sleeps - before, 2);
  slot.Lines({"fast"});
  EXPECT_TRUE(interpreter::LogoFastMode[4].load());
  const int fast = clock->sleeps;
  slot.Lines({"make \"a 1 make \"b 2"});
  EXPECT_EQ(clock->sleeps, fast);
}

// --- Control words from other tasks.

TEST(LogoControl, StopSuspendAndResumeFromAnotherThread) {
  LogoSlot slot;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    // Wait for the loop to run, hold it, let it go, then stop it.
    testsupport::Eventually([&] { return slot.Drv().Globals->Exists("x"); });
    slot.D().QueueCommand("suspend");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    slot.D().QueueCommand("resume");
    slot.D().QueueCommand("stop");
  });
  const auto out = slot.Output({"make \"x 0", "repeat 100000000 [make \"x :x + 1]"});
  done = true;
  sender.join();
  EXPECT_TRUE(out.empty()) << utils::Join(out, "|");
  // A word is taken after every statement: "stop" ends the line after its
  // first statement, quietly.
  slot.D().QueueCommand("stop");
  EXPECT_TRUE(slot.Output({"make \"y 1 make \"y 2 make \"y 3"}).empty());
  EXPECT_EQ(slot.Drv().Globals->Get("y")->Content, "1");
  // A full queue drops its oldest word instead of making the sender wait.
  for (const char* w : {"a", "b", "c", "d"}) slot.D().QueueCommand(w);
  EXPECT_EQ(*slot.Drv().Commands.TryPop(), "b");
}

// --- Logo-routines (run under ThreadSanitizer too).

bool RegistryEmpty(LogoDriver& d) {
  std::lock_guard lock(d.Coroutines->crt);
  return d.Coroutines->m.empty();
}

bool Contains(const std::vector<std::string>& rows, const std::string& part) {
  for (const auto& r : rows)
    if (r.find(part) != std::string::npos) return true;
  return false;
}

TEST(LogoRoutines, FailuresShowOnTheDisplayAndLeaveTheRegistry) {
  ResetCoroutineIdsForTest();
  LogoSlot slot;
  // Nothing to stop or wait for: both return at once.
  EXPECT_TRUE(slot.Output({"killall", "dawdle"}).empty());
  slot.Lines({"logo [zz]"});
  EXPECT_TRUE(testsupport::Eventually([&] { return RegistryEmpty(slot.Drv()); }));
  EXPECT_TRUE(testsupport::Eventually(
      [&] { return Contains(slot.OSD(), "Error: i don't know how to zz (in 2)"); }))
      << utils::Join(slot.OSD(), "|");
  EXPECT_EQ(slot.Output({"print routine 99"}), (std::vector<std::string>{"0"}));
  EXPECT_EQ(slot.Output({"kill 99"}), (std::vector<std::string>{"NO LOGOROUTINE WITH ID 99"}));
}

TEST(LogoRoutines, ChannelsCarryValuesAndKillallStopsEveryRoutine) {
  LogoSlot slot;
  slot.Lines({"channel \"c", "logo [transmit \"c 5]"});
  EXPECT_EQ(slot.Output({"print receive \"c"}), (std::vector<std::string>{"5"}));
  slot.Lines({"make \"r 0", "logo [repeat 100000000 [make \"r :r + 1]]",
              "logo [repeat 100000000 [make \"r :r + 1]]"});
  EXPECT_TRUE(testsupport::Eventually([&] {
    auto v = slot.Drv().Globals->Get("r");
    return v && v->AsExtended() > 10;
  }));
  EXPECT_FALSE(RegistryEmpty(slot.Drv()));
  slot.Lines({"killall"});
  EXPECT_TRUE(RegistryEmpty(slot.Drv()));
  // The routines have ended: the count stands still.
  const double stopped = slot.Drv().Globals->Get("r")->AsExtended();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(slot.Drv().Globals->Get("r")->AsExtended(), stopped);
}

// A routine's task has the stack to recurse as deep as the prompt may.
TEST(LogoRoutines, RecurseAsDeepAsThePrompt) {
  LogoSlot slot;
  slot.Lines({"to deep :n", "if :n = 0 [output 0]", "output deep :n - 1", "end",
              "logo [make \"dd deep 509]"});
  EXPECT_TRUE(testsupport::Eventually([&] {
    auto v = slot.Drv().Globals->Get("dd");
    return v && v->Content == "0";
  }));
}

// Two routines and the prompt grow one global list by LPUT at once, each
// from the value it last read, and a third reads it: appends that race on
// one list's storage take turns or copy, and no value holds a stranger's
// item or loses one of its own (under ThreadSanitizer too).
TEST(LogoRoutines, GrowOneListTogether) {
  LogoSlot slot;
  slot.Lines({"make \"l []", "logo [repeat 300 [make \"l lput \"a :l]]", "logo [repeat 300 [make \"l lput \"b :l]]",
              "logo [repeat 300 [make \"n count :l make \"t item count :l :l make \"s butfirst :l]]",
              "repeat 300 [make \"l lput \"m :l]"});
  EXPECT_TRUE(testsupport::Eventually([&] { return RegistryEmpty(slot.Drv()); }));
  const types::TokenPtr l = slot.Drv().Globals->Get("l");
  ASSERT_TRUE(l);
  const int n = l->List.Size();
  EXPECT_GT(n, 0);
  std::map<std::string, int> tags;
  for (int i = 0; i < n; ++i) ++tags[l->List.At(i)->Content];
  for (const auto& [tag, count] : tags) {
    EXPECT_TRUE(tag == "a" || tag == "b" || tag == "m") << tag;
    EXPECT_LE(count, 300) << tag;
  }
  EXPECT_EQ(slot.Output({"print count :l"}), (std::vector<std::string>{std::to_string(n)}));
}

TEST(LogoRoutines, TheSixtyFifthRoutineIsRefused) {
  LogoSlot slot;
  slot.Lines({"channel \"hold"});
  for (int i = 0; i < kMaxRoutines; ++i) slot.Lines({"logo [make \"z receive \"hold]"});
  EXPECT_EQ(slot.Output({"logo [print 1]"}), (std::vector<std::string>{"CANNOT START LOGOROUTINE"}));
  slot.Lines({"killall"});
  EXPECT_TRUE(RegistryEmpty(slot.Drv()));
}

// Routines share the slot's procedures, globals and screen with the lines
// typed at the prompt while another slot reads the last line and queues
// words: all of it at once, under ThreadSanitizer too. The lines are typed
// key by key through the line editor, whose drawing (the prompt, the echo,
// its cursor) takes the slot's output lock as the routines' printing does.
TEST(LogoRoutines, ShareTheSlotWithTheTypedLines) {
  LogoSlot slot;
  auto typed = [&](const std::vector<std::string>& lines) {
    for (const auto& l : lines) {
      for (char c : l + "\r") {
        memory::InputView(slot.mm).KeyBufferAddNoRedirect(
            4, static_cast<memory::Word>(static_cast<unsigned char>(c)));
        slot.E().Interactive();
      }
    }
  };
  typed({"make \"k 0", "to p", "make \"k :k + 1", "end",
         "logo [repeat 100000000 [p for [f 2 [make \"g :f]] print :k]]",
         "logo [repeat 100000000 [cleartext setcursor [0 0] settextcolor 15 0]]"});
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load()) {
      (void)slot.D().GetLastCommand();
      slot.D().QueueCommand("defines-on");
      interpreter::LogoFastMode[4].store(true);
    }
  });
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    typed({"to p", "make \"k :k + 1 make \"v " + n, "end", "print :k for [h 2 [make \"g :h]]"});
  }
  EXPECT_TRUE(testsupport::Eventually([&] {
    auto v = slot.Drv().Globals->Get("v");
    return v && v->Content == "19";
  }));
  done = true;
  other.join();
  typed({"killall"});
  EXPECT_TRUE(RegistryEmpty(slot.Drv()));
}

// --- Camera tracking.

TEST(LogoTracking, TrackAimsAtTheTurtle) {
  LogoSlot slot(4, testing::Build::kProfileLayers);
  auto* layer = slot.vm->GetGFXLayerByID("VCTR");
  auto& turtle = layer->VControl->SelectedTurtle();
  turtle.Position = {10, 20, 5};
  auto cam = types::NewOrbitController(types::NewSlotWords(slot.mm, 4), 1);
  cam.memPackFloat(11, 1.5);
  cam.LookAtWithPosition({1, 2, 3}, {0, 0, 0});
  slot.Lines({"make \"a 1"});  // the driver now prints through the slot
  slot.Drv().Track();
  const double w = 1.5 * 960, sx = w / 280, sy = 960.0 / 192;
  // The camera stays where it was and looks at the turtle's point.
  const auto pos = cam.memUnpackVector3(0);
  EXPECT_NEAR(pos[0], 1, 1e-6);
  EXPECT_NEAR(pos[1], 2, 1e-6);
  EXPECT_NEAR(pos[2], 3, 1e-6);
  const auto target = cam.memUnpackVector3(3);
  EXPECT_NEAR(target[0], 10 * sx + w / 2, 1e-6);
  EXPECT_NEAR(target[1], 20 * sy + 480, 1e-6);
  EXPECT_NEAR(target[2], 5 * sy, 1e-6);
  // Following: every statement aims again, a failing one too; from behind,
  // the camera stands on the turtle's line of view at its distance.
  slot.Drv().Tracking.FollowPosition = true;
  turtle.Position = {0, 0, 0};
  slot.Lines({"nothere"});
  EXPECT_NEAR(cam.memUnpackVector3(3)[0], w / 2, 1e-6);
  EXPECT_NEAR(cam.memUnpackVector3(0)[0], 1, 1e-6);
  slot.Drv().Tracking.FollowBehind = true;
  turtle.ViewDir = {0, 2, 0};
  const auto c = cam.memUnpackVector3(0);
  const double dist = std::hypot(c[0] - w / 2, c[1] - 480, c[2]);
  slot.Lines({"make \"a 2"});
  const auto behind = cam.memUnpackVector3(0);
  EXPECT_NEAR(behind[0], w / 2, 1e-6);
  EXPECT_NEAR(behind[1], 480 - dist, 1e-6);
  EXPECT_NEAR(behind[2], 0, 1e-6);
}

// --- The word tokeniser.

TEST(LogoTokenizer, WordsClassifyAndMerge) {
  auto d = NewDialectLogo();
  const std::pair<std::string, std::string> cases[] = {
      {"sum 1 2", "6:SUM 3:1 3:2"},
      {":size", "15::SIZE"},
      {"x = - 5", "17:x 9:= 3:-5"},
      {"a <= b", "17:a 10:<= 17:b"},
      {"1e+5", "3:1e+5"},
      {"cost%5", "17:cost% 3:5"},
      {"[a [b] c]", "23:{17:a,23:{17:b},17:c}"},
  };
  for (const auto& [text, want] : cases) {
    auto list = d->Tokenize(runestring::Cast(text));
    std::vector<std::string> got;
    for (const auto& t : list.Content) got.push_back(Describe(*t));
    // Unresolved words print as their own kind: 17 is DYNAMICFUNCTION.
    EXPECT_EQ(utils::ReplaceAll(utils::Join(got, " "), "32:", "17:"), want) << text;
  }
  EXPECT_EQ(Fields("make :x=5"), (std::vector<std::string>{"make", ":", "x", "=", "5"}));
}

// --- RND, shared with Integer BASIC.

TEST(LogoRandom, ScalesItsArgument) {
  auto rnd = dialect::NewStandardFunctionRND();
  auto call = [&](const std::string& arg) {
    types::TokenList in;
    in.Push(types::NewToken(TokenType::NUMBER, arg));
    EXPECT_FALSE(rnd->FunctionExecute(&in));
    return rnd->GetStack()->Pop()->Content;
  };
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(call("1"), "0");
    EXPECT_EQ(call("-1"), "0");
    const double f = std::stod(call("0"));
    EXPECT_TRUE(f >= 0 && f < 1);
    const int v = std::stoi(call("2.5"));
    EXPECT_TRUE(v >= 0 && v <= 2);
    // Past 64 bits the result keeps its size and sign instead of wrapping.
    const std::string big = call("1.0e30");
    EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos) << big;
    EXPECT_TRUE(std::stod(big) >= 0 && std::stod(big) < 1e30) << big;
    const std::string negative = call("-1.0e30");
    EXPECT_TRUE(negative == "0" || (negative[0] == '-' && std::stod(negative) > -1e30)) << negative;
  }
  types::TokenList none;
  EXPECT_EQ(rnd->FunctionExecute(&none).message(), "Function RND expects at least 1 parameter(s).");
  // One generator for the process: a seed repeats its fractions, and two
  // tasks draw from it at once (ThreadSanitizer watches).
  auto draw = [] {
    std::vector<double> v;
    for (int i = 0; i < 5; ++i) v.push_back(dialect::RandomFraction());
    return v;
  };
  dialect::ReseedRandom(42);
  const auto first = draw();
  dialect::ReseedRandom(42);
  EXPECT_EQ(draw(), first);
  std::thread other([&] { (void)draw(); });
  (void)draw();
  other.join();
}

}  // namespace
}  // namespace ambrel::logo
