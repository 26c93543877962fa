#include "core/editor/editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/editor/editor_test.h"
#include "core/interpreter/tool_on_task_test.h"
#include "core/memory/input_view.h"
#include "core/settings/render_switches.h"
#include "core/types/textbuffer.h"
#include "host/clipboard.h"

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
  EXPECT_EQ(e->UndoBuffer.back().Lines[0]->size(), kUndoLimit + 49);
  // A push after an undo drops the later snapshots.
  e->UndoPointer = 1;
  e->Push();
  EXPECT_EQ(e->UndoBuffer.size(), 2u);
}

TEST_F(EditorTest, SnapshotsShareTheLinesAKeyLeftAlone) {
  auto e = Make("one\r\ntwo\r\nthree");
  e->GotoLine(1);
  e->CursorInsertChar('x');
  e->CursorInsertChar('y');
  ASSERT_EQ(e->UndoBuffer.size(), 2u);
  const auto first = e->UndoBuffer[0].Lines;
  const auto& second = e->UndoBuffer[1].Lines;
  EXPECT_EQ(first[0], second[0]);
  EXPECT_EQ(first[2], second[2]);
  EXPECT_NE(first[1], second[1]);
  // A line split in two: the lines below it are still the same copies.
  e->CursorCarriageReturn();
  e->CursorInsertChar('z');
  ASSERT_EQ(e->UndoBuffer.back().Lines.size(), 4u);
  EXPECT_EQ(e->UndoBuffer.back().Lines[3], first[2]);
  EXPECT_EQ(e->GetText(), "one\r\nxy\r\nztwo\r\nthree");
  for (int i = 0; i < 4; ++i) EditorUndo(*e);
  EXPECT_EQ(e->GetText(), "one\r\ntwo\r\nthree");
  for (int i = 0; i < 4; ++i) EditorRedo(*e);
  EXPECT_EQ(e->GetText(), "one\r\nxy\r\nztwo\r\nthree");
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
    for (int k : {int{104}, int{105}, 0xE081})
      memory::InputView(*mm).KeyBufferAdd(s, static_cast<std::uint64_t>(k));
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


// The tests' host clipboard, put back to none afterwards.
struct ClipboardEditorTest : EditorTest {
  std::shared_ptr<host::FakeClipboard> clip = std::make_shared<host::FakeClipboard>();
  void SetUp() override { host::SetClipboard(clip); }
  void TearDown() override { host::SetClipboard(nullptr); }
  static void Select(CoreEdit& e, int l0, int c0, int l1, int c1, bool rect = false) {
    e.SelMode = true, e.SelRect = rect;
    e.SelStartLine = l0, e.SelStartCol = c0, e.SelEndLine = l1, e.SelEndCol = c1;
  }
  static std::vector<std::string> Lines(const CoreEdit& e) {
    std::vector<std::string> out;
    for (const auto& l : e.GetRawContent()) {
      runestring::RuneString s;
      s.Runes = l;
      out.push_back(s.String());
    }
    return out;
  }
};

TEST_F(ClipboardEditorTest, SelectionTestOrdersPointsAndRectangles) {
  auto e = Make("a\r\nb\r\nc\r\nd");
  struct Case {
    int l0, c0, l1, c1;
    bool rect;
    int line, col;
    bool in;
  } cases[] = {
      {2, 5, 1, 3, false, 1, 3, true},   {2, 5, 1, 3, false, 1, 2, false},
      {2, 5, 1, 3, false, 1, 900, true}, {2, 5, 1, 3, false, 2, 5, true},
      {2, 5, 1, 3, false, 2, 6, false},  {2, 5, 1, 3, false, 0, 4, false},
      {1, 10, 3, 4, true, 2, 6, false},  {1, 4, 3, 10, true, 2, 4, true},
      {1, 4, 3, 10, true, 3, 10, true},  {1, 4, 3, 10, true, 3, 11, false},
      {0, 1, 0, 2, false, 0, 2, true},   {0, 2, 0, 1, false, 0, 3, false},
  };
  for (const Case& c : cases) {
    Select(*e, c.l0, c.c0, c.l1, c.c1, c.rect);
    EXPECT_EQ(e->InSelection(c.line, c.col), c.in)
        << c.l0 << "," << c.c0 << " to " << c.l1 << "," << c.c1 << " at " << c.line << "," << c.col;
  }
  e->SelMode = false;
  EXPECT_FALSE(e->InSelection(2, 4));
}

// In scroll-window mode a step moves the view; where the view cannot move
// (a short text, or its end in view) the cursor moves inside it instead.
TEST_F(ClipboardEditorTest, ScrollWindowStepsMoveTheCursorWhereTheViewStands) {
  auto e = Make("a\r\nb\r\nc");
  e->CursorScrollWindow = true;
  e->CursorDown();
  e->CursorDown();
  EXPECT_EQ(e->Line, 2);
  e->CursorDown();
  EXPECT_EQ(e->Line, 2) << "the last line is the end";
  e->CursorUp();
  EXPECT_EQ(e->Line, 1);
  EXPECT_EQ(e->Voffset, 0);
  // A long text scrolls its view first, the cursor on the view's first line.
  std::string lines;
  for (int i = 0; i < 3 * e->Height; ++i) lines += "x\r\n";
  auto tall = Make(lines);
  tall->CursorScrollWindow = true;
  tall->CursorDown();
  EXPECT_EQ(tall->Voffset, 1);
  EXPECT_EQ(tall->Line, 1);
}

TEST_F(ClipboardEditorTest, CursorStepsMoveTheSelectionsEnd) {
  auto e = Make("abcd\r\nefgh");
  EditorSelect(*e);
  e->CursorRight();
  e->CursorRight();
  e->CursorDown();
  EXPECT_EQ(e->SelStartLine, 0);
  EXPECT_EQ(e->SelStartCol, 0);
  EXPECT_EQ(e->SelEndLine, 1);
  EXPECT_EQ(e->SelEndCol, 2);
  EditorCopy(*e);
  EXPECT_FALSE(e->SelMode);
  EXPECT_EQ(clip->ReadText(), "abcd\r\nefg");
  // The selection is drawn in the bar colours.
  EditorSelect(*e);
  e->CursorLeft();
  e->Display();
  const int y = 2 * e->VSkip;
  EXPECT_EQ(Cell(slot, 1 * e->HSkip, y).FG, static_cast<std::uint64_t>(e->BarFG));
  EXPECT_EQ(Cell(slot, 1 * e->HSkip, y).BG, static_cast<std::uint64_t>(e->BarBG));
  EXPECT_EQ(Cell(slot, 3 * e->HSkip, y).BG, static_cast<std::uint64_t>(e->BGColor));
}

TEST_F(ClipboardEditorTest, CopyKeepsColoursAndStartsWithoutALineBreak) {
  auto e = Make("abc");
  Select(*e, 0, 1, 0, 2);
  e->CopySelection();
  EXPECT_EQ(e->CutBuffer, std::vector<RuneLine>{R("bc")});
  EXPECT_EQ(clip->ReadText(), "bc");
  EXPECT_TRUE(e->SelMode);
  EXPECT_FALSE(e->Changed);

  auto f = Make("\r\nxy");
  Select(*f, 0, 0, 1, 0);
  f->CopySelection();
  EXPECT_EQ(clip->ReadText(), "x");

  // A coloured part carries its codes, and pastes back in its colours.
  auto g = Make("");
  g->Content = {RuneLine{'a', 0xE103, 'b', 0xE10F}};
  Select(*g, 0, 0, 0, 1);
  g->CopySelection();
  const std::string copied = clip->ReadText();
  EXPECT_EQ(runestring::Cast(copied).Runes, (RuneLine{'a', 0xE103, 'b', 0xE10F}));
  auto h = Make("");
  h->Paste();
  EXPECT_EQ(h->Content[0], (RuneLine{'a', 0xE103, 'b', 0xE10F}));
}

TEST_F(ClipboardEditorTest, DeletingAStreamJoinsAndOverwriteBlanks) {
  auto e = Make("abcd\r\nefgh\r\nijkl");
  Select(*e, 0, 2, 2, 1);
  e->DelSelection();
  EXPECT_EQ(Lines(*e), std::vector<std::string>{"abkl"});
  EXPECT_EQ(e->Line, 0);
  EXPECT_EQ(e->Column, 2);
  // One snapshot for the whole deletion.
  EXPECT_EQ(e->UndoBuffer.size(), 1u);

  auto f = Make("abcd\r\nefgh");
  f->Overwrite = true;
  Select(*f, 0, 1, 1, 2, true);
  f->DelSelection();
  EXPECT_EQ(Lines(*f), (std::vector<std::string>{"a  d", "e  h"}));
  EXPECT_EQ(f->Line, 0);
  EXPECT_EQ(f->Column, 1);

  // Typing over a stream selection replaces it.
  auto g = Make("hello");
  Select(*g, 0, 1, 0, 3);
  g->Column = 3;
  g->CursorInsertChar('X');
  EXPECT_EQ(Lines(*g), std::vector<std::string>{"hXo"});
  EXPECT_FALSE(g->SelMode);
}

TEST_F(ClipboardEditorTest, PasteSplitsLinesAndFallsBackToTheCutBuffer) {
  auto e = Make("abcd");
  e->InsFGColor = 3;
  e->Column = 2;
  clip->SetText("x\r\ny");
  e->Paste();
  EXPECT_EQ(Lines(*e), (std::vector<std::string>{"abx", "ycd"}));
  EXPECT_EQ(e->Line, 1);
  EXPECT_EQ(e->Column, 1);
  // Plain text comes in the line's start colours, and the insert colours
  // are as before.
  EXPECT_EQ(e->Content[0], R("abx"));
  EXPECT_EQ(e->InsFGColor, 3);

  // Overwrite on the last line appends one line for the second piece.
  auto f = Make("aaaa");
  f->Overwrite = true;
  f->Column = 1;
  clip->SetText("xy\nzw");
  f->Paste();
  EXPECT_EQ(Lines(*f), (std::vector<std::string>{"axya", " zw"}));

  // Nothing on the clipboard: the lines last cut go in.
  auto g = Make("one\r\ntwo");
  g->CutLine();
  clip->SetText("");
  g->Paste();
  EXPECT_EQ(Lines(*g), std::vector<std::string>{"onetwo"});
}

TEST_F(ClipboardEditorTest, CutRunsGatherLinesAndUncutPutsThemBack) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "l" + std::to_string(i) + "\r\n";
  auto e = Make(text);
  e->GotoLine(4);
  for (int i = 0; i < 3; ++i) e->CutLine();
  EXPECT_EQ(e->CutBuffer, (std::vector<RuneLine>{R("l4"), R("l5"), R("l6")}));
  e->GotoLine(1);
  e->UncutLines();
  EXPECT_EQ(Lines(*e), (std::vector<std::string>{"l0", "l4", "l5", "l6", "l1", "l2", "l3", "l7",
                                                 "l8", "l9"}));
  EXPECT_EQ(e->Line, 1);
  // A move between cuts starts a new run.
  e->CutLine();
  e->GotoLine(5);
  e->CutLine();
  EXPECT_EQ(e->CutBuffer, std::vector<RuneLine>{R("l3")});
}

