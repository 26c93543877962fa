/*
 * Assembles short sources and compares the resulting bytes, symbols, pass counts and error texts
 * with values worked out by hand. Most tests go through AssembleMultipass, so a source passes
 * through the preprocessing rounds first and then through one or more passes. The fixture's
 * assembler keeps its symbols and macros from one call to the next within a test; tables of cases
 * build a fresh one for each row instead. Includes run against a temporary folder, and output goes
 * to a recording target or to a file system rooted in a temporary folder.
 */
#include "core/hardware/cpu/mos6502/asm/asm6502.h"

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/files.h"

namespace ambrel::assembler {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class AsmTest : public ::testing::Test {
 protected:
  AssemblyResult Run(std::vector<std::string> lines, std::int64_t origin = 0x300) {
    return a.AssembleMultipass(lines, origin);
  }
  // The bytes of a source that must assemble into one block at $300.
  std::vector<std::uint8_t> Bytes(std::vector<std::string> lines) {
    // The checks here are EXPECT because gtest's ASSERT macros need a function that returns void.
    // The test for an empty table keeps begin() from being dereferenced after a failure.
    auto r = Run(lines);
    EXPECT_FALSE(r.error) << r.error.message() << " at line " << r.line << ": " << r.text;
    if (r.blocks.empty()) return {};
    EXPECT_EQ(r.blocks.size(), 1u);
    return r.blocks.begin()->second;
  }
  std::string ErrorOf(std::vector<std::string> lines) {
    auto r = Run(lines);
    EXPECT_TRUE(r.error);
    return r.error.message();
  }

