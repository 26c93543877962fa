#include <gtest/gtest.h>

#include <unistd.h>

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/integer_slot_test.h"
#include "core/dialect/corefunction.h"
#include "files/autosave.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/tempdir_test.h"
#include "utils/text.h"

namespace ambrel::appleinteger {
namespace {

using types::TokenType;

// A slot working in a folder of its own below /local, emptied afterwards.
class FilesSlot : public testing::IntegerSlot {
 protected:
  FilesSlot() {
    (void)files::Files().MkdirViaProvider("/" + folder_);
    E().SetWorkDir("/" + folder_ + "/");
  }
  ~FilesSlot() override {
    (void)files::DOSFiles().DOSCLOSEALL();
  }
  void Put(const std::string& name, const std::string& content) {
    ASSERT_FALSE(files::Files().WriteBytesViaProvider(folder_, name, files::Bytes(content.begin(), content.end())));
  }
  std::string Get(const std::string& name) {
    auto r = files::Files().ReadBytesViaProvider(folder_, name);
    if (r.error) return "<" + r.error.message() + ">";
    return std::string(r.record.Content.begin(), r.record.Content.end());
  }
  files::testing::LocalFolder local_{"intfiles"};
  std::string folder_ = local_.name();
};

TEST_F(FilesSlot, LoadedProgramRunsAndDosBinariesRoundTrip) {
  Put("dos.int",
      "10 D$=\"\\u0004\"\r\n20 PRINT D$;\"BSAVE PIC,A$300,L$10\"\r\n"
      "30 PRINT D$;\"BLOAD PIC,A$2000\"\r\n40 PRINT D$;\"BSAVE BIG,A$FFF8,L$10\"\r\n");
  Output({"LOAD DOS"});
  // LOAD cleared the page; the bytes go there afterwards.
  EXPECT_EQ(E().GetMemory(0x300), 0u);
  for (int i = 0; i < 16; ++i) E().SetMemory(0x300 + i, static_cast<std::uint64_t>(0xA0 + i));
  const auto out = Output({"RUN"});
  EXPECT_EQ(out, std::vector<std::string>{"*** RANGE ERR at line 40"});
  const std::string pic = Get("pic.bin");
  ASSERT_EQ(pic.size(), 16u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(pic[static_cast<std::size_t>(i)]), 0xA0 + i);
    EXPECT_EQ(E().GetMemory(0x2000 + i) & 0xFF, static_cast<std::uint64_t>(0xA0 + i));
  }
  EXPECT_FALSE(files::Files().ExistsViaProvider(folder_, "big.bin"));
}

TEST_F(FilesSlot, WriteBeforeOpenNamesTheLine) {
  Put("w.int", "10 D$=\"\\u0004\"\r\n20 PRINT D$;\"WRITE DATA\"\r\n");
  EXPECT_EQ(Output({"LOAD W", "RUN"}), std::vector<std::string>{"*** FILE NOT OPEN at line 20"});
}

TEST_F(FilesSlot, LoadClearsTheMachineLanguagePageAndFollowsTheFolder) {
  Put("hello.int", "10 PRINT 1\r\nPRINT 666\r\n:PRINT 2\r\n");
  E().SetMemory(0x300, 7);
  const auto out = Output({"LOAD HELLO"});
  EXPECT_EQ(out, std::vector<std::string>{"SKIPPED LINE WITHOUT NUMBER: PRINT 666"});
  EXPECT_EQ(E().GetMemory(0x300), 0u);
  ASSERT_TRUE(E().GetCode().Get(10));
  EXPECT_EQ(E().GetCode().Get(10)->Size(), 2);
  EXPECT_EQ(E().GetWorkDir(), folder_ + "/");
  EXPECT_EQ(Output({"LOAD NOTHERE"}), std::vector<std::string>{"*** FILE NOT FOUND"});
}

// A launched program is run by its quoted path; the folder's "_", which
// a bare path lost, stays.
TEST_F(FilesSlot, RunOfAQuotedPathLoadsAndRunsTheFile) {
  ASSERT_NE(folder_.find('_'), std::string::npos);
  Put("d.int", "10 PRINT 42\r\n");
  Type("RUN \"/" + folder_ + "/d.int\"\r");
  const auto rows = Screen();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(rows.end() - 2, rows.end()), (std::vector<std::string>{"42", ">"}));
}

// After the switch only Applesoft loads the file: Integer BASIC's image
// writer does not run over it.
TEST_F(FilesSlot, LoadOfAnApplesoftFileSwitchesTheSlot) {
  Put("other.bas", "10 PRINT 7/2\r\n");
  E().SetMemory(38399, 77);
  Output({"LOAD OTHER"});
  ASSERT_TRUE(E().GetDialect());
  EXPECT_EQ(E().GetDialect()->GetTitle(), "Applesoft");
  EXPECT_EQ(E().GetMemory(38399), 77u);
  Type("RUN\r");
  const auto rows = Screen();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2], "3.5");
}

