/*
 * Runs a full-screen text editor on an 80 by 48 cell grid: Run draws the document, waits for a
 * key, gives it to the event handler, then to a hook or a built-in action, and draws again. Lines
 * are stored with colour codes inside them; ProcessHighlight splits a line into characters and one
 * colour word per character, and Recombine writes it back, so edits work on the split form and
 * columns count visible characters. The cursor moves by single steps that carry the scroll offsets
 * and the selection end with them. Edits call Push first, which stores the state that undo returns
 * to. The free functions at the end are key actions, and EditText binds them for a complete
 * editing session.
 */
#include "core/editor/editor.h"

#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/key_wait.h"
#include "core/interfaces/role_set.h"
#include "core/interfaces/producable.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/display_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/types/textbuffer.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "host/clipboard.h"
#include "utils/text.h"

namespace ambrel::editor {

namespace {

// The last column the cursor can reach, so a line has 1024 reachable cells; text beyond them is
// stored but the cursor cannot get to it.
constexpr int kMaxColumn = 1023;
constexpr std::int32_t kGlyphCtrlShift = 0x41E;
constexpr std::int32_t kGlyphReturn = 0x460;
constexpr std::int32_t kShadeEven = 1057, kShadeOdd = 1058, kSwatch = 1129;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int Len(const RuneLine& l) { return static_cast<int>(l.size()); }

RuneLine Runes(const std::string& s) { return runestring::Cast(s).Runes; }

bool HighContrast() { return settings::HighContrast.load(); }

}  // namespace

// Foreground in bits 0 to 3, background in bits 4 to 7: ColourWord(0, 2) is 0x20. The colour words
// of an HRec use the same low byte and add inverse at bit 8 and shade from bit 16.
std::uint32_t ColourWord(int fg, int bg) {
  return static_cast<std::uint32_t>((bg & 15) << 4 | (fg & 15));
}

// --- hooks

std::pair<RuneLine, std::string> CoreEditHook::GetShortcutInfo() const {
  RuneLine label;
  // The offsets turn a key code into the ASCII character to show: 1 + 64 is 'A', 0xE071 - 0xE030
  // is 0x41, also 'A', and 0xE021 - 0xDFF0 is 0x31, the '1' of F1. A key outside the listed ranges
  // is its own label.
  if (Key >= 1 && Key <= 26) {
    label = {'^', Key + 64};
  } else if (Key >= 0xE071 && Key <= 0xE08A) {
    label = {kGlyphCtrlShift, '^', Key - 0xE030};
  } else if (Key >= 0xE021 && Key <= 0xE029) {
    label = {'F', Key - 0xDFF0};
  } else if (Key == 0xE090) {
    label = {kGlyphCtrlShift, '^', kGlyphReturn};
  } else if (Key == 0xE008) {
    label = Runes("INS");
  } else if (Key == 0xE009) {
    label = Runes("DEL");
  } else {
    label = {Key};
  }
  return {label, Description};
}

// --- construction and the document

CoreEdit::CoreEdit(const FullScreen& ent, std::string title, const std::string& text, bool isMutable,
                   bool highlight)
    : Mutable(isMutable), Highlight(highlight), Title(std::move(title)), Int(ent) {
  // Width and Height first hold the whole screen, at least 1 each so that the divisions below
  // cannot divide by zero. The skips say how many grid cells one character takes: 40 columns by 24
  // rows gives HSkip 2 and VSkip 2, while 80 by 48 gives 1 and 1.
  const int cols = apple2helpers::GetColumns(ent);
  const int rows = apple2helpers::GetRows(ent);
  Width = std::max(cols, 1);
  Height = std::max(rows, 1);
  HSkip = std::max(80 / Width, 1);
  VSkip = std::max(48 / Height, 1);
  SetText(text);
  // From here on the two hold the text area only. This has to follow the skips, which are worked
  // out from the full screen.
  Height = rows - ReservedTop - ReservedBot;
  Width = cols - ReservedLeft - ReservedRight;
  apple2helpers::Clearscreen(ent);
  KeepCursorOnLine();
}

std::unique_ptr<CoreEdit> NewCoreEdit(const FullScreen& ent, const std::string& title,
                                      const std::string& text, bool isMutable, bool highlight) {
  return std::make_unique<CoreEdit>(ent, title, text, isMutable, highlight);
}

// Splits the text at CR, LF or CR LF. An LF after a CR is skipped, so "a\r\n\r\nb" gives a, an
// empty line and b. A code that follows a 6 is a colour value, so a 10 or 13 there stays in the
// line. A break at the very end adds no empty line. The undo buffer, Column and Changed are left
// as they were.
void CoreEdit::SetText(const std::string& text) {
  Content.clear();
  if (!text.empty()) {
    const RuneLine codes = Runes(text);
    editor::RuneLine current;
    std::int32_t prev = ' ';
    for (std::int32_t c : codes) {
      if (c == 10) {
        if (prev == 6) {
          current.push_back(c);
        } else if (prev != 13) {
          Content.push_back(std::move(current));
          current.clear();
        }
      } else if (c == 13) {
        if (prev == 6) {
          current.push_back(c);
        } else {
          Content.push_back(std::move(current));
          current.clear();
        }
      } else {
        current.push_back(c);
      }
      prev = c;
    }
    if (!current.empty()) Content.push_back(std::move(current));
  }
  // Every operation works on the cursor's line, so one is always there.
  KeepCursorOnLine();
}

// Joins the stored lines with CR LF, colour codes included, and puts no break after the last one.
std::string CoreEdit::GetText() const {
  runestring::RuneString out;
  for (std::size_t i = 0; i < Content.size(); ++i) {
    if (i > 0) out.Runes.insert(out.Runes.end(), {13, 10});
    out.Runes.insert(out.Runes.end(), Content[i].begin(), Content[i].end());
  }
  return out.String();
}

// The same join over the visible characters only, with the colour codes taken out by
// ProcessHighlight.
std::string CoreEdit::GetPlainText() const {
  runestring::RuneString out;
  const auto raw = GetRawContent();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i > 0) out.Runes.insert(out.Runes.end(), {13, 10});
    out.Runes.insert(out.Runes.end(), raw[i].begin(), raw[i].end());
  }
  return out.String();
}

// Keeps the invariant the other methods index by: Content has at least one line, and Line and
// Voffset point into it. Column is not touched, because the cursor may stand to the right of a
// line's end. Call it after anything that can shorten Content.
void CoreEdit::KeepCursorOnLine() {
  if (Content.empty()) Content.emplace_back();
  Line = std::clamp(Line, 0, static_cast<int>(Content.size()) - 1);
  Voffset = std::clamp(Voffset, 0, static_cast<int>(Content.size()) - 1);
}

// Walks the line with a current colour state. Codes change the state and take no cell; other
// characters are added with the state of that moment, so Data and Colour come out equally long.
// With BGColor 0, the codes 0xE101, 'A', 'B' give two cells, both with the word 1. Until a code
// sets a colour, the editor's own FGColor and BGColor apply. A UserProcessHighlight function
// replaces all of this.
HRec CoreEdit::ProcessHighlight(int index, const editor::RuneLine& line) const {
  if (UserProcessHighlight) return UserProcessHighlight(index, line);
  HRec r;
  r.Data.reserve(line.size());
  r.Colour.reserve(line.size());
  const bool hc = HighContrast();
  std::uint32_t fg = static_cast<std::uint32_t>(BGColor << 4 | FGColor);
  std::uint32_t bg = static_cast<std::uint32_t>(BGColor);
  std::uint32_t shade = 0, inverse = 0;
  bool pending = false;
  for (std::int32_t c : line) {
    if (pending) {
      fg = static_cast<std::uint32_t>(c);
      pending = false;
    } else if (c == 6) {
      // The next code is a value, not a character, and becomes the foreground word as it stands,
      // even if it would be a control code elsewhere.
      pending = true;
    } else if (c >= 0xE100 && c <= 0xE10F) {
      // In high contrast the colour codes are still consumed but set black on white values, 0 on
      // 15, and shade is dropped below; inverse stays in force.
      fg = hc ? 0 : static_cast<std::uint32_t>(c - 0xE100);
    } else if (c >= 0xE110 && c <= 0xE11F) {
      bg = hc ? 15 : static_cast<std::uint32_t>(c - 0xE110);
    } else if (c >= 0xE120 && c <= 0xE127) {
      shade = hc ? 0 : static_cast<std::uint32_t>(c - 0xE120);
    } else if (c == 0xE200) {
      inverse ^= 0x100;
    } else {
      r.Data.push_back(c);
      r.Colour.push_back(fg | bg << 4 | inverse | shade << 16);
    }
  }
  return r;
}

