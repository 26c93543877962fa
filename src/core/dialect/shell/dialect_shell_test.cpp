#include "core/dialect/shell/dialect_shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/appleinteger/registration.h"
#include "core/dialect/logo/registration.h"
#include "core/dialect/plus_registrar.h"
#include "core/plus/plus.h"
#include "files/files.h"
#include "files/tempdir_test.h"
#include "core/interfaces/dialecter.h"
#include "utils/text.h"

namespace ambrel::shell {
namespace {

// A machine whose root interpreter runs the shell, with pacing taken off.
class ShellSlot : public applesoft::testing::ApplesoftSlot {
 protected:
  ShellSlot() {
    // As the program's start-up does: without the registrar a launched
    // BASIC program's extended commands (@dos.paramcount{}) resolve to
    // nothing and read as 0.
    dialect::SetPlusRegistrar(&plus::RegisterFunctions);
    dialect::SetShellPlusRegistrar(&plus::RegisterShellFunctions);
    dialect::SetPlusFactory(&plus::NewCommand);
    RegisterShell();
    appleinteger::RegisterAppleInteger();
    logo::RegisterLogo();
    (void)E().Bootstrap("shell", false);
    E().GetDialect()->SetThrottle(1e7f);
  }
  // The rows printed after the last typed line's echo, prompts left out.
  std::vector<std::string> Output(const std::vector<std::string>& lines) {
    for (const auto& l : lines) Type(l + "\r");
    std::vector<std::string> out;
    bool after = false;
    for (const auto& r : Screen()) {
      if (after && r != "$") out.push_back(r);
      if (r == "$" + lines.back()) {
        after = true;
        out.clear();
      }
    }
    return out;
  }
};

TEST(ShellDialect, Tables) {
  auto d = NewDialectShell();
  EXPECT_EQ(d->GetShortName(), "shell");
  EXPECT_EQ(d->GetTitle(), "Shell");
  EXPECT_EQ(d->Functions.Content.size(), 27u);
  EXPECT_EQ(d->Commands.Content["fp"]->Syntax(), "applesoft");
  // Every word costs the dialect's default and none is immediate-only,
  // whatever the wrapped statement says of itself.
  for (const char* w : {"#", "lang", "edit"}) {
    EXPECT_EQ(d->Commands.Content[w]->GetCost(), 0) << w;
    EXPECT_FALSE(d->Commands.Content[w]->ImmediateModeOnly()) << w;
    EXPECT_FALSE(d->Commands.Content[w]->HasNoTokens()) << w;
  }
}

TEST_F(ShellSlot, ShowsItsBannerAndPrompt) {
  const std::vector<std::string> banner = {"Welcome to Selvane!", "Type 'fp' for floating point basic,",
                                           "'int' for integer basic, or type 'logo'", "for 3D Logo!"};
  Type("\r");
  auto rows = Screen();
  ASSERT_GE(rows.size(), banner.size());
  for (std::size_t i = 0; i < banner.size(); ++i) EXPECT_EQ(rows[i], banner[i]);
  EXPECT_EQ(rows.back(), "$");
  EXPECT_EQ(E().GetPrompt(), "$");
}

struct LineCase {
  std::vector<std::string> lines;
  std::vector<std::string> answer;
};

class ShellLines : public ShellSlot, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ShellLines, AnswerAsTyped) {
  EXPECT_EQ(Output(GetParam().lines), GetParam().answer) << GetParam().lines.back();
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ShellLines,
    ::testing::Values(
        LineCase{{"display 7 / 2"}, {"3.5"}}, LineCase{{"display \"HI\""}, {"HI"}},
        LineCase{{"? 2 + 3"}, {"5"}}, LineCase{{"set $n = 5", "display $n"}, {"5"}},
        LineCase{{"set $name$ = \"BOB\"", "display $name$;\"!\""}, {"BOB!"}},
        LineCase{{"display abs(-5)"}, {"5"}}, LineCase{{"display fre(-3)"}, {"3"}},
        LineCase{{"display length(\"ABCD\")"}, {"4"}},
        LineCase{{"nosuch"}, {"error: Unrecognised command: nosuch"}},
        LineCase{{"list"}, {"error: Unrecognised command: list"}},
        // A shell word stands alone: it is never the start of a longer word.
        LineCase{{"lang"}, {"error: SYNTAX ERROR"}},
        // A dotted word directly followed by "{" that the namespaces hold.
        LineCase{{"system.pause{1}"}, {}},
        LineCase{{"system.no{1}"}, {"error: Unrecognised command: system.no"}},
        // Whole words only: textcolor is its own word (the text colour
        // command, which prints nothing), never TEXT.
        LineCase{{"textcolor 5"}, {}},
        LineCase{{"rmdir x"}, {"error: Unrecognised command: rmdir"}},
        LineCase{{"displayx 5"}, {"error: Unrecognised command: displayx"}},
        // A line that starts with "#" is a comment to its end, colons and all.
        LineCase{{"# note: display 9"}, {}},
        LineCase{{"display 1 : display 2"}, {"1", "2"}},
        LineCase{{"10 display 4", "20 # x: display 8", "run"}, {"4"}},
        // A path-like word is text: "/" ends no word.
        LineCase{{"display 7/2"}, {"7/2"}}, LineCase{{"display 8-3"}, {"5"}},
        LineCase{{"display not 0+1"}, {"2"}}, LineCase{{"display 7 % 3 + 1"}, {"3"}},
        LineCase{{"display = 3"}, {"error: SYNTAX ERROR"}},
        LineCase{{"display (1"}, {"error: SYNTAX ERROR"}},
        LineCase{{"+ 1"}, {"error: SYNTAX ERROR"}},
        LineCase{{"display 1 : : display 2"}, {"1", "2"}},
        LineCase{{"display 5 / 0"}, {"error: DIVIDE BY ZERO ERROR"}}));

std::string Kinds(const types::TokenList& l) {
  std::vector<std::string> parts;
  for (const auto& t : l.Content) parts.push_back(std::to_string(static_cast<int>(t->Type)) + ":" + t->Content);
  return utils::Join(parts, "|");
}

TEST(ShellTokens, WordsKeepTheirShape) {
  auto d = NewDialectShell();
  const std::pair<const char*, const char*> cases[] = {
      {"ls /local/MySaves", "5:LS|1:/local/MySaves"},
      {"hello world", "1:hello|1:world"},
      {"textcolor 5", "5:TEXTCOLOR|3:5"},
      {"rmdir", "1:rmdir"},
      {"# note: x", "5:#|1:note: x"},
      {"10 # a: b", "3:10|5:#|1:a: b"},
      {"10 % 3", "3:10|8:%|3:3"},
      {"10%3", "1:10%|3:3"},
      {"A$", "1:A$"},
      {"A&B", "1:A&|1:B"},
      {"set $Name$ = 1", "5:SET|15:NAME$|9:=|3:1"},
      {"abs(5)", "6:ABS(|3:5|13:)"},
      {"nosuch(5)", "1:nosuch|12:(|3:5|13:)"},
      {"system.pause{100}", "25:system.pause{|3:100|13:}"},
      {"system.none{1}", "1:system.none|12:{|3:1|13:}"},
      {"1E+3", "3:1E+3"},
      {"8-3", "3:8|3:-3"},
      {"?5", "5:?|3:5"},
      {"!", "1:!"},
      {"@", "8:@"},
      {"display \"a  b\" 5", "5:DISPLAY|1:a  b|3:5"},
      {"display \"open", "5:DISPLAY|1:open"},
      {"a <= b", "1:a|10:<=|1:b"},
      {"a => b", "1:a|9:=>|1:b"},
      {"x and not y", "1:x|7:and|7:not|1:y"},
  };
  for (const auto& [line, tokens] : cases) EXPECT_EQ(Kinds(d->Tokenize(runestring::Cast(line))), tokens) << line;
}

TEST_F(ShellSlot, ExpressionsAreFloatingAndLenient) {
  auto* d = dynamic_cast<DialectShell*>(E().GetDialect().get());
  ASSERT_NE(d, nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"7 / 2", "3.5"},      {"1 / 4", "0.25"},     {"7 % 3", "1"},       {"-7 % 3", "-1"},
      {"7.5 % 2", "1"},      {"7 % -1", "0"},       {"not 0+1", "2"},     {"not (0+1)", "0"},
      {"5 xor 3", "6"},      {"1 and not 0", "1"},  {"1 + + 2", "3"},     {"2+3*4", "14"},
      {"(2+3)*4", "20"},     {"2^3^2", "64"},       {"7 % 3 + 1", "3"},   {"3 => 2", "1"},
      {"2 =< 3", "1"},       {"2 >< 3", "1"},       {"2 = 2", "1"},       {"\"AB\" * 3", "ABABAB"},
      {"\"AB\" + 5", "AB5"}, {"\"AB\" / 2", "0"},  {"abs(-5)", "5"},     {"fre(-3)", "3"},
      {"length(\"ABC\")", "3"}, {"$nothing + 1", "1"}, {"display", "DISPLAY"},
      // An infinity reads back as 0; a worked-out number keeps its form.
      {"2^2000", "0"},       {"0 - 3.5 * 2", "-7"}, {"(5 xor 3) = 6", "1"}, {"\"A\" + \"B\"", "AB"},
      // Silent: nothing to apply an operator to, or two values left.
      {"3 *", ""}, {"1 (2)", ""}, {"\"A\" * \"B\"", ""}, {"2 # 3", ""}, {")", ""}, {"", ""},
  };
  for (const auto& [text, want] : cases) {
    auto r = d->ParseTokensForResult(interfaces::Caller(E()), d->Tokenize(runestring::Cast(text)));
    ASSERT_TRUE(r.ok()) << text << ": " << r.error().message();
    EXPECT_EQ((*r)->Content, want) << text;
  }
  const std::pair<const char*, const char*> errors[] = {
      {"5 / 0", "DIVIDE BY ZERO ERROR"}, {"5 % 0", "DIVIDE BY ZERO ERROR"}, {"(1 + 2", "SYNTAX ERROR"}};
  for (const auto& [text, want] : errors) {
    auto r = d->ParseTokensForResult(interfaces::Caller(E()), d->Tokenize(runestring::Cast(text)));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message(), want) << text;
  }
  types::TokenList unknown;
  unknown.Push(types::NewToken(types::TokenType::FUNCTION, "nosuch("));
  EXPECT_EQ(d->ParseTokensForResult(interfaces::Caller(E()), unknown).error().message(), "unknown function: nosuch(");
  EXPECT_EQ(DialectShell::HPOpIndex({}), -1);
}

