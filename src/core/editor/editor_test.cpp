#include "core/editor/editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/editor/editor_test.h"
#include "core/settings/render_switches.h"
#include "core/types/textbuffer.h"

namespace ambrel::editor {
namespace {

using apple2helpers::testing::TestSlot;

RuneLine R(const std::string& s) { return runestring::Cast(s).Runes; }

// The character shown in a cell of the selected text layer.
std::int32_t CellChar(TestSlot& s, int x, int y) {
  auto p = types::decodePackedCharLegacy(apple2helpers::TEXT(s).GetValueXY(x, y));
  return static_cast<std::int32_t>(p.Char);
}
types::PackedChar Cell(TestSlot& s, int x, int y) {
  return types::decodePackedCharLegacy(apple2helpers::TEXT(s).GetValueXY(x, y));
}

// A row of the 80 x 48 grid read back at the editor's character pitch.
std::string Row(TestSlot& s, const CoreEdit& e, int row) {
  runestring::RuneString out;
  for (int x = 0; x < 80; x += e.HSkip) out.Runes.push_back(CellChar(s, x, row * e.VSkip));
  return out.String();
}

using testing::DyingSlot;

struct EditorTest : ::testing::Test {
  DyingSlot slot;
  std::unique_ptr<CoreEdit> Make(const std::string& text, bool isMutable = true) {
    return NewCoreEdit(slot, "T", text, isMutable, false);
  }
};

TEST_F(EditorTest, ColourCodesSplitAndRecombine) {
  auto e = Make("");
  const RuneLine stored = {'A', 'B', 0xE101, 'C', 0xE10F, 'D'};
  HRec h = e->ProcessHighlight(0, stored);
  EXPECT_EQ(h.Data, R("ABCD"));
  ASSERT_EQ(h.Colour.size(), 4u);
  EXPECT_EQ(h.Colour[2] & 15, 1u);
  EXPECT_EQ(h.Colour[0] & 15, 15u);
  EXPECT_EQ(e->Recombine(0, h), stored);
  // Default colours carry no codes.
  EXPECT_EQ(e->Recombine(0, e->ProcessHighlight(0, R("plain"))), R("plain"));
}

TEST_F(EditorTest, SetTextSplitsLinesAndKeepsOneLine) {
  auto e = Make("");
  e->SetText("a\rb\nc\r\n");
  ASSERT_EQ(e->Content.size(), 3u);
  EXPECT_EQ(e->Content[2], R("c"));
  e->SetText(std::string("x\x06\ry"));
  ASSERT_EQ(e->Content.size(), 1u);
  EXPECT_EQ(e->ProcessHighlight(0, e->Content[0]).Colour[1] & 15, 13u);
  // An empty text still leaves a line under the cursor.
  e->Line = 2;
  e->SetText("");
  ASSERT_EQ(e->Content.size(), 1u);
  EXPECT_EQ(e->Line, 0);
}

TEST_F(EditorTest, TypingPadsAndColours) {
  auto e = Make("ab");
  e->Column = 5;
  e->CursorInsertChar('x');
  EXPECT_EQ(e->Content[0], R("ab   x"));
  EXPECT_TRUE(e->Changed);
  auto f = Make("ab");
  f->Column = 1;
  f->InsFGColor = 3;
  f->InsBGColor = 0;
  f->CursorInsertChar('x');
  EXPECT_EQ(f->Content[0], (RuneLine{'a', 0xE103, 'x', 0xE10F, 'b'}));
  EXPECT_EQ(f->Column, 2);
}

TEST_F(EditorTest, MovementStopsAtLimits) {
  auto e = Make("ab  cd");
  EXPECT_TRUE(e->WordRight());
  EXPECT_EQ(e->Column, 2);
  e->Column = 6;
  EXPECT_TRUE(e->WordLeft());
  EXPECT_EQ(e->Column, 4);
  e->Column = 8;
  EXPECT_FALSE(e->WordLeft());
  EXPECT_EQ(e->Column, 0);
  e->Column = 1023;
  e->CursorRight();
  EXPECT_EQ(e->Column, 1023);
  // A target beyond the document ends the walk on the last line.
  e->GotoLine(1000);
  EXPECT_EQ(e->Line, 0);
  e->GotoLine(-5);
  EXPECT_EQ(e->Line, 0);

  std::string text;
  for (int i = 0; i < 100; ++i) text += "line\r\n";
  auto p = Make(text);
  p->Height = 45;
  p->CursorPageDown();
  EXPECT_EQ(p->Line, 22);
  for (int i = 0; i < 10; ++i) p->CursorPageDown();
  EXPECT_EQ(p->Line, 99);
}

TEST_F(EditorTest, ReturnAndBackspace) {
  auto e = Make("  abc");
  e->AutoIndent = true;
  e->Column = 3;
  e->CursorCarriageReturn();
  ASSERT_EQ(e->Content.size(), 2u);
  EXPECT_EQ(e->Content[0], R("  a"));
  EXPECT_EQ(e->Content[1], R("  bc"));
  EXPECT_EQ(e->Line, 1);
  EXPECT_EQ(e->Column, 2);

  auto b = Make("ab\r\ncd");
  b->Changed = false;
  b->CursorBackspace();
  EXPECT_FALSE(b->Changed);
  b->GotoLine(1);
  b->CursorBackspace();
  ASSERT_EQ(b->Content.size(), 1u);
  EXPECT_EQ(b->Content[0], R("abcd"));
  EXPECT_EQ(b->Column, 2);

  auto ro = Make("ab", false);
  ro->CursorInsertChar('x');
  EXPECT_EQ(ro->Content[0], R("ab"));
  EXPECT_EQ(ro->Column, 0);
}

TEST_F(EditorTest, DeletingTheLastLineKeepsTheCursorOnALine) {
  auto e = Make("a\r\nb");
  e->GotoLine(1);
  e->DeleteCurrentLine();
  ASSERT_EQ(e->Content.size(), 1u);
  EXPECT_EQ(e->Line, 0);
  e->DeleteCurrentLine();
  EXPECT_EQ(e->Content, std::vector<RuneLine>{RuneLine{}});
}

TEST_F(EditorTest, UndoHistoryIsBounded) {
  auto e = Make("");
  for (int i = 0; i < static_cast<int>(kUndoLimit) + 50; ++i) e->CursorInsertChar('x');
  EXPECT_EQ(e->UndoBuffer.size(), kUndoLimit);
  EXPECT_EQ(e->UndoPointer, static_cast<int>(kUndoLimit));
  // The newest snapshot is kept: it holds the text before the last key.
  EXPECT_EQ(e->UndoBuffer.back().Lines[0].size(), kUndoLimit + 49);
  // A push after an undo drops the later snapshots.
  e->UndoPointer = 1;
  e->Push();
  EXPECT_EQ(e->UndoBuffer.size(), 2u);
}

TEST_F(EditorTest, FooterAndHeader) {
  auto e = Make("hello");
  e->ShowColor = true;
  e->ShowOverwrite = true;
  e->RealColors = static_cast<CoreEditColors&>(*e);
  e->Display();
  const int footer = e->Height + e->ReservedTop;
  const std::string row = Row(slot, *e, footer);
  EXPECT_EQ(row.substr(0, 9), " L0 C0 CO");
  // " L0 C0 COL:" then the swatch glyph, then " INS".
  const int swatchX = 11 * e->HSkip;
  EXPECT_EQ(CellChar(slot, swatchX, footer * e->VSkip), 1058);
  auto c = Cell(slot, swatchX, footer * e->VSkip);
  EXPECT_EQ(c.FG, static_cast<std::uint64_t>(e->BGColor));
  EXPECT_EQ(row.substr(13, 4), " INS");  // the glyph takes two bytes in UTF-8
  EXPECT_EQ(Row(slot, *e, 0).substr(0, 4), "  T ");
  EXPECT_EQ(Row(slot, *e, 1).substr(0, 5), "hello");

  // With a visible hook the footer lists it instead.
  e->AddHook(0xE081, "Quit", [](CoreEdit& ed) { ed.Done(); });
  e->AddHook(0xE07D, "Mount", [](CoreEdit&) {});
  auto pairs = e->GetShortcutInfo();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].second, "Mount");
  EXPECT_EQ(pairs[0].first, (RuneLine{0x41E, '^', 'M'}));
  EXPECT_EQ((CoreEditHook{5, "", {}, true}.GetShortcutInfo().first), R("^E"));
  EXPECT_EQ((CoreEditHook{0xE025, "", {}, true}.GetShortcutInfo().first), R("F5"));
}