// Writes a code only where an attribute differs from the cell before, starting from 15 on 0
// without shade or inverse. An 'A' in colour 15 and a 'B' in colour 1 become 'A', 0xE101, 'B',
// 0xE10F. The codes after the loop return to the starting state, so nothing carries over when
// encoded pieces are put one after another.
editor::RuneLine CoreEdit::Recombine(int index, const HRec& r) const {
  if (UserRecombine) return UserRecombine(index, r);
  editor::RuneLine out;
  out.reserve(r.Data.size());
  std::uint32_t fg = 15, bg = 0, shade = 0, inverse = 0;
  for (std::size_t i = 0; i < r.Data.size(); ++i) {
    // A cell without a colour word counts as 15 on 0, so a Colour array shorter than Data is
    // accepted.
    const std::uint32_t w = i < r.Colour.size() ? r.Colour[i] : ColourWord(15, 0);
    const std::uint32_t f = w & 15, b = (w >> 4) & 15, s = (w >> 16) & 7, v = w & 0x100;
    if (f != fg) out.push_back(static_cast<std::int32_t>(0xE100 + f)), fg = f;
    if (b != bg) out.push_back(static_cast<std::int32_t>(0xE110 + b)), bg = b;
    if (s != shade) out.push_back(static_cast<std::int32_t>(0xE120 + s)), shade = s;
    if (v != inverse) out.push_back(0xE200), inverse = v;
    out.push_back(r.Data[i]);
  }
  if (inverse != 0) out.push_back(0xE200);
  if (fg != 15) out.push_back(0xE10F);
  if (bg != 0) out.push_back(0xE110);
  if (shade != 0) out.push_back(0xE120);
  return out;
}

std::vector<editor::RuneLine> CoreEdit::GetRawContent() const {
  std::vector<editor::RuneLine> out;
  out.reserve(Content.size());
  for (std::size_t i = 0; i < Content.size(); ++i)
    out.push_back(ProcessHighlight(static_cast<int>(i), Content[i]).Data);
  return out;
}

// Counts the lines strictly above the cursor in which the pattern matches anywhere, tested on the
// visible text so that colour codes cannot break a match. RE2 matches nothing with an invalid
// pattern, which gives 0.
int CoreEdit::CountLinesToTop(const std::string& pattern) const {
  RE2 re(pattern);
  int n = 0;
  for (int i = Line - 1; i >= 0; --i) {
    if (i >= static_cast<int>(Content.size())) continue;
    runestring::RuneString s;
    s.Runes = ProcessHighlight(i, Content[static_cast<std::size_t>(i)]).Data;
    if (RE2::PartialMatch(s.String(), re)) ++n;
  }
  return n;
}

// Unlike CountLinesToTop this starts at the cursor's own line. It gives the nearest matching index
// going upwards, or -1.
int CoreEdit::LineMatchingAtOrAbove(const std::string& pattern) const {
  RE2 re(pattern);
  for (int i = std::min(Line, static_cast<int>(Content.size()) - 1); i >= 0; --i) {
    runestring::RuneString s;
    s.Runes = ProcessHighlight(i, Content[static_cast<std::size_t>(i)]).Data;
    if (RE2::PartialMatch(s.String(), re)) return i;
  }
  return -1;
}

// Takes the text area from the current screen size and the reserved margins. Call it after
// changing a margin; HSkip and VSkip keep the values from construction.
void CoreEdit::ResetDimensions() {
  Height = apple2helpers::GetRows(Int) - ReservedTop - ReservedBot;
  Width = apple2helpers::GetColumns(Int) - ReservedLeft - ReservedRight;
}

// The last step of an edit: decode with ProcessHighlight, change Data and Colour at the same
// positions, store here. The index must already be a line of Content, as it is not checked.
void CoreEdit::StoreLine(int index, const HRec& r) {
  Content[static_cast<std::size_t>(index)] = Recombine(index, r);
}

// --- display

types::TextBuffer& CoreEdit::Text() const { return apple2helpers::TEXT(Int); }

// Polled by the waiting loops so that they end when the machine goes away. A slot without a VM
// does not count as dying.
bool CoreEdit::Dying() const {
  interfaces::VM* vm = Int.As<interfaces::ProcessorHost>().VM();
  return vm != nullptr && vm->IsDying();
}

// Outside high contrast this copies all colours back from RealColors. DisplayHeader calls it on
// each redraw, so a colour set directly during Run lasts only until the next one; change
// RealColors to make it stay.
void CoreEdit::ColourRefresh() {
  if (HighContrast()) {
    BarBG = 0, BarFG = 15, SelFG = 15, SelBG = 0, FGColor = 0, BGColor = 15;
  } else {
    static_cast<CoreEditColors&>(*this) = RealColors;
  }
}

// Writes one character at a grid position and ignores positions outside the 80 by 48 grid, so
// callers need no clipping. With a font 2 cells wide and 2 high, a character at (4, 6) also puts
// fillers at (5, 6), (4, 7) and (5, 7); without them older contents would remain in those cells.
void CoreEdit::PutCell(std::int64_t x, std::int64_t y, std::uint64_t ch, std::uint64_t fg,
                       std::uint64_t bg, std::uint64_t shade) {
  // During Display the buffer is the one chosen at its start; at other times it is whatever Text()
  // gives now.
  types::TextBuffer& t = drawing_ != nullptr ? *drawing_ : Text();
  if (x < 0 || x > 79 || y < 0 || y > 47) return;
  const int w = t.FontW(), h = t.FontH();
  t.PutValueXY(x, y,
               types::encodePackedCharLegacy(ch, types::VA_NORMAL, fg & 15, bg & 15, shade & 7,
                                             static_cast<std::uint64_t>(w),
                                             static_cast<std::uint64_t>(h), t.UseAlt));
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx)
      if ((dx != 0 || dy != 0) && x + dx <= 79 && y + dy <= 47)
        t.PutValueXY(x + dx, y + dy, types::kCellFiller);
}

namespace {
// The drawing cursor of a redraw, in grid cells; it wraps at column 80 and
// never scrolls the screen.
struct Pen {
  int x = 0, y = 0;
};
// One pen per thread, so editors drawing on different threads do not move each other's position.
// It keeps its place between Print calls, which is how header and footer append piece by piece.
thread_local Pen pen;
}  // namespace

// Draws and advances by HSkip, going to the next text row at column 80. Rows past the grid are
// dropped by PutCell.
void CoreEdit::Print(const editor::RuneLine& text, int fg, int bg) {
  for (std::int32_t c : text) {
    PutCell(pen.x, pen.y, static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(fg),
            static_cast<std::uint64_t>(bg), 0);
    pen.x += HSkip;
    if (pen.x >= 80) pen.x = 0, pen.y += VSkip;
  }
}

void CoreEdit::Print(const std::string& text, int fg, int bg) { Print(Runes(text), fg, bg); }

// Prints blanks until the pen wraps to column 0. It prints at least one, so calling it at column 0
// blanks that whole row; callers that may have just finished a row test pen.x first.
void CoreEdit::FillRow(int fg, int bg) {
  do {
    Print(editor::RuneLine{' '}, fg, bg);
  } while (pen.x != 0);
}

// The header comes first because it refreshes the colours that the content and footer then use,
// and it does so even when no header row is reserved. The cursor is hidden while cells change and
// placed last.
void CoreEdit::Display() {
  types::TextBuffer& t = Text();
  // Every cell of the redraw goes to this one buffer: a listener that
  // switches the screen does so between redraws, never inside one.
  struct Drawing {
    types::TextBuffer*& cell;
    // The previous target is kept and put back on leaving, so a redraw started from within another
    // one returns the outer buffer.
    types::TextBuffer* outer;
    ~Drawing() { cell = outer; }
  } drawing{drawing_, drawing_};
  drawing_ = &t;
  t.HideCursor();
  DisplayHeader();
  DisplayContent();
  DisplayFooter();
  PositionCursor();
  if (!CursorHidden) t.ShowCursor();
}

void CoreEdit::DisplayHeader() {
  ColourRefresh();
  if (ReservedTop == 0) return;
  const bool hc = HighContrast();
  const int bg = hc ? BarFG : BarBG, fg = hc ? BarBG : BarFG;
  pen = {0, 0};
  auto lead = [&] {
    if (!hc) return editor::RuneLine{' '};
    // The glyph depends on whether the pen stands on an even or an odd grid column.
    return editor::RuneLine{(pen.x % 2 == 0) ? kShadeEven : kShadeOdd};
  };
  Print(lead(), fg, bg);
  Print(" " + Title + " ", fg, bg);
  if (!SubTitle.empty()) Print("(" + SubTitle + ") ", fg, bg);
  do {
    Print(lead(), fg, bg);
  } while (pen.x != 0);
  if (ShowSwatch) PutCell(79, 0, kSwatch, static_cast<std::uint64_t>(FGColor), static_cast<std::uint64_t>(BGColor), 0);
}

