/*
 * Checks the help reader's markup, link walk and page stack, then the viewer and the progress bar.
 * The help tests do not enter the editor's loop: the fixture calls Prepare on a test slot, and
 * each test calls the handlers directly and reads the resulting state. The viewer test does call
 * Do, on a slot already marked as dying so that it returns.
 */
#include "core/editor/help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/editor/editor_test.h"
#include "core/types/textbuffer.h"

namespace ambrel::editor {
namespace {

RuneLine AsRunes(const std::string& s) { return runestring::Cast(s).Runes; }
std::string U(const RuneLine& l) {
  runestring::RuneString r;
  r.Runes = l;
  return r.String();
}

struct HelpTest : ::testing::Test {
  testing::DyingSlot slot;
  // The raw text spares Prepare a file load, and the "/nowhere" folder makes later loads fail.
  // Declared after slot, the controller and its editor are destroyed before it.
  HelpController help{"Help", "first page\r\nSee [[a|one]]\r\nand [[b|two]]", "/nowhere", "quickhelp"};
  void SetUp() override { help.Prepare(slot); }
};

TEST_F(HelpTest, MarkUp) {
  HRec h = help.ProcessHighlight(0, AsRunes("==Getting started"));
  EXPECT_EQ(U(h.Data), "Getting started");
  // The low four bits of a colour word hold the foreground.
  EXPECT_EQ(h.Colour[0] & 15, 13u);
  h = help.ProcessHighlight(0, AsRunes("=Note"));
  EXPECT_EQ(U(h.Data), "Note");
  EXPECT_EQ(h.Colour[0] & 15, 15u);
  h = help.ProcessHighlight(0, AsRunes("* item"));
  EXPECT_EQ(h.Data, (RuneLine{0x45D, ' ', 'i', 't', 'e', 'm'}));
  h = help.ProcessHighlight(7, AsRunes("See [[general/catalog|the catalog]] now"));
  EXPECT_EQ(U(h.Data), "See the catalog now");
  const HelpItem* link = help.LinkAt(7, 4);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->X0, 4);
  // "the catalog" is 11 cells from column 4, so it ends at 14 and column 15 is the space after it.
  EXPECT_EQ(link->X1, 14);
  EXPECT_EQ(link->Target, "general/catalog");
  EXPECT_EQ(help.LinkAt(7, 15), nullptr);
  h = help.ProcessHighlight(8, AsRunes("[[about]]"));
  EXPECT_EQ(U(h.Data), "about");
  EXPECT_EQ(help.LinkAt(8, 0)->Target, "about");
}

TEST_F(HelpTest, MissingPagesAndLinkWalk) {
  auto [text, err] = help.LoadText("quickhelp");
  EXPECT_TRUE(err);
  EXPECT_EQ(text, kHelpMissing);
  CoreEdit& e = *help.Edit();
  // Down selects the first link, then the next; up goes back.
  EXPECT_TRUE(help.OnEditorKeypress(e, 0xE003));
  EXPECT_EQ(help.mouseLine, 1);
  EXPECT_EQ(help.mouseCol, 4);
  help.OnEditorKeypress(e, 0xE003);
  EXPECT_EQ(help.mouseLine, 2);
  help.OnEditorKeypress(e, 0xE002);
  EXPECT_EQ(help.mouseLine, 1);
  // A link that cannot be loaded leaves the page as it is.
  help.OnEditorKeypress(e, 13);
  // The load of "/nowhere/a.hlp" fails before NewStack is reached, so nothing was pushed.
  EXPECT_TRUE(help.stack.empty());
}

TEST_F(HelpTest, BackStackRestoresPageAndScroll) {
  CoreEdit& e = *help.Edit();
  e.Voffset = 1;
  help.NewStack("page a\r\n[[b]]", "general/a");
  EXPECT_EQ(e.SubTitle, "a");
  help.NewStack("page b", "general/b");
  EXPECT_EQ(e.SubTitle, "b");
  EXPECT_TRUE(help.OnEditorKeypress(e, 27));
  EXPECT_EQ(e.SubTitle, "a");
  EXPECT_TRUE(help.OnEditorKeypress(e, 27));
  EXPECT_EQ(e.SubTitle, "quickhelp");
  EXPECT_EQ(e.Voffset, 1);
  EXPECT_EQ(e.Content[0], AsRunes("first page"));
  EXPECT_TRUE(e.Running);
  // Two Escapes undid the two pages; with the stack empty, this one stops the editor.
  help.OnEditorKeypress(e, 27);
  EXPECT_FALSE(e.Running);
}

TEST(ViewerTest, RefusesHugeTextsAndQuitClearsChanged) {
  testing::DyingSlot slot;
  Viewer big(slot, "R", std::string(kViewerLimit + 1, 'x'));
  EXPECT_EQ(big.Edit().Content.size(), 1u);
  EXPECT_LT(big.Edit().Content[0].size(), 100u);
  Viewer v(slot, "R", "a\r\nb");
  v.Edit().Changed = true;
  slot.vm.dying = true;
  EXPECT_EQ(v.Do(), -1);
  // The Quit hook added by Do outlives the run, so the key can be sent to the editor directly.
  v.Edit().OnEditorKeypress(0xE081);
  EXPECT_FALSE(v.Edit().Running);
  EXPECT_FALSE(v.Edit().Changed);
}

TEST(ProgressBarTest, PercentAndGlyphs) {
  testing::DyingSlot slot;
  types::TextBuffer& t = slot.Text("MONI");
  t.SetSizeAndClear(0);  // one cell a character
  auto row = [&](int y) {
    runestring::RuneString r;
    for (int x = 0; x < 60; ++x) r.Runes.push_back(static_cast<std::int32_t>(types::decodePackedCharLegacy(t.GetValueXY(x, y)).Char));
    return r.Runes;
  };
  // Width 60 leaves 56 cells after the four of the percentage, so half is 28.
  for (auto [f, pct, done] : {std::tuple{0.5, " 50%", 28}, {1.0, "100%", 56}, {0.0, "  0%", 0}}) {
    DrawProgressBar(t, 0, 0, "Item progress:", 60, f);
    const RuneLine r = row(1);
    EXPECT_EQ(U(RuneLine(r.begin(), r.begin() + 4)), pct);
    EXPECT_EQ(std::count(r.begin(), r.end(), 0x469), done) << f;
    EXPECT_EQ(std::count(r.begin(), r.end(), 0x424), 56 - done) << f;
  }
}

}  // namespace
}  // namespace ambrel::editor
