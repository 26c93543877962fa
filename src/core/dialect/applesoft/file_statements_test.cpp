#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <unistd.h>

#include "core/dialect/applesoft/applesoft_slot_test.h"
#include "core/dialect/applesoft/file_statements.h"
#include "core/dialect/dialect.h"
#include "core/memory/control_view.h"
#include "core/settings/diskpaths.h"
#include "files/autosave.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/tempdir_test.h"
#include "files/package.h"
#include "utils/text.h"

namespace ambrel::applesoft {
namespace {

// A slot working in a folder of its own below /local, emptied afterwards.
class FilesSlot : public testing::ApplesoftSlot {
 protected:
  // With `composed` the slot is composed from its profile first, its
  // Apple II under the interpreter, as the program's slots are before
  // their language starts.
  explicit FilesSlot(bool composed = false) {
    if (composed) ComposeMachine();
    (void)files::Files().MkdirViaProvider("/" + folder_);
    Start();
  }
  ~FilesSlot() override {
    (void)files::DOSFiles().DOSCLOSEALL();
  }
  // Applesoft at its prompt, working in the folder.
  void Start() {
    if (E().Bootstrap("fp", false)) ADD_FAILURE() << "no Applesoft";
    E().SetWorkDir("/" + folder_ + "/");
  }
  void Put(const std::string& name, const std::string& content) {
    ASSERT_FALSE(files::Files().WriteBytesViaProvider(folder_, name, files::Bytes(content.begin(), content.end())));
  }
  std::string Get(const std::string& name) {
    auto r = files::Files().ReadBytesViaProvider(folder_, name);
    if (r.error) return "<" + r.error.message() + ">";
    return std::string(r.record.Content.begin(), r.record.Content.end());
  }
  bool Exists(const std::string& name) { return files::Files().ExistsViaProvider(folder_, name); }
  // Types the program's lines, runs it and gives the screen from RUN on.
  std::vector<std::string> Run(const std::vector<std::string>& lines) {
    Type("NEW\r");
    for (const auto& l : lines) Type(l + "\r");
    Type("HOME\r");
    Type("RUN\r");
    return testing::From(Screen(), "]RUN");
  }
  std::vector<std::string> Rows(std::initializer_list<std::string> rows) { return rows; }
  std::string Listing() { return E().GetCode().String(); }