// Draws Height rows from Voffset on. Each line is decoded, recoloured if it is the highlighted
// cursor line, shifted by Hoffset, cut to Width and then drawn cell by cell, with the rest of the
// row blanked. Rows past the document's end are blank.
void CoreEdit::DisplayContent() {
  const std::uint32_t plain = ColourWord(FGColor, BGColor);
  for (int r = 0; r < Height; ++r) {
    pen = {ReservedLeft * HSkip, (r + ReservedTop) * VSkip};
    const int n = Voffset + r;
    if (n < 0 || n >= static_cast<int>(Content.size())) {
      FillRow(FGColor, BGColor);
      continue;
    }
    HRec h = ProcessHighlight(n, Content[static_cast<std::size_t>(n)]);
    if (n == Line && Highlight) {
      // The bar replaces the line's own colours, and the line is padded to Width so that the bar
      // spans the text area even over short text.
      const std::uint32_t bar = ColourWord(SelFG, SelBG);
      std::fill(h.Colour.begin(), h.Colour.end(), bar);
      while (Len(h.Data) < Width) h.Data.push_back(' '), h.Colour.push_back(bar);
    }
    if (Hoffset > 0) {
      // Scrolling drops the first Hoffset cells from both arrays. A line that lies wholly to the
      // left becomes one blank cell, since erasing past its end would be undefined.
      if (Hoffset < Len(h.Data)) {
        h.Data.erase(h.Data.begin(), h.Data.begin() + Hoffset);
        h.Colour.erase(h.Colour.begin(), h.Colour.begin() + Hoffset);
      } else {
        h.Data = {' '};
        h.Colour = {plain};
      }
    }
    // Only Data is cut. The loop below runs over Data, so the surplus colour words are simply not
    // read.
    if (Len(h.Data) > Width) h.Data.resize(static_cast<std::size_t>(std::max(Width, 0)));
    int i = 0;
    for (; i < Len(h.Data); ++i) {
      const std::int32_t c = h.Data[static_cast<std::size_t>(i)];
      // Code 7 draws nothing and does not move the pen, though it still counts as a column for the
      // selection.
      if (c == 7) continue;
      const std::uint32_t w = h.Colour[static_cast<std::size_t>(i)];
      // i counts from the left edge of the view, so Hoffset is added to get back to the text
      // column that InSelection expects.
      const bool sel = SelMode && InSelection(n, i + Hoffset);
      PutCell(pen.x, pen.y, static_cast<std::uint64_t>(c),
              sel ? static_cast<std::uint32_t>(BarFG) : w & 15,
              sel ? static_cast<std::uint32_t>(BarBG) : (w >> 4) & 15, (w >> 16) & 7);
      pen.x += HSkip;
    }
    // Cells right of the text are tested too, so a selection that covers whole lines shows as a
    // solid block.
    for (; i < Width; ++i) {
      const bool sel = SelMode && InSelection(n, i + Hoffset);
      Print(editor::RuneLine{' '}, sel ? BarFG : FGColor, sel ? BarBG : BGColor);
    }
    // At 0 Print has wrapped and at 80 the cell loop has filled the row, so there is nothing left
    // to blank. From 0, FillRow would blank the following row.
    if (pen.x != 0 && pen.x < 80) FillRow(FGColor, BGColor);
  }
  // Leaves the buffer's own colours plain for text that is written to it directly, such as the
  // prompts.
  types::TextBuffer& t = Text();
  t.FGColor = static_cast<std::uint64_t>(FGColor);
  t.BGColor = static_cast<std::uint64_t>(BGColor);
  t.Shade = 0;
  t.Attribute = types::VA_NORMAL;
}

// Puts pairs in cells of 9 columns, 4 to a row on a 40-column screen and 9 otherwise. In the wide
// layout pair 10 goes to the second row: 10 / 9 is 1, 10 % 9 * 9 is column 9, and its description
// starts at column 12.
void CoreEdit::DrawPairs(const std::vector<std::pair<editor::RuneLine, std::string>>& pairs, int firstRow) {
  const int k = apple2helpers::GetColumns(Int) == 40 ? 4 : 9;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const int row = firstRow + static_cast<int>(i) / k;
    const int col = static_cast<int>(i) % k * 9;
    pen = {col * HSkip, row * VSkip};
    Print(pairs[i].first, BarFG, BarBG);
    pen = {(col + 3) * HSkip, row * VSkip};
    Print(pairs[i].second, FGColor, BGColor);
  }
}

// Visible hooks take the footer for their key labels; the status with line and column, counted
// from 0, appears only when there are none.
void CoreEdit::DisplayFooter() {
  if (ReservedBot == 0) return;
  const int row = Height + ReservedTop;
  pen = {0, row * VSkip};
  const auto pairs = GetShortcutInfo();
  if (!pairs.empty()) {
    DrawPairs(pairs, row);
  } else {
    Print(fmt::Sprintf(" L%d C%d", Line, Column), BarFG, BarBG);
    if (ShowColor) {
      Print(" COL:", BarFG, BarBG);
      Print(editor::RuneLine{kShadeOdd}, BGColor, FGColor);
      if (Inverse != 0) Print(" INV", BarFG, BarBG);
    }
    if (ShowOverwrite) Print(Overwrite ? " OVR" : " INS", BarFG, BarBG);
    if (pen.x != 0) FillRow(BarFG, BarBG);
  }
  types::TextBuffer& t = Text();
  t.FGColor = static_cast<std::uint64_t>(FGColor);
  t.BGColor = static_cast<std::uint64_t>(BGColor);
  t.Attribute = types::VA_NORMAL;
}

// Converts text position to grid cells: with HSkip 2, no left margin, Column 12 and Hoffset 10,
// the cursor goes to x = 4.
void CoreEdit::PositionCursor() {
  Text().GotoXY((Column + ReservedLeft - Hoffset) * HSkip, (Line + ReservedTop - Voffset) * VSkip);
}

// Compares the high contrast setting with the last one seen and does nothing while they agree. On
// a switch it refreshes the colours before clearing, so that the buffer holds the new ones when
// the screen is wiped, and then redraws completely.
void CoreEdit::CheckPalette() {
  const bool hc = HighContrast();
  if (hc == lastHCMode_) return;
  lastHCMode_ = hc;
  ColourRefresh();
  types::TextBuffer& t = Text();
  t.FGColor = static_cast<std::uint64_t>(FGColor);
  t.BGColor = static_cast<std::uint64_t>(BGColor);
  apple2helpers::Clearscreen(Int);
  Display();
  t.FullRefresh();
}

// Records the mouse as it is now, so that ReadMouse reports changes from this point and not the
// difference to old values.
bool CoreEdit::InitMouse() {
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return false;
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  auto [x, y] = memory::InputView(*mm).IntGetMousePos(slot);
  auto [l, r] = memory::InputView(*mm).IntGetMouseButtons(slot);
  MX = static_cast<int>(x), MY = static_cast<int>(y), MBL = l, MBR = r;
  return false;
}

// Compares the mouse with the recorded state and tells the handler about differences, buttons
// before position. The new values are stored before each call, so a handler that polls again does
// not get the same event twice. The result says whether anything changed.
bool CoreEdit::ReadMouse() {
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return false;
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  bool changed = false;
  auto [l, r] = memory::InputView(*mm).IntGetMouseButtons(slot);
  if (l != MBL || r != MBR) {
    MBL = l, MBR = r;
    if (EventHandler != nullptr) EventHandler->OnMouseClick(*this, l, r);
    changed = true;
  }
  auto [x, y] = memory::InputView(*mm).IntGetMousePos(slot);
  if (static_cast<int>(x) != MX || static_cast<int>(y) != MY) {
    MX = static_cast<int>(x), MY = static_cast<int>(y);
    if (EventHandler != nullptr) EventHandler->OnMouseMove(*this, MX, MY);
    changed = true;
  }
  return changed;
}

// A pointer resting on the top or bottom grid row scrolls by adding the key codes for up or down
// to the key buffer, so scrolling takes the same path as a key press, handler included. Run calls
// it only on passes where the mouse did not change, and the tests on Line stop it at both ends of
// the text.
bool CoreEdit::CheckScroll() {
  if (!MouseMoved) return false;
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr) return false;
  if (MY == 0 && Line > 0) {
    memory::InputView(*mm).KeyBufferAdd(Int.As<interfaces::ProcessorHost>().GetMemIndex(), 0xE002);
    return true;
  }
  if (MY == 47 && Line < static_cast<int>(Content.size()) - 1) {
    memory::InputView(*mm).KeyBufferAdd(Int.As<interfaces::ProcessorHost>().GetMemIndex(), 0xE003);
    return true;
  }
  return false;
}

// --- run loop

