/*
 * Keeps an 80 by 48 grid of packed text cells in a word run, together with a cursor, a window and
 * the current colours and size. Text goes through PutStr to Put, which packs a character, fills
 * its cells and moves the cursor on, wrapping and scrolling inside the window. The members are the
 * working state: Repos copies them into the state words of the run and Sync loads them back. A
 * separate flag word holds the display switches and the refresh request raised after large
 * changes.
 */
#include "core/types/textbuffer.h"

#include <algorithm>

#include "utils/text.h"

namespace ambrel::types {

namespace {
// Positions of the state words in the run. A linear page uses words 0 to 3839 for its cells, so
// the two do not overlap.
constexpr std::int64_t kWSize = 4088, kWFlags = 4089, kWEY = 4090, kWEX = 4091, kWSY = 4092,
                       kWSX = 4093, kWCX = 4094, kWCY = 4095;
constexpr std::uint64_t kFlagCopy = 1 << 4, kFlagSwap = 1 << 5, kFlagAlt = 1 << 6,
                        kFlagHidden = 1 << 7, kFlagRefresh = 1 << 8;

// Stores a character width or height as its power of two, 1, 2, 4 and 8 becoming 0 to 3; other
// sizes count as 1.
std::uint64_t SizeCode(std::uint64_t n) { return n == 2 ? 1 : n == 4 ? 2 : n == 8 ? 3 : 0; }
}  // namespace

// Turns a screen code into a character by its band of 32 codes: 193 is in band 6 and gives 1 + 64,
// an 'A', while 160 is in band 5 and gives a space. Codes from 256 up pass through, and bit 10 is
// carried along in either case.
std::uint64_t pokeToAscii(std::uint64_t v, bool alternate) {
  std::uint64_t p = v & 0x3FF, e = v & 0x400;
  if (p >= 256) return v & 0x7FF;
  if (p >= 224) return ((p & 31) + 96) | e;
  std::uint64_t band = p / 32;  // 0..6
  if (alternate && band == 2) return ((p & 31) + 128) | e;
  if (alternate && band == 3) return ((p & 31) + 96) | e;
  if (band == 0 || band == 2 || band == 4 || band == 6) return ((p & 31) + 64) | e;
  return ((p & 31) + 32) | e;
}

// Codes with bit 7 or 8 set are normal and those below 64 inverse. What remains, normally
// flashing, is split by the alternate set: 64 to 95 are normal and 96 to 127 inverse.
VideoAttribute pokeToAttribute(std::uint64_t v, bool alternate) {
  if (v & 0x180) return VA_NORMAL;
  if (!(v & 0x40)) return VA_INVERSE;
  if (alternate) return (v & 0x3FF) < 0x60 ? VA_NORMAL : VA_INVERSE;
  return VA_FLASH;
}

// Chooses the screen code that carries both character and attribute: 'A' (65) becomes 193 in
// normal, 1 in inverse and 65 in flashing. Without the alternate set inverse has no lower case, so
// 'a' (97) becomes 33, the code of an inverse '!'.
std::uint64_t asciiToPoke(std::uint64_t a, VideoAttribute attr, bool alternate) {
  std::uint64_t c = a & 0x7F, e = a & 0x400;
  // Characters above 255 have no attribute variants, so attr is ignored for them.
  if ((a & 0x3FF) > 255) return a & 0x7FF;
  if (attr == VA_NORMAL) return (c + 128) | e;
  if (attr == VA_INVERSE) {
    if (!alternate) {
      if (c >= 32 && c <= 63) return c | e;
      if (c >= 96) return (c - 64) | e;
      return (a & 31) | e;
    }
    if ((c >= 32 && c <= 63) || c >= 96) return c | e;
    return (a & 31) | e;
  }
  if (c >= 64 && c <= 95) return ((a & 31) + 64) | e;
  if (c >= 32 && c <= 63) return ((a & 31) + 96) | e;
  return c | e;
}

// Packs a cell as character in bits 0-10, foreground 16-19, background 20-23, height code 24-25,
// width code 26-27 and shade 28-30. Width 2 with height 1 gives a size code of 4.
std::uint64_t encodePackedCharLegacy(std::uint64_t ch, VideoAttribute attr, std::uint64_t fg,
                                     std::uint64_t bg, std::uint64_t shade, std::uint64_t width,
                                     std::uint64_t height, bool alternate) {
  return asciiToPoke(ch, attr, alternate) | (fg & 15) << 16 | (bg & 15) << 20 |
         (SizeCode(width) * 4 + SizeCode(height)) << 24 | (shade & 7) << 28;
}

PackedChar decodePackedCharLegacy(std::uint64_t w, bool alternate) {
  return {pokeToAscii(w, alternate), pokeToAttribute(w, alternate),
          (w >> 16) & 15,     (w >> 20) & 15,
          (w >> 28) & 7,      std::uint64_t{1} << ((w >> 26) & 3),
          std::uint64_t{1} << ((w >> 24) & 3)};
}

// A text size has the same layout as the size code in a cell: bits 2-3 give the width and bits 0-1
// the height as powers of two, so size 5 means 2 by 2 cells. Sizes from 16 up have width 1.
int FontWOf(TextSize s) { return s >= 16 ? 1 : 1 << ((s >> 2) & 3); }
int FontHOf(TextSize s) { return 1 << (s & 3); }

TextBuffer::TextBuffer(bool linear, std::int64_t base, TextSize size, WordBlockPtr data,
                       MemoryPublisher* publisher)
    : BaseAddress(base), Data(std::move(data)), Font(size), Linear(linear), Int(publisher) {}

namespace {
// Shared by the whole process: while it is set, each buffer made by NewTextBufferMapped takes over
// the screen already in memory, whatever its keepScreen argument says.
std::atomic<bool> keepScreenFlag{false};
}

bool KeepScreen() { return keepScreenFlag.load(std::memory_order_relaxed); }
void SetKeepScreen(bool on) { keepScreenFlag.store(on, std::memory_order_relaxed); }

std::shared_ptr<TextBuffer> NewTextBufferMapped(bool linear, std::int64_t base, TextSize size,
                                                WordBlockPtr data, MemoryPublisher* publisher,
                                                bool keepScreen) {
  auto tb = std::make_shared<TextBuffer>(linear, base, size, std::move(data), publisher);
  // Sync adopts the cursor, window and colours found in the run; the other branch overwrites cells
  // and state with a blank screen.
  if (keepScreen || KeepScreen()) {
    tb->Sync();
  } else {
    tb->ClearScreen();
    tb->AddNamedWindow("DEFAULT", 0, 0, 79, 47);
  }
  tb->CopyOn();
  tb->FullRefresh();
  return tb;
}

std::int64_t TextBuffer::GetOffsetXY(std::int64_t x, std::int64_t y) const {
  return InterleavedOffset(x, x, y);
}

// The linear layout wraps instead of failing: x 80 lands in column 0 of the same row and y 48 in
// row 0. Drawing code therefore has to cut its coordinates to the grid first.
std::int64_t TextBuffer::CellOffset(std::int64_t x, std::int64_t y) const {
  if (Linear) return (x % 80) + (y % 48) * 80;
  return InterleavedOffset(SwitchInterleave ? x + 1 : x, x, y);
}

// Size starts at bit 0, foreground at bit 8 and background at bit 16; Sync takes the word apart
// with the same shifts.
void TextBuffer::PutState() { Data->Write(kWSize, Font | FGColor << 8 | BGColor << 16); }

// Publishes the cursor, window and colours, then tells the listener if there is one. After a
// direct change to these members the run holds the old values until this is called.
void TextBuffer::Repos() {
  Data->Write(kWCX, static_cast<std::uint64_t>(CX));
  Data->Write(kWCY, static_cast<std::uint64_t>(CY));
  Data->Write(kWSX, static_cast<std::uint64_t>(SX));
  Data->Write(kWSY, static_cast<std::uint64_t>(SY));
  Data->Write(kWEX, static_cast<std::uint64_t>(EX));
  Data->Write(kWEY, static_cast<std::uint64_t>(EY));
  PutState();
  if (OnTBChange) OnTBChange(*this);
}

// Overwrites the members with the state words, so unpublished changes are lost. It writes nothing
// and does not call OnTBChange.
void TextBuffer::Sync() {
  auto s = [&](std::int64_t w) { return static_cast<std::int64_t>(Data->Read(w)); };
  CX = s(kWCX);
  CY = s(kWCY);
  SX = s(kWSX);
  SY = s(kWSY);
  EX = s(kWEX);
  EY = s(kWEY);
  std::uint64_t st = Data->Read(kWSize);
  Font = st & 15;
  FGColor = (st >> 8) & 0xFF;
  BGColor = st >> 16;
  std::uint64_t f = Data->Read(kWFlags);
  SwitchInterleave = f & kFlagSwap;
  UseAlt = f & kFlagAlt;
}

void TextBuffer::SetFlagWord(std::uint64_t w) { Data->Write(kWFlags, w & 0x1FF); }

void TextBuffer::HideCursor() {
  std::uint64_t old = Data->Read(kWFlags), w = (old | kFlagHidden) & 0x1FF;
  // Writing only on a real change spares the run needless writes.
  if (w != old) SetFlagWord(w);
}

void TextBuffer::ShowCursor() {
  std::uint64_t old = Data->Read(kWFlags);
  // Stray bits above bit 8 also cause a write, because SetFlagWord cuts them off.
  if ((old & kFlagHidden) || (old >> 9)) SetFlagWord(old & ~kFlagHidden);
}

// Keeps the low eight flags and raises the refresh bit. It writes even when the bit is already
// set, unlike the cursor switches.
void TextBuffer::FullRefresh() { SetFlagWord((Data->Read(kWFlags) & 0xFF) | kFlagRefresh); }
void TextBuffer::NormalChars() {
  SetFlagWord(Data->Read(kWFlags) & ~kFlagAlt);
  UseAlt = false;
}
void TextBuffer::AltChars() {
  SetFlagWord(Data->Read(kWFlags) | kFlagAlt);
  UseAlt = true;
}
void TextBuffer::CopyOn() { SetFlagWord(Data->Read(kWFlags) | kFlagCopy); }
void TextBuffer::CopyOff() { SetFlagWord(Data->Read(kWFlags) & ~kFlagCopy); }
// The flag and the member must change together: CellOffset uses the member, while Sync rebuilds it
// from the flag word. AltChars and NormalChars pair UseAlt with its flag in the same way.
void TextBuffer::SwitchedInterleave() {
  SetFlagWord(Data->Read(kWFlags) | kFlagSwap);
  SwitchInterleave = true;
}
void TextBuffer::NormalInterleave() {
  SetFlagWord(Data->Read(kWFlags) & ~kFlagSwap);
  SwitchInterleave = false;
}

void TextBuffer::PutValueXY(std::int64_t x, std::int64_t y, std::uint64_t word) {
  std::int64_t off = CellOffset(x, y);
  if (off < 0 || off >= Size) return;
  Data->Write(off, word);
}

std::uint64_t TextBuffer::GetValueXY(std::int64_t x, std::int64_t y) const {
  std::int64_t off = CellOffset(x, y);
  if (off < 0 || off >= Size || off >= Data->Size()) return 0;
  return Data->Read(off);
}

void TextBuffer::SetFGColorXY(std::int64_t x, std::int64_t y, std::uint64_t c) {
  auto p = decodePackedCharLegacy(GetValueXY(x, y));
  PutValueXY(x, y, encodePackedCharLegacy(p.Char, p.Attribute, c, p.BG, p.Shade, p.Width,
                                          p.Height, false));
}

void TextBuffer::SetBGColorXY(std::int64_t x, std::int64_t y, std::uint64_t c) {
  auto p = decodePackedCharLegacy(GetValueXY(x, y));
  PutValueXY(x, y, encodePackedCharLegacy(p.Char, p.Attribute, p.FG, c, p.Shade, p.Width,
                                          p.Height, false));
}

// Saved pages form a stack, so RestoreState brings back the latest one first and does nothing when
// none is left.
void TextBuffer::SaveState() {
  std::vector<std::uint64_t> words(static_cast<std::size_t>(Size));
  for (std::int64_t i = 0; i < Size; ++i) words[static_cast<std::size_t>(i)] = Data->Read(i);
  States.push_back(std::move(words));
}

void TextBuffer::RestoreState() {
  if (States.empty()) return;
  auto words = std::move(States.back());
  States.pop_back();
  for (std::size_t i = 0; i < words.size(); ++i) Data->Write(static_cast<std::int64_t>(i), words[i]);
  // The words were replaced behind the members, so these must be reloaded before anything else is
  // drawn.
  Sync();
  FullRefresh();
}

std::vector<std::string> TextBuffer::GetStrings() const {
  std::vector<std::string> out;
  for (int y = 0; y < 48; ++y) {
    std::string line;
    for (int x = 0; x < 80; ++x) {
      std::uint64_t v = GetValueXY(x, y);
      // Empty cells and fillers add nothing, so a wide character appears once and a line can be
      // shorter than 80 characters.
      if (v == 0 || v == kCellFiller) continue;
      utils::AppendUtf8(line, static_cast<char32_t>(pokeToAscii(v)));
    }
    out.push_back(line + "\n");
  }
  return out;
}

// Size and character set come from the current state, so a change of font affects only what is
// packed afterwards.
std::uint64_t TextBuffer::Pack(std::uint64_t ch, VideoAttribute attr, std::uint64_t fg,
                               std::uint64_t bg, std::uint64_t shade) const {
  return encodePackedCharLegacy(ch, attr, fg, bg, shade, static_cast<std::uint64_t>(FontW()),
                                static_cast<std::uint64_t>(FontH()), UseAlt);
}

// --- cursor and window ---

bool TextBuffer::MoveCursorX(std::int64_t dx) {
  // A move that would leave the window changes nothing and returns false; CursorRight and
  // CursorLeft use that answer to decide when to wrap.
  std::int64_t t = CX + dx;
  if (t < SX || t > EX) return false;
  CX = t;
  Repos();
  return true;
}

bool TextBuffer::MoveCursorY(std::int64_t dy) {
  std::int64_t t = CY + dy;
  if (t > EY) return false;
  // Upward moves stop at the window's top row, so the cursor never leaves
  // the window (or the screen) upwards; downward moves from a row above the
  // window, reached by an absolute vertical tab, still succeed.
  if (dy < 0 && t < SY) return false;
  CY = t;
  Repos();
  return true;
}

void TextBuffer::CursorRight() {
  if (!MoveCursorX(FontW())) {
    CX = SX;
    CursorDown();
  }
}

// At the left edge this wraps to the last character position of the row above: with EX 79 and
// width 2 the cursor is set to 80 and moved back to 78. In the top left corner of the window both
// moves fail and it stays put.
void TextBuffer::CursorLeft() {
  if (!MoveCursorX(-FontW()) && MoveCursorY(-FontH())) {
    CX = EX + 1;
    MoveCursorX(-FontW());
  }
}

void TextBuffer::CursorUp() { MoveCursorY(-FontH()); }

void TextBuffer::CursorDown() {
  int h = FontH();
  if (!MoveCursorY(h)) {
    // With no room below, the window scrolls by one character height and the cursor takes the last
    // row that fits: EY 47 and height 2 give 46.
    ScrollByWindow(h);
    CY = EY - h + 1;
  }
}

void TextBuffer::LF() {
  // A cursor below the window, where VerticalTab can put it, stays there and does not scroll the
  // window.
  if (CY <= EY) {
    CursorDown();
    Repos();
  }
}

void TextBuffer::CR() {
  CX = SX;
  Repos();
}

// Starts a new line only when the cursor is past the left edge, so two calls in a row leave no
// blank line.
void TextBuffer::NLIN() {
  if (CX > SX) {
    CR();
    LF();
  }
}

void TextBuffer::Backspace() {
  std::int64_t ox = CX, oy = CY;
  CursorLeft();
  // An unmoved cursor means there is nothing before it; going on would blank the cell it stands
  // on.
  if (CX == ox && CY == oy) return;
  PutValueXY(CX, CY, Pack(' ', Attribute, FGColor, BGColor, Shade));
}

void TextBuffer::GotoXY(std::int64_t x, std::int64_t y) {
  CX = std::min(std::max(x, SX), EX);
  CY = std::min(std::max(y, SY), EY);
  Repos();
}

// n counts characters from 1. Past the right edge, each full 80 columns becomes a line down and
// the rest the column: in a full-width window at width 1, n 100 gives 99, so one line down and
// column 19.
void TextBuffer::HorizontalTab(std::int64_t n) {
  std::int64_t c = FontW() * (n - 1) + SX;
  if (c > EX) {
    for (std::int64_t i = 0; i < c / 80; ++i) CursorDown();
    c %= 80;
  }
  CX = c;
  Repos();
}

// Counts rows from the top of the screen and is not held to the window, unlike GotoXY.
void TextBuffer::VerticalTab(std::int64_t n) {
  CY = FontH() * (n - 1);
  Repos();
}

// Stops are multiples of the step counted from screen column 0, not from the window edge. With
// step 8, column 5 goes to 8 and column 8 goes on to 16.
void TextBuffer::TAB(std::int64_t n) {
  std::int64_t step = n * FontW();
  if (step <= 0) return;
  if (CX % step == 0) CursorRight();
  // A window holding no multiple of the step would never reach one: stop
  // after one full row of moves.
  for (int i = 0; i < 80 && CX % step != 0; ++i) CursorRight();
}

void TextBuffer::PopCursor() {
  if (CStack.empty()) return;
  CX = CStack.back().CX;
  CY = CStack.back().CY;
  CStack.pop_back();
  Repos();
}

// Changes only the members: the cursor is not pulled inside, and the run learns the new bounds at
// the next Repos.
void TextBuffer::SetWindow(std::int64_t sx, std::int64_t sy, std::int64_t ex, std::int64_t ey) {
  SX = sx;
  SY = sy;
  EX = ex;
  EY = ey;
}

void TextBuffer::AddNamedWindow(const std::string& name, std::int64_t sx, std::int64_t sy,
                                std::int64_t ex, std::int64_t ey) {
  Windows[name] = {sx, sy, ex, ey};
}

// An unknown name leaves the current window as it is.
void TextBuffer::SetNamedWindow(const std::string& name) {
  auto it = Windows.find(name);
  if (it != Windows.end()) SetWindow(it->second.SX, it->second.SY, it->second.EX, it->second.EY);
}

// --- rectangles ---

void TextBuffer::FillSequence(bool clear, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                              std::int64_t y1, std::span<const std::uint64_t> chars,
                              VideoAttribute attr, std::uint64_t fg, std::uint64_t bg,
                              std::uint64_t shade) {
  if (chars.empty()) return;
  // Cells outside the 80 x 48 grid would alias other cells (or the text
  // page's screen holes), so rectangles are cut to the grid.
  std::int64_t cx1 = std::min<std::int64_t>(x1, 79), cy1 = std::min<std::int64_t>(y1, 47);
  // Zeroing each cell first removes characters and fillers that the steps of a larger font would
  // jump over.
  if (clear)
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= cy1; ++y)
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x <= cx1; ++x) PutValueXY(x, y, 0);
  int w = FontW(), h = FontH();
  // The screen column picks the pattern entry, so adjoining fills stay in phase: with two entries,
  // even columns take the first and odd ones the second.
  std::int64_t n = static_cast<std::int64_t>(chars.size());
  // Counting starts at the given corner even when it is negative, which keeps large characters
  // aligned to it; positions below 0 are passed over.
  for (std::int64_t y = y0; y <= cy1; y += h) {
    if (y < 0) continue;
    for (std::int64_t x = x0; x <= cx1; x += w)
      if (x >= 0) PutValueXY(x, y, Pack(chars[static_cast<std::size_t>(x % n)], attr, fg, bg, shade));
  }
}

