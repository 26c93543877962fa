#include "core/dialect/shell/dialect_shell.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/appleinteger/registration.h"
#include "core/dialect/logo/registration.h"
#include "core/dialect/plus_registrar.h"
#include "core/plus/plus.h"
#include "files/files.h"
#include "core/interfaces/dialecter.h"
#include "utils/text.h"

namespace ambrel::shell {
namespace {

// A machine whose root interpreter runs the shell, with pacing taken off.
class ShellSlot : public applesoft::testing::ApplesoftSlot {
 protected:
  ShellSlot() {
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
        LineCase{{"10 display 4", "20 # x: display 8", "run"}, {"4"}}));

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
  EXPECT_EQ(E().GetDialect()->GetColumns(&E()), 80);
  Type("forty 7\r");
  EXPECT_EQ(E().GetDialect()->GetColumns(&E()), 40);
}

class ShellChildren : public ShellSlot {
 protected:
  interpreter::Interpreter& Child() {
    auto* c = E().GetChild();
    EXPECT_NE(c, nullptr);
    return *static_cast<interpreter::Interpreter*>(c);
  }
};

TEST_F(ShellChildren, IntStartsIntegerBasicAndExitBringsBackTheShell) {
  Type("display 42\r");
  Type("int\r");
  ASSERT_NE(E().GetChild(), nullptr);
  EXPECT_EQ(Child().GetDialect()->GetShortName(), "int");
  auto rows = Screen();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "Integer Vastrel (GAME BASIC)");
  EXPECT_EQ(rows.back(), ">");
  TypeInto(Child(), kSlot, "exit\r");
  EXPECT_EQ(E().GetChild(), nullptr);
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
    ASSERT_NE(E().GetChild(), nullptr) << line;
    EXPECT_EQ(Child().GetDialect()->GetShortName(), dialect) << line;
    E().SetChild(nullptr);
  }
}

// The shell working in a folder of its own below /local, emptied afterwards.
class ShellFiles : public ShellChildren {
 protected:
  ShellFiles() : folder_("local/shellfiles" + std::to_string(::getpid()) + "_" + std::to_string(++made_)) {
    (void)files::MkdirViaProvider("/" + folder_);
    E().SetWorkDir("/" + folder_ + "/");
  }
  ~ShellFiles() override {
    auto list = files::ReadDirViaProvider(folder_, "*");
    for (const auto& f : list.files) (void)files::DeleteViaProvider(folder_ + "/" + f.Name);
    (void)files::DeleteViaProvider(folder_);
  }
  void Put(const std::string& name, const std::string& content) {
    ASSERT_FALSE(files::WriteBytesViaProvider(folder_, name, files::Bytes(content.begin(), content.end())));
  }
  std::string folder_;
  static inline int made_ = 0;
};

TEST_F(ShellFiles, AWordStartsTheProgramFileOfThatName) {
  Put("hello.bas", "10 PRINT \"HI \";@dos.paramcount{}\r\n");
  Put("hello.bat", "display 1\r\n");
  Put("only.z", "display 1\r\n");
  Type("hello 1 2\r");
  ASSERT_NE(E().GetChild(), nullptr);
  // bas is tried before bat.
  EXPECT_EQ(Child().GetDialect()->GetShortName(), "fp");
  E().SetChild(nullptr);
  Type("only\r");
  ASSERT_NE(E().GetChild(), nullptr);
  EXPECT_EQ(Child().GetDialect()->GetShortName(), "shell");
  E().SetChild(nullptr);
  EXPECT_EQ(Output({"nothere 1"}), std::vector<std::string>{"error: Unrecognised command: nothere"});
}

}  // namespace
}  // namespace ambrel::shell