int CoreEdit::Run() {
  // The chosen colours are saved before ColourRefresh, which copies from RealColors or overwrites
  // the current ones with the high contrast set.
  RealColors = static_cast<CoreEditColors&>(*this);
  ColourRefresh();
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  if (mm != nullptr) memory::InputView(*mm).KeyBufferEmpty(slot);
  // The window's keys come to the key buffer while the view is open, on a
  // machine that otherwise reads them as raw key events too.
  struct KeysOpen {
    explicit KeysOpen(int s) : slot(s) {
      if (!Valid()) return;
      // The earlier value is restored by the destructor, which also covers the returns in the
      // middle of the loop. A slot number outside the array is left alone.
      was = interpreter::TextViewOpen[slot].load();
      interpreter::TextViewOpen[slot] = true;
    }
    ~KeysOpen() {
      if (Valid()) interpreter::TextViewOpen[slot] = was;
    }
    bool Valid() const { return slot >= 0 && slot < settings::kSlots; }
    int slot;
    bool was = false;
  } keysOpen(slot);
  // A copy with each layer switched off is applied for the text view; gfx keeps the original state
  // for the end of the run.
  auto gfx = Int.As<interfaces::SlotDisplay>().GetGFXLayerState();
  auto off = gfx;
  for (auto& [name, on] : off) on = false;
  Int.As<interfaces::SlotDisplay>().SetGFXLayerState(off);
  if (EventHandler != nullptr) EventHandler->OnEditorBegin(*this);
  if (const auto count = static_cast<int>(GetShortcutInfo().size()); count > 0)
    ReservedBot = std::max(ReservedBot, count / 8 + 1);
  // Typed text starts in the editor's own colours until a colour key changes the Ins colours.
  InsBGColor = BGColor;
  InsFGColor = FGColor;
  apple2helpers::SetClientCopy(Int, false);
  types::TextBuffer& t = Text();
  t.FGColor = static_cast<std::uint64_t>(FGColor);
  t.BGColor = static_cast<std::uint64_t>(BGColor);
  t.SetWindow(0, 0, 79, 47);
  apple2helpers::Clearscreen(Int);
  InitMouse();
  MouseMoved = false;
  lastHCMode_ = false;
  interfaces::Producable* producer = Int.As<interfaces::SlotWiring>().GetProducer();
  const std::string uuid = Int.As<interfaces::SlotWiring>().GetUUID();
  // Without a producer the editor counts as active. Otherwise slot and uuid, both taken at the
  // start, must still be the active ones, or the run ends with -1.
  auto active = [&] { return producer == nullptr || producer->AmIActive(slot, uuid); };
  while (Running) {
    KeepCursorOnLine();
    Display();
    // The drawn position is kept so that, after a key, a difference in line or column can be
    // reported to the handler as one move, however many steps it took.
    drawnLine_ = Line, drawnColumn_ = Column;
    if (!active()) {
      fmt::Printf("I (%s) am dead\n", Int.As<interfaces::SlotWiring>().GetUUID());
      return -1;
    }
    // With no memory map this loop is left only by a return, so the KeyBufferGet below it does not
    // dereference null.
    while (mm == nullptr || memory::InputView(*mm).KeyBufferSize(slot) == 0) {
      Int.As<interfaces::Pacing>().ParkWhileStopped();
      if (Dying()) return -1;
      if (!active()) {
        fmt::Printf("Quitting as not active!!!\n");
        return -1;
      }
      Sleep(5);
      // The machine's loop waits here while the view is open: work handed
      // to it from outside (a memory write over MCP, the control API) is
      // served meanwhile, as a running machine serves it between steps.
      if (interfaces::VM* vm = Int.As<interfaces::ProcessorHost>().VM()) vm->ExecutePendingTasks();
      // The request is cleared after the hook returns, with or without a hook set, so one request
      // opens the menu once.
      if (mm != nullptr && memory::ControlView(*mm).IntGetSlotMenu(slot)) {
        if (auto hook = interpreter::MenuHook.Get()) hook(Int);
        memory::ControlView(*mm).IntSetSlotMenu(slot, 0);
      }
      if (!ReadMouse()) CheckScroll();
      CheckPalette();
    }
    const auto key = static_cast<std::int32_t>(memory::InputView(*mm).KeyBufferGet(slot));
    // The handler sees the key first; the hooks and built-in keys act only if it returns false or
    // there is no handler.
    if (EventHandler == nullptr || !EventHandler->OnEditorKeypress(*this, key)) OnEditorKeypress(key);
    // The key may have removed lines, so the cursor is brought back into the document before the
    // move is judged and the handler reads it.
    KeepCursorOnLine();
    if ((Line != drawnLine_ || Column != drawnColumn_) && EventHandler != nullptr)
      EventHandler->OnEditorMove(*this);
  }
  apple2helpers::SetClientCopy(Int, true);
  // The exit handler runs while the graphics layers are still off; they come back after it. A run
  // that gets here returns 0, while the early exits return -1.
  if (EventHandler != nullptr) EventHandler->OnEditorExit(*this);
  Int.As<interfaces::SlotDisplay>().SetGFXLayerState(gfx);
  return 0;
}

// Hooks are looked up before the built-in keys, so a hook can take over any key, letters included,
// and one with an empty function swallows its key. Colour keys set the attributes of later typing,
// printable codes are inserted or overwritten, and a key that fits no case is ignored.
void CoreEdit::OnEditorKeypress(std::int32_t key) {
  if (auto it = Hooks.find(key); it != Hooks.end()) {
    // The hook may replace the map; keep the function alive for the call.
    CoreEditFunc fn = it->second.Hook;
    if (fn) fn(*this);
    return;
  }
  if (key >= 0xE110 && key <= 0xE11F) {
    InsBGColor = key - 0xE110;
  } else if (key >= 0xE100 && key <= 0xE10F) {
    InsFGColor = key - 0xE100;
  } else if ((key >= 32 && key <= 126) || (key >= 1024 && key <= 1151)) {
    if (Overwrite) {
      CursorOverwriteChar(key);
    } else {
      CursorInsertChar(key);
    }
  } else if (key == 0xE200) {
    // Ctrl+Alt+Space: typed characters from here on are inverse.
    Inverse = Inverse != 0 ? 0 : 0x100;
  } else if (key == 0xE007) {
    CursorHome();
  } else if (key == 0xE006) {
    CursorEnd();
  } else if (key == 0xE004 || key == 0xE30B) {
    CursorPageUp();
  } else if (key == 0xE005 || key == 0xE30C) {
    CursorPageDown();
  } else if (key == 0xE002) {
    CursorUp();
  } else if (key == 0xE003) {
    CursorDown();
  } else if (key == 0xE000) {
    CursorLeft();
  } else if (key == 0xE001) {
    CursorRight();
  } else if (key == 0xE05B) {
    WordLeft();
  } else if (key == 0xE05C) {
    WordRight();
  } else if (key == 13) {
    CursorCarriageReturn();
  } else if (key == 127) {
    CursorBackspace();
  }
}

// --- movement

void CoreEdit::CursorUp() {
  if (CursorScrollWindow) {
    // The view moves; a cursor below its first line (the view could not
    // move down further) comes back up to it first.
    if (Line > Voffset) {
      --Line;
      return;
    }
    // Once the cursor is on the view's first line, both move together, and at the top of the text
    // both stay at 0.
    if (Voffset > 0) --Voffset;
    Line = Voffset;
    return;
  }
  // The view follows by one line, which is enough because the cursor also moves by one. This is
  // why longer moves are made of single steps.
  if (Line > 0) {
    --Line;
    if (Line < Voffset) --Voffset;
  }
  SelUpdate();
}

void CoreEdit::CursorDown() {
  const int n = static_cast<int>(Content.size());
  if (CursorScrollWindow) {
    // The view moves down while it can; once the text's end is in view
    // (all of a short text at once) the cursor moves inside it.
    if (Voffset < n - Height) {
      ++Voffset;
      Line = std::min(Voffset, n - 1);
    } else if (Line + 1 < n) {
      ++Line;
    }
    return;
  }
  if (Line + 1 < n) {
    ++Line;
    if (Line >= Voffset + Height) ++Voffset;
  }
  SelUpdate();
}

// In scroll-window mode the view moves and the cursor is set to its left edge; otherwise the
// cursor moves and the view follows when it passes the left edge.
void CoreEdit::CursorLeft() {
  if (CursorScrollWindow) {
    if (Hoffset > 0) --Hoffset;
    Column = Hoffset;
    return;
  }
  if (Column > 0) {
    --Column;
    if (Column < Hoffset) --Hoffset;
  }
  SelUpdate();
}

void CoreEdit::CursorRight() {
  if (CursorScrollWindow) {
    // Stops the view where its right edge shows the last column: with Width 80, Hoffset goes up to
    // 944 and shows columns 944 to 1023.
    if (Hoffset < kMaxColumn + 1 - Width) ++Hoffset;
    Column = Hoffset;
    return;
  }
  // The line's length is not looked at, so the cursor may go past the end of the text; a character
  // typed there has the gap filled with blanks.
  if (Column + 1 <= kMaxColumn) {
    ++Column;
    if (Column >= Hoffset + Width) ++Hoffset;
  }
  SelUpdate();
}

// Goes left step by step so that Hoffset follows. The check inside ends the loop if a step does
// not lower Column, which can happen in scroll-window mode, where CursorLeft sets Column from
// Hoffset.
void CoreEdit::CursorHome() {
  while (Column > 0) {
    const int before = Column;
    CursorLeft();
    if (Column >= before) break;
  }
  SelUpdate();
}