  // Must stay above the assembler, which keeps a reference to it: members are destroyed in reverse
  // order, so the table outlives its user.
  mos6502::OpTable table = mos6502::NmosTable();
  Asm6502 a{table};
};

TEST_F(AsmTest, InstructionsPickTheirForm) {
  struct Case {
    std::string line;
    std::vector<std::uint8_t> bytes;
  };
  // The less obvious rows: #010 is decimal 10, not octal 8. Operators of equal rank run left to
  // right, so 10-2-3 is (10-2)-3 = 5 and not 10-(2-3) = 11. Division drops the remainder, 7/2 = 3,
  // and $1234/256 leaves the high byte $12.
  const Case cases[] = {
      {" LDA #$10", {0xA9, 0x10}},
      {" LDA $10", {0xA5, 0x10}},
      {" LDA $1234", {0xAD, 0x34, 0x12}},
      {" LDA $0100", {0xAD, 0x00, 0x01}},
      {" LDX $10,Y", {0xB6, 0x10}},
      {" LDA $10,Y", {0xB9, 0x10, 0x00}},  // no zero-page Y form of LDA
      {" LDA $10,X", {0xB5, 0x10}},
      {" lda $1234,x", {0xBD, 0x34, 0x12}},
      {" LDA ($10,X)", {0xA1, 0x10}},
      {" LDA ($10),Y", {0xB1, 0x10}},
      {" JMP ($1234)", {0x6C, 0x34, 0x12}},
      {" ASL", {0x0A}},
      {" BRK", {0x00}},
      {" BRK 5", {0x00, 0x05}},
      {" NOP", {0xEA}},  // the documented one of several one-byte forms
      {" JMP *", {0x4C, 0x00, 0x03}},
      {" LDA #'A'", {0xA9, 65}},
      {" LDA #\"A\"", {0xA9, 65}},
      {" LDA #010", {0xA9, 10}},
      {" LDA #%101", {0xA9, 5}},
      {" LDA #2*3+4", {0xA9, 14}},
      {" LDA #10-2-3", {0xA9, 5}},
      {" LDA #7/2", {0xA9, 3}},
      {" LDA #$1234/256", {0xA9, 0x12}},
      {"  LDA #$FF   ; the comment goes", {0xA9, 0xFF}},
  };
  for (const auto& c : cases) {
    // Symbols are not cleared between runs, so a new assembler keeps one row from affecting the
    // next.
    Asm6502 fresh{table};
    std::vector<std::string> lines{c.line};
    auto r = fresh.AssembleMultipass(lines, 0x300);
    ASSERT_FALSE(r.error) << c.line << ": " << r.error.message();
    ASSERT_EQ(r.blocks.size(), 1u) << c.line;
    EXPECT_EQ(r.blocks.at(0x300), c.bytes) << c.line;
  }
}

TEST_F(AsmTest, LabelsBranchesAndByteSelectors) {
  // The branch sits at $302 and the instruction after it at $304, so the offset back to $300 is
  // -4, or $FC.
  EXPECT_THAT(Bytes({"LOOP LDA #1", " BNE LOOP"}), ElementsAre(0xA9, 0x01, 0xD0, 0xFC));
  // The branch ends at $302, which is also where ]NEXT lands, so its offset is 0.
  EXPECT_THAT(Bytes({" BNE ]NEXT", "]NEXT RTS"}), ElementsAre(0xD0, 0x00, 0x60));
  EXPECT_THAT(Bytes({"START: LDA #<START", " LDA #>START", ":L2 RTS"}),
              ElementsAre(0xA9, 0x00, 0xA9, 0x03, 0x60));
  // A label alone, also before a comment, takes the location counter.
  EXPECT_THAT(Bytes({" RTS", "HERE    ; here", " JMP HERE"}), ElementsAre(0x60, 0x4C, 0x01, 0x03));
  // Symbols are stored under lower-case names, whatever the case in the source.
  EXPECT_EQ(a.Symbols.at("here"), 0x301);
  // ]-names are redefined at will; each use sees the latest definition.
  EXPECT_THAT(Bytes({"]L LDA #1", " BNE ]L", "]L LDA #2", " BNE ]L"}),
              ElementsAre(0xA9, 1, 0xD0, 0xFC, 0xA9, 2, 0xD0, 0xFC));
}

// The two bytes C3 A9 between quotes are one character in UTF-8, but the immediate operand holds a
// single byte and takes the first, C3.
TEST_F(AsmTest, BytesThatAreNoUtf8) {
  // Sources may hold characters with the high bit set.
  EXPECT_THAT(Bytes({" ASC \"\xC1\xFF\"", " DFB '\xFF'", " LDA #'\xC3\xA9'", " RTS ; caf\xE9"}),
              ElementsAre(0xC1, 0xFF, 0xFF, 0xA9, 0xC3, 0x60));
}

TEST_F(AsmTest, DataDirectives) {
  struct Case {
    std::string line;
    std::vector<std::uint8_t> bytes;
  };
  // Values are cut to their size: #300 is $12C, so DFB keeps $2C, and the comma after it adds no
  // byte. Words are stored low byte first, so DA $1234,2 gives 34 12 02 00. STR writes the bare
  // characters, without a length byte.
  const Case cases[] = {
      {" DFB 1,2,$FF", {0x01, 0x02, 0xFF}},
      {" DB $10", {0x10}},
      {" BYT \"AB\"", {0x41, 0x42}},
      {" dfb #300,", {0x2C}},
      {" HEX 01,FF", {0x01, 0xFF}},
      {" HEX 0A", {0x0A}},
      {" ASC \"AB\"", {0x41, 0x42}},
      {" STR 'xy'", {'x', 'y'}},
      {" DW $1234", {0x34, 0x12}},
      {" DA $1234,2", {0x34, 0x12, 0x02, 0x00}},
      {" DS 3", {0, 0, 0}},
      {" DS \\", {0}},
      {" .BYTE $10,2", {0x10, 0x02}},
      {" .BYT \"A\"", {0x41}},
      {" .WORD $1234", {0x34, 0x12}},
      {" .STR \"Z\"", {'Z'}},
  };
  for (const auto& c : cases) {
    Asm6502 fresh{table};
    std::vector<std::string> lines{c.line};
    auto r = fresh.AssembleMultipass(lines, 0x300);
    ASSERT_FALSE(r.error) << c.line << ": " << r.error.message();
    // Indexing with [] yields an empty block if none begins at $300, so that case shows up as a
    // failed comparison and not as an exception.
    EXPECT_EQ(r.blocks[0x300], c.bytes) << c.line;
  }
}

TEST_F(AsmTest, ErrorsCarryTheirTextAndLine) {
  struct Case {
    std::vector<std::string> lines;
    std::string error;
    int line;
    std::string text;
  };
  // Line numbers count from 0. The text is the whole line for a bad expression or directive, but
  // the instruction without its leading blank when no form matches. "LDA #1" in the first column
  // makes LDA a label, which leaves "#1" as the instruction. FF without a "$" is not read as a
  // number.
  const Case cases[] = {
      {{" RTS", " HEX 01, FF"}, "Invalid expression: $ FF", 1, " HEX 01, FF"},
      {{" LDA #-1"}, "Error parsing expression (too few values for -): 1", 0, " LDA #-1"},
      {{"LDA #1"}, "Parse error: [#1]", 0, "#1"},
      {{" FOO"}, "Parse error: [FOO]", 0, "FOO"},
      {{" LDA NOWHERE"}, "Unresolved Symbol (2nd pass): NOWHERE", 0, " LDA NOWHERE"},
      {{" = $300"}, "Invalid *directive: .", 0, " = $300"},
      {{" .FOO 1"}, "Invalid directive: .FOO", 0, " .FOO 1"},
      {{" .BYTE X"}, "Not a .byte value: X", 0, " .BYTE X"},
      {{" DFB FF"}, "Not a .byte value: FF", 0, " DFB FF"},
      {{" DFB \"A"}, "Not a .byte value: \"A", 0, " DFB \"A"},
      {{" ASC AB"}, "Not a string: [AB]", 0, " ASC AB"},
      {{" .STR AB"}, "Not a string: AB", 0, " .STR AB"},
      {{" LDA #1 2"}, "Invalid expression: 1 2", 0, " LDA #1 2"},
      {{" LDA #4/0"}, "Division by zero: 4/0", 0, " LDA #4/0"},
      {{" LDA ($10)"}, "Parse error: [LDA ($10)]", 0, "LDA ($10)"},  // a 65C02 form
  };
  for (const auto& c : cases) {
    Asm6502 fresh{table};
    auto r = fresh.AssembleMultipass(c.lines, 0x300);
    EXPECT_EQ(r.error.message(), c.error) << c.lines.back();
    EXPECT_EQ(r.line, c.line) << c.lines.back();
    EXPECT_EQ(r.text, c.text) << c.lines.back();
  }
}

TEST_F(AsmTest, NumbersAtTheEdgesOfTheirRange) {
  // Too many digits read as the largest number of their form; arithmetic
  // and the location counter wrap instead of overflowing.
  auto r = Run({" ORG %111111111111111111111111111111111111111111111111111111111111111", " DFB 1", " DFB *+1",
                " DW $123456789*$123456789*$123456789"});
  ASSERT_FALSE(r.error) << r.error.message();
  // begin() is the lowest key in the table, so finding INT64_MAX there also shows that the wrapped
  // location counter opened no second block at a negative address.
  EXPECT_EQ(r.blocks.begin()->first, INT64_MAX);
  // 99999999999 is $174876E7FF, whose low word would be stored as FF E7. The expected FF FF shows
  // that the number is held at its limit before it is cut to a word.
  EXPECT_THAT(Bytes({" DW $FFFFFFFFFF", " DW 99999999999"}), ElementsAre(0xFF, 0xFF, 0xFF, 0xFF));
}

TEST_F(AsmTest, SpaceCountsThatCannotBeMet) {
  // 1-2 gives a negative count, and 70000 is more than the 65535 that other tests here reserve
  // with one DS.
  for (std::string count : {"1-2", "70000"}) {
    Asm6502 fresh{table};
    std::vector<std::string> lines{" DS " + count};
    EXPECT_THAT(fresh.AssembleMultipass(lines, 0).error.message(), StartsWith("Invalid space count"));
  }
}

TEST_F(AsmTest, OriginsDefinitionsAndComments) {
  using Block = std::pair<const std::int64_t, std::vector<std::uint8_t>>;
  // A star in the first column makes a comment, so "*= $500" does not move the origin and the 3
  // follows the 2 in the block at $400. With a blank before it, " *= $300" does set the origin.
  // The origin $600 receives no bytes before $700 replaces it, so it leaves no block.
  auto r = Run({"* a comment", " *= $300", " LDA #1", " ORG $400", " DFB 2", "*= $500", " DFB 3", " org $600",
                " .ORG $700", " RTS"});
  ASSERT_FALSE(r.error) << r.error.message();
  EXPECT_THAT(r.blocks, ElementsAre(Block{0x300, {0xA9, 1}}, Block{0x400, {2, 3}}, Block{0x700, {0x60}}));
  // An instruction at the very start of a block starts that block afresh.
  r = Run({" ORG $300", " DFB 1", " ORG $300", " LDA #2"});
  EXPECT_THAT(r.blocks, ElementsAre(Block{0x300, {0xA9, 2}}));
  // TEN is defined while preprocessing, SIX and sum during the pass; all three are found whatever
  // their case.
  EXPECT_THAT(Bytes({"TEN EQU 10", "SIX = 6", "sum = TEN+SIX", " DFB SUM,ten"}), ElementsAre(16, 10));
}

TEST_F(AsmTest, ForwardReferencesTakeASecondPass) {
  // No forward reference: one pass.
  Bytes({" LDA #1"});
  // Nothing was left unresolved, so AssembleMultipass returned straight after its first pass.
  EXPECT_EQ(a.PassCount, 1);
  EXPECT_THAT(Bytes({" JMP END", "END RTS"}), ElementsAre(0x4C, 0x03, 0x03, 0x60));
  // JMP takes three bytes with the placeholder as well as with the address, so END stays at $303.
  // The second pass finds the same definitions as the first and ends the loop.
  EXPECT_EQ(a.PassCount, 2);
}

TEST_F(AsmTest, LabelsAfterAShrunkForwardReferenceStayRight) {
  // ZP is known only at the end: the first pass takes LDA ZP as three bytes,
  // the second as two, which moves LATER; the jump must see its final place.
  auto bytes = Bytes({" LDA ZP", " JMP LATER", "LATER RTS", "ZP = $10"});
  // LATER is $306 after the first pass and $305 after the second. The jump in the second pass
  // still reads $306, the value left by the first, so a third pass is needed to give 4C 05 03.
  // That pass moves no label, which ends the loop.
  EXPECT_THAT(bytes, ElementsAre(0xA5, 0x10, 0x4C, 0x05, 0x03, 0x60));
  EXPECT_EQ(a.Symbols.at("later"), 0x305);
}

TEST_F(AsmTest, EquInPreprocessingSeesOnlyWhatIsDefined) {
  // EQU is evaluated in the preprocessing round, before any pass has given a label its address.
  // LBL is therefore unknown even though its line comes first.
  EXPECT_EQ(ErrorOf({" RTS", "LBL RTS", "X EQU LBL"}), "Unresolved Symbol (2nd pass): LBL");
}

TEST_F(AsmTest, OptionLinesAreRecordedAndDropped) {
  // DO, ELSE and FIN vanish without skipping what lies between them, so LDA #1 is assembled.
  // FINISH and XCOORD begin with the letters of option names and must still be read as labels.
  auto bytes = Bytes({" XC ON", " LST off", " DSK prog", " TYP $06", " DO 0", " LDA #1", " ELSE", " FIN",
                      "FINISH RTS", "XCOORD DFB 7"});
  EXPECT_THAT(bytes, ElementsAre(0xA9, 1, 0x60, 7));
  EXPECT_TRUE(a.OptXC);
  EXPECT_FALSE(a.OptLST);
  EXPECT_EQ(a.OptOUTPUT, "PROG");
  EXPECT_EQ(a.OptFileType, 6);
  // The dropped lines take no space: the two bytes of LDA #1 put this label at $302.
  EXPECT_EQ(a.Symbols.at("finish"), 0x302);
}

TEST_F(AsmTest, Macros) {
  // Arguments are split at ";", giving ]1 = $10 and ]2 = $20. The macro stays in the fixture's
  // assembler, and the calls further down rely on it.
  EXPECT_THAT(Bytes({"MOVE MAC", " LDA ]1", " STA ]2", " <<<", " MOVE $10;$20"}),
              ElementsAre(0xA5, 0x10, 0x85, 0x20));
  // Blanks around an argument are trimmed, while the blank that begins each body line is kept;
  // without it LDA would stand in the label column.
  EXPECT_THAT(*a.Macros.at("MOVE").Generate(std::vector<std::string>{" $10", "$20 "}),
              ElementsAre(" LDA $10", " STA $20"));
  // A label on the call labels the first expanded line.
  EXPECT_THAT(Bytes({" RTS", "HERE MOVE $10;$20", " JMP HERE"}),
              ElementsAre(0x60, 0xA5, 0x10, 0x85, 0x20, 0x4C, 0x01, 0x03));
  // Parameters are replaced in ascending order: ]1 inside ]10 first.
  AsmMacro m{{"]10 ]1"}};
  // With ]1 = A, "]10" has become "A0" by the time the tenth argument is looked for, so J appears
  // nowhere.
  EXPECT_THAT(*m.Generate(std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}),
              ElementsAre("A0 A"));
  // A bare call is not a call (it fails as an instruction).
  EXPECT_EQ(ErrorOf({" MOVE"}), "Parse error: [MOVE]");
  // Defining a macro again replaces it.
  EXPECT_THAT(Bytes({"MOVE MAC", " DFB ]2,]1", " <<<", " MOVE 1;2"}), ElementsAre(2, 1));
  // A body is kept as written; a call or a definition in it takes effect
  // where the outer macro is called.
  EXPECT_THAT(Bytes({"ONE MAC", " DFB ]1", " <<<", "TWO MAC", "V EQU ]2", " ONE ]1", " ONE V", " <<<",
                     " DFB 0", " TWO 1;2"}),
              ElementsAre(0, 1, 2));
  EXPECT_EQ(ErrorOf({"OPEN MAC", " RTS"}), "Macro without end (<<<): OPEN");
}