  files::testing::LocalFolder local_{"asfiles"};
  std::string folder_ = local_.name();
};

TEST_F(FilesSlot, ATextFileIsWrittenWithLineEndsAndReadBack) {
  EXPECT_EQ(Run({"10 D$=CHR$(4)", "20 PRINT D$\"OPEN T\":PRINT D$\"WRITE T\"", "30 PRINT \"HELLO\"",
                 "40 PRINT D$\"CLOSE T\"", "50 PRINT D$\"OPEN T\":PRINT D$\"READ T\"", "60 INPUT A$",
                 "70 PRINT D$\"CLOSE\"", "80 PRINT A$"}),
            Rows({"]RUN", "HELLO", "]"}));
  EXPECT_EQ(Get("t.dat"), "HELLO\r\n");
}

TEST_F(FilesSlot, ReadingPastTheEndIsEndOfDataForTheTrap) {
  Put("three.dat", "ONE\r\nTWO\r\nTHREE\r\n");
  EXPECT_EQ(Run({"10 D$=CHR$(4):ONERR GOTO 100", "20 PRINT D$\"OPEN THREE\":PRINT D$\"READ THREE\"",
                 "30 INPUT L$:PRINT L$:GOTO 30", "100 PRINT D$\"CLOSE\":PRINT PEEK(222)"}),
            Rows({"]RUN", "ONE", "TWO", "THREE", "5", "]"}));
}

TEST_F(FilesSlot, TextFileCommandsReportTheirFaults) {
  EXPECT_EQ(Run({"10 PRINT CHR$(4)\"WRITE NEVER\""}), Rows({"]RUN", "?FILE NOT OPEN AT LINE 10", "]"}));
  EXPECT_EQ(Run({"10 D$=CHR$(4):PRINT D$\"OPEN R,L40\"", "20 PRINT D$\"APPEND R\""}),
            Rows({"]RUN", "?FILE NOT SEQUENTIAL AT LINE 20", "]"}));
  EXPECT_EQ(Run({"10 D$=CHR$(4):PRINT D$\"OPEN R2,L40\"", "20 PRINT D$\"WRITE R2,R0\""}),
            Rows({"]RUN", "?ILLEGAL QUANTITY ERROR AT LINE 20", "]"}));
  // Unknown and lower-case commands are not the disk's.
  EXPECT_EQ(Run({"10 PRINT CHR$(4)\"CATALOG\":PRINT CHR$(4)\"open x\":PRINT \"ON\""}),
            Rows({"]RUN", "ON", "]"}));
  EXPECT_FALSE(Exists("x.dat"));
}

TEST_F(FilesSlot, ARecordBeyondTheEndGrowsTheFile) {
  Run({"10 D$=CHR$(4):PRINT D$\"OPEN REC,L40\":PRINT D$\"WRITE REC,R3\"", "20 PRINT \"X\"",
       "30 PRINT D$\"CLOSE\""});
  const std::string rec = Get("rec.dat");
  ASSERT_EQ(rec.size(), 120u);
  EXPECT_EQ(rec.substr(80, 3), "X\r\n");
}

TEST_F(FilesSlot, AppendAddsToTheEndOfASequentialFile) {
  Put("log.dat", "A\r\n");
  Run({"10 D$=CHR$(4):PRINT D$\"OPEN LOG\":PRINT D$\"APPEND LOG\"", "20 PRINT \"B\"",
       "30 PRINT D$\"CLOSE LOG\""});
  EXPECT_EQ(Get("log.dat"), "A\r\nB\r\n");
}

// A printed string reaches an open file as one run; the bytes must be the
// ones the same string leaves when printed a character at a time, through
// records, their ends, appends, tabs, NULs and a Ctrl-D inside the text.
TEST_F(FilesSlot, PrintedTextLeavesTheSameBytesWholeOrByCharacter) {
  const struct {
    const char* what;
    std::string before;  // the file's content before it is opened, if any
    std::string open, mode, text;
    std::string want;
  } cases[] = {
      {"sequential over a longer file", "OLD CONTENT LONGER", "OPEN F", "WRITE F", "\"NEW\"", "NEW\r\n"},
      {"tab and NUL", "", "OPEN F", "WRITE F", "\"X\"+CHR$(9)+\"Y\"+CHR$(0)+\"Z\"", "X,YZ\r\n"},
      {"a record", "", "OPEN F,L10", "WRITE F,R2", "\"ABC\"", std::string(10, '\0') + "ABC\r\n" + std::string(5, '\0')},
      {"a line longer than the last record", "", "OPEN F,L5", "WRITE F,R2", "\"ABCDEFGH\"",
       std::string(5, '\0') + "ABCDE"},
      {"a line running into the next record", "111112222233333", "OPEN F,L5", "WRITE F,R1", "\"ABCDEFG\"",
       "ABCDEFG\r\n233333"},
      {"append", "A\r\n", "OPEN F", "APPEND F", "\"B\"", "A\r\nB\r\n"},
      {"Ctrl-D inside the text", "", "OPEN F", "WRITE F", "\"AB\"+D$+\"CLOSE\"", "AB"},
  };
  for (const auto& c : cases) {
    for (const bool whole : {true, false}) {
      if (!c.before.empty()) Put("f.dat", c.before);
      else (void)files::Files().DeleteViaProvider(folder_ + "/f.dat");
      const std::string print = whole ? "PRINT A$" : "FOR K=1 TO LEN(A$):PRINT MID$(A$,K,1);:NEXT:PRINT";
      Run({"10 D$=CHR$(4):A$=" + c.text, "20 PRINT D$\"" + c.open + "\":PRINT D$\"" + c.mode + "\"",
           "30 " + print, "40 PRINT D$\"CLOSE\""});
      EXPECT_EQ(Get("f.dat"), c.want) << c.what << (whole ? ", whole" : ", by character");
    }
  }
}

TEST_F(FilesSlot, BinariesAreSavedAndLoadedWithinTheMemory) {
  Type("FOR I=0 TO 15:POKE 8192+I,I+1:NEXT\r");
  Type("PRINT CHR$(4)\"BSAVE PIC,A$2000\"\r");
  EXPECT_FALSE(Exists("pic.bin"));
  Type("PRINT CHR$(4)\"BSAVE PIC,A$2000,L$10\"\r");
  ASSERT_EQ(Get("pic.bin").size(), 16u);
  EXPECT_EQ(Get("pic.bin")[15], 16);
  Type("PRINT CHR$(4)\"BLOAD PIC,A$4000\"\r");
  Type("PRINT CHR$(4)\"BLOAD PIC,B2,L3,,A768\"\r");
  Type("PRINT PEEK(16384);PEEK(16399);\" \";PEEK(768);PEEK(769);PEEK(770);PEEK(771)\r");
  // The first and last byte at $4000; bytes 3 to 5 at 768, 771 untouched.
  EXPECT_EQ(Screen()[Screen().size() - 2], "116 3450");

  struct Refused {
    const char* command;
  } refused[] = {{"BLOAD PIC,A$FFF8"}, {"BSAVE PIC,A$FFF0,L32"}, {"BLOAD PIC,A-1"}, {"BLOAD PIC,L0X10"}};
  for (const auto& r : refused) {
    Type("POKE 65528,0\r");
    Type(std::string("PRINT CHR$(4)\"") + r.command + "\"\r");
    EXPECT_EQ(Screen()[Screen().size() - 2], "?ILLEGAL QUANTITY ERROR") << r.command;
  }
  Type("PRINT CHR$(4)\"BLOAD NOPE\"\r");
  EXPECT_EQ(Screen()[Screen().size() - 2], "?FILE NOT FOUND");
}

class FilesMachine : public FilesSlot {
 protected:
  FilesMachine() : FilesSlot(true) {}
};

TEST_F(FilesMachine, BrunRunsTheCodeAndTheProgramGoesOn) {
  Put("show.bin", std::string("\xA9\xC1\x8D\x00\x04\x60", 6));
  // The code stores "A" at $0400, the text screen's first cell, over the
  // "]" of RUN at the top of the cleared screen.
  (void)Run({"10 PRINT CHR$(4)\"BRUN SHOW,A$300\"", "20 PRINT PEEK(1024)"});
  EXPECT_EQ(Screen(), Rows({"ARUN", "193", "]"}));
}

TEST_F(FilesSlot, SaveWritesTheTextFormThatLoadReads) {
  Type("10 PRINT \"HI\"\r");
  Type("20 A=1:B=2\r");
  const std::string listing = Listing();
  Type("SAVE T\r");
  EXPECT_EQ(Screen()[Screen().size() - 2], "Ok: Saved \"/" + folder_ + "/t.apl\"");
  const std::string saved = Get("t.apl");
  EXPECT_EQ(saved, "10  print \"HI\"\r\n20  A = 1 : B = 2");
  Put("cr.apl", utils::ReplaceAll(saved, "\r\n", "\r"));
  Put("lf.apl", utils::ReplaceAll(saved, "\r\n", "\n"));
  for (const char* name : {"T", "CR", "LF"}) {
    Type("NEW\r");
    Type(std::string("LOAD ") + name + "\r");
    EXPECT_EQ(Listing(), listing) << name;
  }
}

TEST_F(FilesSlot, LoadPrefersTheApplesoftFileAndAFailureKeepsTheProgram) {
  Put("hello.apl", "10 PRINT \"APL\"");
  Put("hello.bas", "10 PRINT \"BAS\"");
  Type("LOAD HELLO\r");
  EXPECT_EQ(Listing(), "10  print \"APL\"\r\n");
  Type("LOAD MISSING\r");
  EXPECT_EQ(Screen()[Screen().size() - 2], "?FILE NOT FOUND");
  EXPECT_EQ(Listing(), "10  print \"APL\"\r\n");
  Type("LOAD\r");
  EXPECT_EQ(Screen()[Screen().size() - 2], "?LOAD NEEDS A \"FILENAME\"");
}

TEST_F(FilesSlot, LoadEntersNumberedLinesAndNeverRunsTheOthers) {
  Put("odd.apl", "10 PRINT 1\r\nPOKE 768,77\r\n20 PRINT 2\r\n");
  Type("POKE 768,0\r");
  Type("LOAD ODD\r");
  EXPECT_EQ(Listing(), "10  print 1\r\n20  print 2\r\n");
  EXPECT_EQ(E().GetMemory(768), 0u);
  const auto rows = Screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "SKIPPED LINE WITHOUT NUMBER: POKE 768,77"), rows.end())
      << utils::Join(rows, "\n");
}