namespace {
// Steps while the test holds and each step moves; a walk to a target that
// cannot be reached stops where the steps stop.
template <class Test, class Step, class Pos>
void Walk(Test test, Step step, Pos pos) {
  while (test()) {
    const int before = pos();
    step();
    // An example is CursorRight at the last column on a line that is longer still: Column stays,
    // and without this check the loop would not end.
    if (pos() == before) break;
  }
}
}  // namespace

// Goes to the cell just after the last visible character, where typing appends. A cursor already
// past the end stays where it is.
void CoreEdit::CursorEnd() {
  const int len = Len(ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]).Data);
  Walk([&] { return Column < len; }, [&] { CursorRight(); }, [&] { return Column; });
  SelUpdate();
}

// A page is half the text height, so 20 rows move the cursor by 10 and half of the old view can
// remain visible.
void CoreEdit::CursorPageUp() {
  for (int i = 0; i < Height / 2; ++i) CursorUp();
  SelUpdate();
}

void CoreEdit::CursorPageDown() {
  for (int i = 0; i < Height / 2; ++i) CursorDown();
  SelUpdate();
}

// Limits n, counted from 0, to the existing lines, so 500 in a text of 100 lines goes to 99. At
// most one of the two walks moves; stepping keeps the view offset and the selection end right.
void CoreEdit::GotoLine(int n) {
  const int target = std::max(0, std::min(n, static_cast<int>(Content.size()) - 1));
  Walk([&] { return Line < target; }, [&] { CursorDown(); }, [&] { return Line; });
  Walk([&] { return Line > target; }, [&] { CursorUp(); }, [&] { return Line; });
}

// The target is limited to the current line's length, so move to the line first. The position just
// after the last character is allowed.
void CoreEdit::GotoColumn(int n) {
  const int len = Len(ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]).Data);
  const int target = std::max(0, std::min(n, len));
  Walk([&] { return Column < target; }, [&] { CursorRight(); }, [&] { return Column; });
  Walk([&] { return Column > target; }, [&] { CursorLeft(); }, [&] { return Column; });
}

// Skips blanks, then the word after them, and stops just behind it: in "ab cd" column 0 goes to 2,
// and 2 goes to 5. At or past the end, or on an empty line, nothing moves and the result is false.
bool CoreEdit::WordRight() {
  const editor::RuneLine t = ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]).Data;
  if (t.empty() || Column >= Len(t)) return false;
  int i = Column;
  while (i < Len(t) && t[static_cast<std::size_t>(i)] == ' ') ++i;
  while (i < Len(t) && t[static_cast<std::size_t>(i)] != ' ') ++i;
  Walk([&] { return Column < i; }, [&] { CursorRight(); }, [&] { return Column; });
  return true;
}

// Goes to the start of the word before the cursor: in "ab cd" column 5 goes to 3, and 3 goes to 0.
// On an empty line, or with the cursor beyond the end, it goes to column 0 and returns false.
bool CoreEdit::WordLeft() {
  const editor::RuneLine t = ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]).Data;
  if (t.empty() || Column - 1 >= Len(t)) {
    Walk([&] { return Column > 0; }, [&] { CursorLeft(); }, [&] { return Column; });
    return false;
  }
  int i = Column - 1;
  while (i > 0 && t[static_cast<std::size_t>(i)] == ' ') --i;
  while (i > 0 && t[static_cast<std::size_t>(i)] != ' ') --i;
  // The scan stops on the blank before the word, so the word starts one to the right of it.
  const int target = i <= 0 ? 0 : i + 1;
  Walk([&] { return target < Column; }, [&] { CursorLeft(); }, [&] { return Column; });
  return true;
}

// --- editing

void CoreEdit::Push() {
  // Must run before the change, as it stores the state to return to. Compound edits push once and
  // then set UndoIgnore, so that the edits they are built from add no states of their own.
  if (UndoIgnore) return;
  // An edit made after an undo drops the states that redo could have reached.
  if (UndoPointer < static_cast<int>(UndoBuffer.size()))
    UndoBuffer.resize(static_cast<std::size_t>(std::max(UndoPointer, 0)));
  // The copy is finished before push_back can move the buffer's storage, so the pointer to the
  // last snapshot is valid while it is used.
  UndoBuffer.push_back(NewEditorCopy(*this, UndoBuffer.empty() ? nullptr : &UndoBuffer.back()));
  // A long session would otherwise keep a copy of the document per key.
  if (UndoBuffer.size() > kUndoLimit)
    UndoBuffer.erase(UndoBuffer.begin(),
                     UndoBuffer.begin() + static_cast<std::ptrdiff_t>(UndoBuffer.size() - kUndoLimit));
  // A pointer equal to the size means that the document is newer than the last snapshot, which
  // EditorUndo checks.
  UndoPointer = static_cast<int>(UndoBuffer.size());
}

// Splits the line at the cursor, or opens an empty line below when the cursor is at or past the
// end. With AutoIndent, "  abc" split at column 3 gives "  a" and "  bc", with the cursor at
// column 2.
void CoreEdit::CursorCarriageReturn() {
  if (!Mutable) return;
  HRec h = ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]);
  int indent = 0;
  if (!h.Data.empty()) {
    auto it = std::find_if(h.Data.begin(), h.Data.end(), [](std::int32_t c) { return c != ' '; });
    // A line of blanks only has no first character to align with and counts as indented by its
    // length less one.
    indent = it == h.Data.end() ? Len(h.Data) - 1 : static_cast<int>(it - h.Data.begin());
  }
  if (Column < Len(h.Data)) {
    Push();
    HRec head, tail;
    head.Data.assign(h.Data.begin(), h.Data.begin() + Column);
    head.Colour.assign(h.Colour.begin(), h.Colour.begin() + Column);
    if (AutoIndent) {
      tail.Data.assign(static_cast<std::size_t>(indent), ' ');
      tail.Colour.assign(static_cast<std::size_t>(indent), ColourWord(FGColor, BGColor));
    }
    tail.Data.insert(tail.Data.end(), h.Data.begin() + Column, h.Data.end());
    tail.Colour.insert(tail.Colour.end(), h.Colour.begin() + Column, h.Colour.end());
    // The tail goes in below first; Line still names the old line, which the next statement
    // replaces with the head.
    Content.insert(Content.begin() + Line + 1, Recombine(Line + 1, tail));
    StoreLine(Line, head);
    if (Column == 0) apple2helpers::Clearscreen(Int);
  } else {
    Content.insert(Content.begin() + Line + 1, editor::RuneLine{});
  }
  CursorDown();
  CursorHome();
  if (AutoIndent)
    for (int i = 0; i < indent; ++i) CursorRight();
  Changed = true;
}

void CoreEdit::CursorInsertChar(std::int32_t ch) {
  if (!Mutable) return;
  // Typing replaces a running selection. A rectangular one is left alone.
  if (SelMode && !SelRect) {
    DelSelection();
    SelMode = false;
  }
  const std::uint32_t w = static_cast<std::uint32_t>(InsBGColor << 4 | InsFGColor | Inverse | Shade << 16);
  Changed = true;
  Push();
  HRec h = ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]);
  // Past the end the gap is filled with blanks in colour 15 on 0 with the current inverse and
  // shade: "ab" with the cursor at column 5 and an 'x' typed becomes "ab   x". At the end exactly,
  // the insert below simply appends.
  if (Column > Len(h.Data)) {
    const std::uint32_t pad = static_cast<std::uint32_t>(Inverse | Shade << 16 | 15);
    h.Data.resize(static_cast<std::size_t>(Column), ' ');
    h.Colour.resize(static_cast<std::size_t>(Column), pad);
    h.Data.push_back(ch);
    h.Colour.push_back(w);
  } else {
    h.Data.insert(h.Data.begin() + Column, ch);
    h.Colour.insert(h.Colour.begin() + Column, w);
  }
  StoreLine(Line, h);
  CursorRight();
}

// Replaces the cell under the cursor with the character in the current typing colours. At or past
// the end there is nothing to replace, so the line is padded up to the cursor and the character
// added.
void CoreEdit::CursorOverwriteChar(std::int32_t ch) {
  if (!Mutable) return;
  const std::uint32_t w = static_cast<std::uint32_t>(InsBGColor << 4 | InsFGColor | Inverse | Shade << 16);
  Changed = true;
  Push();
  HRec h = ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]);
  if (Column < Len(h.Data)) {
    h.Data[static_cast<std::size_t>(Column)] = ch;
    h.Colour[static_cast<std::size_t>(Column)] = w;
  } else {
    const std::uint32_t pad = static_cast<std::uint32_t>(Inverse | Shade << 16 | 15);
    h.Data.resize(static_cast<std::size_t>(Column), ' ');
    h.Colour.resize(static_cast<std::size_t>(Column), pad);
    h.Data.push_back(ch);
    h.Colour.push_back(w);
  }
  StoreLine(Line, h);
  CursorRight();
}