TEST_F(ClipboardEditorTest, SearchForwardIsCaseBlindAndStartsAfterTheCursor) {
  auto e = Make("zzab\r\nq\r\nxaB");
  EXPECT_EQ(e->SearchForward(""), (std::pair<int, int>{-1, -1}));
  e->Column = 2;
  EXPECT_EQ(e->SearchForward("Ab"), (std::pair<int, int>{2, 1}));
  EXPECT_EQ(e->SearchTerm, "Ab");
  e->Column = 1;
  EXPECT_EQ(e->SearchForward(""), (std::pair<int, int>{0, 2}));
  e->GotoLine(2);
  e->Column = 1;
  EXPECT_EQ(e->SearchForward(""), (std::pair<int, int>{-1, -1}));
  // The key: a hit moves the cursor, a miss leaves it and puts the
  // background back.
  e->GotoLine(0);
  e->Column = 0;
  slot.Type("ab\r");
  EditorFind(*e);
  EXPECT_EQ(e->Line, 0);
  EXPECT_EQ(e->Column, 2);
  slot.Type("nothere\r");
  EditorFind(*e);
  EXPECT_EQ(e->Column, 2);
}

TEST_F(ClipboardEditorTest, UndoAndRedoWalkTheSnapshots) {
  auto e = Make("");
  e->CursorInsertChar('a');
  e->CursorInsertChar('b');
  e->CursorInsertChar('c');
  EditorUndo(*e);
  EXPECT_EQ(Lines(*e), std::vector<std::string>{"ab"});
  EditorUndo(*e);
  EXPECT_EQ(Lines(*e), std::vector<std::string>{"a"});
  EditorRedo(*e);
  EXPECT_EQ(Lines(*e), std::vector<std::string>{"ab"});
  EXPECT_EQ(e->Column, 2);
}

