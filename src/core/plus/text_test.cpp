#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/memory/memorymap.h"
#include "core/plus/plus.h"
#include "files/files.h"
#include "files/tempdir_test.h"

namespace ambrel::plus {
namespace {

// A slot whose output runs at full speed, whose cursor column is the text
// screen's and which can be switched off from another thread.
struct TextSlot : applesoft::testing::FakeInterpreter {
  std::atomic<bool> disabled{false};
  int GetSpeed() override { return 256; }
  int GetCursorX() override { return d->GetCursorX(*this); }
  bool IsDisabled() override { return disabled; }
  std::string Run(const std::vector<std::string>& lines) {
    echoed.clear();
    Type(lines);
    return echoed;
  }
  // Screen line y (even cell row 2y) without its line feed.
  std::string Line(int y) {
    std::string s = Text().GetStrings()[static_cast<std::size_t>(2 * y)];
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
};

TEST(TextAttributes, ChangeOnlyWhatTheyName) {
  TextSlot slot;
  types::TextBuffer& t = slot.Text();
  slot.Run({"@text.color{bg=2}"});
  EXPECT_EQ(t.FGColor, 15u);
  EXPECT_EQ(t.BGColor, 2u);
  slot.Run({"@text.color{}", "@text.shade{9}", "@text.size{21}"});
  EXPECT_EQ(t.BGColor, 2u);
  EXPECT_EQ(t.Shade, 1u);
  EXPECT_EQ(t.Font, 5u);
  EXPECT_EQ(slot.Run({"X = @text.size{1}: PRINT X"}), "0\r\n");
  EXPECT_EQ(t.Font, 5u) << "as a value it changes nothing";
  slot.Run({"@system.mousekeys{2}"});
  EXPECT_EQ(slot.GetMemoryMap()->ReadGlobal(0, 760649), 1u);
  slot.Run({"@text.reset{}"});
  EXPECT_EQ(t.BGColor, 0u);
  EXPECT_EQ(t.Font, 5u);
}

// A cell off the grid would land on another cell or past the buffer: it
// is left alone.
TEST(TextAttributes, CellColoursStayOnTheGrid) {
  TextSlot slot;
  types::TextBuffer& t = slot.Text();
  t.PutValueXY(0, 0, 0);
  slot.Run({"@text.posfg{}", "@text.posbg{1,0,6}"});
  EXPECT_EQ((t.GetValueXY(0, 0) >> 16) & 15, 15u);
  EXPECT_EQ((t.GetValueXY(1, 0) >> 20) & 15, 6u);
  std::vector<std::uint64_t> before;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 80; ++x) before.push_back(t.GetValueXY(x, y));
  slot.Run({"@text.posfg{80,0,3}", "@text.posbg{0,48,3}", "@text.posfg{-1,-1,3}", "@text.posbg{1000000,9,3}"});
  std::size_t i = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(t.GetValueXY(x, y), before[i++]) << x << "," << y;
}

TEST(Cursor, PositionClampsIntoTheWindowAndPublishes) {
  TextSlot slot;
  types::TextBuffer& t = slot.Text();
  slot.Run({"@cursor.position{100,100}"});
  EXPECT_EQ(t.CX, 79);
  EXPECT_EQ(t.CY, 47);
  EXPECT_EQ(t.Data->Read(4094), 79u);
  EXPECT_EQ(t.Data->Read(4095), 47u);
  slot.Run({"@cursor.position{3,4}", "@cursor.push{}", "@window.add{\"w\",10,5,69,20}", "@window.use{\"w\"}",
            "@cursor.position{0,0}"});
  EXPECT_EQ(t.CX, 10);
  EXPECT_EQ(t.CY, 5);
  slot.Run({"@cursor.pop{}"});
  EXPECT_EQ(t.CX, 3) << "the pushed cell, outside the window";
  EXPECT_EQ(t.CY, 4);
  slot.Run({"@cursor.pop{}", "@window.use{\"never\"}"});
  EXPECT_EQ(t.CX, 3);
  EXPECT_EQ((std::vector<std::int64_t>{t.SX, t.SY, t.EX, t.EY}), (std::vector<std::int64_t>{10, 5, 69, 20}));
}

TEST(Cursor, BoxThatLeavesTheGridDrawsNothing) {
  TextSlot slot;
  slot.Run({"HOME"});
  slot.Text().PutStr("XYZ");
  slot.Run({"@system.textbox{70,0,20,5}"});
  EXPECT_NE(slot.Line(0).find("XYZ"), std::string::npos);
  slot.Run({"@system.textbox{0,0,10,3}"});
  EXPECT_EQ(slot.Line(0).find("XYZ"), std::string::npos);
}

// In 40 columns (two cells a character) the box 0,0 10x5 covers cells
// 0-19 x 0-9. With its shadow the cleared inside ends a character earlier
// both ways, and the shadow code shows in the last character column from
// the second character row down and in the last character row from the
// second character column on; the top right and bottom left corners keep
// what was there.
TEST(Cursor, BoxShadowTakesTheLastColumnAndRow) {
  TextSlot slot;
  types::TextBuffer& t = slot.Text();
  slot.Run({"HOME"});
  for (int y = 0; y < 12; y += 2)
    for (int x = 0; x < 22; x += 2) t.PutValueXY(x, y, 'Q');
  slot.Run({"@system.textbox{0,0,10,5,\"\",1}"});
  auto at = [&](int x, int y) { return types::decodePackedCharLegacy(t.GetValueXY(x, y)).Char; };
  for (int y = 0; y < 12; y += 2)
    for (int x = 0; x < 22; x += 2) {
      const bool inside = x <= 16 && y <= 6;
      const bool shadow = (x == 18 && y >= 2 && y <= 8) || (y == 8 && x >= 2 && x <= 18);
      const std::uint64_t want = inside ? ' ' : shadow ? 0x421 : 'Q';
      EXPECT_EQ(at(x, y), want) << x << "," << y;
    }
  // Without the shadow the inside is the whole box.
  slot.Run({"@system.textbox{0,0,10,5}"});
  EXPECT_EQ(at(18, 8), ' ');
  EXPECT_EQ(at(18, 0), ' ');
}

class Echo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = std::make_unique<files::testing::TempDir>();
    scoped_ = std::make_unique<files::testing::ScopedHome>(home_->path());
  }
  static void TearDownTestSuite() {
    scoped_.reset();
    home_.reset();
  }
  // A file under /local/echo/ of the process's file system.
  static void Write(const std::string& name, const std::string& text) {
    const std::string dir = files::Files().userFolder() + "/echo";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  static std::unique_ptr<files::testing::TempDir> home_;
  static std::unique_ptr<files::testing::ScopedHome> scoped_;
};
std::unique_ptr<files::testing::TempDir> Echo::home_;
std::unique_ptr<files::testing::ScopedHome> Echo::scoped_;

TEST_F(Echo, BlankLinesVanishAndMissingFilesPrintNothing) {
  Write("t.txt", "A\r\n\r\nB");
  TextSlot slot;
  slot.Run({"HOME", "@text.echo{\"/local/echo/t.txt\",2}"});
  EXPECT_EQ(slot.Line(0), "A");
  EXPECT_EQ(slot.Line(1), "B");
  // A file that cannot be read: its error, and nothing of it on the screen.
  EXPECT_NE(slot.Run({"HOME", "@text.echo{\"/local/echo/none.txt\"}"}), "");
  EXPECT_EQ(slot.Line(0), "");
}

// A page of one row pauses at every line; with the key waiting it goes on,
// and without one it gives up once the slot is switched off.
TEST_F(Echo, KeyWaitsEndInAWindowOfOneRow) {
  Write("three.txt", "ONE\rTWO\rTHREE\r");
  TextSlot slot;
  slot.Run({"@window.add{\"one\",0,10,79,10}", "@window.use{\"one\"}", "@cursor.position{0,10}"});
  slot.echoed.clear();
  // Each page end clears the strobe, then waits for the next key.
  for (int i = 0; i < 4; ++i) slot.keys.push_back('A');
  slot.Run({"@text.echo{\"/local/echo/three.txt\"}"});
  std::string all;
  for (const std::string& row : slot.Text().GetStrings()) all += row;
  EXPECT_NE(all.find("THREE"), std::string::npos);
  EXPECT_EQ(slot.echoed, "(press a key)(press a key)(press a key)") << "a pause at every row";

  slot.keys.clear();
  std::thread off([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    slot.disabled = true;
  });
  const auto start = std::chrono::steady_clock::now();
  slot.Run({"@text.echo{\"/local/echo/three.txt\"}"});
  off.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Screen, ContainsAndRead) {
  TextSlot slot;
  slot.Run({"HOME"});
  slot.Text().PutStr("   READY  ");
  EXPECT_EQ(slot.Print("@screen.contains{\"ready\"}"), "1");
  EXPECT_EQ(slot.Print("@screen.contains{\"ready\",3}"), "0");
  EXPECT_EQ(slot.Print("@screen.contains{\"\"}"), "1");
  EXPECT_EQ(slot.Print("@screen.contains{\"nothere\"}"), "0");
  EXPECT_EQ(slot.Print("\"[\" + @screen.read{0,0,39} + \"]\""), "[READY]");
  EXPECT_EQ(slot.Print("\"[\" + @screen.read{} + \"]\""), "[]");
  EXPECT_EQ(slot.Print("\"[\" + @screen.read{99} + \"]\""), "[]");
}

struct StringCase {
  const char* expr;
  const char* out;
};

TEST(Strings, WrapAndCase) {
  TextSlot slot;
  for (const StringCase& c : std::vector<StringCase>{
           {"@string.wrap{\"aaa bbb ccc\",8}", "aaa bbb\r\nccc"},
           {"@string.wrap{\"aaa bbb\",7}", "aaa\r\nbbb"},
           {"\"[\" + @string.wrap{\"    \"} + \"]\"", "[]"},
           {"@string.wrap{\"a    b\"}", "a b"},
           {"@string.wrap{\"abcdefghij k\",4,0}", "abcdefghij\r\nk"},
           {"@string.uppercase{\"abC9\"}", "ABC9"},
           {"@string.lowercase{\"ABc\"}", "abc"},
           {"\"[\" + @string.lowercase{} + \"]\"", "[]"},
       })
    EXPECT_EQ(slot.Print(c.expr), c.out) << c.expr;
}

}  // namespace
}  // namespace ambrel::plus