// Past the end only the cursor moves, inside the line the character to the left goes, and at
// column 0 the line is joined to the one above. At the very start of the document nothing happens.
void CoreEdit::CursorBackspace() {
  if (!Mutable) return;
  HRec h = ProcessHighlight(Line, Content[static_cast<std::size_t>(Line)]);
  if (Column > 0 && Column > Len(h.Data)) {
    CursorLeft();
  } else if (Column > 0) {
    Push();
    h.Data.erase(h.Data.begin() + Column - 1);
    h.Colour.erase(h.Colour.begin() + Column - 1);
    StoreLine(Line, h);
    CursorLeft();
  } else if (Line == 0) {
    return;
  } else {
    Push();
    HRec above = ProcessHighlight(Line - 1, Content[static_cast<std::size_t>(Line - 1)]);
    // The old length of the upper line is where the two texts meet, and so where the cursor must
    // end: "ab" above "cd" gives "abcd" with the cursor at column 2.
    const int join = Len(above.Data);
    above.Data.insert(above.Data.end(), h.Data.begin(), h.Data.end());
    above.Colour.insert(above.Colour.end(), h.Colour.begin(), h.Colour.end());
    StoreLine(Line - 1, above);
    // CursorUp changes Line, so the index to erase is saved first. Moving before erasing keeps
    // Line on an existing line throughout.
    const int removed = Line;
    CursorUp();
    Walk([&] { return Column < join; }, [&] { CursorRight(); }, [&] { return Column; });
    Walk([&] { return Column > join; }, [&] { CursorLeft(); }, [&] { return Column; });
    Content.erase(Content.begin() + removed);
    apple2helpers::Clearscreen(Int);
  }
  Changed = true;
}

// Opens empty lines at the cursor and pushes the current line down; a negative count inserts none.
// Line stays, so it then names the first new line.
void CoreEdit::InsertLine(int count) {
  Push();
  Content.insert(Content.begin() + Line, static_cast<std::size_t>(std::max(count, 0)), editor::RuneLine{});
}

// The only line of a document is emptied instead of removed, and after the last of several is
// deleted the cursor is brought back to the new last one.
void CoreEdit::DeleteCurrentLine() {
  Push();
  if (Content.size() <= 1) {
    Content.assign(1, editor::RuneLine{});
  } else {
    Content.erase(Content.begin() + Line);
  }
  KeepCursorOnLine();
}

// --- selection, cut buffer and clipboard

void CoreEdit::SelUpdate() {
  // The moving end of the selection is the cursor; the other end stays where EditorSelect put it.
  if (!SelMode) return;
  SelEndCol = Column;
  SelEndLine = Line;
}

std::array<int, 4> CoreEdit::SelOrdered() const {
  const bool endFirst =
      SelEndLine < SelStartLine || (SelEndLine == SelStartLine && SelEndCol < SelStartCol);
  if (endFirst) return {SelEndLine, SelEndCol, SelStartLine, SelStartCol};
  return {SelStartLine, SelStartCol, SelEndLine, SelEndCol};
}

bool CoreEdit::InSelection(int n, int c) const {
  if (!SelMode) return false;
  const auto [fl, fc, ll, lc] = SelOrdered();
  if (SelRect) return fl <= n && n <= ll && fc <= c && c <= lc;
  if (n < fl || n > ll) return false;
  if (fl < n && n < ll) return true;
  if (fl == ll) return fc <= c && c <= lc;
  return n == fl ? c >= fc : c <= lc;
}

// Fills CutBuffer with one encoded piece per selected line and sends the same text, colour codes
// included, to the host's clipboard. It does nothing without SelMode, so callers must end the
// selection afterwards, not before.
void CoreEdit::CopySelection() {
  if (!SelMode) return;
  CutBuffer.clear();
  runestring::RuneString t;
  const int from = std::min(SelStartLine, SelEndLine), to = std::max(SelStartLine, SelEndLine);
  for (int n = from; n <= to && n < static_cast<int>(Content.size()); ++n) {
    if (n < 0) continue;
    const HRec h = ProcessHighlight(n, Content[static_cast<std::size_t>(n)]);
    // The selected cells of one line form a single run, so its first and last index are enough to
    // cut it out. A line with none gives an empty piece, which keeps the line count in CutBuffer.
    int lo = -1, hi = -1;
    for (int j = 0; j < Len(h.Data); ++j) {
      if (!InSelection(n, j)) continue;
      if (lo < 0) lo = j;
      hi = j;
    }
    HRec part;
    if (lo >= 0) {
      part.Data.assign(h.Data.begin() + lo, h.Data.begin() + hi + 1);
      part.Colour.assign(h.Colour.begin() + lo, h.Colour.begin() + hi + 1);
    }
    RuneLine encoded = Recombine(n, part);
    if (!t.Runes.empty()) t.Runes.insert(t.Runes.end(), {13, 10});
    t.Runes.insert(t.Runes.end(), encoded.begin(), encoded.end());
    CutBuffer.push_back(std::move(encoded));
  }
  if (!t.Runes.empty()) host::WriteClipboard(t.String());
}

void CoreEdit::DelSelection() {
  if (!SelMode) return;
  // One snapshot covers the whole deletion; UndoIgnore silences the Push calls in
  // DeleteCurrentLine, CursorBackspace and CursorOverwriteChar until it is reset at the end.
  Push();
  UndoIgnore = true;
  // The bounds are copied before editing, because the cursor moves made below call SelUpdate and
  // change the selection's end.
  const auto [fl, fc, ll, lc] = SelOrdered();
  const int last = std::min(ll, static_cast<int>(Content.size()) - 1);
  if (!Overwrite) {
    // In insert mode the text closes up. Selecting from the 'b' of "abc" over "def" to the 'h' of
    // "ghi" leaves "a", "" and "i"; the middle line is removed and the rest is joined to "ai".
    for (int n = std::max(fl, 0); n <= last; ++n) {
      const HRec h = ProcessHighlight(n, Content[static_cast<std::size_t>(n)]);
      HRec kept;
      for (int j = 0; j < Len(h.Data); ++j) {
        if (InSelection(n, j)) continue;
        kept.Data.push_back(h.Data[static_cast<std::size_t>(j)]);
        kept.Colour.push_back(h.Colour[static_cast<std::size_t>(j)]);
      }
      StoreLine(n, kept);
    }
    // From the bottom up, so that a deletion does not shift the lines still to be deleted.
    for (int n = last - 1; n >= fl + 1; --n) {
      Line = n;
      DeleteCurrentLine();
    }
    // The remainder of the last line now lies directly below the first, and a backspace at column
    // 0 joins them.
    if (fl != ll && fl + 1 < static_cast<int>(Content.size())) {
      Line = fl + 1;
      Column = 0;
      CursorBackspace();
    }
  } else {
    // In overwrite mode the cells are replaced with blanks, so text to the right keeps its
    // columns.
    for (int n = std::max(fl, 0); n <= last; ++n) {
      for (int c = fc; c <= lc; ++c) {
        Line = n;
        Column = c;
        CursorOverwriteChar(' ');
      }
    }
  }
  Line = std::max(fl, 0);
  Column = std::max(fc, 0);
  KeepCursorOnLine();
  UndoIgnore = false;
}

// Types the clipboard's text cell by cell as one undo step. If the clipboard gives nothing, the
// present CutBuffer is pasted instead.
void CoreEdit::Paste() {
  Push();
  UndoIgnore = true;
  // In overwrite mode each pasted line starts again at this column, so a block keeps its shape.
  const int c0 = Column;
  // Each pasted cell sets the typing colours to its own; these are the user's, put back at the
  // end.
  const int fg = InsFGColor, bg = InsBGColor, shade = Shade;
  std::string text = host::ReadClipboard();
  if (!text.empty()) {
    runestring::RuneString r = runestring::Cast(text);
    std::vector<RuneLine> pieces(1);
    for (std::size_t i = 0; i < r.Runes.size(); ++i) {
      const std::int32_t c = r.Runes[i];
      if (c == 13 || c == 10) {
        // CR LF counts as one break, as do a lone CR and a lone LF. The list starts with one
        // piece, so n breaks give n + 1 pieces.
        if (c == 13 && i + 1 < r.Runes.size() && r.Runes[i + 1] == 10) ++i;
        pieces.emplace_back();
      } else {
        pieces.back().push_back(c);
      }
    }
    CutBuffer = std::move(pieces);
  }
  if (Mutable) {
    for (std::size_t j = 0; j < CutBuffer.size(); ++j) {
      if (Overwrite) Column = c0;
      const HRec h = ProcessHighlight(static_cast<int>(j), CutBuffer[j]);
      for (std::size_t k = 0; k < h.Data.size(); ++k) {
        const std::uint32_t w = h.Colour[k];
        InsFGColor = static_cast<int>(w & 15);
        InsBGColor = static_cast<int>((w >> 4) & 15);
        Shade = static_cast<int>((w >> 16) & 7);
        if (Overwrite) {
          CursorOverwriteChar(h.Data[k]);
        } else {
          CursorInsertChar(h.Data[k]);
        }
      }
      // No line break after the last piece: the cursor stays behind the last pasted character.
      if (j + 1 == CutBuffer.size()) break;
      if (Overwrite) {
        // CursorDown cannot leave the document, so a line is added when the block reaches beyond
        // its last line.
        if (Line == static_cast<int>(Content.size()) - 1) Content.emplace_back();
        CursorDown();
      } else {
        CursorCarriageReturn();
      }
    }
  }
  InsFGColor = fg, InsBGColor = bg, Shade = shade;
  UndoIgnore = false;
}