TEST_F(ShellSlot, NumberedLinesAreStoredStatementByStatement) {
  Type("10 display 5 : cls\r");
  Type("20 display 1 :: cls\r");
  auto& code = E().GetCode();
  ASSERT_NE(code.Get(10), nullptr);
  EXPECT_EQ(code.Get(10)->Content.size(), 2u);
  ASSERT_NE(code.Get(20), nullptr);
  ASSERT_EQ(code.Get(20)->Content.size(), 3u);
  EXPECT_EQ(code.Get(20)->Content[1].Content[0]->Content, "REM");
  EXPECT_EQ(E().GetState().value, 3);
  Type("10\r");
  EXPECT_EQ(code.Get(10), nullptr);
}

TEST_F(ShellSlot, VariablesLiveAboveTheZeroPage) {
  // A fresh slot's word at $0800 is 0: the table starts at $0803.
  Type("set $a = 1\r");
  EXPECT_EQ((E().GetMemory(0x69) & 0xFF) + 256 * (E().GetMemory(0x6A) & 0xFF), 0x0803);
}

std::string Contents(const types::TokenList& l) {
  std::vector<std::string> parts;
  for (const auto& t : l.Content) parts.push_back(t->Content);
  return utils::Join(parts, "|");
}

TEST_F(ShellSlot, LsSplitsItsArgumentIntoFolderAndPattern) {
  auto* d = dynamic_cast<DialectShell*>(E().GetDialect().get());
  ASSERT_NE(d, nullptr);
  auto* ls = dynamic_cast<PlusWrapper*>(d->Commands.Content["ls"].get());
  ASSERT_NE(ls, nullptr);
  E().SetWorkDir("/local/");
  const std::pair<const char*, const char*> cases[] = {
      {"ls /local/games/*.bas", "/local/games|,|*.bas"},
      {"ls *.txt", "/local/|,|*.txt"},
      {"ls", "/local/|,|*.*"},
      {"ls /games", "|,|games"},
      {"ls a/b/c.txt", "a/b|,|c.txt"}};
  for (const auto& [line, params] : cases) {
    auto tokens = d->Tokenize(runestring::Cast(line));
    EXPECT_EQ(Contents(ls->Arguments(&E(), tokens.SubList(1, tokens.Size()))), params) << line;
  }
  EXPECT_EQ(d->Commands.Content["del"]->Syntax(), "rm");
  EXPECT_EQ(d->Commands.Content["cp"]->Syntax(), "copy");
  EXPECT_EQ(d->Commands.Content.size(), 37u);
  std::size_t plus = 0;
  for (const auto& [ns, list] : d->PlusFunctions.Content) plus += list.Content.size();
  EXPECT_EQ(plus, 29u);
}