void TextBuffer::Fill(bool clear, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                      std::int64_t y1, std::uint64_t ch, VideoAttribute attr, std::uint64_t fg,
                      std::uint64_t bg, std::uint64_t shade) {
  FillSequence(clear, x0, y0, x1, y1, std::span<const std::uint64_t>(&ch, 1), attr, fg, bg, shade);
}

void TextBuffer::ClearScreen() {
  Fill(true, 0, 0, 79, 47, ' ', Attribute, FGColor, BGColor, Shade);
  HomeCursor();
  Repos();
  FullRefresh();
}

// Blanks with VA_NORMAL whatever attribute is current, while ClearScreen uses the current one and
// covers the whole grid.
void TextBuffer::ClearScreenWindow() {
  Fill(true, SX, SY, EX, EY, ' ', VA_NORMAL, FGColor, BGColor, Shade);
  HomeCursorWindow();
  Repos();
  FullRefresh();
}

void TextBuffer::ClearToEOL() {
  Fill(false, CX, CY, 79, CY + FontH() - 1, ' ', Attribute, FGColor, BGColor, Shade);
}

// The rectangle is one character high, so it gets a single line of blanks in the current size,
// from the cursor to the window edge.
void TextBuffer::ClearToEOLWindow() {
  Fill(false, CX, CY, EX, CY + FontH() - 1, ' ', VA_NORMAL, FGColor, BGColor, Shade);
}

