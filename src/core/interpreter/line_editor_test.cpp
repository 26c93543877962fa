/*
 * Runs the editor pass by pass on a stopped slot with a fake clock and a fake clipboard, so that
 * paste timing does not depend on real time. Keys go in through the slot's key buffer and pasted
 * text through the paste buffer, and both come out of the same Interactive call. The tests then
 * compare the edited line, the cursor, the suggestion and the lines handed to the language.
 */
#include <gtest/gtest.h>

#include "core/interpreter/interpreter_test.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/input_view.h"
#include "host/clipboard.h"

namespace ambrel::interpreter {
namespace {

using testing::Slot;

class LineEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Interactive takes no keys while a program runs, so the slot has to be stopped first.
    s.E().SetState(EntityState::kStopped);
    s.E().SetClipboard(clipboard);
  }
  // PasteSpeed outlives the fixture, and one test sets it to 0; without the reset later tests
  // would paste at one key a second.
  void TearDown() override { PasteSpeed = 10; }

  // One editor pass per key, as the machine loop runs it; a line the
  // editor entered runs to its end before the next pass.
  void Keys(const std::vector<std::int32_t>& keys) {
    for (auto k : keys) {
      memory::InputView(s.mm).KeyBufferAddNoRedirect(2, static_cast<memory::Word>(k));
      s.E().Interactive();
      s.RunToStop();
    }
  }
  void Type(const std::string& text) {
    // The cast keeps bytes above 127 from turning into negative codes.
    for (char c : text) Keys({static_cast<unsigned char>(c)});
  }
  // Editor passes while the fake time moves on in 10 ms steps; gives the
  // lines the language was handed.
  std::vector<std::string> PassFor(std::chrono::milliseconds total) {
    // The clock moves before each pass, so 90 ms means nine passes, at 10 to 90 ms. The result
    // holds all lines parsed so far, not just those of this call.
    for (auto t = std::chrono::milliseconds(0); t < total; t += std::chrono::milliseconds(10)) {
      clock.Advance(std::chrono::milliseconds(10));
      s.E().Interactive();
      s.RunToStop();
    }
    return s.D().Parsed();
  }

  // Declared before the slot, which takes its address, and so destroyed after it.
  tethra::FakeClock clock;
  Slot s{2, &clock};
  std::shared_ptr<host::FakeClipboard> clipboard = std::make_shared<host::FakeClipboard>();
};

TEST_F(LineEditorTest, ReturnHandsTheLineToTheLanguageAndKeepsHistory) {
  Type("print a\r");
  Type("print a\r");
  ASSERT_EQ(s.D().Parsed(), (std::vector<std::string>{"print a", "print a"}));
  EXPECT_EQ(s.E().History().size(), 1u) << "the same line twice is stored once";
  Type("nop\r");
  Type("print a\r");
  EXPECT_EQ(s.E().History().size(), 3u) << "after another line it is stored again";
  // The history is now "print a", "nop", "print a": two steps back reach "nop", and two forward
  // pass the newest entry to the empty line.
  Keys({0xE002});
  EXPECT_EQ(s.E().GetBuffer().String(), "print a");
  Keys({0xE002});
  EXPECT_EQ(s.E().GetBuffer().String(), "nop");
  Keys({0xE003, 0xE003});
  EXPECT_EQ(s.E().GetBuffer().String(), "");
}

TEST_F(LineEditorTest, EditKeys) {
  struct Case {
    std::string typed;
    std::vector<std::int32_t> keys;
    std::string line;
    int cursor;
  } cases[] = {
      {"abc", {0xE000, 127}, "ac", 1},
      {"abc", {0xE007, 'x'}, "xabc", 1},
      {"abc", {0xE007, 0xE006}, "abc", 3},
      {"one two three", {0xE05B}, "one two three", 8},
      {"one two three", {0xE007, 0xE05C}, "one two three", 4},
      {"abc", {0xE007, 127}, "abc", 0},
      {"abc", {7, 0x1F}, "abc", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    s.E().SetBuffer({});
    // Escape clears the completion list left by the case before; otherwise the arrow and right
    // keys could act on it.
    Keys({27});
    s.E().SetBuffer({});
    Type(c.typed);
    Keys(c.keys);
    EXPECT_EQ(s.E().GetBuffer().String(), c.line);
    EXPECT_EQ(s.E().InsertPos(), c.cursor);
    s.E().SetBuffer({});
    Keys({0xE007});
  }
}

TEST_F(LineEditorTest, CompletionShowsTheRestOfTheWordAndTabTakesIt) {
  Type("pr");
  EXPECT_EQ(s.E().Suggestion(), "int");
  Keys({9});
  EXPECT_EQ(s.E().GetBuffer().String(), "print");
  EXPECT_EQ(s.E().InsertPos(), 5);
  EXPECT_EQ(s.E().Suggestion(), "") << "accepting clears the list";
  s.E().SetBuffer({});
  // The cursor still stands at 5 after the completion; Home takes it back to the start of the
  // emptied line.
  Keys({0xE007});
  Type("PR");
  EXPECT_EQ(s.E().Suggestion(), "INT") << "upper-case typing shows it in upper case";
  Keys({0xE003});
  EXPECT_EQ(s.E().Suggestion(), "INTER") << "down cycles through two candidates";
  Keys({0xE003});
  EXPECT_EQ(s.E().Suggestion(), "INT") << "and wraps";
  Keys({0xE001});
  EXPECT_EQ(s.E().GetBuffer().String(), "PRINT");
}

TEST_F(LineEditorTest, PasteTypesOneCharacterPerIntervalAndIsReplacedWhole) {
  auto [value, err] = testing::Request(*s.vm, "vm.interpreter.paste", {std::string("A\r\nB")});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(s.E().GetPasteBuffer().Runes, (runestring::RuneVec{'A', 13, 'B'}));
  EXPECT_TRUE(PassFor(std::chrono::milliseconds(90)).empty());
  EXPECT_EQ(s.E().GetBuffer().String(), "A") << "the first key comes at once";
  PassFor(std::chrono::milliseconds(110));
  EXPECT_EQ(s.D().Parsed(), std::vector<std::string>{"A"}) << "then 13, about 100 ms later";
  // The pending B is still waiting for its interval here, so the new text replaces it before it is
  // typed.
  s.E().SetPasteBuffer(runestring::Cast("XY"));
  PassFor(std::chrono::milliseconds(250));
  EXPECT_EQ(s.E().GetBuffer().String(), "XY") << "the second paste replaced the pending B";
}

TEST_F(LineEditorTest, ClipboardPasteKeyFoldsLineEndsAndSpeedZeroIsClamped) {
  clipboard->SetText("a\r\nb");
  PasteSpeed = 0;
  // This pass only fills the paste buffer and takes no rune from it, so the whole text can still
  // be compared.
  Keys({0xE086});
  EXPECT_EQ(s.E().GetPasteBuffer().Runes, (runestring::RuneVec{'a', 13, 'b'}));
  // The first key goes in at the start, and 990 ms are too short for a second one at an interval
  // of 1000 ms; the 110 ms below carry the clock past it.
  PassFor(std::chrono::milliseconds(990));
  EXPECT_EQ(s.E().GetBuffer().String(), "a") << "a speed of 0 types one key a second";
  EXPECT_TRUE(s.D().Parsed().empty());
  PassFor(std::chrono::milliseconds(110));
  EXPECT_EQ(s.D().Parsed(), std::vector<std::string>{"a"}) << "and the next key a second later";
}

}  // namespace
}  // namespace ambrel::interpreter