TEST_F(AsmTest, SelfCallingMacroEndsWithAnError) {
  // Each round replaces " LOOP 1" with the same line, so the source does not grow and the size
  // limits are not reached. The limit on rounds is what ends it.
  EXPECT_THAT(ErrorOf({"LOOP MAC", " LOOP ]1", " <<<", " LOOP 1"}), HasSubstr("nested more than"));
}

// Short sources that once grew without bound: each ends with an error as
// soon as the source or the output passes its limit.
TEST_F(AsmTest, SourcesThatGrowWithoutBoundEndWithAnError) {
  // The argument repeated eight times: the line grows 8x every round.
  EXPECT_THAT(ErrorOf({"L MAC", " L ]1]1]1]1]1]1]1]1", " <<<", " L x"}), HasSubstr("Source too long"));
  // Ten lines of ten calls of ten ...: a million lines.
  std::vector<std::string> lines{"M0 MAC", " NOP", " <<<"};
  // Each level multiplies the calls by ten, and one level is expanded per round. The fifth round
  // leaves 100,000 calls of M1, exactly the line limit; the sixth passes it and stops, well before
  // the limit on rounds.
  for (int level = 1; level <= 6; ++level) {
    lines.push_back("M" + std::to_string(level) + " MAC");
    for (int i = 0; i < 10; ++i) lines.push_back(" M" + std::to_string(level - 1) + " 0");
    lines.push_back(" <<<");
  }
  lines.push_back(" M6 0");  // a call needs an argument
  EXPECT_THAT(ErrorOf(lines), HasSubstr("Source too long"));
  // Nested spaces: a block cannot pass what a 6502 addresses ...
  EXPECT_EQ(ErrorOf({"S MAC", " DS 65535", " DS 65535", " <<<", "T MAC", " S 0", " S 0", " <<<", " T 0"}),
            "Block at $0300 is larger than 64K");
  // 65535 + 1 = 65536 bytes fill a block exactly, and that is still accepted.
  EXPECT_THAT(Bytes({" DS 65535", " DFB 1"}).size(), 65536u);
  // ... nor the whole output the largest file.
  std::vector<std::string> fills{"F MAC", " ORG ]1", " DS 65535", " <<<"};
  // The origins lie $10000 apart, so no block passes its own limit and the total is what fails.
  // 256 fills of 65535 bytes come to 16,776,960, just below 16 MB (16,777,216); the next one
  // passes it.
  for (int i = 0; i < 260; ++i) fills.push_back(" F " + std::to_string(i * 0x10000));
  EXPECT_EQ(ErrorOf(fills), "Output larger than 16 MB");
}

