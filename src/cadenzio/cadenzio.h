// Cadenzio, the full-screen music tracker: it takes over a slot's monitor
// text layer at 80 x 48 cells, reads the slot's keys and edits one song
// for the six voices of the emulated Mockingboard, which plays on the
// song's own player task. Three editing contexts: the pattern (piano keys,
// hex fields), the song (order and name) and the instrument.
//
// `Run` blocks the slot's interpreter until the user quits; songs dropped
// on the window while it runs arrive as bus requests of type 32 (a host
// path) and load within one pass of the key loop.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/role_set.h"
#include "core/settings/settings.h"
#include "tracker/song.h"

namespace ambrel::cadenzio {

// Per slot: a tracker owns the slot's screen and keys.
inline settings::PerSlot<bool> TrackerActive;

using CadenzioCtx = int;  // 0 pattern edit, 1 song edit, 2 instrument edit
using InstParam = int;    // 0 name .. 8 envelope shape
using SongParam = int;    // 0 name, 1 order

// Program key codes the loop reads.
namespace keys {
inline constexpr int kTab = 9, kReturn = 13, kEsc = 27, kBackspace = 127;
inline constexpr int kLeft = 0xE000, kRight = 0xE001, kUp = 0xE002, kDown = 0xE003;
inline constexpr int kPageUp = 0xE004, kPageDown = 0xE005;
inline constexpr int kCtrlSpace = 0xE01E, kShiftSpace = 0xE020;
inline constexpr int kShiftLeft = 0xE05B, kShiftRight = 0xE05C;
inline constexpr int CtrlShift(char upper) { return 0xE030 + upper; }
}  // namespace keys

// The screen's colours, indices into the text layer's palette: the normal
// set, and the one used while the high-contrast setting is on.
struct Palette {
  int BG, FG, NoteFG, NoteInstFG, NoteVolFG, NoteCmdFG;
  int TrackFG, TrackBG, TrackFGAlt, TrackBGAlt, InvalidFG, InvalidBG;
  static const Palette Normal, HighContrast;
};

class Cadenzio final : public servicebus::ServiceBusSubscriber {
 public:
  explicit Cadenzio(const interfaces::FullScreen& e);
  ~Cadenzio() override;

  void Run();
  // One key, as the loop hands it on (for tests and the loop).
  void HandleKey(int key);
  // Draws the panes that need it.
  void DrawPass();
  // Follows the high-contrast setting: a change picks the colour set and
  // redraws the whole screen.
  void CheckPalette();
  // The frame and every pane drawn afresh.
  void FullRefresh();

  std::shared_ptr<tracker::TSong> Song;
  std::string CurrentFile = "untitled.sng";
  CadenzioCtx ctx = 0;
  int cTrack = 0, cTrackSub = 0, Octave = 4;
  std::uint8_t Inst = 0, Volume = 128;
  int slXOffset = 0, viewPLIndex = 0, viewPLSubIndex = 0;
  bool ReadOnlyTrack = false;
  InstParam instParam = 0;
  SongParam songParam = 1;
  std::atomic<bool> running{false};
  bool refresh = true;
  Palette colours = Palette::Normal;
  bool lastHCMode = false;

  // Bus hook.
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override;
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) override;
  void LoadSong(const std::string& hostPath);

  // The pop-ups' answer source: by default the slot's key buffer.
  std::string InputPopup(const std::string& title, const std::string& prompt, const std::string& def);
  void InfoPopup(const std::string& title, const std::string& text);

 private:
  void DrawScreen();
  void DrawLogo();
  void DrawTrackStatusDisplay();
  void DrawInstrumentDisplay();
  void DrawSongEditDisplay();
  void DrawPatternDisplay();
  void At(int x, int y, const std::string& text, int fg, int bg, int shade = 0, int font = 0);
  bool Leaving();
  int ReadKey(bool wait);
  std::string GetCRTLine(const std::string& prompt, const std::string& def);
  std::string Resolve(const std::string& answer) const;

  void Catalog();
  void PatternKey(int key);
  void SongKey(int key);
  void InstrumentKey(int key);
  bool MuteKey(int key, bool squelch);
  void PlayPattern();
  void PlaySong();
  void PlaySongFromSOP();
  void ShowPattern();
  void ShowHelp();
  void NewSong();
  void LoadSongPopup();
  void SaveSongPopup();
  // Ctrl+Shift+A, F and E: the song as source, its data assembled, or song
  // and player assembled, through CompileSong.
  void ExportSong(int kind);
  void LoadInstrumentPopup(bool save);
  void PrevInstrument();
  void NextInstrument();
  // The current pattern's number, or -1.
  int CurrentPattern();
  std::optional<tracker::TNote>* CursorCell(bool make);
  bool Blocked();
  tracker::TInstrument Instrument();
  void PlayCurrentRowOnTrack();

  interfaces::FullScreen Int;
  std::shared_ptr<mock::MockDriver> Drv;
  servicebus::InjectionQueue events_;
  int lastPos_ = -2;
  std::optional<tracker::TTrack> clipTrack_;
  std::optional<tracker::TPattern> clipPattern_;
  std::vector<std::optional<tracker::TPattern>> undo_ =
      std::vector<std::optional<tracker::TPattern>>(tracker::kPatterns);
};

// @music.edit's work: the tracker on the slot, with the song file loaded
// first when one is named; a song file that does not read is refused with
// its name and the reason, and the tracker is not run.
Error RunTracker(const interfaces::FullScreen& e, const std::string& songFile);

}  // namespace ambrel::cadenzio