TEST_F(ShellSlot, EightyAndFortyIgnoreWhatFollows) {
  Type("eighty 5\r");
  EXPECT_EQ(E().GetDialect()->GetColumns(*&E()), 80);
  Type("forty 7\r");
  EXPECT_EQ(E().GetDialect()->GetColumns(*&E()), 40);
}

class ShellChildren : public ShellSlot {
 protected:
  interpreter::Interpreter& Child() {
    auto* c = E().GetChild().Get<interfaces::ProcessorHost>();
    EXPECT_NE(c, nullptr);
    return *static_cast<interpreter::Interpreter*>(c);
  }
};

TEST_F(ShellChildren, IntStartsIntegerBasicAndExitBringsBackTheShell) {
  Type("display 42\r");
  Type("int\r");
  ASSERT_TRUE(E().GetChild());
  EXPECT_EQ(Child().GetDialect()->GetShortName(), "int");
  auto rows = Screen();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "Integer Vastrel (GAME BASIC)");
  EXPECT_EQ(rows.back(), ">");
  TypeInto(Child(), kSlot, "exit\r");
  EXPECT_FALSE(E().GetChild());
  // The shell's screen is back and the shell answers again.
  Type("display 7\r");
  rows = Screen();
  EXPECT_EQ(rows.front(), "Welcome to Selvane!");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "42"), rows.end());
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "Integer Vastrel (GAME BASIC)"), rows.end());
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2], "7") << utils::Join(rows, "|");
  EXPECT_EQ(rows.back(), "$") << utils::Join(rows, "|");
}