void CoreEdit::CutLine() {
  if (LastCutLine != Line) CutBuffer.clear();
  CutBuffer.push_back(Content[static_cast<std::size_t>(Line)]);
  DeleteCurrentLine();
  // Taken after the deletion, which may have moved the cursor up from a removed last line.
  LastCutLine = Line;
  Changed = true;
}

// Opens as many lines as the buffer holds and fills them with its encoded lines. The buffer is
// kept, so it can be put in again; setting LastCutLine to -1 makes the next cut start a new
// buffer.
void CoreEdit::UncutLines() {
  Push();
  InsertLine(static_cast<int>(CutBuffer.size()));
  for (std::size_t i = 0; i < CutBuffer.size(); ++i)
    Content[static_cast<std::size_t>(Line) + i] = CutBuffer[i];
  LastCutLine = -1;
  if (!CutBuffer.empty()) Changed = true;
}

// Makes a snapshot that shares unchanged lines with the one before it, so an edit to one line
// costs one copied line and not a copied document. The shared lines are const, because several
// snapshots may hold them. Without an earlier snapshot each line is copied.
EditorLineChange NewEditorCopy(const CoreEdit& e, const EditorLineChange* before) {
  EditorLineChange s{{}, e.Line, e.Column, e.Hoffset, e.Voffset};
  s.Lines.reserve(e.Content.size());
  const std::size_t old = before == nullptr ? 0 : before->Lines.size();
  // Below an insertion or deletion the same line sits this far away.
  const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(old) - static_cast<std::ptrdiff_t>(e.Content.size());
  auto same = [&](std::ptrdiff_t i, const RuneLine& line) -> const std::shared_ptr<const RuneLine>* {
    if (i < 0 || static_cast<std::size_t>(i) >= old) return nullptr;
    const auto& kept = before->Lines[static_cast<std::size_t>(i)];
    return *kept == line ? &kept : nullptr;
  };
  for (std::size_t i = 0; i < e.Content.size(); ++i) {
    const RuneLine& line = e.Content[i];
    const auto at = static_cast<std::ptrdiff_t>(i);
    const std::shared_ptr<const RuneLine>* kept = same(at, line);
    // After one line is inserted into ten, shift is 10 - 11 = -1: the line now at 6 is compared
    // with the old 6 and then with the old 5, where it was before.
    if (kept == nullptr && shift != 0) kept = same(at + shift, line);
    s.Lines.push_back(kept != nullptr ? *kept : std::make_shared<const RuneLine>(line));
  }
  return s;
}

// --- search

std::pair<int, int> CoreEdit::SearchForward(const std::string& term) {
  // An empty term repeats the last search; with no earlier term either, the result is -1, -1.
  if (!term.empty()) SearchTerm = term;
  if (SearchTerm.empty()) return {-1, -1};
  const RuneLine needle = Runes(utils::ToLower(SearchTerm));
  auto lowered = [&](int i) {
    runestring::RuneString s;
    s.Runes = ProcessHighlight(i, Content[static_cast<std::size_t>(i)]).Data;
    return Runes(utils::ToLower(s.String()));
  };
  const int n = static_cast<int>(Content.size());
  // Begins one column after the cursor, so a repeated search finds the next hit and not the one
  // the cursor stands on. It runs to the end of the document without wrapping round.
  int i = Line, o = Column + 1;
  if (i < 0 || i >= n) return {-1, -1};
  RuneLine hay = lowered(i);
  if (o >= Len(hay)) {
    if (i + 1 >= n) return {-1, -1};
    ++i, o = 0;
    hay = lowered(i);
  }
  for (;;) {
    if (o <= Len(hay)) {
      auto it = std::search(hay.begin() + o, hay.end(), needle.begin(), needle.end());
      if (it != hay.end()) return {i, static_cast<int>(it - hay.begin())};
    }
    if (++i >= n) return {-1, -1};
    o = 0;
    hay = lowered(i);
  }
}