TEST_F(FilesSlot, ChainKeepsTheVariablesAndRunKeepsNone) {
  Put("next.apl", "10 PRINT A;A$;B(2)");
  EXPECT_EQ(Run({"10 A=5:A$=\"X\":DIM B(3):B(2)=7", "20 PRINT CHR$(4)\"CHAIN NEXT\""}),
            Rows({"]RUN", "5X7", "]"}));
  EXPECT_EQ(Run({"10 A=5", "20 PRINT CHR$(4)\"RUN NEXT\""}), Rows({"]RUN", "00", "]"}));
}

TEST_F(FilesSlot, AutosaveNamesTheTargetAndLinesGoThere) {
  Type("AUTOSAVE WORK\r");
  // The long name wraps at the screen's edge.
  const auto rows = Screen();
  EXPECT_EQ(rows[rows.size() - 3] + rows[rows.size() - 2], "AUTOSAVE TO /" + folder_ + "/work.apl");
  Type("10 PRINT 1\r");
  files::AutosaveTarget().Set(kSlot, "");
  EXPECT_EQ(Get("work.apl"), "10  print 1");
}

struct ToolCase {
  const char* name;
  std::vector<std::string> program;
  const char* command;
  const char* listing;
  const char* error;  // the last screen row before the prompt, or ""
};

