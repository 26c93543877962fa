// A text screen of a slot: 80 x 48 character cells in 4096 words of slot
// memory, then eight control words (4088-4095) that publish the character
// size and colours, the display flags, the current window and the cursor.
// The renderer draws the layer from these words alone. A character covers
// a block of 1, 2, 4 or 8 cells each way (the size code); its top-left
// cell holds the packed character and the covered cells the filler word
// 0xFFFFFFFF. Cells are laid out linearly or in the Apple II interleave
// (Korvel), where a 40-column screen keeps its characters at the text
// page's own addresses.
//
// Cell word: bits 0-10 screen code, 16-19 foreground, 20-23 background,
// 24-25 height code, 26-27 width code, 28-30 shade.
//
// The object holds the cursor, window, size and colours and publishes them
// with `Repos`; `Sync` adopts what memory holds. Named windows, the cursor
// stack and the saved screens live in the object only. No lock: the
// owning task drives the buffer while the renderer reads the words.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/slotwords.h"
#include "fmt/format.h"

namespace ambrel::types {

// The interleaved text and lo-res layout: odd rows in the upper 2K, the
// column's half (even or odd, from `half`) in the upper 1K of that, then
// the text page's own order of the rows.
constexpr std::int64_t InterleavedOffset(std::int64_t half, std::int64_t x, std::int64_t y) {
  return (y % 2) * 2048 + (half % 2) * 1024 + x / 2 + (y / 2) * 128 - (y / 16) * 984;
}

enum VideoAttribute : int { VA_NORMAL = 1, VA_INVERSE = 2, VA_FLASH = 4 };

using TextSize = std::uint32_t;

inline constexpr std::uint64_t kCellFiller = 0xFFFFFFFF;
inline constexpr std::int64_t kTextBufferWords = 4096;

// A screen code as the character it shows; with the alternate set, codes
// $40-$7F show mouse text ($80-$9F) and lower case. Codes from 256 up (and
// bit 10, a private code) pass through.
std::uint64_t pokeToAscii(std::uint64_t v, bool alternate = false);
// Normal from $80 up; below, inverse, or flashing at $40-$7F, which the
// alternate set shows as normal ($40-$5F) and inverse instead.
VideoAttribute pokeToAttribute(std::uint64_t v, bool alternate = false);
std::uint64_t asciiToPoke(std::uint64_t a, VideoAttribute attr, bool alternate);

struct PackedChar {
  std::uint64_t Char;
  VideoAttribute Attribute;
  std::uint64_t FG, BG, Shade, Width, Height;
};
std::uint64_t encodePackedCharLegacy(std::uint64_t ch, VideoAttribute attr, std::uint64_t fg,
                                     std::uint64_t bg, std::uint64_t shade, std::uint64_t width,
                                     std::uint64_t height, bool alternate);
// The one decoder of a cell word, for every path that shows or reads text.
PackedChar decodePackedCharLegacy(std::uint64_t word, bool alternate = false);

// Advance of a size code in cells.
int FontWOf(TextSize s);
int FontHOf(TextSize s);

// The slot's interpreter as the buffer's users reach memory through it.
class MemoryPublisher {
 public:
  virtual ~MemoryPublisher() = default;
  virtual std::uint64_t GetMemory(std::int64_t address) = 0;
  virtual void SetMemory(std::int64_t address, std::uint64_t value) = 0;
};

struct TextBufferWindow {
  std::int64_t SX = 0, SY = 0, EX = 0, EY = 0;
};
struct TextCursorPos {
  std::int64_t CX = 0, CY = 0;
};

class TextBuffer {
 public:
  TextBuffer(bool linear, std::int64_t base, TextSize size, WordBlockPtr data,
             MemoryPublisher* publisher);

  // Cell offsets in the current layout (-1 when negative coordinates give a
  // negative offset).
  std::int64_t CellOffset(std::int64_t x, std::int64_t y) const;
  std::int64_t GetOffsetXY(std::int64_t x, std::int64_t y) const;  // interleaved, no swap

  void Repos();
  void Sync();
  void PutState();
  void HideCursor();
  void ShowCursor();
  void FullRefresh();
  void NormalChars();
  void AltChars();
  void CopyOn();
  void CopyOff();
  void SwitchedInterleave();
  void NormalInterleave();

  void PutValueXY(std::int64_t x, std::int64_t y, std::uint64_t word);
  std::uint64_t GetValueXY(std::int64_t x, std::int64_t y) const;
  void SetFGColorXY(std::int64_t x, std::int64_t y, std::uint64_t c);
  void SetBGColorXY(std::int64_t x, std::int64_t y, std::uint64_t c);
  void SaveState();
  void RestoreState();
  std::vector<std::string> GetStrings() const;
  int FontW() const { return FontWOf(Font); }
  int FontH() const { return FontHOf(Font); }