void TextBuffer::ClearToBottom() {
  Fill(false, CX, CY + FontH(), 79, 47, ' ', Attribute, FGColor, BGColor, Shade);
  ClearToEOL();
}

void TextBuffer::ClearToBottomWindow() {
  Fill(false, SX, CY + FontH(), EX, EY, ' ', VA_NORMAL, FGColor, BGColor, Shade);
  ClearToEOLWindow();
}

void TextBuffer::ScrollBy(std::int64_t n) {
  if (n <= 0) return;
  n = std::min<std::int64_t>(n, 48);
  // Rows are copied from the top down, so each source row is read before it is overwritten.
  for (std::int64_t y = n; y < 48; ++y)
    for (std::int64_t x = 0; x < 80; ++x) PutValueXY(x, y - n, GetValueXY(x, y));
  Fill(true, 0, 48 - n, 79, 47, ' ', Attribute, FGColor, BGColor, Shade);
}

void TextBuffer::ScrollByWindow(std::int64_t n) {
  for (std::int64_t y = SY + n; y <= EY; ++y)
    for (std::int64_t x = SX; x <= EX; ++x) PutValueXY(x, y - n, GetValueXY(x, y));
  // Blanks the rows the copy left behind: with EY 47 and n 2 these are 46 and 47.
  Fill(true, SX, EY - n + 1, EX, EY, ' ', Attribute, FGColor, BGColor, Shade);
  FullRefresh();
}