TEST_F(FilesSlot, ProgramToolsEditTheStoredProgram) {
  const ToolCase cases[] = {
      {"DelRange", {"10 A=1", "20 A=2", "30 A=3", "40 A=4", "50 A=5"}, "DEL 20,40",
       "10  A = 1\r\n50  A = 5\r\n", ""},
      {"DelBackwards", {"10 A=1", "20 A=2"}, "DEL 20,10", "10  A = 1\r\n20  A = 2\r\n", "?SYNTAX ERROR"},
      {"DelWide", {"10 A=1", "20 A=2"}, "DEL 0,4000000000", "", ""},
      {"Renumber", {"10 GOTO 20", "20 END"}, "RENUMBER 100,10", "100  goto 110\r\n110  end\r\n", ""},
      {"RenumberNoStep", {"10 GOTO 20", "20 END"}, "RENUMBER 100,0", "10  goto 20\r\n20  end\r\n",
       "?ILLEGAL QUANTITY ERROR"},
      {"RenumberBelowZero", {"10 END"}, "RENUMBER -5", "10  end\r\n", "?ILLEGAL QUANTITY ERROR"},
      {"Reorganize", {"10 A=1:B=2"}, "REORGANIZE 10,10", "10  A = 1\r\n20  B = 2\r\n", ""},
  };
  for (const auto& c : cases) {
    Type("NEW\r");
    for (const auto& l : c.program) Type(l + "\r");
    Type(std::string(c.command) + "\r");
    EXPECT_EQ(Listing(), c.listing) << c.name;
    if (*c.error) {
      EXPECT_EQ(Screen()[Screen().size() - 2], c.error) << c.name;
    }
  }
}

TEST_F(FilesSlot, LangNeedsANameAndExitRestartsTheSlotWithoutItsMedia) {
  Type("LANG\r");
  EXPECT_EQ(Screen()[Screen().size() - 2], "?SYNTAX ERROR");
  settings::Disk0Path[kSlot].Set("local:boot.dsk");
  Type("EXIT\r");
  EXPECT_TRUE(memory::ControlView(mm).IntGetSlotRestart(kSlot));
  EXPECT_EQ(settings::Disk0Path[kSlot].Get(), "");
  memory::ControlView(mm).IntSetSlotRestart(kSlot, 0);
}

TEST_F(FilesSlot, ReadOfAWordIntoANumberIsASyntaxError) {
  EXPECT_EQ(Run({"10 DATA 12,ABC,3", "20 READ A,B:PRINT A", "30 PRINT B"}),
            Rows({"]RUN", "?SYNTAX ERROR AT LINE 20", "]"}));
  EXPECT_EQ(Run({"10 DATA 1,2", "20 DIM A(1):READ A(5)"}),
            Rows({"]RUN", "?BAD SUBSCRIPT ERROR AT LINE 20", "]"}));
}