TEST_F(FilesSlot, AStoredLineIsAutosaved) {
  files::AutosaveTarget().Set(kSlot, folder_ + "/auto.int");
  Output({"10 PRINT 1", "20 END"});
  files::AutosaveTarget().Set(kSlot, "");
  const std::string saved = Get("auto.int");
  EXPECT_NE(saved.find("10"), std::string::npos) << saved;
  EXPECT_NE(saved.find("20"), std::string::npos) << saved;
}

TEST_F(FilesSlot, LoadFromTheFeedBuffer) {
  E().SetFeedBuffer("10 PRINT 7\r\n20 END\r\n");
  EXPECT_EQ(Output({"LOAD \"!\"", "RUN"}), std::vector<std::string>{"7"});
}

// A tone command that notes its calls.
class FakeTone : public dialect::CoreFunction {
 public:
  Error FunctionExecute(types::TokenList*) override { return {}; }
  std::vector<types::TokenType> FunctionParams() override { return {TokenType::NUMBER}; }
};

std::shared_ptr<DialectAppleInteger> WithTone() {
  auto d = NewDialectAppleInteger();
  d->AddPlusFunction("@music", "tone{", std::make_shared<FakeTone>());
  auto hidden = std::make_shared<FakeTone>();
  d->AddHiddenPlusFunction("@textdraw", "on{", hidden);
  return d;
}

struct Rewrite {
  const char* text;
  const char* replacement;  // "" when none
};

class SpeakerLoops : public ::testing::TestWithParam<Rewrite> {};

TEST_P(SpeakerLoops, BecomeTones) {
  auto d = WithTone();
  types::Algorithm store;
  d->CheckOptimize(10, GetParam().text, store);
  auto line = store.Get(10);
  EXPECT_EQ(line ? line->String() : "", GetParam().replacement) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SpeakerLoops,
    ::testing::Values(
        Rewrite{"FOR I = 1 TO 20 : S = PEEK( -16336 ) : NEXT I", "@music.tone{ 86 , 120 }"},
        Rewrite{"X = 5 : FOR I = 1 TO 20 : S = PEEK( -16336 ) : NEXT : PRINT X",
                "X = 5 : @music.tone{ 86 , 120 } : PRINT X"},
        Rewrite{"FOR I = 10 TO 1 : S = PEEK( -16336 ) : NEXT I", "@music.tone{ 86 , -48 }"},
        Rewrite{"S = PEEK( -16336 ) + PEEK( -16336 )", "@music.tone{ 66 , 16 }"},
        Rewrite{"IF K THEN S = PEEK( -16336 ) - PEEK( -16336 )", "IF K THEN @music.tone{ 66 , 16 }"},
        Rewrite{"A = PEEK( -16336 ) : B = PEEK( -16336 )",
                "A = PEEK( -16336 ) : @music.tone{ 66 , 16 }"},
        // With STEP the loop is not rewritten; its one read is, as a sum.
        Rewrite{"FOR I = 1 TO 20 STEP 2 : S = PEEK( -16336 ) : NEXT I",
                "FOR I = 1 TO 20 STEP 2 : @music.tone{ 66 , 8 } : NEXT I"},
        Rewrite{"S = PEEK( - 16336 )", ""}, Rewrite{"PRINT 1", ""}));

struct Completion {
  const char* typed;
  int length;
  std::vector<std::string> offered;
};

class Completions : public testing::IntegerSlot, public ::testing::WithParamInterface<Completion> {};

TEST_P(Completions, OfferWhatFitsThePlace) {
  auto d = WithTone();
  const auto [length, list] = d->GetCompletions(&E(), runestring::Cast(GetParam().typed),
                                                static_cast<int>(std::string(GetParam().typed).size()));
  EXPECT_EQ(length, GetParam().length) << GetParam().typed;
  EXPECT_EQ(list.Strings(), GetParam().offered) << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(
    Typed, Completions,
    ::testing::Values(Completion{"PR", 2, {"pr#", "print"}}, Completion{"PRINT AB", 2, {"abs("}},
                      Completion{"A=AB", 2, {"abs("}}, Completion{"PRINT 5:PR", 2, {"pr#", "print"}},
                      Completion{"IF A THEN PR", 2, {"pr#", "print"}}, Completion{"FOR I", 0, {}},
                      Completion{"FOR I=1 TO AB", 2, {"abs("}}, Completion{"@MU", 3, {"@music.tone{"}},
                      Completion{"@TEXTD", 6, {}}, Completion{"PRINT ", 0, {}},
                      Completion{"PRINT (AB", 0, {}}, Completion{"PRINT \"AB", 0, {}}));

}  // namespace
}  // namespace ambrel::appleinteger
