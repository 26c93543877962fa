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
void RealPut(Interpretable& ent, std::int32_t ch);
// PR#n: 0 is the 40-column screen (80STORE off), 3 the 80-column card
// (80STORE on); both point the output hook back at the screen ($FDF0). 1
// to 7 otherwise point it at the card's page; other numbers do nothing.
void SelectOutput(Interpretable& ent, std::int64_t n);
void Put(Interpretable& ent, std::int32_t ch);
void PutStr(Interpretable& ent, const std::string& text);
void NLIN(Interpretable& ent);
void Backspace(Interpretable& ent);

// --- cursor
int GetCursorX(Interpretable& ent);
int GetCursorY(Interpretable& ent);
int GetCursorRelativeX(Interpretable& ent);
void SetCursorX(Interpretable& ent, int x);
void SetCursorY(Interpretable& ent, int y);
void Gotoxy(Interpretable& ent, int x, int y);
std::pair<int, int> GetRealCursorPos(Interpretable& ent);
void SetRealCursorPos(Interpretable& ent, int x, int y);
void CursorLeft(Interpretable& ent);
void CursorRight(Interpretable& ent);
void CursorUp(Interpretable& ent);
void CursorDown(Interpretable& ent);
void HTab(Interpretable& ent, int n);
void VTab(Interpretable& ent, int n);

// --- window and geometry (cells unless "columns"/"rows")
struct RealWindow {
  int SX, SY, EX, EY, HScale, VScale;
};
RealWindow GetRealWindow(Interpretable& ent);
void SetRealWindow(Interpretable& ent, int sx, int sy, int ex, int ey);
void TextUseWindow(Interpretable& ent, const std::string& name);
int GetColumns(Interpretable& ent);
int GetTextWidth(Interpretable& ent);
int GetRows(Interpretable& ent);
int GetActualRows(Interpretable& ent);
int GetFullColumns(Interpretable& ent);
int GetFullRows(Interpretable& ent);
int GetTextLeftMargin(Interpretable& ent);
int GetTextTopMargin(Interpretable& ent);
int GetTextBottomMargin(Interpretable& ent);
void SetTextLeftMargin(Interpretable& ent, int n);
void SetTextWidth(Interpretable& ent, int n);
void SetTextTopMargin(Interpretable& ent, int n);
void SetTextBottomMargin(Interpretable& ent, int n);

// --- clearing and scrolling
void Clearscreen(Interpretable& ent);
void ClearToEOL(Interpretable& ent);
void ClearToBottom(Interpretable& ent);
void ScrollWindow(Interpretable& ent);
void ScrollWindowBy(Interpretable& ent, int n);

// --- attributes, colours, boxes, saved screens
void Attribute(Interpretable& ent, types::VideoAttribute v);
types::VideoAttribute GetAttribute(Interpretable& ent);
void SetFGColorXY(Interpretable& ent, int x, int y, std::uint64_t c);
void SetBGColorXY(Interpretable& ent, int x, int y, std::uint64_t c);
void TextDrawBox(Interpretable& ent, int x, int y, int w, int h, const std::string& text,
                 bool shadow, bool enter);
void TextSaveScreen(Interpretable& ent);
void TextRestoreScreen(Interpretable& ent);
void TextPopCursor(Interpretable& ent);
void TextShowCursor(Interpretable& ent);
void TextHideCursor(Interpretable& ent);
void SetClientCopy(Interpretable& ent, bool on);

// --- input and sound
// Reads a line from the keyboard latch ($C000/$C010); characters carry bit 7.
runestring::RuneString GetCRTLine(Interpretable& ent);
void Beep(Interpretable& ent);
void BeepError(Interpretable& ent);
void BeepReset(Interpretable& ent);

// The tone mailbox words the host's tone monitor polls.
inline constexpr int kToneFrequency = 990404;
inline constexpr int kToneDuration = 990405;

}  // namespace ambrel::apple2helpers
