/*
 * Runs a full-screen, six-track music editor in one machine slot. Run takes over the slot's
 * screen, keys and sound, then loops: it drains bus requests, serves the slot's menu and
 * catalogue, redraws when `refresh` is set and hands one key at a time to HandleKey. `ctx` names
 * the panel with the focus (0 pattern, 1 song list, otherwise instrument) and so both the key
 * handler and the drawing order. Song data is read and changed under Song->Mutex(), while the
 * cursor and view fields are used without it. Pop-ups and the help block the loop until they end.
 */
#include "cadenzio/cadenzio.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "bus/bus.h"
#include "core/editor/help.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/text.h"
#include "core/interfaces/vm.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/control_view.h"
#include "core/memory/input_view.h"
#include "core/memory/memorymap.h"
#include "core/settings/render_switches.h"
#include "core/types/textbuffer.h"
#include "files/files.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "tracker/asmencoder.h"
#include "tracker/slotsongs.h"
#include "utils/text.h"

namespace ambrel::cadenzio {

namespace a2 = apple2helpers;
using tracker::TNote;

namespace {

// Layout.
constexpr int pX = 10, pY = 20, pH = 26, sX = 1, sY = 17, sW = 78;

struct K {
  const char* Note;
  int OctaveMod;
};

// Finds the note for a typed character, or null when the character is no piano key. Letters are
// listed in lower case, so the caller folds capitals first. OctaveMod is added to the editor's
// current octave: with Octave 4, 'z' gives C in octave 4, 'q' C in octave 5 and 'i' C in octave 6.
// The result points into a static table, so it stays valid after the call.
const K* PianoKey(int c) {
  static const std::pair<char, K> map[] = {
      {'z', {"C", 0}},  {'s', {"C#", 0}}, {'x', {"D", 0}},  {'d', {"D#", 0}}, {'c', {"E", 0}},
      {'v', {"F", 0}},  {'g', {"F#", 0}}, {'b', {"G", 0}},  {'h', {"G#", 0}}, {'n', {"A", 0}},
      {'j', {"A#", 0}}, {'m', {"B", 0}},  {',', {"C", 1}},  {'l', {"C#", 1}}, {'.', {"D", 1}},
      {';', {"D#", 1}}, {'/', {"E", 1}},  {'`', {"X", 0}},  {'q', {"C", 1}},  {'2', {"C#", 1}},
      {'w', {"D", 1}},  {'3', {"D#", 1}}, {'e', {"E", 1}},  {'r', {"F", 1}},  {'5', {"F#", 1}},
      {'t', {"G", 1}},  {'6', {"G#", 1}}, {'y', {"A", 1}},  {'7', {"A#", 1}}, {'u', {"B", 1}},
      {'i', {"C", 2}},  {'9', {"C#", 2}}, {'o', {"D", 2}},  {'0', {"D#", 2}}, {'p', {"E", 2}},
      {'[', {"F", 2}},  {'=', {"F#", 2}}, {']', {"G", 2}}};
  for (const auto& [k, v] : map)
    if (k == c) return &v;
  return nullptr;
}

// Gives 0 to 15 for a hex digit in either case and -1 for anything else; callers use the -1 to
// ignore the key.
int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Negative values stand for "no entry" or "no row" and come out as three characters instead of
// two. Callers add trailing blanks so that a later two-digit value wipes the third.
std::string Hex2(int v) { return v < 0 ? "-01" : fmt::Sprintf("%.2x", v); }

// The logo as dots, eight rows drawn as four rows of half-block glyphs.
constexpr const char* kLogoDots[8] = {
    ".###..##..###..####.#..#.####.###..##.",
    "#....#..#.#..#.#....##.#....#..#..#..#",
    "#....#..#.#..#.#....##.#...#...#..#..#",
    "#....####.#..#.###..#.##..##...#..#..#",
    "#....#..#.#..#.#....#.##..#....#..#..#",
    "#....#..#.#..#.#....#..#.#.....#..#..#",
    ".###.#..#.###..####.#..#.####.###..##.",
    "......................................"};
constexpr std::uint64_t kUpperHalf = 0x42F, kLowerHalf = 0x430, kFullBlock = 0x433;

}  // namespace

const Palette Palette::Normal{5, 0, 15, 12, 13, 14, 15, 2, 15, 6, 9, 8};
const Palette Palette::HighContrast{15, 0, 15, 15, 15, 15, 15, 0, 0, 15, 15, 0};

// The driver is made before the song because the song is built on it. Cadenzio keeps its own
// reference, so a song made later by NewSong plays through the same driver.
Cadenzio::Cadenzio(const interfaces::FullScreen& e) : Int(e) {
  Drv = std::make_shared<mock::MockDriver>(std::make_shared<mock::InterpreterAccess>(e.As<interfaces::ProcessorHost>()),
                                           mock::kCardBase);
  // The first CheckPalette applies the set again and redraws.
  if (settings::HighContrast.load()) colours = Palette::HighContrast;
  Song = std::make_shared<tracker::TSong>(tracker::kFallbackTempo, Drv);
}

// Cheap to call on every turn of the loop: it returns at once unless the setting differs from the
// one last applied. A change repaints the whole screen, since cells already drawn keep their old
// colours.
void Cadenzio::CheckPalette() {
  const bool hc = settings::HighContrast.load();
  if (hc == lastHCMode) return;
  lastHCMode = hc;
  colours = hc ? Palette::HighContrast : Palette::Normal;
  FullRefresh();
}

// DrawPass clears `refresh`, so the flag is set again at the end and the main loop draws the
// panels once more.
void Cadenzio::FullRefresh() {
  DrawScreen();
  refresh = true;
  DrawPass();
  a2::TEXT(Int).FullRefresh();
  refresh = true;
}

// RunTracker drops the object without calling Run when a song file fails to load, so the song is
// stopped here as well as at the end of Run.
Cadenzio::~Cadenzio() {
  if (Song) Song->Stop();
}

// ---- drawing

void Cadenzio::At(int x, int y, const std::string& text, int fg, int bg, int shade, int font) {
  // The font, colours and shade stay set in the text buffer after the call. Code that writes to
  // the buffer directly has to set its own first, as DrawLogo does.
  types::TextBuffer& t = a2::TEXT(Int);
  t.Font = static_cast<types::TextSize>(font);
  t.FGColor = static_cast<std::uint64_t>(fg);
  t.BGColor = static_cast<std::uint64_t>(bg);
  t.Shade = static_cast<std::uint64_t>(shade);
  t.GotoXY(x, y);
  t.PutStr(text);
}

// Clears everything, so the panels are gone afterwards; `refresh` is set to make the next DrawPass
// bring them back.
void Cadenzio::DrawScreen() {
  types::TextBuffer& t = a2::TEXT(Int);
  t.HideCursor();
  t.Font = 0;
  t.FGColor = static_cast<std::uint64_t>(colours.FG);
  t.BGColor = static_cast<std::uint64_t>(colours.BG);
  t.Shade = 0;
  t.ClearScreen();
  At(1, 47, "Cadenzio - six-voice tracker for the Mockingboard (Ctrl+Shift+H for help)", colours.FG, colours.BG);
  DrawLogo();
  refresh = true;
}

void Cadenzio::DrawLogo() {
  types::TextBuffer& t = a2::TEXT(Int);
  t.HideCursor();
  t.Font = 0;
  t.Shade = 0;
  t.FGColor = static_cast<std::uint64_t>(colours.FG);
  t.BGColor = static_cast<std::uint64_t>(colours.BG);
  for (int row = 0; row < 4; ++row) {
    t.GotoXY(1, 1 + row);
    // Two dot rows share one text row. In the first pair, column 0 has '.' over '#' and gives the
    // lower half block, while column 1 has '#' over '.' and gives the upper half. All eight
    // strings need the same length, because `bottom` is indexed by the length of `top`.
    const std::string_view top = kLogoDots[2 * row], bottom = kLogoDots[2 * row + 1];
    for (std::size_t x = 0; x < top.size(); ++x) {
      const bool up = top[x] == '#', down = bottom[x] == '#';
      t.Put(up && down ? kFullBlock : up ? kUpperHalf : down ? kLowerHalf : ' ');
    }
  }
}

// Gives the number of the pattern at the song's list position, or -1 when the position or its
// entry is out of range or that pattern has not been created. Callers test for p >= 0 before they
// dereference Patterns[p]. CursorCell calls this with the song's lock already held, so the mutex
// must let one thread lock it twice.
int Cadenzio::CurrentPattern() {
  std::lock_guard l(Song->Mutex());
  const int i = Song->PatternListIndex;
  if (i < 0 || i >= tracker::kListLength) return -1;
  const int p = Song->Data().PatternList[static_cast<size_t>(i)];
  if (p < 0 || p >= tracker::kPatterns || !Song->Data().Patterns[static_cast<size_t>(p)]) return -1;
  return p;
}

void Cadenzio::DrawTrackStatusDisplay() {
  const int i = Song->PatternListIndex;
  int entry = -1;
  {
    std::lock_guard l(Song->Mutex());
    if (i >= 0 && i < tracker::kListLength) entry = Song->Data().PatternList[static_cast<size_t>(i)];
  }
  // The row shows as -01 when there is no pattern to stand in, even though PatternPos still holds
  // a number. The pattern line above it shows the raw list entry, so an entry whose pattern does
  // not exist yet remains visible.
  const int row = CurrentPattern() < 0 ? -1 : Song->PatternPos.load();
  a2::TEXT(Int).HideCursor();
  // The eleven blanks are as wide as "(read-only)", so switching the mode off erases the word.
  At(0, 6, " Pattern    : " + Hex2(entry) + " " + (ReadOnlyTrack ? "(read-only)" : std::string(11, ' ')), colours.FG, colours.BG);
  At(0, 7, " Pattern Pos: " + Hex2(row) + "  ", colours.FG, colours.BG);
  At(0, 8, " Volume     : " + Hex2(Volume) + "  ", colours.FG, colours.BG);
  At(0, 9, " Instrument : " + Hex2(Inst) + "  ", colours.FG, colours.BG);
  At(0, 10, " Octave     : " + Hex2(Octave) + "  ", colours.FG, colours.BG);
  At(0, 11, " Tempo      : " + Hex2(Song->Tempo) + "  ", colours.FG, colours.BG);
}

// Returns a copy made under the lock, so callers can draw, play or save it without holding the
// lock. An empty slot gives a default instrument and stays empty; InstrumentKey creates the slot
// on the first change.
tracker::TInstrument Cadenzio::Instrument() {
  std::lock_guard l(Song->Mutex());
  const auto& in = Song->Data().Instruments[Inst];
  return in ? *in : tracker::TInstrument{};
}

void Cadenzio::DrawInstrumentDisplay() {
  const tracker::TInstrument in = Instrument();
  const tracker::TVoiceConfig& v = in.Voice;
  auto b = [](bool x) { return fmt::Sprintf("%-5s", x ? "true" : "false"); };
  a2::TEXT(Int).HideCursor();
  At(40, 1, " Instrument  : " + Hex2(Inst) + "   ", colours.FG, colours.BG);
  At(40, 3, fmt::Sprintf(" Name        : %-12s  ", in.Name), colours.FG, colours.BG);
  At(40, 4, " Amplitude   : " + Hex2(v.Amplitude) + "  ", colours.FG, colours.BG);
  At(40, 5, " Tone On     : " + b(v.UseTone) + "  ", colours.FG, colours.BG);
  At(40, 6, " Noise On    : " + b(v.UseNoise) + "  ", colours.FG, colours.BG);
  At(40, 7, " Noise Freq. : " + Hex2(v.NoisePeriod) + "  ", colours.FG, colours.BG);
  At(40, 8, " Use Env     : " + b(v.UseEnv) + "  ", colours.FG, colours.BG);
  At(40, 9, " Env Coarse. : " + Hex2(v.EnvCoarse) + "  ", colours.FG, colours.BG);
  At(40, 10, " Env Fine    : " + Hex2(v.EnvFine) + "  ", colours.FG, colours.BG);
  At(40, 11, " Env Shape   : " + Hex2(v.EnvShape) + "  ", colours.FG, colours.BG);
  if (ctx == 2) {
    // The parameters sit on consecutive rows from 3: instParam 0 is the name on row 3 and 8 is the
    // envelope shape on row 11. Column 55 is where the values start, after the 15-character labels
    // printed from column 40. Moving a row means changing this sum and the numbering in
    // InstrumentKey.
    a2::TEXT(Int).GotoXY(55, instParam + 3);
    a2::TEXT(Int).ShowCursor();
  }
}

void Cadenzio::DrawSongEditDisplay() {
  // The list cursor is taken from the song on each draw. A cursor move in SongKey therefore has to
  // be written back to the song, or this line would undo it; while the song plays in mode 2 the
  // cursor follows the playback.
  viewPLIndex = Song->PatternListIndex;
  // Sixty-eight columns would not do here: at two digits an entry, 78 columns hold 39 entries. The
  // loops below scroll as little as needed to keep the cursor visible: with offset 0 and cursor 50
  // the offset stops at 12, as 12 + 39 - 1 = 50.
  const int n = sW / 2;
  while (viewPLIndex < slXOffset && slXOffset > 0) --slXOffset;
  while (slXOffset + n - 1 < viewPLIndex) ++slXOffset;
  const std::string name = Song->Name();
  a2::TEXT(Int).HideCursor();
  At(sX, sY, "Song: ", colours.FG, colours.BG);
  if (songParam == 0) At(sX + 6, sY, fmt::Sprintf("%-40s", name), colours.BG, colours.FG);
  else At(sX + 6, sY, fmt::Sprintf("%-40s", name), colours.FG, colours.BG);
  // The size must not be less than n, which is sW / 2 = 39; widening the strip means enlarging
  // this array too. The entries are copied under the lock and drawn after it is released.
  std::array<int, 39> entries{};
  {
    std::lock_guard l(Song->Mutex());
    for (int k = 0; k < n; ++k) {
      const int e = slXOffset + k;
      entries[static_cast<size_t>(k)] = e < tracker::kListLength ? Song->Data().PatternList[static_cast<size_t>(e)] : -1;
    }
  }
  for (int k = 0; k < n; ++k) {
    const int e = slXOffset + k;
    const bool even = e % 2 == 0;
    int shade = e == viewPLIndex ? 0 : 2;
    const int v = entries[static_cast<size_t>(k)];
    if (v == -1) {
      // An unused entry swaps its two colours between even and odd positions, so neighbouring "--"
      // pairs can be told apart. It is also drawn two shade steps above a used entry in the same
      // place.
      At(sX + 2 * k, sY + 1, "--", even ? colours.InvalidFG : colours.InvalidBG, even ? colours.InvalidBG : colours.InvalidFG, shade + 2);
    } else {
      At(sX + 2 * k, sY + 1, fmt::Sprintf("%.2x", v & 0xFF), even ? colours.TrackFG : colours.TrackFGAlt, even ? colours.TrackBG : colours.TrackBGAlt, shade);
    }
  }
  At(sX + 2 * n, sY + 1, " ", colours.FG, colours.BG);
  types::TextBuffer& t = a2::TEXT(Int);
  if (ctx == 1) {
    // viewPLSubIndex is 0 on the high digit and 1 on the low one, so it adds directly to the
    // column of the entry.
    if (songParam == 1) t.GotoXY(sX + 2 * (viewPLIndex - slXOffset) + viewPLSubIndex, sY + 1);
    else t.GotoXY(sX + 6 + static_cast<int>(name.size()), sY);
  }
  t.ShowCursor();
}

void Cadenzio::DrawPatternDisplay() {
  const int p = CurrentPattern();
  const int r = p < 0 ? -1 : Song->PatternPos.load();
  std::optional<tracker::TPattern> pat;
  {
    std::lock_guard l(Song->Mutex());
    // The pattern is copied under the lock and drawn from the copy, so the song is not locked
    // during the slow screen work. If the slot has been emptied since CurrentPattern looked, the
    // copy is empty and the tracks are drawn as invalid.
    if (p >= 0) pat = Song->Data().Patterns[static_cast<size_t>(p)];
  }
  const bool hc = settings::HighContrast.load();
  a2::TEXT(Int).HideCursor();
  for (int i = 0; i < pH; ++i) {
    // The current row stays fixed at i = 12 and the pattern scrolls past it. With r = 0, the lines
    // for i = 0 to 11 stand for rows -12 to -1 and are drawn blank.
    const int row = r + i - 12;
    const bool cursorLine = i == pH / 2 - 1;
    // The cursor line uses font 1 and is given two screen lines, so what follows moves down by
    // one: i = 12 is at y 32 and i = 13 at y 34. The last line, i = 25, lands on y 46, just above
    // the title on 47.
    const int y = i < 12 ? pY + i : (cursorLine ? pY + 12 : pY + i + 1);
    const int font = cursorLine ? 1 : 0;
    At(pX - 2, y, row >= 0 && row < 64 ? fmt::Sprintf("%.2x", row) : "  ", colours.FG, colours.BG, 0, 0);
    for (int j = 0; j < tracker::kTracks; ++j) {
      const bool even = j % 2 == 0;
      int bg = cursorLine ? 0 : (even ? colours.TrackBG : colours.TrackBGAlt);
      // High contrast stripes the rows by shade instead of by colour.
      int shade = hc && !cursorLine ? i % 2 : 0;
      // Replaces the high-contrast stripe, so a muted track looks the same in both palettes.
      if (Song->TrackDisabled[static_cast<size_t>(j)]) shade = 5;
      const int x = pX + 10 * j;
      if (!pat) {
        At(x, y, std::string(10, ' '), colours.TrackFG, even ? colours.InvalidBG : colours.InvalidFG, shade, font);
        continue;
      }
      if (row < 0 || row >= 64) {
        At(x, y, std::string(10, ' '), colours.TrackFG, bg, 6, font);
        continue;
      }
      // Marks every fourth row one shade step apart, as a guide to the beat.
      if (row % 4 == 0) ++shade;
      // A missing track or cell is drawn as a default TNote, so empty places go through the same
      // formatting as filled ones.
      TNote c;
      const auto& track = pat->Tracks[static_cast<size_t>(j)];
      if (track && track->Notes[static_cast<size_t>(row)]) c = *track->Notes[static_cast<size_t>(row)];
      // In high contrast the odd tracks' light background takes dark text.
      const bool dark = hc && !even && !cursorLine;
      // A cell is ten columns wide: note and octave in 0-2, instrument in 3-4, volume in 5-6,
      // command in 7 and its value in 8-9. PatternKey decides what a key edits from these same
      // columns through cTrackSub, so the two must change together.
      At(x, y, c.StringNote(), dark ? 0 : colours.NoteFG, bg, shade, font);
      At(x + 3, y, c.StringInstrument(), dark ? 0 : colours.NoteInstFG, bg, shade, font);
      At(x + 5, y, c.Volume ? fmt::Sprintf("%.2X", static_cast<int>(*c.Volume)) : "--", dark ? 0 : colours.NoteVolFG, bg,
         shade, font);
      At(x + 7, y, c.StringCommand(), dark ? 0 : colours.NoteCmdFG, bg, shade, font);
    }
  }
  types::TextBuffer& t = a2::TEXT(Int);
  t.Font = 0;
  t.Shade = 0;
  t.FGColor = static_cast<std::uint64_t>(colours.FG);
  t.BGColor = static_cast<std::uint64_t>(colours.BG);
  if (ctx == 0) t.GotoXY(pX + 10 * cTrack + cTrackSub, pY + 12);
  t.ShowCursor();
}

// The panel with the focus is drawn last. Each panel moves the text cursor while drawing, and the
// last one leaves it at the place being edited.
void Cadenzio::DrawPass() {
  if (!refresh) return;
  DrawTrackStatusDisplay();
  switch (ctx) {
    case 0:
      DrawSongEditDisplay();
      DrawInstrumentDisplay();
      DrawPatternDisplay();
      break;
    case 1:
      DrawPatternDisplay();
      DrawInstrumentDisplay();
      DrawSongEditDisplay();
      break;
    default:
      DrawPatternDisplay();
      DrawSongEditDisplay();
      DrawInstrumentDisplay();
      break;
  }
  refresh = false;
}

// ---- keys and pop-ups

bool Cadenzio::Leaving() {
  // A restart of the slot or the machine's teardown (the window closing)
  // ends the tracker and every prompt in it.
  interfaces::ProcessorHost& host = Int.As<interfaces::ProcessorHost>();
  memory::MemoryMap* mm = host.GetMemoryMap();
  if (mm != nullptr && memory::ControlView(*mm).IntGetSlotRestart(host.GetMemIndex())) return true;
  return host.VM() != nullptr && host.VM()->IsDying();
}

// Returns 0 when there is no key. With `wait` set, 0 means that the slot is going away or has no
// memory map, and callers must give up instead of asking again. The buffer is looked at before
// Leaving, so keys already typed are still delivered.
int Cadenzio::ReadKey(bool wait) {
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  while (mm != nullptr) {
    Int.As<interfaces::Pacing>().ParkWhileStopped();
    if (memory::InputView(*mm).KeyBufferSize(slot) > 0)
      return static_cast<int>(memory::InputView(*mm).KeyBufferGet(slot));
    if (!wait || Leaving()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// Reads a line that starts out as `def`, which the user can extend or erase. Esc, a slot restart
// and an empty line all return "", so callers treat the empty string as cancelled.
std::string Cadenzio::GetCRTLine(const std::string& prompt, const std::string& def) {
  types::TextBuffer& t = a2::TEXT(Int);
  t.PutStr(prompt);
  t.PutStr(def);
  std::string line = def;
  for (;;) {
    t.ShowCursor();
    const int k = ReadKey(true);
    t.HideCursor();
    if (k == 0) return "";  // the slot restarts
    if (k == keys::kReturn || k == 10) {
      t.PutStr("\r\n");
      return line;
    }
    if (k == keys::kEsc) return "";
    if (k == keys::kBackspace || k == 8) {
      if (!line.empty()) {
        // The string and the screen are shortened together: step back, overwrite with a blank,
        // step back again. The test for an empty line keeps the cursor from running into the
        // prompt.
        line.pop_back();
        t.Backspace();
        t.Put(' ');
        t.Backspace();
      }
      continue;
    }
    if (k >= 32 && k < 127) {
      t.Put(static_cast<std::uint64_t>(k));
      line.push_back(static_cast<char>(k));
    }
  }
}

// Blocks the main loop until the line is finished, so bus requests and palette changes wait
// meanwhile. The text window is set back to the full screen afterwards, because the panels are
// drawn at full-screen positions, and `refresh` has them painted again.
std::string Cadenzio::InputPopup(const std::string& title, const std::string& prompt, const std::string& def) {
  types::TextBuffer& t = a2::TEXT(Int);
  t.AddNamedWindow("std", 0, 0, 79, 47);
  t.Font = 0;
  t.Shade = 0;
  t.FGColor = 15;
  t.BGColor = settings::HighContrast.load() ? 0 : 2;
  t.DrawTextBox(14, 20, 50, 5, title, true, true);
  t.PutStr(title + "\r\n");
  const std::string line = GetCRTLine(prompt + ": ", def);
  t.SetNamedWindow("std");
  refresh = true;
  return line;
}

// Shows the message for about five seconds (100 steps of 50 ms) and reads no keys; a restart of
// the slot ends it early. Keys typed meanwhile stay in the buffer for the main loop. Time spent
// parked comes on top of the five seconds. The memory map must not be null here, which Run checks
// before its loop.
void Cadenzio::InfoPopup(const std::string& title, const std::string& text) {
  types::TextBuffer& t = a2::TEXT(Int);
  t.AddNamedWindow("std", 0, 0, 79, 47);
  t.FGColor = 15;
  t.BGColor = settings::HighContrast.load() ? 0 : 2;
  std::vector<std::string> lines = {utils::Trim(title, "\r\n")};
  for (const auto& l : utils::Split(utils::ReplaceAll(text, "\r\n", "\n"), '\n')) lines.push_back(l);
  t.HideCursor();
  t.DrawTextBoxAuto(lines, true, false);
  t.SetNamedWindow("std");
  interfaces::ProcessorHost& host = Int.As<interfaces::ProcessorHost>();
  for (int i = 0; i < 100 && !memory::ControlView(*host.GetMemoryMap()).IntGetSlotRestart(host.GetMemIndex()); ++i) {
    Int.As<interfaces::Pacing>().ParkWhileStopped();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  t.ShowCursor();
  refresh = true;
}

// A path that starts with '/' is taken as it is; anything else is placed under the slot's work
// directory. With the work directory "songs", "a.sng" becomes "/songs/a.sng".
std::string Cadenzio::Resolve(const std::string& answer) const {
  if (!answer.empty() && answer[0] == '/') return answer;
  return "/" + utils::Trim(Int.As<interfaces::SlotWiring>().GetWorkDir(), "/") + "/" + answer;
}

// The same key starts and stops. The row is set back to 0 before the mode changes, so playback
// does not begin at the old cursor row.
void Cadenzio::PlayPattern() {
  if (Song->PlayMode == 1) return Song->SetPlayMode(0);
  Song->PatternPos = 0;
  Song->SetPlayMode(1);
}

// Starts at the top of the current pattern, not of the song: only the row is reset and the list
// position stays. PlaySong keeps the row too and goes on from the cursor.
void Cadenzio::PlaySongFromSOP() {
  if (Song->PlayMode == 2) return Song->SetPlayMode(0);
  Song->PatternPos = 0;
  Song->SetPlayMode(2);
}

void Cadenzio::PlaySong() {
  if (Song->PlayMode == 2) return Song->SetPlayMode(0);
  Song->SetPlayMode(2);
}

void Cadenzio::ShowPattern() {
  std::lock_guard l(Song->Mutex());
  const int n = Song->Data().PatternList[static_cast<size_t>(viewPLIndex)];
  if (n < 0 || n >= tracker::kPatterns) return;
  auto& p = Song->Data().Patterns[static_cast<size_t>(n)];
  // Creates the pattern on first use, which is how a list entry with no pattern behind it becomes
  // editable. Entries outside the pattern range, including the unused -1, have already returned
  // above without moving the song.
  if (!p) p = tracker::TPattern::Empty(Song->Tempo);
  Song->PatternListIndex = viewPLIndex;
  Song->PatternPos = 0;
}

// The tracker's screen again after a tool that took the slot's text.
static void ReclaimScreen(const interfaces::Display& e) {
  a2::MonitorPanel(e, true);
  a2::TEXTMAX(e);
  a2::GFXDisable(e);
}

void Cadenzio::ShowHelp() {
  a2::MonitorPanel(Int, false);
  editor::HelpController help("Cadenzio Help", "", editor::HelpFolder(), "cadenzio/quickhelp");
  help.Do(Int);
  // The help viewer hands the keys back when it ends.
  interpreter::DisableMetaMode[static_cast<size_t>(Int.As<interfaces::ProcessorHost>().GetMemIndex())] = true;
  ReclaimScreen(Int);
  // No copy of the screen was saved before the help, so the tracker is drawn again from nothing,
  // whereas Catalog restores a saved one.
  DrawScreen();
}

// The file catalogue over the tracker (Ctrl+Shift+` raises it), then the
// tracker's screen as it was.
void Cadenzio::Catalog() {
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  a2::TextSaveScreen(Int);
  if (auto hook = interpreter::CatalogHook.Get()) hook(Int);
  ReclaimScreen(Int);
  // The catalogue hands the keys back when it ends; the tracker still owns them.
  interpreter::DisableMetaMode[static_cast<size_t>(slot)] = true;
  // Run opens the catalogue while this flag is set, so it is cleared even when no hook is
  // installed; otherwise the loop would come back here on each turn.
  memory::ControlView(*mm).IntSetSlotInterrupt(slot, 0);
  a2::TextRestoreScreen(Int);
  auto& clock = bus::VideoSyncClock::Process();
  // Makes sure the process clock is running, at the interval it already has. The window draws only
  // after video syncs, and nothing in the tracker calls Sync itself.
  clock.StartClock(clock.ClockInterval());
  refresh = true;
}

void Cadenzio::NewSong() {
  // The default answer is "y", so Return alone erases the song, while Esc gives an empty answer
  // and keeps it.
  const std::string a = utils::ToLower(InputPopup("Erase current song?", "\r\nErase current song? (y/n)", "y"));
  if (a != "y") return;
  // The old song is stopped before it is replaced because both use the same driver.
  Song->Stop();
  Song = std::make_shared<tracker::TSong>(tracker::kFallbackTempo, Drv);
  Song->Start(0);
}

void Cadenzio::ExportSong(int kind) {
  std::int64_t address = 0x4000;
  if (kind != 2) {
    const std::string prompt = kind == 0 ? "\r\nEnter address for song+player code: $" : "\r\nEnter address for song data: $";
    // Asks again until the answer is a valid address; an empty answer leaves without exporting.
    for (;;) {
      const std::string a = utils::Trim(InputPopup("Load Address", prompt, "4000"), " ");
      if (a.empty()) return;
      // Checking for one to eight hex digits first means that stoull can neither throw nor
      // overflow: the largest value is FFFFFFFF. "4000" becomes 16384.
      if (a.size() <= 8 && a.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        address = static_cast<std::int64_t>(std::stoull(a, nullptr, 16));
        break;
      }
    }
  }
  auto r = tracker::CompileSong(Song->Snapshot(), kind, address);
  const char* title = kind == 2 ? "Generate song" : "Compile song";
  if (!r) {
    InfoPopup(title, "Export failed.");
    return;
  }
  InfoPopup(kind == 2 ? "Generate Song" : "Compile Song", "Export succeeded to: " + *r);
}

void Cadenzio::LoadSongPopup() {
  const std::string a = InputPopup("Load song", "\r\nEnter filename", CurrentFile);
  if (a.empty()) return;
  const std::string path = Resolve(a);
  if (Error e = Song->Load(path)) {
    fmt::Printf("Load: %v\n", e.message());
    InfoPopup("Load song", "Load failed.");
    return;
  }
  // The file name and position change only after a successful load, so a failed one keeps the old
  // name as the next default.
  CurrentFile = path;
  Song->PatternListIndex = 0;
  Song->PatternPos = 0;
}

void Cadenzio::SaveSongPopup() {
  const std::string a = InputPopup("Save song", "\r\nEnter filename", CurrentFile);
  if (a.empty()) return;
  const std::string path = Resolve(a);
  const Error e = Song->Save(path);
  fmt::Printf("Save: %v\n", e ? e.message() : std::string());
  if (e) {
    InfoPopup("Save song", "Save failed.");
    return;
  }
  // Remembered only once the save has worked, as the default for the next load or save prompt.
  CurrentFile = path;
}

void Cadenzio::LoadInstrumentPopup(bool save) {
  const tracker::TInstrument cur = Instrument();
  const std::string a = InputPopup(save ? "Save instrument" : "Load instrument", "\r\nEnter filename", cur.Name + ".snd");
  if (a.empty()) return;
  const std::string path = Resolve(a);
  if (save) {
    if (cur.Save(path)) InfoPopup("Save instrument", "Save failed.");
    return;
  }
  // The file is read into a local first. A failed load leaves the slot untouched, and the song is
  // not locked during the file access.
  tracker::TInstrument in;
  if (in.Load(path)) {
    InfoPopup("Load instrument", "Load failed.");
    return;
  }
  std::lock_guard l(Song->Mutex());
  Song->Data().Instruments[Inst] = in;
}

// Steps down to the nearest filled slot, but stops at 0 even if that one is empty.
void Cadenzio::PrevInstrument() {
  std::lock_guard l(Song->Mutex());
  for (int i = 0; i < 256; ++i) {
    --Inst;
    if (Song->Data().Instruments[Inst] || Inst == 0) break;
  }
}

void Cadenzio::NextInstrument() {
  std::lock_guard l(Song->Mutex());
  // The bound ends the search when no slot holds an instrument; unlike PrevInstrument there is no
  // stop at 0.
  for (int i = 0; i < 256; ++i) {
    ++Inst;
    if (Song->Data().Instruments[Inst]) break;
  }
}

// Returns true when the key was a mute key and has been used up. Codes 0xE030 to 0xE035 map to
// tracks 0 to 5, so 0xE032 toggles track 2. HandleKey asks for the voice to be silenced from the
// pattern panel but not from the song list.
bool Cadenzio::MuteKey(int key, bool squelch) {
  if (key < 0xE030 || key > 0xE035) return false;
  const int t = key - 0xE030;
  Song->TrackDisabled[static_cast<size_t>(t)] = !Song->TrackDisabled[static_cast<size_t>(t)];
  if (squelch) Drv->Squelch(t);
  return true;
}

// Checked before a typed note, digit, note-off or Backspace changes a cell. A typed note still
// sounds when this is true, so a line can be tried without writing it.
bool Cadenzio::Blocked() { return ReadOnlyTrack || Song->TrackDisabled[static_cast<size_t>(cTrack)]; }

// The cell under the cursor; the caller holds the song's lock.
std::optional<TNote>* Cadenzio::CursorCell(bool make) {
  // Null means there is no current pattern or the row is out of range. With `make` false the
  // result may point to an empty cell, so callers test both the pointer and the cell. The pointer
  // leads into the song and must not be used after the lock is released.
  const int p = CurrentPattern();
  const int r = Song->PatternPos;
  if (p < 0 || r < 0 || r >= tracker::kRows) return nullptr;
  auto& track = Song->Data().Patterns[static_cast<size_t>(p)]->Tracks[static_cast<size_t>(cTrack)];
  if (!track) track.emplace();
  auto& cell = track->Notes[static_cast<size_t>(r)];
  if (!cell && make) cell.emplace();
  return &cell;
}

void Cadenzio::PlayCurrentRowOnTrack() { Song->PlayLine(cTrack); }

void Cadenzio::PatternKey(int key) {
  using namespace keys;
  // Read once for the whole key. -1 means there is no pattern to edit, and the cases that touch
  // pattern data test for it before they call `track`, which dereferences Patterns[p] unchecked
  // and expects the lock to be held.
  const int p = CurrentPattern();
  auto saveUndo = [&] {
    std::lock_guard l(Song->Mutex());
    // Holds one step for each pattern, taken before a clear, cut or paste. Typing into cells does
    // not save one.
    if (p >= 0) undo_[static_cast<size_t>(p)] = Song->Data().Patterns[static_cast<size_t>(p)];
  };
  auto track = [&]() -> std::optional<tracker::TTrack>& {
    return Song->Data().Patterns[static_cast<size_t>(p)]->Tracks[static_cast<size_t>(cTrack)];
  };
  switch (key) {
    // 3, 4, 22 and 24 are the ASCII control codes of Ctrl+C, D, V and X. They act on the cursor's
    // track; the same letters with CtrlShift act on the whole pattern.
    case 3:
      if (p >= 0) {
        std::lock_guard l(Song->Mutex());
        clipTrack_ = track();
      }
      return;
    case 4:
    case 24:
      if (p >= 0) {
        saveUndo();
        std::lock_guard l(Song->Mutex());
        if (key == 24) clipTrack_ = track();
        if (track()) track()->Clear();
      }
      return;
    case 22:
      if (p >= 0 && clipTrack_) {
        saveUndo();
        std::lock_guard l(Song->Mutex());
        track() = clipTrack_;
      }
      return;
    case kTab: ctx = 1; return;
    case kReturn:
      if (p >= 0) {
        Song->PlayLine(-1);
        Song->TrackStep(1);
      }
      return;
    case kEsc: {
      const std::string a = InputPopup("Quit Cadenzio?", "\r\nQuit Cadenzio (y/n)", "n");
      if (utils::ToLower(a) == "y") running = false;
      return;
    }
    case ' ': PlaySong(); return;
    case '\\': ReadOnlyTrack = !ReadOnlyTrack; return;
    case '`':
      if (p >= 0 && !Blocked()) {
        {
          std::lock_guard l(Song->Mutex());
          // The note-off replaces the whole cell, so any instrument, volume or command in it goes
          // too. The inner block releases the lock before the driver is called.
          TNote off;
          off.Note = "X";
          off.Octave = 1;
          *CursorCell(true) = off;
        }
        Drv->Squelch(cTrack);
        // Moves on only while stopped; during playback the player moves the row, and a second step
        // here would skip one.
        if (Song->PlayMode == 0) Song->PatternAdvance();
      }
      return;
    case kBackspace:
      if (!Blocked()) {
        bool step = false;
        {
          std::lock_guard l(Song->Mutex());
          auto* cell = CursorCell(false);
          if (cell == nullptr || !*cell) return;
          TNote& c = **cell;
          // In the note and octave columns the whole note goes, with its instrument and volume,
          // but the command stays, and the cursor steps down a row. In the other columns only that
          // field is cleared and the row stays, so the cell can be retyped.
          if (cTrackSub <= 2) {
            c.Note.reset();
            c.Octave.reset();
            c.Instrument.reset();
            c.Volume.reset();
            step = true;
          } else if (cTrackSub <= 4) {
            c.Instrument.reset();
          } else if (cTrackSub <= 6) {
            c.Volume.reset();
          } else {
            c.Command.reset();
            c.CommandValue.reset();
          }
        }
        if (step) Song->TrackStep(1);
      }
      return;
    case kLeft:
      // Columns wrap into the neighbouring track: left from column 0 of track 0 goes to column 9
      // of track (0 + 5) % 6 = 5. kRight below mirrors this.
      if (--cTrackSub < 0) {
        cTrackSub = 9;
        cTrack = (cTrack + 5) % 6;
      }
      return;
    case kRight:
      if (++cTrackSub > 9) {
        cTrackSub = 0;
        cTrack = (cTrack + 1) % 6;
      }
      return;
    case kUp: Song->TrackStep(-1); return;
    case kDown: Song->TrackStep(1); return;
    case kPageUp: Octave = std::min(Octave + 1, 6); return;
    case kPageDown: Octave = std::max(Octave - 1, 0); return;
    case kCtrlSpace: PlayPattern(); return;
    case kShiftSpace: PlaySongFromSOP(); return;
    case kShiftLeft: PrevInstrument(); return;
    case kShiftRight: NextInstrument(); return;
    case CtrlShift('C'):
      if (p >= 0) {
        std::lock_guard l(Song->Mutex());
        clipPattern_ = Song->Data().Patterns[static_cast<size_t>(p)];
      }
      return;
    case CtrlShift('D'):
    case CtrlShift('X'):
      if (p >= 0) {
        saveUndo();
        std::lock_guard l(Song->Mutex());
        if (key == CtrlShift('X')) clipPattern_ = Song->Data().Patterns[static_cast<size_t>(p)];
        // Clears the contents but leaves the pattern in its slot, so CurrentPattern still finds
        // it.
        Song->Data().Patterns[static_cast<size_t>(p)]->Clear();
      }
      return;
    case CtrlShift('V'):
      if (p >= 0 && clipPattern_) {
        saveUndo();
        std::lock_guard l(Song->Mutex());
        Song->Data().Patterns[static_cast<size_t>(p)] = clipPattern_;
      }
      return;
    case CtrlShift('Z'):
      if (p >= 0 && undo_[static_cast<size_t>(p)]) {
        std::lock_guard l(Song->Mutex());
        // Swapping instead of copying makes a second press redo what the first one undid.
        std::swap(undo_[static_cast<size_t>(p)], Song->Data().Patterns[static_cast<size_t>(p)]);
      }
      return;
    case CtrlShift('H'): ShowHelp(); return;
    case CtrlShift('A'): ExportSong(2); return;
    case CtrlShift('E'): ExportSong(0); return;
    case CtrlShift('F'): ExportSong(1); return;
    case CtrlShift('L'): LoadSongPopup(); return;
    case CtrlShift('N'): NewSong(); return;
    case CtrlShift('S'): SaveSongPopup(); return;
    case CtrlShift('P'): {
      const std::string a = InputPopup("Enter notes", "\r\nEnter notes", "");
      if (!a.empty()) {
        // EnterNotes takes no track of its own, so the cursor's track is selected first.
        Song->SelectEntryTrack(cTrack);
        Song->EnterNotes(a);
      }
      return;
    }
    default: break;
  }
  // Cell entry.
  int c = key;
  // From here on the key is data for the cell, and its meaning depends on the column. Folding
  // capitals lets PianoKey and the command column work with Shift or Caps Lock.
  if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  if (c <= 0 || c > 126) return;
  const bool blocked = Blocked();
  const int sub = cTrackSub;
  bool accepted = false;
  if (sub <= 1) {
    const K* k = PianoKey(c);
    if (k == nullptr) {
      // Column 1 shows the sharp sign or dash of the note, so typing one of these just moves the
      // cursor on; the note itself is not changed.
      if (sub == 1 && (c == '#' || c == '-')) accepted = true;
      else return;
    } else {
      fmt::Printf("Got note %s%d\n", k->Note, k->OctaveMod);
      if (p >= 0) {
        const tracker::TInstrument in = Instrument();
        const int octave = Octave + k->OctaveMod;
        if (!blocked) {
          std::lock_guard l(Song->Mutex());
          auto* cell = CursorCell(true);
          TNote& n = **cell;
          n.Note = k->Note;
          n.Octave = static_cast<std::uint8_t>(octave);
          // A typed note also takes the current instrument and that instrument's amplitude,
          // replacing what the cell had. Its command is left alone.
          n.Instrument = Inst;
          n.Volume = static_cast<std::uint8_t>(in.Voice.Amplitude);
        }
        Song->SendNote(cTrack, in, k->Note, octave, in.Voice.Amplitude);
        if (Song->PlayMode == 0 && !blocked) Song->PatternAdvance();
      }
      accepted = sub == 1;
    }
  } else if (sub == 2) {
    if (c < '0' || c > '9') return;
    accepted = true;
    // Digits 7 to 9 still move the cursor but store nothing. A digit up to 6 changes the octave
    // only where a note already exists, and the row is played after the lock is released.
    if (!blocked && c <= '6') {
      bool play = false;
      {
        std::lock_guard l(Song->Mutex());
        auto* cell = CursorCell(false);
        if (cell && *cell && (*cell)->Note) {
          (*cell)->Octave = static_cast<std::uint8_t>(c - '0');
          play = true;
        }
      }
      if (play) PlayCurrentRowOnTrack();
    }
  } else if (sub == 7) {
    if (!(c == ' ' || (c >= 'a' && c <= 'z'))) return;
    accepted = true;
    if (!blocked && p >= 0) {
      std::lock_guard l(Song->Mutex());
      auto& n = **CursorCell(true);
      n.Command = static_cast<std::uint8_t>(c);
      // A command gets the value 0 if it has none, so that the two are present together.
      if (!n.CommandValue) n.CommandValue = 0;
    }
  } else {
    const int d = HexDigit(c);
    if (d < 0) return;
    accepted = true;
    if (!blocked && p >= 0) {
      const bool high = sub == 3 || sub == 5 || sub == 8;
      auto put = [&](std::optional<std::uint8_t>& f) {
        const int v = f.value_or(0);
        // Replaces one half of the byte and keeps the other: over 3c, an 'a' in the high column
        // gives ac and in the low column 3a. A missing value counts as 0.
        const int nv = high ? ((d << 4) | (v & 0x0F)) : ((v & 0xF0) | d);
        f = static_cast<std::uint8_t>(nv);
        return static_cast<std::uint8_t>(nv);
      };
      bool play = false;
      {
        std::lock_guard l(Song->Mutex());
        auto& n = **CursorCell(true);
        if (sub <= 4) {
          // The completed value also becomes the editor's current instrument, so the next typed
          // note uses it.
          Inst = put(n.Instrument);
          play = true;
        } else if (sub <= 6) {
          Volume = put(n.Volume);
          play = true;
        } else {
          put(n.CommandValue);
        }
      }
      if (play) PlayCurrentRowOnTrack();
    }
  }
  // Reuses the cursor-right key, so typing in column 9 carries on in column 0 of the next track. A
  // blocked edit leaves the cursor where it is.
  if (accepted && !blocked) PatternKey(keys::kRight);
}

void Cadenzio::SongKey(int key) {
  using namespace keys;
  // While the name is being edited all keys end in this branch, so Space adds a blank instead of
  // starting the song and hex digits are plain letters.
  if (songParam == 0) {
    std::string name = Song->Name();
    if (key == kPageUp || key == kPageDown || key == kReturn) {
      songParam = 1;
    } else if (key == kTab) {
      songParam = 1;
      ctx = 2;
    } else if (key == kBackspace) {
      if (!name.empty()) name.pop_back();
      Song->SetName(name);
    } else if (key >= 32 && key <= 126 && name.size() <= 39) {
      Song->SetName(name + static_cast<char>(key));
    }
    return;
  }
  // This refers into the current song. NewSong replaces Song, so a case that calls it has to
  // return without using `list` again.
  auto& list = Song->Data().PatternList;
  auto follow = [&] {
    // Stores the cursor in the song so that the next draw keeps it. In mode 2 the position belongs
    // to the player and is left alone.
    if (Song->PlayMode != 2) Song->PatternListIndex = viewPLIndex;
  };
  // Moves from the high digit to the low one, then to the next entry, and stays on the low digit
  // of entry 255.
  auto right = [&] {
    if (viewPLSubIndex == 0) viewPLSubIndex = 1;
    else if (viewPLIndex < 255) {
      viewPLSubIndex = 0;
      ++viewPLIndex;
    }
  };
  switch (key) {
    case kTab: ctx = 2; return;
    case kReturn: ShowPattern(); return;
    case kEsc: running = false; return;
    case ' ': PlaySong(); return;
    case kBackspace: {
      std::lock_guard l(Song->Mutex());
      for (int i = viewPLIndex; i < tracker::kListLength - 1; ++i) list[static_cast<size_t>(i)] = list[static_cast<size_t>(i) + 1];
      return;
    }
    case kLeft:
      if (viewPLSubIndex == 1) viewPLSubIndex = 0;
      else if (viewPLIndex > 0) {
        viewPLSubIndex = 1;
        --viewPLIndex;
      }
      follow();
      return;
    case kRight:
      right();
      follow();
      return;
    case kUp:
    case kDown: {
      std::lock_guard l(Song->Mutex());
      int& e = list[static_cast<size_t>(viewPLIndex)];
      // Steps through 0 to 255 and round again. An unused entry becomes 0 going up and 255 going
      // down, so the arrows do not produce -1.
      if (key == kUp) e = (e == 255 || e == -1) ? 0 : e + 1;
      else e = (e <= 0) ? 255 : e - 1;
      return;
    }
    case kPageUp:
    case kPageDown: songParam = 0; return;
    case kCtrlSpace: PlayPattern(); return;
    case kShiftSpace: PlaySongFromSOP(); return;
    case CtrlShift('C'): {
      const int p = CurrentPattern();
      if (p >= 0) {
        std::lock_guard l(Song->Mutex());
        clipPattern_ = Song->Data().Patterns[static_cast<size_t>(p)];
      }
      return;
    }
    case CtrlShift('H'): ShowHelp(); return;
    case CtrlShift('I'): {
      std::lock_guard l(Song->Mutex());
      // Runs from the end towards the cursor so that each entry is copied before it is
      // overwritten. The last entry drops off, and the new gap is marked unused.
      for (int i = tracker::kListLength - 1; i > viewPLIndex; --i) list[static_cast<size_t>(i)] = list[static_cast<size_t>(i) - 1];
      list[static_cast<size_t>(viewPLIndex)] = -1;
      return;
    }
    case CtrlShift('A'): ExportSong(2); return;
    case CtrlShift('E'): ExportSong(0); return;
    case CtrlShift('F'): ExportSong(1); return;
    case CtrlShift('L'): LoadSongPopup(); return;
    case CtrlShift('N'): NewSong(); return;
    case CtrlShift('P'): PlaySong(); return;
    case CtrlShift('S'): SaveSongPopup(); return;
    case CtrlShift('V'): {
      std::lock_guard l(Song->Mutex());
      const int e = list[static_cast<size_t>(Song->PatternListIndex.load())];
      // Writes into the pattern that the entry names, not into the list, so each place in the song
      // that uses this pattern changes. The pattern need not exist yet.
      if (clipPattern_ && e >= 0 && e < tracker::kPatterns) Song->Data().Patterns[static_cast<size_t>(e)] = clipPattern_;
      return;
    }
    default: break;
  }
  const int d = HexDigit(key);
  if (d < 0) return;
  {
    std::lock_guard l(Song->Mutex());
    int& e = list[static_cast<size_t>(viewPLIndex)];
    // An unused entry counts as 0: typing 'a' over "--" gives a0 and moves to the low digit, where
    // '5' makes it a5.
    const int v = e < 0 ? 0 : e;
    e = viewPLSubIndex == 0 ? ((d << 4) | (v & 0x0F)) : ((v & 0xF0) | d);
  }
  right();
  follow();
}

void Cadenzio::InstrumentKey(int key) {
  using namespace keys;
  // Plays C in octave 4 on the cursor's track so that a change is heard at once. Instrument()
  // returns a copy, so the song's lock is free again before the note is sent.
  auto preview = [&] {
    const tracker::TInstrument in = Instrument();
    Song->SendNote(cTrack, in, "C", 4, in.Voice.Amplitude);
  };
  auto change = [&](int delta) {
    std::lock_guard l(Song->Mutex());
    auto& slot = Song->Data().Instruments[Inst];
    // An empty slot receives a default instrument on the first change, so there is something to
    // edit.
    if (!slot) slot.emplace();
    tracker::TVoiceConfig& v = slot->Voice;
    switch (instParam) {
      case 1: v.Amplitude = std::clamp(v.Amplitude + delta, 0, 15); break;
      case 2: v.UseTone = !v.UseTone; break;
      case 3: v.UseNoise = !v.UseNoise; break;
      case 4: v.NoisePeriod = std::clamp(v.NoisePeriod + delta, 0, 31); break;
      case 5: v.UseEnv = !v.UseEnv; break;
      // Adding 256 keeps the left side from going negative: 0 - 1 + 256 gives 255, and 255 + 1
      // wraps to 0. Amplitude and noise period stop at their limits instead.
      case 6: v.EnvCoarse = (v.EnvCoarse + delta + 256) % 256; break;
      case 7: v.EnvFine = (v.EnvFine + delta + 256) % 256; break;
      // Goes down to 0 and stops there, but wraps from 15 to 0 going up.
      case 8: v.EnvShape = delta < 0 ? std::max(v.EnvShape - 1, 0) : (v.EnvShape + 1) % 16; break;
      default: break;
    }
  };
  switch (key) {
    case kTab: ctx = 0; return;
    case kReturn:
      if (instParam == 0) {
        std::string a = InputPopup("Enter Instrument name", "\r\n\r\nName", Instrument().Name);
        if (a.size() > 20) a.resize(20);
        if (!a.empty()) {
          std::lock_guard l(Song->Mutex());
          auto& slot = Song->Data().Instruments[Inst];
          if (!slot) slot.emplace();
          slot->Name = a;
        }
      } else {
        Song->SendNote(cTrack, Instrument(), "C", 4, 1);
      }
      return;
    case kLeft: change(-1); preview(); return;
    case kRight: change(1); preview(); return;
    case kUp: instParam = instParam == 0 ? 8 : instParam - 1; return;
    case kDown: instParam = instParam == 8 ? 0 : instParam + 1; return;
    case kShiftLeft: PrevInstrument(); return;
    case kShiftRight: NextInstrument(); return;
    case CtrlShift('H'): ShowHelp(); return;
    case CtrlShift('L'): LoadInstrumentPopup(false); return;
    case CtrlShift('N'): NewSong(); return;
    case CtrlShift('S'): LoadInstrumentPopup(true); return;
    default: return;
  }
}

void Cadenzio::HandleKey(int key) {
  // Set before the key is handled because the mute keys return early, and they change the display
  // too.
  refresh = true;
  switch (ctx) {
    case 0:
      if (MuteKey(key, true)) return;
      PatternKey(key);
      break;
    case 1:
      if (MuteKey(key, false)) return;
      SongKey(key);
      break;
    default: InstrumentKey(key); break;
  }
}

// ---- bus

void Cadenzio::InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) { events_.Push(request); }

// Requests wait in the queue until Run drains it, once a turn. A dropped song is therefore loaded
// between two keys on the tracker's own thread, not in the middle of an edit.
void Cadenzio::HandleServiceBusInjection(const servicebus::InjectionHandler& handler) { events_.Drain(handler); }

std::pair<servicebus::ServiceBusResponse, bool> Cadenzio::HandleServiceBusRequest(
    const servicebus::ServiceBusRequest& request) {
  if (request.Type == servicebus::DroppedSong) {
    // The pointer form of any_cast gives null for a payload of another type instead of throwing,
    // so such a request is answered but has no effect.
    if (const auto* path = std::any_cast<std::string>(&request.Payload)) LoadSong(*path);
  }
  return {servicebus::ServiceBusResponse{request.Type, std::string()}, true};
}

void Cadenzio::LoadSong(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return;
  // A song file is far smaller; anything larger is not read whole.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(1 << 16);
  char buf[65536];
  // The last read usually comes up short and fails, yet its bytes count, hence the test of gcount.
  // A file of 70000 bytes arrives as 65536 and then 4464.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + in.gcount());
    if (bytes.size() > (16u << 20)) return;
  }
  if (Error e = Song->LoadBuffer(bytes)) {
    // The song being edited stays; the dropped file is named with the reason.
    InfoPopup("Load song", files::GetFilename(hostPath) + ": " + e.message());
  } else {
    // The song is now known by a name under /local, so a later save offers that path and not the
    // host file it was dropped from.
    CurrentFile = "/local/" + files::GetFilename(hostPath);
  }
  refresh = true;
}

// ---- the loop

void Cadenzio::Run() {
  const int slot = Int.As<interfaces::ProcessorHost>().GetMemIndex();
  memory::MemoryMap* mm = Int.As<interfaces::ProcessorHost>().GetMemoryMap();
  if (mm == nullptr || slot < 0 || slot >= 10) return;
  const auto s = static_cast<size_t>(slot);
  TrackerActive[s] = true;
  Int.As<interfaces::SlotAudio>().StopMusic();
  if (auto cmd = tracker::SlotSongs().Get(slot)) {
    // The slot's background song is stopped before the voices are silenced below; in the other
    // order it could sound them again.
    cmd->Stop();
    tracker::SlotSongs().Set(slot, nullptr);
  }
  for (int t = 0; t < tracker::kTracks; ++t) Drv->Squelch(t);
  const std::string work = utils::Trim(Int.As<interfaces::SlotWiring>().GetWorkDir(), "/");
  CurrentFile = work.empty() ? "/local/untitled.sng" : "/" + work + "/untitled.sng";
  servicebus::Subscribe(slot, servicebus::DroppedSong, this);
  // Saved before the panel and text mode change, so that the restore at the end brings back what
  // the user had.
  a2::TextSaveScreen(Int);
  interpreter::DisableMetaMode[s] = true;
  a2::MonitorPanel(Int, true);
  a2::TEXTMAX(Int);
  a2::GFXDisable(Int);
  running = true;
  Song->Start(0);
  DrawScreen();
  while (running) {
    CheckPalette();
    HandleServiceBusInjection([this](const servicebus::ServiceBusRequest& r) { return HandleServiceBusRequest(r); });
    // Joins list position and row into one number, so a change in either causes a redraw: position
    // 2, row 5 gives 133. This is how the display follows playback, which changes both without a
    // key.
    const int pos = Song->PatternListIndex * 64 + Song->PatternPos;
    if (pos != lastPos_) {
      lastPos_ = pos;
      refresh = true;
    }
    if (memory::ControlView(*mm).IntGetSlotMenu(slot)) {
      // The slot's menu opens over the tracker, which redraws after it.
      if (auto hook = interpreter::MenuHook.Get()) hook(Int);
      memory::ControlView(*mm).IntSetSlotMenu(slot, 0);
      refresh = true;
      DrawScreen();
    }
    if (memory::ControlView(*mm).IntGetSlotInterrupt(slot)) Catalog();
    // Tested after the menu and the catalogue, since the slot may have been restarted while one of
    // them was open.
    if (Leaving()) break;
    DrawPass();
    const int key = ReadKey(false);
    if (key == 0) {
      // The pause applies only when no key is waiting, so a burst of typing is handled without
      // delay.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (ctx == 0) CheckPalette();
      continue;
    }
    HandleKey(key);
  }
  Song->Stop();
  a2::MonitorPanel(Int, false);
  a2::TextRestoreScreen(Int);
  interpreter::DisableMetaMode[s] = false;
  // The bus was given a pointer to this object, so the subscription has to end before the object
  // is destroyed.
  servicebus::UnsubscribeAll(slot);
  for (int t = 0; t < tracker::kTracks; ++t) Drv->Squelch(t);
  TrackerActive[s] = false;
}

// Blocks until the user leaves or the slot goes away, then returns no error whichever it was. An
// empty songFile starts with the blank song made by the constructor.
Error RunTracker(const interfaces::FullScreen& e, const std::string& songFile) {
  auto app = std::make_unique<Cadenzio>(e);
  // A song that does not read is refused by name: the tracker closes
  // again and the slot is left as it was.
  if (!songFile.empty())
    if (Error err = app->Song->Load(songFile)) return Error(files::GetFilename(songFile) + ": " + err.message());
  app->Run();
  return {};
}

}  // namespace ambrel::cadenzio
