// The text-screen primitives of a slot: character output with the control
// codes the languages rely on (Ctrl-D DOS commands, Ctrl-F colour prefixes,
// colour and shade codes from 0xE100), the cursor, the text window and its
// margins in character units, clearing and scrolling, saved screens, the
// blocking line input from the emulated keyboard and the beeps. All of them
// work on the selected text layer's buffer; none keeps state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "core/hardware/apple2helpers/layers.h"
#include "runestring/runestring.h"

namespace ambrel::apple2helpers {

// --- output
// Characters also go to the card of slot n while the output hook at
// $36/$37 points at its page $Cn00, as COUT would send them there: each
// character below 256 becomes a CardOutputByte request with bit 7 set.
void RealPut(const Console& ent, std::int32_t ch);
// PR#n: 0 is the 40-column screen (80STORE off), 3 the 80-column card
// (80STORE on); both point the output hook back at the screen ($FDF0). 1
// to 7 otherwise point it at the card's page; other numbers do nothing.
void SelectOutput(const Display& ent, std::int64_t n);
void Put(const Display& ent, std::int32_t ch);
void PutStr(const Console& ent, const std::string& text);
void NLIN(const Display& ent);
void Backspace(const Display& ent);

// --- cursor
int GetCursorX(const Display& ent);
int GetCursorY(const Display& ent);
int GetCursorRelativeX(const Display& ent);
void SetCursorX(const Display& ent, int x);
void SetCursorY(const Display& ent, int y);
void Gotoxy(const Display& ent, int x, int y);
std::pair<int, int> GetRealCursorPos(const Display& ent);
void SetRealCursorPos(const Display& ent, int x, int y);
void CursorLeft(const Display& ent);
void CursorRight(const Display& ent);
void CursorUp(const Display& ent);
void CursorDown(const Display& ent);
void HTab(const Display& ent, int n);
void VTab(const Display& ent, int n);

// --- window and geometry (cells unless "columns"/"rows")
struct RealWindow {
  int SX, SY, EX, EY, HScale, VScale;
};
RealWindow GetRealWindow(const Display& ent);
void SetRealWindow(const Display& ent, int sx, int sy, int ex, int ey);
void TextUseWindow(const Display& ent, const std::string& name);
int GetColumns(const Display& ent);
int GetTextWidth(const Display& ent);
int GetRows(const Display& ent);
int GetActualRows(const Display& ent);
int GetFullColumns(const Display& ent);
int GetFullRows(const Display& ent);
int GetTextLeftMargin(const Display& ent);
int GetTextTopMargin(const Display& ent);
int GetTextBottomMargin(const Display& ent);
void SetTextLeftMargin(const Display& ent, int n);
void SetTextWidth(const Display& ent, int n);
void SetTextTopMargin(const Display& ent, int n);
void SetTextBottomMargin(const Display& ent, int n);

// --- clearing and scrolling
void Clearscreen(const Display& ent);
void ClearToEOL(const Display& ent);
void ClearToBottom(const Display& ent);
void ScrollWindow(const Display& ent);
void ScrollWindowBy(const Display& ent, int n);

// --- attributes, colours, boxes, saved screens
void Attribute(const Display& ent, types::VideoAttribute v);
types::VideoAttribute GetAttribute(const Display& ent);
void SetFGColorXY(const Display& ent, int x, int y, std::uint64_t c);
void SetBGColorXY(const Display& ent, int x, int y, std::uint64_t c);
void TextDrawBox(const Display& ent, int x, int y, int w, int h, const std::string& text, bool shadow,
                 bool enter);
void TextSaveScreen(const Display& ent);
void TextRestoreScreen(const Display& ent);
void TextPopCursor(const Display& ent);
void TextShowCursor(const Display& ent);
void TextHideCursor(const Display& ent);
void SetClientCopy(const Display& ent, bool on);

// --- input and sound
// Reads a line from the keyboard latch ($C000/$C010); characters carry bit 7.
runestring::RuneString GetCRTLine(const Console& ent);
void Beep(const Display& ent);
void BeepError(const Display& ent);
void BeepReset(const Display& ent);

// The tone mailbox words the host's tone monitor polls.
inline constexpr int kToneFrequency = 990404;
inline constexpr int kToneDuration = 990405;

}  // namespace ambrel::apple2helpers
