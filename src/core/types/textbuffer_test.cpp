/*
 * Exercises the text buffer over a plain block of words, with no publisher and no renderer. The
 * tests build buffers through one helper, drive them with cursor, output and rectangle calls, then
 * look at the result in two ways: through the buffer's own readers, or straight in the shared word
 * block. The cell tests cover layouts, character codes, control words and saved screens; the
 * output tests cover cursor steps, printing, clearing, boxes, palette rotation and scrolling. Size
 * code 5 gives characters of 2 x 2 cells, size code 0 single cells, which sets the steps expected
 * throughout.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "core/types/textbuffer.h"

namespace ambrel::types {
namespace {

// Builds the pair in the 64-bit type of the cursor fields, so that it has the same type as
// make_pair(CX, CY) in the comparisons.
std::pair<std::int64_t, std::int64_t> XY(std::int64_t x, std::int64_t y) { return {x, y}; }

// Makes a cleared buffer that does not keep the screen. A test that must see or plant raw words
// passes `words` and gets the same block the buffer writes to.
std::shared_ptr<TextBuffer> Fresh(bool linear, TextSize size,
                                  std::shared_ptr<WordVector>* words = nullptr) {
  auto w = std::make_shared<WordVector>(4096);
  if (words) *words = w;
  return NewTextBufferMapped(linear, 0x400, size, w, nullptr, false);
}

TEST(TextCells, Layouts) {
  auto tb = Fresh(false, 5);
  // Worked from the interleave formula: (2,2) is 2/2 + 1*128 = 129, and (0,16) is 8*128 - 984 =
  // 40. The last cell (79,47) gives 2048 + 1024 + 39 + 23*128 - 2*984 = 4087, just below the
  // control words at 4088.
  const std::tuple<int, int, std::int64_t> korvel[] = {
      {0, 0, 0}, {1, 0, 1024}, {0, 1, 2048}, {2, 2, 129}, {0, 16, 40}, {79, 47, 4087}};
  for (auto [x, y, off] : korvel) EXPECT_EQ(tb->CellOffset(x, y), off) << x << "," << y;
  // The switched interleave exchanges the even and odd column halves, so columns 0 and 1 trade
  // offsets 0 and 1024. GetOffsetXY ignores the switch.
  tb->SwitchedInterleave();
  EXPECT_EQ(tb->CellOffset(0, 0), 1024);
  EXPECT_EQ(tb->CellOffset(1, 0), 0);
  EXPECT_EQ(tb->GetOffsetXY(0, 0), 0);
  auto lin = Fresh(true, 0);
  // In the linear layout column 80 wraps to column 0 of the same row; a negative offset reads as 0
  // instead of touching memory.
  EXPECT_EQ(lin->CellOffset(80, 0), lin->CellOffset(0, 0));
  EXPECT_EQ(lin->GetValueXY(-1, 0), 0u);
}

TEST(TextCells, CharacterCodes) {
  // The word adds up as 0xC1 for a normal 'A', 15 << 16 for the foreground, and size code 1 in
  // both bits 24-25 and bits 26-27. A size of 2 cells is thus stored as 1 and decoded back to 2.
  EXPECT_EQ(encodePackedCharLegacy('A', VA_NORMAL, 15, 0, 0, 2, 2, false), 0x50F00C1u);
  auto p = decodePackedCharLegacy(0x50F00C1);
  EXPECT_EQ(p.Char, 'A');
  EXPECT_EQ(p.Attribute, VA_NORMAL);
  EXPECT_EQ(std::make_tuple(p.FG, p.BG, p.Shade, p.Width, p.Height),
            std::make_tuple(15u, 0u, 0u, 2u, 2u));
  // Without the alternate set an inverse 'a' becomes 0x21, which reads back as '!'; with it the
  // code 0x61 keeps the lower case. 0x2500 is folded to 0x500 whatever the attribute, and 0x441
  // keeps its bit 10 while gaining the normal bit 0x80.
  const std::tuple<std::uint64_t, VideoAttribute, bool, std::uint64_t> poke[] = {
      {'a', VA_INVERSE, false, 0x21}, {'a', VA_INVERSE, true, 0x61},
      {0x2500, VA_NORMAL, false, 0x500}, {0x2500, VA_FLASH, true, 0x500},
      {'A', VA_FLASH, false, 0x41}, {'1', VA_FLASH, false, 0x71},
      {'A', VA_INVERSE, false, 0x01}, {0x441, VA_NORMAL, false, 0x4C1},
  };
  for (auto [a, attr, alt, want] : poke) EXPECT_EQ(asciiToPoke(a, attr, alt), want) << a;
  // The alternate set shows mouse text for $40-$5F and lower case for $60-$7F.
  const std::tuple<std::uint64_t, bool, std::uint64_t> ascii[] = {
      {0x01, false, 'A'},   {0x21, false, '!'},   {0x41, false, 'A'},   {0x61, false, '!'},
      {0xC1, false, 'A'},   {0xE1, false, 'a'},   {0x300, false, 0x300}, {0x4C1, false, 0x441},
      {0x41, true, 0x81},   {0x61, true, 'a'},    {0x7A, true, 'z'},    {0x01, true, 'A'},
      {0xE1, true, 'a'},    {0x520, true, 0x520}, {0x441, true, 0x481}, {0xA0, false, ' '}};
  for (auto [v, alt, want] : ascii) EXPECT_EQ(pokeToAscii(v, alt), want) << v << " " << alt;
  EXPECT_EQ(pokeToAttribute(0x01), VA_INVERSE);
  EXPECT_EQ(pokeToAttribute(0x41), VA_FLASH);
  EXPECT_EQ(pokeToAttribute(0x81), VA_NORMAL);
  // The alternate set has no flashing: mouse text shows normal, lower case inverse.
  EXPECT_EQ(pokeToAttribute(0x41, true), VA_NORMAL);
  EXPECT_EQ(pokeToAttribute(0x61, true), VA_INVERSE);
  EXPECT_EQ(pokeToAttribute(0x01, true), VA_INVERSE);
}

TEST(TextCells, ControlWordsAndFlags) {
  std::shared_ptr<WordVector> w;
  auto tb = Fresh(false, 5, &w);
  EXPECT_EQ(w->words()[4089], 0x110u);  // copy on, refresh requested
  tb->FGColor = 3;
  tb->BGColor = 9;
  tb->CX = 7;
  // Setting the fields changes the object only; Repos writes them to the control words, where the
  // second buffer's Sync finds them. That buffer starts with size 0, so reading 5 shows that the
  // size is adopted too.
  tb->Repos();
  TextBuffer other(false, 0x400, 0, w, nullptr);
  other.Sync();
  EXPECT_EQ(other.FGColor, 3u);
  EXPECT_EQ(other.BGColor, 9u);
  EXPECT_EQ(other.CX, 7);
  EXPECT_EQ(other.Font, 5u);

  // ShowCursor must clear bits 9-12 as well as the hide bit 0x80, hence the zero expected next.
  w->words()[4089] = 0x1E00 | 0x80;
  tb->ShowCursor();
  EXPECT_EQ(w->words()[4089], 0x00u);
  tb->HideCursor();
  EXPECT_EQ(w->words()[4089], 0x80u);
  tb->AltChars();
  EXPECT_TRUE(tb->UseAlt);
  // The flags add up: 0x80 from HideCursor stays, and the alternate set and the refresh request
  // bring the word to 0x1C0.
  tb->FullRefresh();
  EXPECT_EQ(w->words()[4089], 0x1C0u);
}

TEST(TextCells, ANewBufferKeepsTheScreenWhileAskedTo) {
  // What the words show is kept when the caller or the process-wide flag
  // asks for it, and cleared otherwise.
  const std::tuple<bool, bool, bool> cases[] = {
      {false, false, false}, {true, false, true}, {false, true, true}};
  for (auto [keepArg, flag, kept] : cases) {
    auto w = std::make_shared<WordVector>(4096);
    // Word 0 is cell (0,0) in the interleaved layout, so the planted character can be read back
    // through GetValueXY.
    w->Write(0, 0xC1);
    SetKeepScreen(flag);
    auto tb = NewTextBufferMapped(false, 0x400, 5, w, nullptr, keepArg);
    // The flag is process-wide. Left on, it would make buffers built by later tests adopt memory
    // instead of clearing it.
    SetKeepScreen(false);
    EXPECT_EQ(tb->GetValueXY(0, 0) == 0xC1, kept) << keepArg << flag;
  }
}

TEST(TextCells, StringsAndStates) {
  auto one = Fresh(true, 0);
  auto rows = one->GetStrings();
  ASSERT_EQ(rows.size(), 48u);
  EXPECT_EQ(rows[0], std::string(80, ' ') + "\n");
  auto two = Fresh(false, 5);
  rows = two->GetStrings();
  // A 2 x 2 character gives one column of text for two cells, so row 0 has 40 spaces. Row 1 holds
  // only filler cells, which yield no text but still end the line.
  EXPECT_EQ(rows[0], std::string(40, ' ') + "\n");
  EXPECT_EQ(rows[1], "\n");

  two->SaveState();
  two->PutStr("HI");
  EXPECT_EQ(two->GetStrings()[0].substr(0, 3), "HI ");
  // Restoring brings back the cursor along with the cells, and uses up the saved state, so the
  // second call finds none.
  two->RestoreState();
  EXPECT_EQ(two->GetStrings()[0].substr(0, 3), "   ");
  EXPECT_EQ(two->CX, 0);
  two->RestoreState();  // nothing saved: nothing happens

  two->PutValueXY(4, 4, encodePackedCharLegacy('Z', VA_INVERSE, 2, 3, 1, 2, 2, false));
  // Recolouring a cell must replace the foreground bits alone; character, background and shade are
  // read back unchanged.
  two->SetFGColorXY(4, 4, 9);
  auto p = decodePackedCharLegacy(two->GetValueXY(4, 4));
  EXPECT_EQ(std::make_tuple(p.Char, p.FG, p.BG, p.Shade), std::make_tuple(std::uint64_t{'Z'}, 9u, 3u, 1u));
}

TEST(TextOutput, CursorMoves) {
  auto tb = Fresh(false, 5);  // w = h = 2
  tb->SetWindow(0, 10, 79, 47);
  tb->CX = 0;
  tb->CY = 14;
  tb->CursorLeft();
  // Stepping left from column 0 goes to the last character column, 79 - 2 + 1 = 78, and up one
  // character row, from 14 to 12.
  EXPECT_EQ(std::make_pair(tb->CX, tb->CY), XY(78, 12));
  tb->PutValueXY(76, 12, encodePackedCharLegacy('Q', VA_NORMAL, 15, 0, 0, 2, 2, false));
  tb->CX = 78;
  tb->Backspace();
  EXPECT_EQ(tb->CX, 76);
  EXPECT_EQ(pokeToAscii(tb->GetValueXY(76, 12)), ' ');
  // At the window's top-left corner nothing moves and nothing is blanked.
  tb->CX = 0;
  tb->CY = 10;
  tb->Backspace();
  EXPECT_EQ(std::make_pair(tb->CX, tb->CY), XY(0, 10));
  // Downward moves from above the window still work.
  tb->VerticalTab(2);
  EXPECT_EQ(tb->CY, 2);
  EXPECT_TRUE(tb->MoveCursorY(2));

  auto full = Fresh(false, 5);
  // Coordinates outside the screen are clamped to its edges, not rejected.
  full->GotoXY(-5, 100);
  EXPECT_EQ(std::make_pair(full->CX, full->CY), XY(0, 47));
  full->GotoXY(0, 0);
  // The target lies 49 characters on from the corner: 40 fill the first row, and the 9 left give x
  // = 9*2 = 18 on row 2.
  full->HorizontalTab(50);
  EXPECT_EQ(std::make_pair(full->CX, full->CY), XY(18, 2));

  full->PutValueXY(10, 46, encodePackedCharLegacy('X', VA_NORMAL, 15, 0, 0, 2, 2, false));
  full->CY = 46;
  // Row 48 would be past the window, so the cursor stays and the window scrolls up by one
  // character height, moving the X from row 46 to 44.
  full->CursorDown();
  EXPECT_EQ(full->CY, 46);
  EXPECT_EQ(pokeToAscii(full->GetValueXY(10, 44)), 'X');

  auto lin = Fresh(true, 0);  // w = 1
  // A tab always advances: from a stop, such as 8, it goes on to the next one, 16.
  const std::tuple<int, int> tabs[] = {{0, 8}, {3, 8}, {8, 16}};
  for (auto [from, to] : tabs) {
    lin->CX = from;
    lin->TAB(8);
    EXPECT_EQ(lin->CX, to) << from;
  }
  lin->SetWindow(3, 0, 5, 47);  // no multiple of 8 inside: TAB gives up
  lin->CX = 3;
  lin->TAB(8);
  // There is no expectation after these last calls; the test passes by their returning, with a
  // zero tab width included.
  lin->TAB(0);
}

TEST(TextOutput, PutAndColours) {
  auto tb = Fresh(false, 5);
  tb->SetWindow(0, 0, 79, 100);  // so the cursor step after the last cell does not scroll
  tb->CX = 78;
  tb->CY = 46;
  tb->Put('A');
  EXPECT_EQ(pokeToAscii(tb->GetValueXY(78, 46)), 'A');
  // The character word goes into the top-left cell and the other three cells of its block get the
  // filler.
  for (auto [x, y] : {std::pair{79, 46}, {78, 47}, {79, 47}})
    EXPECT_EQ(tb->GetValueXY(x, y), kCellFiller) << x << y;
  std::uint64_t below = tb->GetValueXY(0, 0);
  tb->CX = 79;
  tb->CY = 47;
  // The block of a character at the last cell would reach beyond the grid. Only the cell inside is
  // written, and the first cell must stay as it was.
  tb->Put('B');
  EXPECT_EQ(pokeToAscii(tb->GetValueXY(79, 47)), 'B');
  EXPECT_EQ(tb->GetValueXY(0, 0), below);

  std::atomic<bool> splash{true};
  tb->SplashFlag = &splash;
  tb->SetWindow(0, 0, 79, 47);
  tb->GotoXY(0, 0);
  // The literal is split because a hex escape takes in every hex digit that follows, 'A' included.
  // U+E104 sets foreground 4 and uses no cell, so the 'A' lands at (0,0) and, being visible,
  // clears the splash flag.
  tb->PutStr("\xee\x84\x84" "A");  // U+E104 then A
  EXPECT_EQ(tb->FGColor, 4u);
  EXPECT_EQ(decodePackedCharLegacy(tb->GetValueXY(0, 0)).FG, 4u);
  EXPECT_FALSE(splash.load());
  tb->Printf("%d!", 42);
  EXPECT_EQ(tb->GetStrings()[0].substr(0, 4), "A42!");
}

TEST(TextOutput, ClearsBoxesAndRotation) {
  auto tb = Fresh(true, 0);
  tb->Attribute = VA_INVERSE;
  // Clearing the window writes normal blanks even while the attribute is inverse, whereas
  // ClearScreen uses the current attribute.
  tb->ClearScreenWindow();
  EXPECT_EQ(pokeToAttribute(tb->GetValueXY(5, 5)), VA_NORMAL);
  tb->ClearScreen();
  EXPECT_EQ(pokeToAttribute(tb->GetValueXY(5, 5)), VA_INVERSE);
  tb->Attribute = VA_NORMAL;

  tb->DrawTextBoxAuto({"HELLO"}, false, false);
  EXPECT_EQ(tb->GetStrings()[22].substr(35, 9), "HELLO    ");
  EXPECT_EQ(tb->CX, 0);  // cursor restored
  tb->DrawTextBox(70, 0, 20, 3, "X", false, false);  // does not fit: nothing drawn
  EXPECT_EQ(pokeToAscii(tb->GetValueXY(70, 0)), ' ');
  // The box covers columns 2-6 and rows 2-5. The kept window ends at (5,4), leaving out the last
  // column and row, whose cells are checked below through the screen code mask 0x7FF.
  tb->DrawTextBox(2, 2, 5, 4, "", true, true);
  EXPECT_EQ(std::make_tuple(tb->SX, tb->SY, tb->EX, tb->EY),
            std::make_tuple<std::int64_t>(2, 2, 5, 4));
  EXPECT_EQ(tb->GetValueXY(6, 5) & 0x7FF, 0x4A1u);
  EXPECT_EQ(tb->GetValueXY(5, 5) & 0x7FF, 0x4A2u);

  auto r = Fresh(true, 0);
  for (int c = 0; c <= 4; ++c)
    r->PutValueXY(c, 0, encodePackedCharLegacy('A', VA_NORMAL, c, 0, 0, 1, 1, false));
  // Colours 1 to 3 move up by one and 3 wraps to 1; 0 and 4 lie outside the range and stay. The
  // two backward turns then leave a net shift of -1, so 1 becomes 3.
  r->RotatePalette(1, 3, 1);
  const std::uint64_t want[] = {0, 2, 3, 1, 4};
  for (int c = 0; c <= 4; ++c) EXPECT_EQ(decodePackedCharLegacy(r->GetValueXY(c, 0)).FG, want[c]);
  r->RotatePalette(1, 3, -1);
  r->RotatePalette(1, 3, -1);
  const std::uint64_t back[] = {0, 3, 1, 2, 4};
  for (int c = 0; c <= 4; ++c) EXPECT_EQ(decodePackedCharLegacy(r->GetValueXY(c, 0)).FG, back[c]);
  r->RotatePalette(5, 4, 1);  // empty range: nothing
}

TEST(TextOutput, ScrollsStayInsideTheGrid) {
  std::shared_ptr<WordVector> w;
  auto tb = Fresh(false, 5, &w);
  // Rows 0, 16 and 32 start at offsets 0, 40 and 80 and take 40 words each, so words 120-127
  // belong to no cell. Scrolls and fills past the edges must not write there.
  w->words()[120] = 77;  // a screen hole of the text page
  tb->ScrollBy(0);
  tb->ScrollBy(100);
  tb->Fill(true, 0, 40, 200, 60, 'Q', VA_NORMAL, 1, 0, 0);
  EXPECT_EQ(w->words()[120], 77u);
  tb->PutValueXY(0, 2, encodePackedCharLegacy('M', VA_NORMAL, 15, 0, 0, 2, 2, false));
  tb->ScrollBy(2);
  EXPECT_EQ(pokeToAscii(tb->GetValueXY(0, 0)), 'M');
}

}  // namespace
}  // namespace ambrel::types
