/*
 * Turns printed characters and cursor, window and colour requests into changes on a text buffer.
 * PutStr hands stretches of text bound for an open file to PutFileRun and the rest to RealPut, one
 * character at a time. RealPut works as a state machine whose state lives in the slot: the DOS
 * command flag and buffer, the colour-byte flag, the out channel and the last character. Window
 * edges are inclusive and count cells of an 80 by 48 grid, which HScale and VScale convert to
 * columns and rows of the current font. GetCRTLine goes the other way, from the keyboard latch to
 * a finished line.
 */
#include "core/hardware/apple2helpers/text.h"

#include <chrono>
#include <optional>
#include <thread>

#include "core/hardware/brumelle/brumelle.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/key_wait.h"
#include "core/interfaces/role_of.h"
#include "core/interfaces/slot_audio.h"
#include "core/interfaces/slot_wiring.h"
#include "files/buffer.h"
#include "files/paths.h"
#include "utils/error.h"

namespace ambrel::apple2helpers {

using interfaces::ExecutionControl;
using interfaces::Pacing;
using interfaces::ProcessorHost;
using interfaces::SlotAudio;
using interfaces::SlotDisplay;
using interfaces::SlotFiles;
using interfaces::SlotWiring;
using interfaces::TextInput;
using interfaces::TextOutput;

namespace {

using types::TextBuffer;

// The selected layer's buffer for the operations whose failure names the
// layer id "TEXT" (the real-cursor and real-window family, RealPut).
TextBuffer& RealText(const Display& ent) {
  // Looked up again on each call, so callers should not hold on to the buffer across a change of
  // layer. Unlike Surface, this tells a missing layer from one without a control surface.
  LayerSpecMapped* l = GetSelectedHUD(ent);
  if (l == nullptr) throw Failure(Error("Expected layer id TEXT not found"));
  if (!l->Control) throw Failure(Error("layer has a nil control surface"));
  return *l->Control;
}

// The buffer for the cursor, window and geometry operations.
TextBuffer& Surface(const Display& ent) {
  LayerSpecMapped* l = GetSelectedHUD(ent);
  if (l == nullptr || !l->Control) throw Failure(Error("layer has a nil control surface"));
  return *l->Control;
}

// Grid cells per character across. Font 5 gives 5 >> 2 = 1 and so 2 cells, or 40 characters on the
// 80-cell grid; font 1 gives 0 and so 1 cell, or 80 characters.
int HScale(const TextBuffer& t) {
  switch (t.Font >> 2) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 1;
  }
}
int VScale(const TextBuffer& t) { return types::FontHOf(t.Font); }

std::string Utf8(std::int32_t ch) {
  runestring::RuneString r;
  r.Runes.push_back(ch);
  return r.String();
}

// The DOS command collected since Ctrl-D, carriage returns dropped; it runs
// in the deepest child interpreter, the one running.
void RunDOSCommand(const Console& ent) {
  // Cleared before the command runs; otherwise whatever the command prints through this console
  // would be collected as more command text.
  ent.As<SlotFiles>().SetDosCommand(false);
  const std::optional<interfaces::Caller> child =
      interfaces::Caller::From(interfaces::Deepest(interfaces::RolesOf(ent.As<ProcessorHost>())));
  std::string text;
  for (char c : ent.As<SlotFiles>().GetDosBuffer()) {
    // For Ctrl-D, "CATALOG", CR, LF the buffer holds the CR as well, because the LF is what
    // triggers the run; the dialect is handed just "CATALOG".
    if (c != 13) text += c;
  }
  ent.As<SlotFiles>().SetDosBuffer("");
  if (auto d = child ? child->As<SlotWiring>().GetDialect() : nullptr) {
    // The interpreter's own error handling goes first, and the dialect reports the error only if
    // that declines. With no child or no dialect the command is dropped silently.
    if (Error err = d->ProcessDynamicCommand(*child, text); err && !child->As<ExecutionControl>().HandleError()) {
      d->HandleException(*child, err);
    }
  }
  // Emptied a second time so that nothing collected while the command ran ends up in front of the
  // next one.
  ent.As<SlotFiles>().SetDosBuffer("");
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The output hook, CSW, as the monitor keeps it at $36/$37.
constexpr int kCSWLow = 0x36, kCSWHigh = 0x37;
constexpr int kScreenOutput = 0xFDF0;

// Low byte first, as the 6502 reads a pointer: 0xFDF0 is stored as $F0 at $36 and $FD at $37.
void SetOutputHook(const Display& ent, int address) {
  ent.As<SlotDisplay>().SetMemory(kCSWLow, static_cast<std::uint64_t>(address & 0xFF));
  ent.As<SlotDisplay>().SetMemory(kCSWHigh, static_cast<std::uint64_t>(address >> 8));
}

// The card slot the output hook points at ($Cn00, n 1 to 7), 0 for none.
int OutputCard(const Display& ent) {
  // $C100 gives card 1. The screen routine at $FDF0 gives 0 because $FD is above $C7, and $C102
  // gives 0 because the low byte must be zero.
  const std::uint64_t high = ent.As<SlotDisplay>().GetMemory(kCSWHigh) & 0xFF;
  if (high < 0xC1 || high > 0xC7 || (ent.As<SlotDisplay>().GetMemory(kCSWLow) & 0xFF) != 0) return 0;
  return static_cast<int>(high - 0xC0);
}

// A Ctrl-C waiting in the input lets the program run at full speed to the
// point where it notices the break.
void NoticeBreak(const Console& ent) {
  // The Ctrl-C is only looked for, not removed, so the program still finds it in the input. The
  // speed is not put back here.
  if (!ent.As<ExecutionControl>().IsBreakable()) return;
  for (auto r : ent.As<TextInput>().GetBuffer().Runes) {
    if (r == 3) {
      ent.As<Pacing>().SetSpeed(255);
      return;
    }
  }
}

// The byte a character leaves in an open file: a tab separates fields.
std::uint8_t FileByte(std::int32_t ch) { return ch == 9 ? 44 : static_cast<std::uint8_t>(ch & 0xFF); }

// The out channel's folder and name, split once per channel and thread
// rather than for every print.
struct ChannelName {
  std::string full, dir, name;
};
// The reference points into a per-thread cache, so no lock is needed, but a call with another
// channel on the same thread overwrites what it refers to.
const ChannelName& SplitChannel(const std::string& out) {
  thread_local ChannelName channel;
  if (channel.full != out) channel = {out, files::GetPath(out), files::GetFilename(out)};
  return channel;
}

// Text printed into an open file goes into the file's buffer as one run
// rather than a character at a time, with the same bytes RealPut would
// write: from `from` up to the next Ctrl-D (which starts a DOS command) or
// the end. Returns how many characters it took; none when the output is
// not a plain file channel (no channel, a DOS command or colour byte
// pending, a card hooked in), and RealPut takes the next one.
std::size_t PutFileRun(const Console& ent, const runestring::RuneVec& runes, std::size_t from) {
  // These are the states in which RealPut would do more than add a byte to the file, so the text
  // has to go through it one character at a time.
  if (ent.As<SlotFiles>().IsDosCommand() || ent.As<TextOutput>().IsNextByteColor() || OutputCard(ent) != 0)
    return 0;
  const std::string out = ent.As<TextOutput>().GetOutChannel();
  if (out.empty()) return 0;
  (void)RealText(ent);
  // Checked once for the whole run, where RealPut checks for each character.
  NoticeBreak(ent);
  files::Bytes bytes;
  bytes.reserve(runes.size() - from);
  std::size_t i = from;
  // Zeros are counted but not written. For 'A', tab, 0, 'B', Ctrl-D the file gets 65, 44, 66 and
  // the result is 4, which leaves the Ctrl-D for RealPut.
  for (; i < runes.size() && runes[i] != 4; ++i)
    if (runes[i] != 0) bytes.push_back(FileByte(runes[i]));
  if (!bytes.empty()) {
    const ChannelName& channel = SplitChannel(out);
    (void)files::DOSFiles().DOSPRINT(channel.dir, channel.name, bytes);
  }
  return i - from;
}

}  // namespace

void RealPut(const Console& ent, std::int32_t ch) {
  // The order of the tests below matters: a character first completes or extends whatever is
  // pending, then may go to a card, and then goes either to the open file or to the transcript and
  // the screen.
  TextBuffer& t = RealText(ent);

  NoticeBreak(ent);
  // The line feed ends the command. If nothing was collected after the Ctrl-D, it falls through to
  // the test below, which just leaves command mode.
  if (ch == 10 && ent.As<SlotFiles>().IsDosCommand() && !ent.As<SlotFiles>().GetDosBuffer().empty()) {
    RunDOSCommand(ent);
    return;
  }
  if (ent.As<TextOutput>().IsNextByteColor()) {
    // The low four bits of the character after Ctrl-F are the colour, so 'A' (65) selects 1. This
    // comes before zeros are dropped, so a 0 byte can select colour 0.
    t.FGColor = static_cast<std::uint64_t>(ch) & 15;
    ent.As<TextOutput>().SetNextByteColor(false);
    return;
  }
  if (ent.As<SlotFiles>().IsDosCommand()) {
    if (ch == 10) {
      ent.As<SlotFiles>().SetDosCommand(false);
    } else {
      ent.As<SlotFiles>().SetDosBuffer(ent.As<SlotFiles>().GetDosBuffer() + Utf8(ch));
    }
    return;
  }
  if (ch == 0) return;
  // Ctrl-D starts one of our DOS commands, which never reach the card.
  if (const int card = OutputCard(ent); card != 0 && ch < 256 && ch != 4) {
    // The card gets the byte with bit 7 set, 'A' (0x41) as 0xC1. There is no return here: the same
    // character goes on to the file or the screen.
    servicebus::SendServiceBusMessage(
        ent.As<ProcessorHost>().GetMemIndex(), servicebus::CardOutputByte,
        servicebus::CardOutput{card, static_cast<std::uint8_t>((ch & 0xFF) | 0x80)});
  }
  // Text for a file ends here. It reaches neither the transcript nor the screen, and the last
  // character stays as it was.
  if (const std::string out = ent.As<TextOutput>().GetOutChannel(); !out.empty()) {
    // Starts a command even when special characters are being ignored, as that setting is
    // consulted only on the way to the screen.
    if (ch == 4) {
      ent.As<SlotFiles>().SetDosCommand(true);
      ent.As<SlotFiles>().SetDosBuffer("");
      return;
    }
    const ChannelName& channel = SplitChannel(out);
    (void)files::DOSFiles().DOSPRINT(channel.dir, channel.name, {FileByte(ch)});
    return;
  }
  // The transcript keeps the text as written: UTF-8.
  const std::string written = Utf8(ch);
  (void)files::DOSFiles().DOSDRIBBLEDATA(files::Bytes(written.begin(), written.end()));
  // With special characters ignored, Ctrl-D is swapped for a code that no case below matches, so
  // it is put on screen instead of starting a command. The transcript above already has the
  // original.
  if (ch == 4 && ent.As<TextInput>().IsIgnoreSpecial()) ch = 1058;

  switch (ch) {
    case 4:
      ent.As<SlotFiles>().SetDosBuffer("");
      ent.As<SlotFiles>().SetDosCommand(true);
      break;
    case 6:
      ent.As<TextOutput>().SetNextByteColor(true);
      break;
    case 7:
    case 135:
      Beep(ent);
      break;
    case 8:
      t.CursorLeft();
      break;
    case 136:
      t.Backspace();
      break;
    case 9:
      t.TAB(ent.As<TextOutput>().GetTabWidth());
      break;
    case 10:
      // A carriage return already moves down a line, so the line feed after it is skipped: "\r\n"
      // advances one line and "\n\n" two.
      if (ent.As<TextOutput>().GetLastChar() != 13) t.LF();
      break;
    case 11:
      t.ClearToBottom();
      break;
    case 12:
      t.ClearScreen();
      break;
    case 13:
      t.LF();
      t.CX = t.SX;
      t.Repos();
      break;
    case 14:
      t.Attribute = types::VA_NORMAL;
      break;
    case 15:
      t.Attribute = types::VA_INVERSE;
      break;
    case 17:
      // Font 5 makes characters two cells wide and font 1, below, one cell wide, which is the 40
      // and 80 column pair.
      t.Font = 5;
      t.ClearScreen();
      break;
    case 18:
      t.Font = 1;
      t.ClearScreen();
      break;
    // Swallowed without effect on the buffer, though still recorded as the last character.
    case 24:
    case 27:
    case 0xE200:
      break;
    case 25:
      t.ClearScreenWindow();
      break;
    case 26:
    case 29:
      t.ClearToEOLWindow();
      break;
    case 28:
      t.CursorRight();
      break;
    default:
      // Private codes carry a setting in their offset: 0xE10A sets foreground 10, 0xE113
      // background 3 and 0xE125 shade 5. Anything outside these ranges is drawn.
      if (ch >= 0xE100 && ch <= 0xE10F) {
        t.FGColor = static_cast<std::uint64_t>(ch - 0xE100);
      } else if (ch >= 0xE110 && ch <= 0xE11F) {
        t.BGColor = static_cast<std::uint64_t>(ch - 0xE110);
      } else if (ch >= 0xE120 && ch <= 0xE127) {
        t.Shade = static_cast<std::uint64_t>(ch - 0xE120);
      } else {
        t.Put(static_cast<std::uint64_t>(ch));
      }
  }
  // Reached only by characters that got as far as the switch. The line feed case relies on it.
  ent.As<TextOutput>().SetLastChar(ch);
}

// Writes straight to the buffer, without DOS commands, cards, files, transcript or last character.
// Here a carriage return only goes back to the left edge and does not move down, unlike in
// RealPut.
void Put(const Display& ent, std::int32_t ch) {
  TextBuffer& t = TEXT(ent);
  if (ch == 10) {
    t.LF();
  } else if (ch == 13) {
    t.CX = t.SX;
    t.Repos();
  } else {
    t.Put(static_cast<std::uint64_t>(ch));
  }
}

void PutStr(const Console& ent, const std::string& text) {
  const runestring::RuneVec runes = runestring::Cast(text).Runes;
  for (std::size_t i = 0; i < runes.size();) {
    // Tried again after each single character, since RealPut may just have finished a command that
    // opened or closed a file. A result of 0 cannot stall the loop because RealPut then takes one.
    i += PutFileRun(ent, runes, i);
    if (i < runes.size()) RealPut(ent, runes[i++]);
  }
}

void NLIN(const Display& ent) {
  TextBuffer& t = Surface(ent);
  // Starts a new line only if the cursor has left the window's left edge, so repeated calls do not
  // add blank lines.
  if (t.CX > t.SX) {
    t.CX = t.SX;
    t.Repos();
    t.LF();
  }
}

void Backspace(const Display& ent) { Surface(ent).Backspace(); }

int GetCursorX(const Display& ent) { return static_cast<int>(Surface(ent).CX); }
int GetCursorY(const Display& ent) { return static_cast<int>(Surface(ent).CY); }
// Counted in grid cells, not characters: CX 12 in a window starting at 10 gives 2, whatever the
// font.
int GetCursorRelativeX(const Display& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>(t.CX - t.SX);
}
void SetCursorX(const Display& ent, int x) {
  // No range check is made here; Repos follows the raw assignment so that the buffer can act on
  // the new position.
  TextBuffer& t = Surface(ent);
  t.CX = x;
  t.Repos();
}
void SetCursorY(const Display& ent, int y) {
  TextBuffer& t = Surface(ent);
  t.CY = y;
  t.Repos();
}
void Gotoxy(const Display& ent, int x, int y) { TEXT(ent).GotoXY(x, y); }
std::pair<int, int> GetRealCursorPos(const Display& ent) {
  TextBuffer& t = RealText(ent);
  return {static_cast<int>(t.CX), static_cast<int>(t.CY)};
}
void SetRealCursorPos(const Display& ent, int x, int y) {
  TextBuffer& t = RealText(ent);
  t.CX = x;
  t.CY = y;
  t.Repos();
}
void CursorLeft(const Display& ent) { Surface(ent).CursorLeft(); }
void CursorRight(const Display& ent) { Surface(ent).CursorRight(); }
void CursorUp(const Display& ent) { Surface(ent).CursorUp(); }
void CursorDown(const Display& ent) { Surface(ent).CursorDown(); }
void HTab(const Display& ent, int n) { Surface(ent).HorizontalTab(n); }
void VTab(const Display& ent, int n) { Surface(ent).VerticalTab(n); }

RealWindow GetRealWindow(const Display& ent) {
  TextBuffer& t = RealText(ent);
  return {static_cast<int>(t.SX), static_cast<int>(t.SY), static_cast<int>(t.EX),
          static_cast<int>(t.EY), HScale(t),          VScale(t)};
}
// Takes raw grid edges, as GetRealWindow returns them, without scaling or limits, and leaves the
// cursor where it was.
void SetRealWindow(const Display& ent, int sx, int sy, int ex, int ey) {
  TextBuffer& t = RealText(ent);
  t.SX = sx;
  t.SY = sy;
  t.EX = ex;
  t.EY = ey;
}
void TextUseWindow(const Display& ent, const std::string& name) {
  TextBuffer& t = TEXT(ent);
  // Uses find because indexing the map could add an entry for an unknown name. Such a name leaves
  // the window unchanged.
  auto it = t.Windows.find(name);
  if (it == t.Windows.end()) return;
  t.SX = it->second.SX;
  t.SY = it->second.SY;
  t.EX = it->second.EX;
  t.EY = it->second.EY;
}
int GetColumns(const Display& ent) {
  TextBuffer& t = Surface(ent);
  // The 1 is there because both edges belong to the window: 0 to 79 in font 5 is 80 / 2 = 40
  // columns. A partial column is cut off, so 0 to 78 gives 39.
  return static_cast<int>((t.EX - t.SX + 1) / HScale(t));
}
int GetTextWidth(const Display& ent) { return GetColumns(ent); }
int GetRows(const Display& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>((t.EY - t.SY + 1) / VScale(t));
}
int GetActualRows(const Display& ent) { return GetRows(ent); }
// The width of the whole screen in the current font, regardless of the window.
int GetFullColumns(const Display& ent) {
  switch (Surface(ent).Font >> 2) {
    case 1: return 40;
    case 2: return 20;
    case 3: return 10;
    default: return 80;
  }
}
int GetFullRows(const Display& ent) { return 48 / VScale(Surface(ent)); }
int GetTextLeftMargin(const Display& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>(t.SX / HScale(t));
}
int GetTextTopMargin(const Display& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>(t.SY / VScale(t));
}
int GetTextBottomMargin(const Display& ent) {
  TextBuffer& t = Surface(ent);
  // One past the last row, so it undoes SetTextBottomMargin: with two cells per row, 24 is stored
  // as 24 * 2 - 1 = 47 and read back as 48 / 2 = 24.
  return static_cast<int>((t.EY + 1) / VScale(t));
}
void SetTextLeftMargin(const Display& ent, int n) {
  TextBuffer& t = Surface(ent);
  // Taken before SX changes, so that the window moves with its width kept until it meets the right
  // edge. At two cells per column, margin 5 turns 0 to 39 into 10 to 49, and 0 to 79 into 10 to
  // 79.
  const std::int64_t width = t.EX - t.SX;
  t.SX = static_cast<std::int64_t>(n) * HScale(t);
  t.EX = std::min<std::int64_t>(t.SX + width, 79);
  if (t.CX < t.SX) t.CX = t.SX;
}
void SetTextWidth(const Display& ent, int n) {
  TextBuffer& t = Surface(ent);
  // Measured from the current left edge: 30 columns of two cells from SX 4 end at 60 + 4 - 1 = 63.
  // Nothing limits the result to 79 here.
  t.EX = static_cast<std::int64_t>(n) * HScale(t) + t.SX - 1;
}
void SetTextTopMargin(const Display& ent, int n) {
  TextBuffer& t = Surface(ent);
  t.SY = static_cast<std::int64_t>(n) * VScale(t);
}
void SetTextBottomMargin(const Display& ent, int n) {
  TextBuffer& t = Surface(ent);
  t.EY = static_cast<std::int64_t>(n) * VScale(t) - 1;
}

void Clearscreen(const Display& ent) {
  TextBuffer& t = TEXT(ent);
  t.ClearScreenWindow();
  t.CX = t.SX;
  t.CY = t.SY;
  t.Repos();
}
void ClearToEOL(const Display& ent) { TEXT(ent).ClearToEOLWindow(); }
void ClearToBottom(const Display& ent) { TEXT(ent).ClearToBottomWindow(); }
void ScrollWindow(const Display& ent) {
  TextBuffer& t = Surface(ent);
  // One text line in the current font, which can be several grid rows. ScrollWindowBy passes its
  // count on unscaled.
  t.ScrollBy(VScale(t));
}
void ScrollWindowBy(const Display& ent, int n) { Surface(ent).ScrollByWindow(n); }

void Attribute(const Display& ent, types::VideoAttribute v) { Surface(ent).Attribute = v; }
types::VideoAttribute GetAttribute(const Display& ent) { return Surface(ent).Attribute; }
void SetFGColorXY(const Display& ent, int x, int y, std::uint64_t c) { TEXT(ent).SetFGColorXY(x, y, c); }
void SetBGColorXY(const Display& ent, int x, int y, std::uint64_t c) { TEXT(ent).SetBGColorXY(x, y, c); }
void TextDrawBox(const Display& ent, int x, int y, int w, int h, const std::string& text, bool shadow,
                 bool enter) {
  TEXT(ent).DrawTextBox(x, y, w, h, text, shadow, enter);
}
void TextSaveScreen(const Display& ent) { TEXT(ent).SaveState(); }
void TextRestoreScreen(const Display& ent) { TEXT(ent).RestoreState(); }
void TextPopCursor(const Display& ent) { TEXT(ent).PopCursor(); }
void TextShowCursor(const Display& ent) { TEXT(ent).ShowCursor(); }
void TextHideCursor(const Display& ent) { TEXT(ent).HideCursor(); }
void SetClientCopy(const Display& ent, bool on) {
  TextBuffer& t = Surface(ent);
  if (on) {
    t.CopyOn();
  } else {
    t.CopyOff();
  }
}

runestring::RuneString GetCRTLine(const Console& ent) {
  // Drops input buffered earlier, so the line starts from keys read off the latch below.
  ent.As<TextInput>().SetBuffer({});
  runestring::RuneString line;
  auto d = ent.Ask<SlotWiring>()->GetDialect();
  const bool upper = d && d->IsUpperOnly();
  for (;;) {
    ent.As<ExecutionControl>().Post();
    // The cursor is shown only while waiting, so the echo and the erasing below happen with it
    // hidden.
    TextShowCursor(ent);
    const bool keyDown = interfaces::WaitForKeyDown(ent.As<SlotDisplay>(), ent.As<ProcessorHost>(),
                                                    &ent.As<Pacing>(), std::chrono::milliseconds(10));
    TextHideCursor(ent);
    // The machine is going: the line so far, and the task may end.
    if (!keyDown) return line;
    std::int32_t key = static_cast<std::int32_t>(ent.As<SlotDisplay>().GetMemory(0xC000) & 127);
    // The key has to be read before the strobe is cleared; without the strobe the same key would
    // be taken again on the next round.
    ent.As<SlotDisplay>().SetMemory(0xC010, 0);
    if (upper && key >= 'a' && key <= 'z') key -= 32;
    // Steps back, overwrites with a space and steps back again. On an empty line the key is
    // ignored, so the prompt cannot be erased.
    if (key == 8) {
      if (!line.Runes.empty()) {
        line.Runes.pop_back();
        ent.As<TextOutput>().Backspace();
        ent.As<TextOutput>().PutStr(" ");
        ent.As<TextOutput>().Backspace();
      }
      continue;
    }
    if (key == 10 || key == 13) {
      ent.As<TextOutput>().PutStr("\r\n");
      return line;
    }
    // Swaps case for a dialect that accepts lower case, and also when there is no dialect: 'a' is
    // stored as 'A' and 'A' as 'a'.
    if (!upper) {
      if (key >= 'a' && key <= 'z') {
        key -= 32;
      } else if (key >= 'A' && key <= 'Z') {
        key += 32;
      }
    }
    // Keys are stored and echoed with bit 7 set, 'A' as 193, so a caller that wants ASCII must
    // mask with 127. The ending CR or LF is not part of the line.
    key |= 128;
    line.Runes.push_back(key);
    ent.As<TextOutput>().PutStr(Utf8(key));
  }
}

void Beep(const Display& ent) {
  const int port = ent.Ask<SlotAudio>()->GetAudioPort("beep");
  interfaces::ProcessorHost& host = ent.As<ProcessorHost>();
  // The volume is 0 while the envelope and frequency change and goes up last, so no
  // half-configured tone is heard. The caller is then held for 100 ms, which applies to each bell
  // character printed through RealPut.
  voiceports::CommandF(host, port, voiceports::kSetVolume, 0.0);
  voiceports::CommandI(host, port, voiceports::kSetEnvelopeAttack, 0);
  voiceports::CommandI(host, port, voiceports::kSetEnvelopeDecay, 0);
  voiceports::CommandI(host, port, voiceports::kSetEnvelopeSustain, 100);
  voiceports::CommandI(host, port, voiceports::kSetEnvelopeRelease, 1);
  voiceports::CommandF(host, port, voiceports::kSetFrequency, 933.0);
  voiceports::CommandF(host, port, voiceports::kSetVolume, 1.0);
  Sleep(100);
}

void BeepError(const Display& ent) {
  // The frequency word, which the tone monitor tests, goes last.
  ent.As<SlotDisplay>().SetMemory(kToneDuration, 200);
  ent.As<SlotDisplay>().SetMemory(kToneFrequency, 200);
  Sleep(200);
}

// Writes the two words in the same order as BeepError but returns at once, without waiting for the
// tone.
void BeepReset(const Display& ent) {
  ent.As<SlotDisplay>().SetMemory(kToneDuration, 99);
  ent.As<SlotDisplay>().SetMemory(kToneFrequency, 999999);
}

void SelectOutput(const Display& ent, std::int64_t n) {
  switch (n) {
    case 0:
      TEXT40(ent);
      // On the Apple IIe the write itself works the switch, whatever the value: $C000 turns
      // 80STORE off and $C001, below, turns it on.
      ent.As<SlotDisplay>().SetMemory(0xC000, 0);
      SetOutputHook(ent, kScreenOutput);
      return;
    case 3:
      TEXT80(ent);
      ent.As<SlotDisplay>().SetMemory(0xC001, 0);
      SetOutputHook(ent, kScreenOutput);
      return;
    default:
      // Slot 1 gives 0xC000 | 0x100 = 0xC100, the form OutputCard recognises. 0 and 3 were taken
      // above as the 40 and 80 column screens, and numbers outside 1 to 7 leave the hook alone.
      if (n >= 1 && n <= 7) SetOutputHook(ent, 0xC000 | static_cast<int>(n) << 8);
      return;
  }
}

}  // namespace ambrel::apple2helpers