// The include folder is a subfolder of the test's own folder, which leaves room beside it for
// files that an include must not reach.
class AsmIncludeTest : public AsmTest {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("asm_include_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before TearDown may have left under the same name.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "inc");
    a.SearchPath = (dir / "inc").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // assembler reads it.
  void Write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

  std::filesystem::path dir;
};

TEST_F(AsmIncludeTest, EndingsAndOrder) {
  Write(dir / "inc/LIB.s", " DFB 1\n");
  Write(dir / "inc/LIB.asm", " DFB 2\r\n");
  // A name without an ending is tried with .s, .asm and .a65 in that order, and every file that
  // exists is read, not just the first.
  EXPECT_THAT(Bytes({" PUT LIB"}), ElementsAre(1, 2));
  EXPECT_THAT(Bytes({" PUT LIB.s"}), ElementsAre(1));
  EXPECT_THAT(Bytes({" .include LIB.s ; the library"}), ElementsAre(1));
  EXPECT_EQ(ErrorOf({" PUT NONE"}), "Unable to load file NONE");
  // A quoted name is taken whole: no ending is added.
  EXPECT_THAT(Bytes({" .include \"LIB.asm\""}), ElementsAre(2));
  EXPECT_EQ(ErrorOf({" .include \"LIB\""}), "Unable to load file LIB");
  // No such file is created in this test: the folder check comes before the look at the disk, so
  // the message does not depend on whether the file exists.
  EXPECT_EQ(ErrorOf({" .include \"../SECRET.s\""}), "Unable to load file ../SECRET.s: outside the include folder");
}

TEST_F(AsmIncludeTest, NestedIncludesAndTheirMacros) {
  Write(dir / "inc/A.s", " PUT B\n DFB 1\n");
  Write(dir / "inc/B.s", " PUT C\nTWICE MAC\n DFB ]1,]1\n <<<\n");
  Write(dir / "inc/C.s", " DFB 3\n");
  // The call comes before its macro is known and passes through the first two rounds unchanged.
  // The third round reads the definition that B brought in and, further down, expands the call to
  // DFB 9,9.
  EXPECT_THAT(Bytes({" PUT A", " TWICE 9"}), ElementsAre(3, 1, 9, 9));
}

TEST_F(AsmIncludeTest, RecursionAndEscapesAreRefused) {
  Write(dir / "inc/SELF.s", " PUT SELF\n");
  // Each included line carries the chain of files it came through, and a file already in that
  // chain is refused. Including one file twice side by side is not recursion.
  EXPECT_EQ(ErrorOf({" PUT SELF"}), "Recursive include of file SELF");
  Write(dir / "inc/PING.s", " PUT PONG\n");
  Write(dir / "inc/PONG.s", " PUT PING\n");
  EXPECT_EQ(ErrorOf({" PUT PING"}), "Recursive include of file PING");

  Write(dir / "SECRET.s", " DFB 66\n");
  // The file exists, so the refusal comes from its place alone: reached by "..", with and without
  // an ending, and by an absolute path.
  for (std::string name : std::vector<std::string>{"../SECRET", "../SECRET.s", (dir / "SECRET.s").string()}) {
    EXPECT_EQ(ErrorOf({" PUT " + name}), "Unable to load file " + name + ": outside the include folder");
  }
  // The link lies inside the include folder, but paths are resolved before they are compared, so
  // its target decides.
  std::filesystem::create_symlink(dir / "SECRET.s", dir / "inc/LINK.s");
  EXPECT_THAT(ErrorOf({" PUT LINK"}), HasSubstr("outside the include folder"));

  Asm6502 no_folder{table};
  std::vector<std::string> lines{" PUT LIB"};
  EXPECT_EQ(no_folder.AssembleMultipass(lines, 0).error.message(),
            "Unable to load file LIB: no include folder is set");
}

// Plays both roles of DumpFilesNFS, console and file writer, which is why the tests can pass the
// same object twice.
class RecordingTarget : public AssemblyTarget, public FileWriter {
 public:
  void PutStr(std::string_view text) override { screen += text; }
  void SetMemory(std::uint64_t address, std::uint64_t value) override { memory.emplace_back(address, value); }
  Error WriteBytesViaProvider(std::string_view folder, std::string_view name,
                              std::span<const std::uint8_t> bytes) override {
    // Recorded before the result is returned, so files counts attempted writes, including one that
    // fails.
    files.push_back({std::string(folder), std::string(name), {bytes.begin(), bytes.end()}});
    return fail;
  }
  struct File {
    std::string folder, name;
    std::vector<std::uint8_t> bytes;
  };
  std::string screen;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> memory;
  std::vector<File> files;
  Error fail;
};

TEST_F(AsmTest, OutputToMemoryFilesAndSymbols) {
  OutputTable blocks{{0x300, {0xA9, 0x01}}, {0x2000, {0x60}}};
  RecordingTarget t;
  a.DumpFilesRAM(blocks, t);
  EXPECT_EQ(t.screen, "Writing block to RAM at $0300...\r\nWriting block to RAM at $2000...\r\n");
  EXPECT_THAT(t.memory, ElementsAre(std::pair<std::uint64_t, std::uint64_t>{0x300, 0xA9},
                                    std::pair<std::uint64_t, std::uint64_t>{0x301, 0x01},
                                    std::pair<std::uint64_t, std::uint64_t>{0x2000, 0x60}));

  t.screen.clear();
  EXPECT_FALSE(a.DumpFilesNFS("/local/out", blocks, t, t));
  EXPECT_EQ(t.screen, "Writing /local/out0300h.s...\r\nWriting /local/out2000h.s...\r\n");
  ASSERT_EQ(t.files.size(), 2u);
  // The leading slash of the prefix is gone from the folder handed to the writer.
  EXPECT_EQ(t.files[0].folder, "local");
  EXPECT_EQ(t.files[0].name, "out0300h.s");
  EXPECT_THAT(t.files[0].bytes, ElementsAre(0xA9, 0x01));

  t.files.clear();
  t.fail = Error("Access is denied");
  EXPECT_EQ(a.DumpFilesNFS("OUT", blocks, t, t), Error("Access is denied"));
  EXPECT_EQ(t.files.size(), 1u);  // the first error ends it

  t.screen.clear();
  // The map is in byte order and "*" sorts before letters, so the location counter is printed
  // first. Names are printed in upper case.
  a.Symbols = {{"start", 0x300}, {"*", 0x302}};
  a.DumpSyms(t);
  EXPECT_EQ(t.screen, "*=$302, START=$300, \r\n");
}

TEST_F(AsmTest, BlockWrittenUnderLocalLandsInTheUserFolder) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "asm-vfs-XXXXXX").string();
  // mkdtemp writes the final name into the string's own buffer, so the path must be taken from it
  // after this call.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path user = tmpl;
  files::FileSystem fs(user.string());
  FileSystemWriter writer(fs);
  RecordingTarget t;
  // 768 is $300, which gives the file its 0300.
  auto r = Run({" ORG 768", " LDA #1", " RTS"});
  ASSERT_FALSE(r.error);
  EXPECT_FALSE(a.DumpFilesNFS("/local/out", r.blocks, t, writer));
  std::ifstream in(user / "out0300h.s", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\xA9\x01\x60"));
  std::filesystem::remove_all(user);
}

TEST_F(AsmTest, MonitorLineReadsUnknownNamesAsPlaceholder) {
  // RunPass raises the count to 1, and in a first pass an unknown name reads as a placeholder
  // instead of an error. Assemble does not reset the count itself, so a caller with a single line
  // has to.
  a.PassCount = 0;
  std::vector<std::string> lines{" JMP LATER"};
  auto r = a.Assemble(lines, 0x300);
  ASSERT_FALSE(r.error);
  // The placeholder is $BEEF, stored low byte first.
  EXPECT_THAT(r.blocks.at(0x300), ElementsAre(0x4C, 0xEF, 0xBE));
  EXPECT_TRUE(a.Unresolved);
}

}  // namespace
}  // namespace ambrel::assembler