// PACKAGE, as Integer BASIC registers it.
TEST_F(FilesSlot, PackagesAreMadeAndChangedInTheWorkFolder) {
  auto* d = dynamic_cast<dialect::Dialect*>(E().GetDialect().get());
  ASSERT_NE(d, nullptr);
  auto package = std::make_shared<StandardCommandPACKAGE>();
  package->ImmediateMode = true;
  d->AddCommand("package", package);
  const std::string name = "PK" + std::to_string(::getpid());
  const std::string file = utils::ToLower(name) + ".t4p";
  Put("a.int", "first");
  const std::string member = "/" + folder_ + "/a.int";
  auto last = [this] { return Screen().back(); };
  Type("HOME\rPACKAGE CREATE " + name + "\r");
  const auto made = Screen();
  EXPECT_TRUE(std::any_of(made.begin(), made.end(),
                          [&](const std::string& r) { return r.rfind("Created " + name + ".t4p", 0) == 0; }))
      << utils::Join(made, "\n");
  Type("HOME\rPACKAGE ADD " + name + " \"" + member + "\"\r");
  Put("a.int", "newer");
  Type("PACKAGE ADD " + name + " \"" + member + "\"\r");
  auto read = files::Files().ReadBytesViaProvider(folder_, file);
  ASSERT_FALSE(read.error) << read.error.message();
  files::Package p;
  ASSERT_FALSE(p.UnmarshalBinary(read.record.Content));
  ASSERT_EQ(p.Entries.size(), 1u);
  EXPECT_EQ(p.Entries[0].Name, "a.int");
  EXPECT_EQ(std::string(p.Entries[0].Data.begin(), p.Entries[0].Data.end()), "newer");
  const std::pair<std::string, std::string> errors[] = {
      {"PACKAGE ADD " + name, "?PACKAGE ADD NEEDS A FILE"},
      {"PACKAGE TAG " + name + " \"K\"", "?PACKAGE TAG NEEDS A NAME AND VALUE"},
      {"PACKAGE TAGFILE " + name + " \"B.INT\",\"K\",\"V\"", "?NO SUCH FILE: B.INT"},
      {"PACKAGE LIST " + name, "?NO SUCH PACKAGE COMMAND: LIST"},
      {"PACKAGE ADD " + name + " \"/" + folder_ + "/none.int\"", ""},
  };
  for (const auto& [typed, error] : errors) {
    Type("HOME\r" + typed + "\r");
    const auto rows = Screen();
    ASSERT_GE(rows.size(), 2u) << typed;
    if (!error.empty()) {
      EXPECT_EQ(utils::ToUpper(rows[rows.size() - 2]), error) << typed;
    }
    EXPECT_EQ(last(), "]");
  }
  auto again = files::Files().ReadBytesViaProvider(folder_, file);
  EXPECT_EQ(again.record.Content, read.record.Content) << "failures leave the package as it was";
  // Where nothing can be written the failure is reported, and no "Created".
  E().SetWorkDir("/");
  Type("HOME\rPACKAGE CREATE " + name + "\r");
  const auto failed = Screen();
  EXPECT_EQ(failed[failed.size() - 2].rfind('?', 0), 0u) << utils::Join(failed, "\n");
  EXPECT_TRUE(std::none_of(failed.begin(), failed.end(), [](const std::string& r) { return r.rfind("Created", 0) == 0; }));
}

// The candidates for a typed line, as "prefix: a b c".
std::string Completions(interpreter::Interpreter& e, const std::string& typed) {
  runestring::RuneString line;
  line.Assign(typed);
  auto [prefix, list] = e.GetDialect()->GetCompletions(&e, line, line.Length());
  std::string out = std::to_string(prefix) + ":";
  for (const auto& t : list.Content) out += " " + t->Content;
  return out;
}

TEST_F(FilesSlot, CompletionFollowsWhereTheWordStands) {
  Put("game.apl", "10 END");
  Put("garden.dat", "X");
  ASSERT_FALSE(files::Files().MkdirViaProvider("/" + folder_ + "/games"));
  struct Case {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"PR", "2: pr# print"},
      {"PRINT AB", "2: abs("},
      {"X = AB", "2: abs("},
      {"HOME:PR", "2: pr# print"},
      {"IF X THEN PR", "2: pr# print"},
      {"LOAD \"GA", "2: games/ game garden"},
      {"PRINT ABS(A", "0:"},
      {"PRINT \"AB", "0:"},
      {"FOR I = 1 TO 10 ST", "0:"},
      {"NEXT ", "0:"},
  };
  for (const auto& c : cases) EXPECT_EQ(Completions(E(), c.typed), c.expected) << c.typed;
  // A line completed with no slot behind it has no folder to name files in.
  runestring::RuneString load;
  load.Assign("LOAD \"GA");
  EXPECT_EQ(E().GetDialect()->GetCompletions(nullptr, load, load.Length()).second.Size(), 0);
}

}  // namespace
}  // namespace ambrel::applesoft
