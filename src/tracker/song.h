// A tracker song: 256 patterns of six tracks of 64 rows, the play order of
// up to 1,024 pattern numbers (-1 ends it) and 256 instruments voicing
// notes on the AY chips of a Mockingboard, with the player task that plays
// it through a MockDriver and the music strings programs write into it.
//
// Files: a song file is one BSON document compressed with gzip (keys "N",
// "T", "P", "p", "i", "l", "m", "D", "timecircuitsactivated",
// "destinationpatternindex", "destinationpatternrow"); an instrument file
// is compact JSON ({"instrumentName":..,"Oscillators":{..}}). Both are
// outside data: a song file is decoded into a fresh song, bounded (16 MiB
// expanded, every array and number checked) and swapped in only whole.
//
// Threads: the player task reads rows under the song's lock, which edits,
// loads, saves and music strings also hold; the single fields the player
// and other threads share outside it (tempo, mode, position, pending jump,
// flags, mutes) are atomic. Stop joins the player task.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tracker/mock/mockdriver.h"
#include "utils/error.h"

namespace ambrel::tracker {

inline constexpr int kPatterns = 256;
inline constexpr int kTracks = 6;
inline constexpr int kRows = 64;
inline constexpr int kListLength = 1024;
inline constexpr int kInstruments = 256;
// Songs are paced at this tempo while their stored tempo is below 1.
inline constexpr int kFallbackTempo = 120;

struct TNote {
  std::optional<std::string> Note;  // "C" .. "B" (sharps), or "X" (silence)
  std::optional<std::uint8_t> Octave;
  std::optional<std::uint8_t> Instrument;
  std::optional<std::uint8_t> Volume;
  std::optional<std::uint8_t> Command;       // effect letter, lower case
  std::optional<std::uint8_t> CommandValue;

  bool IsEmpty() const { return !Note && !Octave && !Instrument && !Volume && !Command; }
  std::string StringNote() const;
  std::string StringInstrument() const;
  std::string StringCommand() const;
  bool operator==(const TNote&) const = default;
};

struct TTrack {
  std::array<std::optional<TNote>, kRows> Notes;
  void Clear() { Notes = {}; }
};

struct TPattern {
  int Speed = 0;
  std::array<std::optional<TTrack>, kTracks> Tracks;
  // A pattern with six empty tracks.
  static TPattern Empty(int speed);
  void Clear();
};

struct TVoiceConfig {
  bool UseTone = false, UseNoise = false;
  int NoisePeriod = 0;
  bool UseEnv = false;
  int EnvCoarse = 0, EnvFine = 0, EnvShape = 0, Amplitude = 0;
  std::string String() const;
  bool IsZero() const;
  bool operator==(const TVoiceConfig&) const = default;
};

struct TInstrument {
  std::string Name;
  TVoiceConfig Voice;

  std::string ToJSON() const;
  // Decodes onto this instrument, keeping fields the text leaves out; an
  // amplitude of 0 becomes 15 whatever the decoding gave.
  Error FromJSON(const std::string& text);
  Error Save(const std::string& path) const;
  Error Load(const std::string& path);
  bool operator==(const TInstrument&) const = default;
};

// 0 stopped, 1 loop the pattern, 2 play the list, 3 play entered music
// once and then start a fresh song.
using TPatternMode = int;

// The saved and edited contents of a song, copied whole by loads and resets.
struct SongData {
  std::string Name;
  int Tempo = 0;
  std::vector<std::optional<TPattern>> Patterns = std::vector<std::optional<TPattern>>(kPatterns);
  std::array<int, kListLength> PatternList{};
  std::vector<std::optional<TInstrument>> Instruments =
      std::vector<std::optional<TInstrument>>(kInstruments);
  int PatternListIndex = 0, PatternPos = 0;
  std::array<bool, kTracks> TrackDisabled{};
  bool TimeCircuitsActivated = false;
  int DestinationPatternIndex = 0, DestinationPatternRow = 0;
};

// The song file's bytes (gzip of BSON) and their decoding.
std::vector<std::uint8_t> EncodeSong(const SongData& s);
Result<std::unique_ptr<SongData>> DecodeSong(const std::vector<std::uint8_t>& file);

class TSong {
 public:
  // NewSong: tempo, name "untitled", the default instruments, 256 empty
  // patterns and a list holding pattern 0 alone.
  TSong(int tempo, std::shared_ptr<mock::MockDriver> drv);
  ~TSong();
  TSong(const TSong&) = delete;
  TSong& operator=(const TSong&) = delete;