// --- output ---

void TextBuffer::Put(std::uint64_t ch) {
  std::uint64_t packed = Pack(ch, Attribute, FGColor, BGColor, Shade);
  int w = FontW(), h = FontH();
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx) {
      std::int64_t x = CX + dx, y = CY + dy;
      // The top left cell carries the character and the rest of its area gets fillers, which
      // GetStrings and RotatePalette skip. Fillers are cut to the grid, as one past column 79
      // would wrap onto another cell.
      if (dx == 0 && dy == 0)
        PutValueXY(x, y, packed);
      else if (x >= 0 && x <= 79 && y >= 0 && y <= 47)
        PutValueXY(x, y, kCellFiller);
    }
  // The flag drops at the first visible output: a printable ASCII character other than space, in a
  // colour other than 0.
  if (ch >= 33 && ch <= 126 && FGColor != 0 && SplashFlag)
    SplashFlag->store(false, std::memory_order_relaxed);
  CursorRight();
}

// Codes in two private ranges set colours and print nothing: 0xE103 makes the foreground 3 for the
// characters that follow.
void TextBuffer::PutStr(std::string_view text) {
  for (char32_t c : utils::DecodeUtf8(text)) {
    if (c == 8)
      Backspace();
    else if (c == 9)
      TAB(8);
    else if (c == 10)
      LF();
    else if (c == 13)
      CR();
    else if (c >= 0xE100 && c <= 0xE10F)
      FGColor = c - 0xE100;
    else if (c >= 0xE110 && c <= 0xE11F)
      BGColor = c - 0xE110;
    else
      Put(c);
  }
}