TEST_F(ShellChildren, TheWordNamesTheLanguageWhateverFollows) {
  const std::pair<const char*, const char*> cases[] = {
      {"fp logo", "fp"}, {"logo", "logo"}, {"lang LOGO", "logo"}, {"lang int", "int"}};
  for (const auto& [line, dialect] : cases) {
    Type(std::string(line) + "\r");
    ASSERT_TRUE(E().GetChild()) << line;
    EXPECT_EQ(Child().GetDialect()->GetShortName(), dialect) << line;
    E().SetChild(nullptr);
  }
}

TEST_F(ShellSlot, LangShellAtEitherBasicPromptReachesTheShell) {
  for (const char* basic : {"fp", "int"}) {
    ASSERT_FALSE(E().Bootstrap(basic, false)) << basic;
    Type("LANG SHELL\r");
    EXPECT_EQ(E().GetDialect()->GetShortName(), "shell") << basic;
    EXPECT_EQ(E().GetPrompt(), "$") << basic;
  }
  EXPECT_EQ(Output({"display 2"}), std::vector<std::string>{"2"});
}

// The shell working in a folder of its own below /local, emptied afterwards.
class ShellFiles : public ShellChildren {
 protected:
  ShellFiles() {
    (void)files::Files().MkdirViaProvider("/" + folder_);
    E().SetWorkDir("/" + folder_ + "/");
  }
  void Put(const std::string& name, const std::string& content) {
    ASSERT_FALSE(files::Files().WriteBytesViaProvider(folder_, name, files::Bytes(content.begin(), content.end())));
  }
  files::testing::LocalFolder local_{"shellfiles"};
  std::string folder_ = local_.name();
};

