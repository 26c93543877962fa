#include "core/hardware/apple2helpers/text.h"

#include <chrono>
#include <thread>

#include "core/hardware/brumelle/brumelle.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/dialecter.h"
#include "core/interfaces/interpretable.h"
#include "files/buffer.h"
#include "files/paths.h"
#include "utils/error.h"

namespace ambrel::apple2helpers {

namespace {

using types::TextBuffer;

// The selected layer's buffer for the operations whose failure names the
// layer id "TEXT" (the real-cursor and real-window family, RealPut).
TextBuffer& RealText(Interpretable& ent) {
  LayerSpecMapped* l = GetSelectedHUD(ent);
  if (l == nullptr) throw Failure(Error("Expected layer id TEXT not found"));
  if (!l->Control) throw Failure(Error("layer has a nil control surface"));
  return *l->Control;
}

// The buffer for the cursor, window and geometry operations.
TextBuffer& Surface(Interpretable& ent) {
  LayerSpecMapped* l = GetSelectedHUD(ent);
  if (l == nullptr || !l->Control) throw Failure(Error("layer has a nil control surface"));
  return *l->Control;
}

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

Interpretable& Deepest(Interpretable& ent) {
  Interpretable* e = &ent;
  while (Interpretable* c = e->GetChild()) e = c;
  return *e;
}

// The DOS command collected since Ctrl-D, carriage returns dropped.
void RunDOSCommand(Interpretable& ent) {
  ent.SetDosCommand(false);
  Interpretable& child = Deepest(ent);
  std::string text;
  for (char c : ent.GetDosBuffer()) {
    if (c != 13) text += c;
  }
  ent.SetDosBuffer("");
  if (auto d = child.GetDialect()) {
    if (Error err = d->ProcessDynamicCommand(&child, text); err && !child.HandleError()) {
      d->HandleException(&child, err);
    }
  }
  ent.SetDosBuffer("");
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The output hook, CSW, as the monitor keeps it at $36/$37.
constexpr int kCSWLow = 0x36, kCSWHigh = 0x37;
constexpr int kScreenOutput = 0xFDF0;

void SetOutputHook(Interpretable& ent, int address) {
  ent.SetMemory(kCSWLow, static_cast<std::uint64_t>(address & 0xFF));
  ent.SetMemory(kCSWHigh, static_cast<std::uint64_t>(address >> 8));
}

// The card slot the output hook points at ($Cn00, n 1 to 7), 0 for none.
int OutputCard(Interpretable& ent) {
  const std::uint64_t high = ent.GetMemory(kCSWHigh) & 0xFF;
  if (high < 0xC1 || high > 0xC7 || (ent.GetMemory(kCSWLow) & 0xFF) != 0) return 0;
  return static_cast<int>(high - 0xC0);
}

// A Ctrl-C waiting in the input lets the program run at full speed to the
// point where it notices the break.
void NoticeBreak(Interpretable& ent) {
  if (!ent.IsBreakable()) return;
  for (auto r : ent.GetBuffer().Runes) {
    if (r == 3) {
      ent.SetSpeed(255);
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
std::size_t PutFileRun(Interpretable& ent, const runestring::RuneVec& runes, std::size_t from) {
  if (ent.IsDosCommand() || ent.IsNextByteColor() || OutputCard(ent) != 0) return 0;
  const std::string out = ent.GetOutChannel();
  if (out.empty()) return 0;
  (void)RealText(ent);
  NoticeBreak(ent);
  files::Bytes bytes;
  bytes.reserve(runes.size() - from);
  std::size_t i = from;
  for (; i < runes.size() && runes[i] != 4; ++i)
    if (runes[i] != 0) bytes.push_back(FileByte(runes[i]));
  if (!bytes.empty()) {
    const ChannelName& channel = SplitChannel(out);
    (void)files::DOSFiles().DOSPRINT(channel.dir, channel.name, bytes);
  }
  return i - from;
}

}  // namespace

void RealPut(Interpretable& ent, std::int32_t ch) {
  TextBuffer& t = RealText(ent);

  NoticeBreak(ent);
  if (ch == 10 && ent.IsDosCommand() && !ent.GetDosBuffer().empty()) {
    RunDOSCommand(ent);
    return;
  }
  if (ent.IsNextByteColor()) {
    t.FGColor = static_cast<std::uint64_t>(ch) & 15;
    ent.SetNextByteColor(false);
    return;
  }
  if (ent.IsDosCommand()) {
    if (ch == 10) {
      ent.SetDosCommand(false);
    } else {
      ent.SetDosBuffer(ent.GetDosBuffer() + Utf8(ch));
    }
    return;
  }
  if (ch == 0) return;
  // Ctrl-D starts one of our DOS commands, which never reach the card.
  if (const int card = OutputCard(ent); card != 0 && ch < 256 && ch != 4) {
    servicebus::SendServiceBusMessage(
        ent.GetMemIndex(), servicebus::CardOutputByte,
        servicebus::CardOutput{card, static_cast<std::uint8_t>((ch & 0xFF) | 0x80)});
  }
  if (const std::string out = ent.GetOutChannel(); !out.empty()) {
    if (ch == 4) {
      ent.SetDosCommand(true);
      ent.SetDosBuffer("");
      return;
    }
    const ChannelName& channel = SplitChannel(out);
    (void)files::DOSFiles().DOSPRINT(channel.dir, channel.name, {FileByte(ch)});
    return;
  }
  // The transcript keeps the text as written: UTF-8.
  const std::string written = Utf8(ch);
  (void)files::DOSFiles().DOSDRIBBLEDATA(files::Bytes(written.begin(), written.end()));
  if (ch == 4 && ent.IsIgnoreSpecial()) ch = 1058;

  switch (ch) {
    case 4:
      ent.SetDosBuffer("");
      ent.SetDosCommand(true);
      break;
    case 6:
      ent.SetNextByteColor(true);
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
      t.TAB(ent.GetTabWidth());
      break;
    case 10:
      if (ent.GetLastChar() != 13) t.LF();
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
      t.Font = 5;
      t.ClearScreen();
      break;
    case 18:
      t.Font = 1;
      t.ClearScreen();
      break;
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
  ent.SetLastChar(ch);
}

void Put(Interpretable& ent, std::int32_t ch) {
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

void PutStr(Interpretable& ent, const std::string& text) {
  const runestring::RuneVec runes = runestring::Cast(text).Runes;
  for (std::size_t i = 0; i < runes.size();) {
    i += PutFileRun(ent, runes, i);
    if (i < runes.size()) RealPut(ent, runes[i++]);
  }
}

void NLIN(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  if (t.CX > t.SX) {
    t.CX = t.SX;
    t.Repos();
    t.LF();
  }
}

void Backspace(Interpretable& ent) { Surface(ent).Backspace(); }

int GetCursorX(Interpretable& ent) { return static_cast<int>(Surface(ent).CX); }
int GetCursorY(Interpretable& ent) { return static_cast<int>(Surface(ent).CY); }
int GetCursorRelativeX(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>(t.CX - t.SX);
}
void SetCursorX(Interpretable& ent, int x) {
  TextBuffer& t = Surface(ent);
  t.CX = x;
  t.Repos();
}
void SetCursorY(Interpretable& ent, int y) {
  TextBuffer& t = Surface(ent);
  t.CY = y;
  t.Repos();
}
void Gotoxy(Interpretable& ent, int x, int y) { TEXT(ent).GotoXY(x, y); }
std::pair<int, int> GetRealCursorPos(Interpretable& ent) {
  TextBuffer& t = RealText(ent);
  return {static_cast<int>(t.CX), static_cast<int>(t.CY)};
}
void SetRealCursorPos(Interpretable& ent, int x, int y) {
  TextBuffer& t = RealText(ent);
  t.CX = x;
  t.CY = y;
  t.Repos();
}
void CursorLeft(Interpretable& ent) { Surface(ent).CursorLeft(); }
void CursorRight(Interpretable& ent) { Surface(ent).CursorRight(); }
void CursorUp(Interpretable& ent) { Surface(ent).CursorUp(); }
void CursorDown(Interpretable& ent) { Surface(ent).CursorDown(); }
void HTab(Interpretable& ent, int n) { Surface(ent).HorizontalTab(n); }
void VTab(Interpretable& ent, int n) { Surface(ent).VerticalTab(n); }

RealWindow GetRealWindow(Interpretable& ent) {
  TextBuffer& t = RealText(ent);
  return {static_cast<int>(t.SX), static_cast<int>(t.SY), static_cast<int>(t.EX),
          static_cast<int>(t.EY), HScale(t),          VScale(t)};
}
void SetRealWindow(Interpretable& ent, int sx, int sy, int ex, int ey) {
  TextBuffer& t = RealText(ent);
  t.SX = sx;
  t.SY = sy;
  t.EX = ex;
  t.EY = ey;
}
void TextUseWindow(Interpretable& ent, const std::string& name) {
  TextBuffer& t = TEXT(ent);
  auto it = t.Windows.find(name);
  if (it == t.Windows.end()) return;
  t.SX = it->second.SX;
  t.SY = it->second.SY;
  t.EX = it->second.EX;
  t.EY = it->second.EY;
}
int GetColumns(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>((t.EX - t.SX + 1) / HScale(t));
}
int GetTextWidth(Interpretable& ent) { return GetColumns(ent); }
int GetRows(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>((t.EY - t.SY + 1) / VScale(t));
}
int GetActualRows(Interpretable& ent) { return GetRows(ent); }
int GetFullColumns(Interpretable& ent) {
  switch (Surface(ent).Font >> 2) {
    case 1: return 40;
    case 2: return 20;
    case 3: return 10;
    default: return 80;
  }
}
int GetFullRows(Interpretable& ent) { return 48 / VScale(Surface(ent)); }
int GetTextLeftMargin(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>(t.SX / HScale(t));
}
int GetTextTopMargin(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>(t.SY / VScale(t));
}
int GetTextBottomMargin(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  return static_cast<int>((t.EY + 1) / VScale(t));
}
void SetTextLeftMargin(Interpretable& ent, int n) {
  TextBuffer& t = Surface(ent);
  const std::int64_t width = t.EX - t.SX;
  t.SX = static_cast<std::int64_t>(n) * HScale(t);
  t.EX = std::min<std::int64_t>(t.SX + width, 79);
  if (t.CX < t.SX) t.CX = t.SX;
}
void SetTextWidth(Interpretable& ent, int n) {
  TextBuffer& t = Surface(ent);
  t.EX = static_cast<std::int64_t>(n) * HScale(t) + t.SX - 1;
}
void SetTextTopMargin(Interpretable& ent, int n) {
  TextBuffer& t = Surface(ent);
  t.SY = static_cast<std::int64_t>(n) * VScale(t);
}
void SetTextBottomMargin(Interpretable& ent, int n) {
  TextBuffer& t = Surface(ent);
  t.EY = static_cast<std::int64_t>(n) * VScale(t) - 1;
}

void Clearscreen(Interpretable& ent) {
  TextBuffer& t = TEXT(ent);
  t.ClearScreenWindow();
  t.CX = t.SX;
  t.CY = t.SY;
  t.Repos();
}
void ClearToEOL(Interpretable& ent) { TEXT(ent).ClearToEOLWindow(); }
void ClearToBottom(Interpretable& ent) { TEXT(ent).ClearToBottomWindow(); }
void ScrollWindow(Interpretable& ent) {
  TextBuffer& t = Surface(ent);
  t.ScrollBy(VScale(t));
}
void ScrollWindowBy(Interpretable& ent, int n) { Surface(ent).ScrollByWindow(n); }

void Attribute(Interpretable& ent, types::VideoAttribute v) { Surface(ent).Attribute = v; }
types::VideoAttribute GetAttribute(Interpretable& ent) { return Surface(ent).Attribute; }
void SetFGColorXY(Interpretable& ent, int x, int y, std::uint64_t c) { TEXT(ent).SetFGColorXY(x, y, c); }
void SetBGColorXY(Interpretable& ent, int x, int y, std::uint64_t c) { TEXT(ent).SetBGColorXY(x, y, c); }
void TextDrawBox(Interpretable& ent, int x, int y, int w, int h, const std::string& text,
                 bool shadow, bool enter) {
  TEXT(ent).DrawTextBox(x, y, w, h, text, shadow, enter);
}
void TextSaveScreen(Interpretable& ent) { TEXT(ent).SaveState(); }
void TextRestoreScreen(Interpretable& ent) { TEXT(ent).RestoreState(); }
void TextPopCursor(Interpretable& ent) { TEXT(ent).PopCursor(); }
void TextShowCursor(Interpretable& ent) { TEXT(ent).ShowCursor(); }
void TextHideCursor(Interpretable& ent) { TEXT(ent).HideCursor(); }
void SetClientCopy(Interpretable& ent, bool on) {
  TextBuffer& t = Surface(ent);
  if (on) {
    t.CopyOn();
  } else {
    t.CopyOff();
  }
}

runestring::RuneString GetCRTLine(Interpretable& ent) {
  ent.SetBuffer({});
  runestring::RuneString line;
  auto d = ent.GetDialect();
  const bool upper = d && d->IsUpperOnly();
  for (;;) {
    ent.Post();
    TextShowCursor(ent);
    while (ent.GetMemory(0xC000) < 128) Sleep(10);
    TextHideCursor(ent);
    std::int32_t key = static_cast<std::int32_t>(ent.GetMemory(0xC000) & 127);
    ent.SetMemory(0xC010, 0);
    if (upper && key >= 'a' && key <= 'z') key -= 32;
    if (key == 8) {
      if (!line.Runes.empty()) {
        line.Runes.pop_back();
        ent.Backspace();
        ent.PutStr(" ");
        ent.Backspace();
      }
      continue;
    }
    if (key == 10 || key == 13) {
      ent.PutStr("\r\n");
      return line;
    }
    if (!upper) {
      if (key >= 'a' && key <= 'z') {
        key -= 32;
      } else if (key >= 'A' && key <= 'Z') {
        key += 32;
      }
    }
    key |= 128;
    line.Runes.push_back(key);
    ent.PutStr(Utf8(key));
  }
}

void Beep(Interpretable& ent) {
  const int port = ent.GetAudioPort("beep");
  voiceports::CommandF(ent, port, voiceports::kSetVolume, 0.0);
  voiceports::CommandI(ent, port, voiceports::kSetEnvelopeAttack, 0);
  voiceports::CommandI(ent, port, voiceports::kSetEnvelopeDecay, 0);
  voiceports::CommandI(ent, port, voiceports::kSetEnvelopeSustain, 100);
  voiceports::CommandI(ent, port, voiceports::kSetEnvelopeRelease, 1);
  voiceports::CommandF(ent, port, voiceports::kSetFrequency, 933.0);
  voiceports::CommandF(ent, port, voiceports::kSetVolume, 1.0);
  Sleep(100);
}

void BeepError(Interpretable& ent) {
  // The frequency word, which the tone monitor tests, goes last.
  ent.SetMemory(kToneDuration, 200);
  ent.SetMemory(kToneFrequency, 200);
  Sleep(200);
}

void BeepReset(Interpretable& ent) {
  ent.SetMemory(kToneDuration, 99);
  ent.SetMemory(kToneFrequency, 999999);
}

void SelectOutput(Interpretable& ent, std::int64_t n) {
  switch (n) {
    case 0:
      TEXT40(ent);
      ent.SetMemory(0xC000, 0);
      SetOutputHook(ent, kScreenOutput);
      return;
    case 3:
      TEXT80(ent);
      ent.SetMemory(0xC001, 0);
      SetOutputHook(ent, kScreenOutput);
      return;
    default:
      if (n >= 1 && n <= 7) SetOutputHook(ent, 0xC000 | static_cast<int>(n) << 8);
      return;
  }
}

}  // namespace ambrel::apple2helpers