void TextBuffer::SetSizeAndClear(TextSize size) {
  // The size must be set before clearing, because the blanks are packed and spaced with it.
  Font = size;
  SetWindow(0, 0, 79, 47);
  ClearScreen();
  CX = CY = 0;
  Repos();
  FullRefresh();
}

// Position and size are in characters of the current font and become inclusive cell bounds: x 2
// and width 10 at font width 2 cover columns 4 to 23.
void TextBuffer::DrawTextBox(std::int64_t x, std::int64_t y, std::int64_t width,
                             std::int64_t height, std::string_view text, bool shadow,
                             bool keepWindow) {
  int w = FontW(), h = FontH();
  std::int64_t x0 = x * w, y0 = y * h, x1 = x0 + width * w - 1, y1 = y0 + height * h - 1;
  // As an unsigned number a negative value becomes huge, so one comparison tests both ends. A box
  // that does not fit is not drawn at all.
  auto inside = [](std::int64_t v, std::uint64_t hi) { return static_cast<std::uint64_t>(v) <= hi; };
  if (!inside(x0, 79) || !inside(x1, 79) || !inside(y0, 47) || !inside(y1, 47)) return;
  std::int64_t rx = x1, ry = y1;
  // The shadow is part of the requested size: the box gives up one character in each direction and
  // the pattern shows at its right and bottom.
  if (shadow) {
    x1 -= w;
    y1 -= h;
    // Both entries have bit 10 set, which asciiToPoke and pokeToAscii preserve, so they stay
    // distinct from '!' and '"'.
    static constexpr std::uint64_t pattern[] = {0x421, 0x422};
    FillSequence(true, x0 + w, y0 + h, rx + 1 - w, ry, pattern, Attribute, FGColor, BGColor,
                 Shade);
    FillSequence(true, x0 + w, ry - h + 1, x1 + w, ry - h + 1, pattern, Attribute, FGColor,
                 BGColor, Shade);
  }
  // Drawn after the shadow so that it covers the part lying under the box.
  Fill(true, x0, y0, x1, y1, ' ', Attribute, FGColor, BGColor, Shade);
  if (!text.empty()) {
    std::int64_t osx = SX, osy = SY, oex = EX, oey = EY, ocx = CX, ocy = CY;
    // Making the box the window lets the text wrap and scroll inside it; the caller's window and
    // cursor are put back afterwards.
    SetWindow(x0, y0, x1, y1);
    CX = x0;
    CY = y0;
    for (char32_t c : utils::DecodeUtf8(text)) {
      if (c == 10)
        LF();
      else if (c == 13)
        CR();
      else
        Put(c);
    }
    SetWindow(osx, osy, oex, oey);
    CX = ocx;
    CY = ocy;
  }
  if (keepWindow) {
    SetWindow(x0, y0, x1, y1);
    CX = x0;
    CY = y0;
  }
}