  // The song's lock: held by the player's row read, music strings, loads,
  // saves and the editors' changes. Stop joins the player, so nothing calls
  // Stop or Start's stop while holding it.
  std::recursive_mutex& Mutex() { return m_; }
  // The contents; read or change them under Mutex(). The position, tempo,
  // mutes and pending jump live in the atomic fields below instead.
  SongData& Data() { return data_; }

  std::string Name();
  void SetName(const std::string& name);

  std::atomic<int> Tempo{kFallbackTempo};
  std::atomic<int> PatternListIndex{0};
  std::atomic<int> PatternPos{0};
  std::atomic<TPatternMode> PlayMode{0};
  std::array<std::atomic<bool>, kTracks> TrackDisabled{};
  std::atomic<bool> TimeCircuitsActivated{false};
  std::atomic<int> DestinationPatternIndex{0};
  std::atomic<int> DestinationPatternRow{0};

  // Music-string entry state (the entry channel command writes it).
  std::atomic<int> targetTrack{0}, targetPattern{0}, targetPos{0}, targetNoteLength{0},
      targetVolume{0};
  std::atomic<bool> targetIsPaused{false}, targetHasEnding{false};

  mock::MockDriver& Drv() { return *drv_; }

  // Instruments.
  void DefaultInstruments();
  void LoadDefaultInstruments();

  // Files. A failed load leaves the song as it was.
  Error Save(const std::string& path);
  Error Load(const std::string& path);
  Error LoadBuffer(const std::vector<std::uint8_t>& file);
  // The contents with the live fields, for saving and export.
  SongData Snapshot();

  // Playback.
  void Start(TPatternMode mode);
  void Stop();
  void SetPlayMode(TPatternMode mode);
  void ResetChannels();
  void TogglePause();
  bool IsPaused() const { return PlayMode.load() == 0; }
  bool IsPlaying() const { return playing_.load(); }
  void TrackStep(int delta);
  void PatternAdvance();
  // Whether there is a current pattern, and the current row's six cells.
  bool GetNotes(std::array<std::optional<TNote>, kTracks>& row);
  bool PlayLine(int track);
  void SendNote(int track, const TInstrument& inst, const std::string& name, int octave, int level);
  void SetTrackNoisePeriod(int track, int value);
  bool ExecCommand(int track, int letter, int value);
  // Nanoseconds of one tick at the current tempo (a tempo below 1 paces as
  // kFallbackTempo).
  std::int64_t TickNanos() const;

  // Music strings.
  void EnterNotes(const std::string& text);
  // Makes `track` the entry channel and rewinds entry.
  void SelectEntryTrack(int track);

 private:
  void Run();
  void JoinPlayer();
  bool CurrentPattern(int& pattern) const;
  void ResetSong();  // the play-through end, on the player task
  void NewContents(int tempo);
  void Adopt(std::unique_ptr<SongData> d);
  void EnterSingle(const std::string& word);
  void PutTargetNote(const TNote& n, bool merge);

  std::recursive_mutex m_;
  SongData data_;
  std::shared_ptr<mock::MockDriver> drv_;

  std::mutex taskLock_;  // the player thread objects
  std::thread player_;
  std::vector<std::thread> retired_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  std::atomic<bool> playing_{false}, running_{false};
  std::atomic<bool> endPending_{false};
};

}  // namespace ambrel::tracker