TEST_F(EditorTest, HighContrastReplacesColours) {
  auto e = Make("x");
  e->RealColors = static_cast<CoreEditColors&>(*e);
  settings::HighContrast = true;
  e->Display();
  settings::HighContrast = false;
  EXPECT_EQ(e->FGColor, 0);
  EXPECT_EQ(e->BGColor, 15);
  EXPECT_EQ(Cell(slot, 0, 1 * e->VSkip).BG, 15u);
}

TEST_F(EditorTest, RunDispatchesKeysAndEndsOnAHook) {
  auto e = Make("");
  e->AddHook(0xE081, "Quit", [](CoreEdit& ed) { ed.Done(); });
  auto* mm = slot.GetMemoryMap();
  const int s = slot.GetMemIndex();
  std::thread feeder([&] {
    // The run empties the buffer first; wait for that, then type.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int k : {int{104}, int{105}, 0xE081}) mm->KeyBufferAdd(s, static_cast<std::uint64_t>(k));
  });
  EXPECT_EQ(e->Run(), 0);
  feeder.join();
  EXPECT_EQ(e->GetText(), "hi");
}

TEST_F(EditorTest, ATornDownSlotEndsTheRun) {
  auto e = Make("");
  slot.vm.dying = true;
  EXPECT_EQ(e->Run(), -1);
  EXPECT_EQ(e->GetCRTKey(), 0);
  HookMap yes{{'Y', CoreEditHook{'Y', "Yes", {}, true}}};
  EXPECT_FALSE(e->Choice("Save?", yes).has_value());
}

TEST_F(EditorTest, LinePromptEditsAndChoiceTakesLowerCase) {
  auto e = Make("");
  slot.Type("AB\x7f" "C\r");
  EXPECT_EQ(e->GetCRTLine("Find:"), "AC");
  slot.Type("y");
  HookMap yes{{'Y', CoreEditHook{'Y', "Yes", {}, true}}, {'N', CoreEditHook{'N', "No", {}, true}}};
  auto h = e->Choice("Save?", yes);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->Key, 'Y');
}

TEST_F(EditorTest, CountLinesToTopAndPrefixSearch) {
  auto e = Make("10 PRINT\r\nfoo\r\n20 GOTO 10\r\nbar\r\nBaz");
  e->GotoLine(3);
  EXPECT_EQ(e->CountLinesToTop("^[ ]*[0-9]+[ ]+.+$"), 2);
  EXPECT_TRUE(e->FindNextPrefix(R("b")));
  EXPECT_EQ(e->Line, 4);
  e->GotoLine(3);
  EXPECT_TRUE(e->FindNextPrefix(R("ba")));
  EXPECT_EQ(e->Line, 3);
}

}  // namespace
}  // namespace ambrel::editor