// A prefix of one character looks from the next line on, so the same letter goes from match to
// match; a longer one may also match the current line. Only ASCII letters are compared without
// case, and the cursor stays put when nothing fits.
bool CoreEdit::FindNextPrefix(const editor::RuneLine& prefix) {
  auto lower = [](std::int32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  const int n = static_cast<int>(Content.size());
  for (int i = prefix.size() > 1 ? Line : Line + 1; i < n; ++i) {
    const editor::RuneLine t = ProcessHighlight(i, Content[static_cast<std::size_t>(i)]).Data;
    if (t.size() < prefix.size()) continue;
    if (std::equal(prefix.begin(), prefix.end(), t.begin(),
                   [&](std::int32_t a, std::int32_t b) { return lower(a) == lower(b); })) {
      GotoLine(i);
      return true;
    }
  }
  return false;
}

// --- hooks and prompts

void CoreEdit::AddHook(std::int32_t key, std::string description, CoreEditFunc fn, bool visible) {
  // A second hook for the same key replaces the first.
  Hooks[key] = CoreEditHook{key, std::move(description), std::move(fn), visible};
}

// Without a map the editor's own hooks are listed. Hidden ones still work but take no place in the
// footer.
std::vector<std::pair<editor::RuneLine, std::string>> CoreEdit::GetShortcutInfo(const HookMap* map) const {
  const HookMap& m = map != nullptr ? *map : Hooks;
  std::vector<std::pair<editor::RuneLine, std::string>> out;
  for (const auto& [key, hook] : m)  // the map is ordered by key
    if (hook.Visible) out.push_back(hook.GetShortcutInfo());
  return out;
}

// Shows the cursor only while waiting, and gives 0 if the wait ends without a key.
std::int32_t CoreEdit::GetCRTKey() {
  apple2helpers::TextShowCursor(Int);
  const bool keyDown = interfaces::WaitForKeyDown(Int.As<interfaces::SlotDisplay>(), Int.As<interfaces::ProcessorHost>(),
                                                  &Int.As<interfaces::Pacing>(), std::chrono::milliseconds(5));
  apple2helpers::TextHideCursor(Int);
  if (!keyDown) return 0;
  // 0xC000 is the Apple II keyboard register, whose bit 7 marks a waiting key; the mask removes
  // it, so 0xC1 becomes 0x41, 'A'. The write to 0xC010 then clears the mark, without which the
  // same key would be read again.
  const auto key = static_cast<std::int32_t>(Int.As<interfaces::SlotDisplay>().GetMemory(0xC000) & 0xFF7F);
  Int.As<interfaces::SlotDisplay>().SetMemory(0xC010, 0);
  return key;
}

// Reads and echoes keys until Return and gives the text without it. When the machine is dying it
// returns an empty string, which looks like an empty answer, so callers that care must ask
// Dying().
std::string CoreEdit::GetCRTLine(const std::string& prompt) {
  apple2helpers::PutStr(Int, prompt);
  runestring::RuneString text;
  for (;;) {
    const std::int32_t key = GetCRTKey();
    if (key == 0 && Dying()) return {};
    Int.As<interfaces::TextOutput>().SetSuppressFormat(true);
    if (key == 13 || key == 10) {
      apple2helpers::PutStr(Int, "\r\n");
      Int.As<interfaces::TextOutput>().SetSuppressFormat(false);
      return text.String();
    }
    if (key == 127) {
      if (!text.Runes.empty()) {
        text.Runes.pop_back();
        // Step back, overwrite with a blank, step back again: this removes the character on screen
        // as pop_back does in the text.
        apple2helpers::Backspace(Int);
        apple2helpers::PutStr(Int, " ");
        apple2helpers::Backspace(Int);
      }
    } else {
      apple2helpers::RealPut(Int, key);
      text.Runes.push_back(key);
    }
    Int.As<interfaces::TextOutput>().SetSuppressFormat(false);
  }
}

// Waits for a key that is in the map and returns a copy of its hook without calling it. Other keys
// are ignored, and no value comes back only when the machine is dying.
std::optional<CoreEditHook> CoreEdit::Choice(const std::string& prompt, const HookMap& map) {
  const auto pairs = GetShortcutInfo(&map);
  apple2helpers::Gotoxy(Int, 0, (Height + ReservedTop - 1) * VSkip);
  types::TextBuffer& t = Text();
  t.GotoXY(0, (Height + ReservedTop - 1) * VSkip);
  t.ClearToBottomWindow();
  t.PutStr(prompt);
  for (;;) {
    DrawPairs(pairs, Height + ReservedTop);
    std::int32_t key = GetCRTKey();
    if (key == 0 && Dying()) return std::nullopt;
    // Small letters are raised before the lookup, so letter keys in the map must be capitals.
    if (key >= 'a' && key <= 'z') key -= 32;
    if (auto it = map.find(key); it != map.end()) return it->second;
  }
}

// Shows the items in a box as a grid and returns the ID of the one chosen with Return. The result
// is -1 for Escape, an empty list, no memory map or a dying machine.
int CoreEdit::GridChooser(const std::string& title, const std::vector<GridItem>& items, int left,
                          int top, int cellW, int cellH) {
  types::TextBuffer& t = Text();
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  const int W = apple2helpers::GetColumns(Int) - 2 * left;
  const int H = apple2helpers::GetRows(Int) - 2 * top;
  const int boxBG = HighContrast() ? 0 : 2;
  t.FGColor = 15;
  t.BGColor = static_cast<std::uint64_t>(boxBG);
  t.DrawTextBox(left, top, W, H, title, true, true);
  // G is the number of columns, R of rows and P of items per page, each at least 1, which the
  // divisions and the scrolling steps rely on. With W 70 and cellW 10, G is 6.
  const int G = std::max(W / std::max(cellW, 1) - 1, 1);
  const int R = std::max(H / std::max(cellH, 1) - 1, 1);
  const int P = G * R;
  const int count = static_cast<int>(items.size());
  if (count == 0 || mm == nullptr) return -1;
  // S is the selected item and F the first one shown. After a key F moves by whole rows until S is
  // on the page: with G 6 and P 24, selecting item 24 moves F from 0 to 6.
  int S = 0, F = 0;
  for (;;) {
    for (int i = F; i < count && i < F + P; ++i) {
      // F stays a multiple of G, so i % G is the item's column, while its row is counted from F.
      t.GotoXY(left + cellW * (i % G) + 1, top + cellH * ((i - F) / G) + 1);
      t.FGColor = 15, t.BGColor = static_cast<std::uint64_t>(boxBG);
      t.PutStr(i == S ? "[" : " ");
      t.FGColor = static_cast<std::uint64_t>(items[static_cast<std::size_t>(i)].FG);
      t.BGColor = static_cast<std::uint64_t>(items[static_cast<std::size_t>(i)].BG);
      t.PutStr(items[static_cast<std::size_t>(i)].Label);
      t.FGColor = 15, t.BGColor = static_cast<std::uint64_t>(boxBG);
      t.PutStr(i == S ? "]" : " ");
    }
    while (memory::InputView(*mm).KeyBufferSize(slot) == 0) {
      Int.As<interfaces::Pacing>().ParkWhileStopped();
      if (Dying()) return -1;
      Sleep(50);
    }
    const auto key = static_cast<std::int32_t>(memory::InputView(*mm).KeyBufferGet(slot));
    if (key == 13) break;
    if (key == 27) return -1;
    // Left and right step through the list and so cross row ends; up and down move by a row and do
    // nothing where that would leave the list.
    if (key == 0xE000 && S > 0) --S;
    if (key == 0xE001 && S < count - 1) ++S;
    if (key == 0xE002 && S >= G) S -= G;
    if (key == 0xE003 && S + G < count) S += G;
    while (F > S) F -= G;
    while (F + P <= S) F += G;
  }
  return items[static_cast<std::size_t>(S)].ID;
}

// --- the text tools' editing keys

void EditorSelect(CoreEdit& e) {
  // The same key starts and ends selecting. A new selection begins with both ends at the cursor,
  // and overwrite mode at that moment makes it rectangular.
  e.SelMode = !e.SelMode;
  if (!e.SelMode) return;
  e.SelStartLine = e.SelEndLine = e.Line;
  e.SelStartCol = e.SelEndCol = e.Column;
  e.SelRect = e.Overwrite;
}

void EditorCopy(CoreEdit& e) {
  e.CopySelection();
  e.SelMode = false;
}

// The copy has to come first, since the deletion removes what it reads; both need SelMode still
// set.
void EditorCutSel(CoreEdit& e) {
  e.CopySelection();
  e.DelSelection();
  e.SelMode = false;
}

// A selection is replaced by the pasted text. SelMode is cleared before Paste, as otherwise the
// first inserted character would delete the selection again.
void EditorPaste(CoreEdit& e) {
  e.DelSelection();
  e.SelMode = false;
  e.Paste();
}

void EditorCut(CoreEdit& e) { e.CutLine(); }
void EditorUncut(CoreEdit& e) { e.UncutLines(); }

namespace {
// Puts back the text, cursor and scroll offsets together, so the view returns to where the edit
// was made. UndoPointer is left to the callers.
void Restore(CoreEdit& e, const EditorLineChange& s) {
  e.Content.clear();
  e.Content.reserve(s.Lines.size());
  for (const auto& line : s.Lines) e.Content.push_back(*line);
  e.Line = s.Line, e.Column = s.Column, e.Voffset = s.Voffset, e.Hoffset = s.Hoffset;
  e.Changed = true;
}
}  // namespace

// After two edits, A to B to C, the buffer holds A and B and the pointer is 2. The first undo adds
// C, steps to 1 and restores B; the next one restores A.
void EditorUndo(CoreEdit& e) {
  if (e.UndoPointer <= 0 || e.UndoBuffer.empty()) return;
  if (e.UndoPointer >= static_cast<int>(e.UndoBuffer.size())) {
    // The newest state has no snapshot yet: keep it, so redo reaches it.
    e.UndoBuffer.push_back(NewEditorCopy(e, &e.UndoBuffer.back()));
    e.UndoPointer = static_cast<int>(e.UndoBuffer.size()) - 1;
  }
  --e.UndoPointer;
  Restore(e, e.UndoBuffer[static_cast<std::size_t>(e.UndoPointer)]);
}

// Steps forward through the states that undo left behind. There is nothing to do when the pointer
// is at the last one or beyond it.
void EditorRedo(CoreEdit& e) {
  if (e.UndoPointer + 1 >= static_cast<int>(e.UndoBuffer.size())) return;
  ++e.UndoPointer;
  Restore(e, e.UndoBuffer[static_cast<std::size_t>(e.UndoPointer)]);
}

// Asks for a term in the footer, where an empty answer repeats the term shown in brackets, and
// moves to the next hit. Without a hit it beeps and changes the background colour while doing so.
void EditorFind(CoreEdit& e) {
  types::TextBuffer& t = e.Text();
  const int row = (e.Height + e.ReservedTop) * e.VSkip;
  apple2helpers::Gotoxy(e.Int, 0, row);
  t.GotoXY(0, row);
  t.ClearToBottom();
  const std::string answer = e.GetCRTLine("Find (" + e.SearchTerm + "):");
  const auto [line, col] = e.SearchForward(answer);
  if (line >= 0) {
    // Line before column, because GotoColumn limits its target to the length of the line the
    // cursor is on.
    e.GotoLine(line);
    e.GotoColumn(col);
  } else if (!e.Dying()) {
    memory::MemoryMap* mm = e.Int.As<interfaces::ProcessorHost>().GetMemoryMap();
    const int slot = e.Int.As<interfaces::ProcessorHost>().GetMemIndex();
    // The present background is read first so that it can be restored after the beep.
    const std::array<int, 4> saved =
        mm != nullptr ? memory::DisplayView(*mm).GetBGColor(slot) : std::array<int, 4>{0, 0, 0, 0};
    if (mm != nullptr) memory::DisplayView(*mm).SetBGColor(slot, 20, 20, 20, 255);
    apple2helpers::BeepError(e.Int);
    if (mm != nullptr)
      memory::DisplayView(*mm).SetBGColor(slot, saved[0], saved[1], saved[2], saved[3]);
  }
  t.GotoXY(0, row);
  t.ClearToBottom();
}

// --- the entry point for the languages' EDIT

std::optional<std::string> EditText(const FullScreen& ent, const std::string& title,
                                    const std::string& text) {
  // Plain text editing: changes allowed, no bar on the cursor's line. The title and starting text
  // come from the caller.
  auto e = NewCoreEdit(ent, title, text, true, false);
  e->ShowColor = true;
  e->ShowOverwrite = true;
  // The key codes follow the label rule of GetShortcutInfo: 0xE081 - 0xE030 is 0x51, so this one
  // is shown as ^Q, and 0xE07B as ^K.
  e->AddHook(0xE081, "Quit", [](CoreEdit& ed) { ed.Done(); });
  e->AddHook(0xE07B, "Kill", EditorCut);
  e->AddHook(0xE085, "Unkill", EditorUncut);
  e->AddHook(0xE089, "Redo", EditorRedo);
  e->AddHook(0xE08A, "Undo", EditorUndo);
  e->AddHook(0xE088, "Cut", EditorCutSel);
  e->AddHook(0xE086, "Paste", EditorPaste);
  e->AddHook(0xE083, "Select", EditorSelect);
  e->AddHook(0xE073, "Copy", EditorCopy);
  e->AddHook(0xE087, "Where", EditorFind);
  // Escape ends selecting.
  e->AddHook(27, "", [](CoreEdit& ed) { ed.SelMode = false; }, false);
  // A negative result means that the session was cut off, not ended by the user, so the edits are
  // dropped and no value is returned; an empty string would mean an emptied text.
  if (e->Run() < 0) return std::nullopt;
  return e->GetText();
}

}  // namespace ambrel::editor
