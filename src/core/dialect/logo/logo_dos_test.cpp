// Logo's disk commands, speaker-loop rewrite, procedure listings and
// completions.
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/dialect/logo/logo_test.h"
#include "files/buffer.h"
#include "files/files.h"

namespace ambrel::logo {
namespace {

using testing::LogoSlot;
using Rows = std::vector<std::string>;

// The process id keeps file names apart when several test processes run at once; the same stem
// gives the same name within one process.
std::string Unique(const std::string& stem) { return stem + std::to_string(::getpid()); }

// A failed read comes back as its message in angle brackets, so a mismatch shows the cause.
std::string Stored(const std::string& name) {
  auto f = files::Files().ReadBytesViaProvider("local", name);
  return f.error ? "<" + f.error.message() + ">" : std::string(f.record.Content.begin(), f.record.Content.end());
}

struct LogoDOS : ::testing::Test {
  LogoDOS() { slot.E().SetWorkDir("/local/"); }
  ~LogoDOS() override {
    (void)files::DOSFiles().DOSCLOSEALL();
    // Runs after the close, so the files are no longer open when they go. Failures are ignored
    // because a name may be listed before its file exists.
    for (const auto& n : made) (void)files::Files().DeleteViaProvider("local/" + n);
  }
  Error Dos(const std::string& command) { return slot.D().ProcessDynamicCommand(interfaces::Caller(slot.E()), command); }
  void Store(const std::string& name, const files::Bytes& bytes) {
    // Recorded before the write, so the destructor cleans up even after a failed assertion. That
    // assertion leaves only this helper, not the calling test.
    made.push_back(name);
    ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", name, bytes));
  }
  LogoSlot slot;
  std::vector<std::string> made;
};

TEST_F(LogoDOS, PrintedTextGoesIntoTheOpenDataFile) {
  const std::string name = Unique("ldata");
  made.push_back(name + ".d");
  // The commands carry the name in upper case, while the file is read back in lower case with ".d"
  // added.
  const std::string upper = utils::ToUpper(name);
  ASSERT_FALSE(Dos("OPEN " + upper));
  ASSERT_FALSE(Dos("WRITE " + upper));
  (void)slot.Output({"print \"hello"});
  ASSERT_FALSE(Dos("CLOSE " + upper));
  EXPECT_EQ(slot.E().GetOutChannel(), "");
  const std::string stored = Stored(name + ".d");
  // Only the two ends are checked, which leaves open what the print puts between the word and its
  // line end.
  EXPECT_TRUE(stored.starts_with("hello") && stored.ends_with("\r\n")) << stored;
  EXPECT_EQ(Dos("APPEND " + upper).message(), "FILE NOT OPEN");
  // Fields are not split: the comma is part of the name.
  EXPECT_FALSE(Dos("OPEN " + upper + ",L40"));
  EXPECT_EQ(Dos("OPEN " + upper + ",L40").message(), "FILE ALREADY OPEN");
}

TEST_F(LogoDOS, BloadPutsTheImageWhereTheAddressSays) {
  const std::string name = Unique("pic");
  Store(name + ".s", {1, 2, 3});
  const std::string upper = utils::ToUpper(name);
  struct Case {
    std::string command;
    int at;
  };
  // Decimal 8192 is 0x2000, and a 0x prefix is read as hexadecimal after A in either case. Without
  // an address the image goes to 0x4000; "$2000" is not read as hexadecimal and gives 0.
  for (const auto& c : {Case{"BLOAD " + upper + ",A8192", 0x2000}, Case{"BLOAD " + upper + ".S,A0x3000", 0x3000},
                        Case{"BLOAD " + upper, 0x4000}, Case{"BLOAD " + upper + ",A$2000", 0x0000},
                        Case{"BLOAD " + upper + ",a0x5000", 0x5000}}) {
    // Cleared first, so that bytes left from an earlier case cannot satisfy the checks.
    for (int i = 0; i < 3; ++i) slot.E().SetMemory(c.at + i, 0);
    ASSERT_FALSE(Dos(c.command)) << c.command;
    EXPECT_EQ(slot.E().GetMemory(c.at) & 0xFF, 1u) << c.command;
    EXPECT_EQ(slot.E().GetMemory(c.at + 2) & 0xFF, 3u) << c.command;
  }
  EXPECT_EQ(Dos("BLOAD " + upper + "X").message(), "FILE NOT FOUND");
  // Nothing else is looked for, run or checked.
  for (const char* c : {"BRUN PIC", "VERIFY PIC", "PR#3", "CATALOG"}) EXPECT_FALSE(Dos(c)) << c;
  // BSAVE without a length saves nothing.
  EXPECT_FALSE(Dos("BSAVE " + upper + "Q,A8192"));
  EXPECT_FALSE(files::Files().ExistsViaProvider("local", name + "q.s"));
}

TEST_F(LogoDOS, SpeakerLoopsBecomeTones) {
  types::Algorithm store;
  slot.D().CheckOptimize(10, "x = 5 : for i = 1 to 20 : s = PEEK( - 16336 ) : next i", store);
  ASSERT_NE(store.Get(10), nullptr);
  const auto& line = *store.Get(10);
  // Of the four statements typed, "x = 5" stays and the loop's three become one tone, hence two,
  // with the tone at index 1.
  ASSERT_EQ(line.Content.size(), 2u);
  std::string tone;
  for (const auto& t : line.Content[1].Content) tone += t->Content;
  EXPECT_NE(tone.find("audio.tone{"), std::string::npos) << tone;
  EXPECT_NE(tone.find("120"), std::string::npos) << tone;
  types::Algorithm sum;
  // Two speaker reads in one expression are enough for a rewrite; no loop is needed.
  slot.D().CheckOptimize(20, "a = PEEK( - 16336 ) + PEEK( - 16336 )", sum);
  ASSERT_NE(sum.Get(20), nullptr);
  tone.clear();
  for (const auto& t : sum.Get(20)->Content.back().Content) tone += t->Content;
  EXPECT_NE(tone.find("66"), std::string::npos) << tone;
  EXPECT_NE(tone.find("16"), std::string::npos) << tone;
  types::Algorithm none;
  slot.D().CheckOptimize(30, "forward 10", none);
  // A line without speaker reads leaves the store untouched, so there is nothing at its number.
  EXPECT_EQ(none.Get(30), nullptr);
}

TEST_F(LogoDOS, ProcedureListingsAnswerForNamesNotDefined) {
  slot.Lines({"to square", "repeat 4 [fd 10 rt 90]", "end"});
  const auto names = slot.D().GetDynamicCommands();
  EXPECT_NE(std::find(names.begin(), names.end(), "square"), names.end());
  // Defined in lower case and asked for in upper case: the lookup ignores case.
  const auto def = slot.D().GetDynamicCommandDef("SQUARE");
  ASSERT_GE(def.size(), 2u);
  EXPECT_EQ(utils::ToLower(def.front()), "to square");
  EXPECT_EQ(utils::ToLower(def.back()), "end");
  // An unknown name gives an empty three-line skeleton, in upper case for commands and lower case
  // for functions, with the name as asked.
  EXPECT_EQ(slot.D().GetDynamicCommandDef("XY"), (Rows{"TO XY", "", "END"}));
  EXPECT_EQ(slot.D().GetDynamicFunctionDef("XY"), (Rows{"to XY", "", "end"}));
}

// Flattens the answer into the returned length followed by the candidates, asking at the line's
// end.
std::string Offered(DialectLogo& d, const std::string& line) {
  auto [length, list] = d.GetCompletions(nullptr, runestring::Cast(line), static_cast<int>(line.size()));
  std::string out = std::to_string(length);
  for (const auto& t : list.Content) out += " " + t->Content;
  return out;
}

TEST_F(LogoDOS, CompletionsOfferCommandsOnly) {
  auto& d = slot.D();
  EXPECT_EQ(Offered(d, "fo"), "2 for forward");
  EXPECT_EQ(Offered(d, "bu"), "2 bury buryall buryname");
  EXPECT_EQ(Offered(d, "repeat 4 [fd"), "0");
  EXPECT_EQ(Offered(d, "print \"fo"), "0");
  EXPECT_EQ(Offered(d, "fd "), "0");
  // An unmatched word still reports its length, 3, with no candidates, unlike the places above
  // that answer 0.
  EXPECT_EQ(Offered(d, "zzq"), "3");
  // ":" is a field of its own.
  EXPECT_EQ(Offered(d, "print :fo"), "2 for forward");
}

}  // namespace
}  // namespace ambrel::logo