void TextBuffer::DrawTextBoxAuto(const std::vector<std::string>& lines, bool shadow,
                                 bool keepWindow) {
  std::int64_t longest = 0;
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Counts characters, not bytes, so accented text does not widen the box.
    longest = std::max<std::int64_t>(longest,
                                     static_cast<std::int64_t>(utils::DecodeUtf8(lines[i]).size()));
    if (i) joined += "\r\n";
    joined += lines[i];
  }
  // One line of 10 characters gives d 12 and a box 14 wide and 3 high at column 33, row 22. At
  // size 1 by 1, more than 46 lines do not fit and DrawTextBox draws nothing.
  std::int64_t d = std::min<std::int64_t>(longest + 2, 78);
  std::int64_t n = static_cast<std::int64_t>(lines.size());
  DrawTextBox((78 - d) / 2, (46 - n) / 2, d + 2, n + 2, joined, shadow, keepWindow);
}

void TextBuffer::RotatePalette(std::int64_t low, std::int64_t high, std::int64_t shift) {
  std::int64_t span = high - low + 1;
  if (span <= 0) return;
  auto rotate = [&](std::uint64_t c) -> std::uint64_t {
    auto ci = static_cast<std::int64_t>(c);
    if (ci < low || ci > high) return c;
    // Works relative to low and wraps: with range 1 to 4 and shift 1, colour 4 gives 4, which is 0
    // modulo 4, so colour 1. One span is added to a negative result, which suffices for shifts
    // down to minus one span.
    std::int64_t r = ci + shift - low;
    if (r < 0) r += span;
    return static_cast<std::uint64_t>(low + r % span);
  };
  std::int64_t step = 1;
  for (std::int64_t y = 0; y < 48; ++y) {
    for (std::int64_t x = 0; x < 80; x += step) {
      std::uint64_t v = GetValueXY(x, y);
      if (v == kCellFiller) continue;
      auto p = decodePackedCharLegacy(v);
      // The width of the character just read carries the loop past its fillers.
      step = static_cast<std::int64_t>(p.Width);
      PutValueXY(x, y, encodePackedCharLegacy(p.Char, p.Attribute, rotate(p.FG), rotate(p.BG),
                                              p.Shade, p.Width, p.Height, UseAlt));
    }
  }
}

}  // namespace ambrel::types