TEST_F(ShellFiles, AWordStartsTheProgramFileOfThatName) {
  Put("hello.bas", "10 PRINT 1\r\n");
  Put("hello.bat", "display 1\r\n");
  Put("only.z", "display 1\r\n");
  auto* d = dynamic_cast<DialectShell*>(E().GetDialect().get());
  ASSERT_NE(d, nullptr);
  // The child as the launch leaves it, before it runs a statement.
  d->Launch(E(), "HELLO", {});
  ASSERT_TRUE(E().GetChild());
  // bas is tried before bat.
  EXPECT_EQ(Child().GetDialect()->GetShortName(), "fp");
  E().SetChild(nullptr);
  d->Launch(E(), "./only", {});
  ASSERT_TRUE(E().GetChild());
  EXPECT_EQ(Child().GetDialect()->GetShortName(), "shell");
  E().SetChild(nullptr);
  EXPECT_EQ(Output({"nothere 1"}), std::vector<std::string>{"error: Unrecognised command: nothere"});
}

TEST_F(ShellFiles, ALaunchedProgramHandsTheSlotBackWhenItEnds) {
  Put("hello.bas", "10 PRINT \"HI \";@dos.paramcount{}\r\n");
  Type("hello 1 2\r");
  // The child's screen stays as it left it, its two run parameters
  // counted; the shell answers again.
  const auto rows = Screen();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& r) { return r == "HI 2"; }))
      << utils::Join(rows, "|");
  EXPECT_FALSE(E().GetChild());
  EXPECT_EQ(Output({"display 4"}), std::vector<std::string>{"4"});
}

TEST_F(ShellFiles, ACommentRunsNothing) {
  Put("x.bas", "10 PRINT \"RAN\"\r\n");
  auto ran = [&] {
    const auto rows = Screen();
    return std::find(rows.begin(), rows.end(), "RAN") != rows.end();
  };
  Type("# note: x\r");
  EXPECT_FALSE(ran());
  Type("x\r");
  EXPECT_TRUE(ran());
}

// HOME moved to a folder of the test's own for the life of the fixture.
struct TempHome {
  TempHome() : dir("/tmp/shell-home-" + std::to_string(::getpid())) {
    if (const char* h = std::getenv("HOME")) old = h;
    std::filesystem::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    mask = ::umask(0);
  }
  ~TempHome() {
    ::umask(mask);
    ::setenv("HOME", old.c_str(), 1);
    std::filesystem::remove_all(dir);
  }
  std::string dir, old;
  mode_t mask;
};