  // Cursor and window.
  bool MoveCursorX(std::int64_t dx);
  bool MoveCursorY(std::int64_t dy);
  void CursorRight();
  void CursorLeft();
  void CursorUp();
  void CursorDown();
  void LF();
  void CR();
  void NLIN();
  void Backspace();
  void GotoXY(std::int64_t x, std::int64_t y);
  void GotoXYWindow(std::int64_t x, std::int64_t y) { GotoXY(x + SX, y + SY); }
  TextCursorPos GetXYWindow() const { return {CX - SX, CY - SY}; }
  void HomeCursor() { CX = CY = 0; }
  void HomeCursorWindow() {
    CX = SX;
    CY = SY;
  }
  void HorizontalTab(std::int64_t n);
  void VerticalTab(std::int64_t n);
  void TAB(std::int64_t n);
  void PushCursor() { CStack.push_back({CX, CY}); }
  void PopCursor();
  void SetWindow(std::int64_t sx, std::int64_t sy, std::int64_t ex, std::int64_t ey);
  void AddNamedWindow(const std::string& name, std::int64_t sx, std::int64_t sy, std::int64_t ex,
                      std::int64_t ey);
  void SetNamedWindow(const std::string& name);

  // Rectangles (cells, inclusive).
  void Fill(bool clear, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
            std::uint64_t ch, VideoAttribute attr, std::uint64_t fg, std::uint64_t bg,
            std::uint64_t shade);
  void FillSequence(bool clear, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                    std::int64_t y1, std::span<const std::uint64_t> chars, VideoAttribute attr,
                    std::uint64_t fg, std::uint64_t bg, std::uint64_t shade);
  void ClearScreen();
  void ClearScreenWindow();
  void ClearToEOL();
  void ClearToEOLWindow();
  void ClearToBottom();
  void ClearToBottomWindow();
  void ScrollBy(std::int64_t n);
  void ScrollByWindow(std::int64_t n);

  // Output.
  void Put(std::uint64_t ch);
  void PutStr(std::string_view text);
  template <class... A>
  void Printf(std::string_view format, const A&... args) {
    PutStr(fmt::Sprintf(format, args...));
  }
  void SetSizeAndClear(TextSize size);
  void DrawTextBox(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                   std::string_view text, bool shadow, bool keepWindow);
  void DrawTextBoxAuto(const std::vector<std::string>& lines, bool shadow, bool keepWindow);
  void RotatePalette(std::int64_t low, std::int64_t high, std::int64_t shift);

  bool SwitchInterleave = false;
  std::int64_t BaseAddress;
  std::int64_t Size = kTextBufferWords;
  WordBlockPtr Data;
  TextSize Font;
  VideoAttribute Attribute = VA_NORMAL;
  bool Linear;
  std::uint64_t FGColor = 15, BGColor = 0, Shade = 0;
  std::int64_t CX = 0, CY = 0, SX = 0, SY = 0, EX = 79, EY = 47;
  std::map<std::string, TextBufferWindow> Windows;
  std::vector<TextCursorPos> CStack;
  std::vector<std::vector<std::uint64_t>> States;
  bool UseAlt = false;
  MemoryPublisher* Int;
  std::function<void(TextBuffer&)> OnTBChange;
  std::function<void(TextBuffer&)> OnTBCheck;
  // The shell's start-up splash flag, cleared by the first visible
  // character printed in a colour; none when no splash is shown.
  std::atomic<bool>* SplashFlag = nullptr;

 private:
  std::uint64_t Pack(std::uint64_t ch, VideoAttribute attr, std::uint64_t fg, std::uint64_t bg,
                     std::uint64_t shade) const;
  void SetFlagWord(std::uint64_t w);
};

// Set around a reload of a slot's machine profile (RUN does it), so that
// the text buffers made meanwhile take over what the screen shows.
bool KeepScreen();
void SetKeepScreen(bool on);

// Makes a buffer over a layer's words: adopts the state in memory when the
// screen is to be kept (or KeepScreen is set), else clears it and names the
// whole screen "DEFAULT"; then turns on copying and asks for a full refresh.
std::shared_ptr<TextBuffer> NewTextBufferMapped(bool linear, std::int64_t base, TextSize size,
                                                WordBlockPtr data, MemoryPublisher* publisher,
                                                bool keepScreen);

}  // namespace ambrel::types