// A stop from another thread while the editor, open on a running slot's own
// task, waits for a key: the task parks, the editor stays still while
// stopped, and takes the keys after the resume. The forum tool and the
// help viewer read their lines and keys through these same waits.
TEST(EditorStopTest, EveryKeyWaitParksAndGoesOnAfterTheResume) {
  using interpreter::testing::ToolOnTask;
  struct Case {
    const char* name;
    std::string keys;
    // Runs on the slot's task; what it read goes to `got`.
    std::function<void(CoreEdit&, std::string& got)> wait;
    std::string want;
  } cases[] = {
      {"the editing loop", "hi\x11",
       [](CoreEdit& e, std::string& got) {
         e.AddHook(0x11, "Quit", [](CoreEdit& ed) { ed.Done(); });
         const int ended = e.Run();
         got = std::to_string(ended) + ":" + e.GetText();
       },
       "0:hi"},
      {"the line prompt", "AB\r", [](CoreEdit& e, std::string& got) { got = e.GetCRTLine("Find:"); }, "AB"},
      {"the grid chooser", "\x0d",
       [](CoreEdit& e, std::string& got) {
         got = std::to_string(e.GridChooser("Pick", {GridItem{15, 0, 7, "A"}, GridItem{15, 0, 8, "B"}}, 2, 2, 3, 2));
       },
       "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outlive the tool, which the slot's end waits for.
    std::string got;
    std::unique_ptr<CoreEdit> e;
    ToolOnTask s;
    // Made on the slot's task, as a tool makes its editor.
    ASSERT_TRUE(s.Open([&](const interfaces::SlotRoles& on) {
      e = NewCoreEdit(on, "T", "", true, false);
      c.wait(*e, got);
    }));
    s.StopTypeAndResume(c.keys, [&] { return e->GetText() + "|" + s.Screen("TEXT"); });
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace ambrel::editor