class ShellData : public TempHome, public ShellFiles {
 protected:
  std::string Data(const std::string& name) {
    return dir + "/Documents/Ambrel/" + folder_ + "/" + name;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  Error Dos(const std::string& command) {
    return E().GetDialect()->ProcessDynamicCommand(interfaces::Caller(E()), command);
  }
};

TEST_F(ShellData, PrintedTextLandsInTheDataFile) {
  Type("? char(4);\"WRITE DATA\"\r");
  EXPECT_EQ(E().GetOutChannel(), Data("data.d")) << utils::Join(Screen(), "|");
  Type("? \"HELLO\"\r");
  Type("? char(4);\"CLOSE\"\r");
  EXPECT_EQ(E().GetOutChannel(), "");
  EXPECT_EQ(Read(Data("data.d")), "HELLO\r\n");
  EXPECT_EQ(std::filesystem::status(Data("data.d")).permissions(),
            std::filesystem::perms(0644));
  Type("? char(4);\"APPEND DATA\"\r");
  Type("? \"WORLD\"\r");
  Type("? char(4);\"CLOSE\"\r");
  EXPECT_EQ(Read(Data("data.d")), "HELLO\r\nWORLD\r\n");
  // WRITE empties the file.
  Type("? char(4);\"WRITE DATA\"\r");
  Type("? char(4);\"CLOSE\"\r");
  EXPECT_EQ(Read(Data("data.d")), "");
  // The screen is back: the shell answers there again.
  EXPECT_EQ(Output({"display 3"}), std::vector<std::string>{"3"});
}

TEST_F(ShellData, NamesStayInsideTheWorkFolder) {
  EXPECT_EQ(Output({"? char(4);\"WRITE ../../X\""}), std::vector<std::string>{"error: I/O ERROR"});
  EXPECT_EQ(E().GetOutChannel(), "");
  EXPECT_FALSE(std::filesystem::exists(dir + "/Documents/Ambrel/x.d"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/Documents/x.d"));
  EXPECT_EQ(Dos("READ ../X").message(), "FILE NOT FOUND");
  EXPECT_EQ(*DialectShell::DataFilePath(&E(), "a//b"), Data("a/b.d"));
}

TEST_F(ShellData, ReadPutsTheLinesAfterTheFirstInTheFeedBuffer) {
  std::filesystem::create_directories(Data(""));
  std::ofstream(Data("data.d"), std::ios::binary) << "one\ntwo\r\nthree\n";
  const std::pair<const char*, const char*> cases[] = {
      {"READ DATA", "two\r\nthree"}, {"READ DATA,R0", "one\r\ntwo\r\nthree"}, {"READ DATA,R5", ""}};
  for (const auto& [command, feed] : cases) {
    E().SetFeedBuffer("old");
    ASSERT_FALSE(Dos(command)) << command;
    EXPECT_EQ(E().GetFeedBuffer(), feed) << command;
  }
  EXPECT_EQ(Dos("READ NONE").message(), "FILE NOT FOUND");
  ASSERT_FALSE(Dos("OPEN DATA"));
  EXPECT_EQ(E().GetFeedBuffer(), "");
}

TEST_F(ShellData, BloadWritesTheImageWhereTheAddressSays) {
  files::Bytes image(256);
  for (int i = 0; i < 256; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  ASSERT_FALSE(files::Files().WriteBytesViaProvider(folder_, "x.s", image));
  struct Case {
    const char* command;
    int at;
  };
  for (const auto& c : {Case{"BLOAD X,A0x2000", 0x2000}, Case{"BLOAD X,A8192", 0x2000},
                        Case{"BLOAD X,A$2000", 0x0000}, Case{"BLOAD X,a8192", 0x4000},
                        Case{"BLOAD X", 0x4000}, Case{"BLOAD X,A020000", 0x2000}}) {
    for (int i = 0; i < 4; ++i) E().SetMemory(c.at + i, 0xEE);
    ASSERT_FALSE(Dos(c.command)) << c.command;
    EXPECT_EQ(E().GetMemory(c.at + 1) & 0xFF, 1u) << c.command;
    EXPECT_EQ(E().GetMemory(c.at + 3) & 0xFF, 3u) << c.command;
  }
  // The load runs past the top of memory and on at $0000.
  ASSERT_FALSE(Dos("BLOAD X,A0xFF80"));
  EXPECT_EQ(E().GetMemory(0x0000) & 0xFF, 0x80u);
  EXPECT_EQ(E().GetMemory(0x007F) & 0xFF, 0xFFu);
  ASSERT_FALSE(Dos("BLOAD X,A0x3000,L2"));
  EXPECT_EQ(E().GetMemory(0x3001) & 0xFF, 1u);
  EXPECT_NE(E().GetMemory(0x3002) & 0xFF, 2u);
  EXPECT_EQ(Dos("BLOAD X.S").message(), "FILE NOT FOUND");
  for (const char* c : {"BRUN X", "BSAVE X", "CHAIN X", "VERIFY X", "RUN X", "PR#3"})
    EXPECT_FALSE(Dos(c)) << c;
}

}  // namespace
}  // namespace ambrel::shell
