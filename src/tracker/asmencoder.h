// Songs as 6502 programs: `ASMEncoder` writes a song as an assembler
// listing of compact song data (the pattern list, six track labels per
// pattern, the distinct tracks as 64 row bytes into a table of 10-byte note
// records, and the tempo tables of the song's "f" effects), and
// `CompileSong` puts that listing beside the built-in player templates and
// exports it as source or assembles it into a binary under "/local".
//
// The listing is written in what both our assembler and ca65 (with
// labels_without_colons) read: no origin, `.byte` and `.word` only, the
// title as byte values. Tracks a pattern leaves out point at EMPTYTRACK,
// which the listing defines as a track of empty rows whenever it is used.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tracker/song.h"
#include "utils/error.h"

namespace ambrel::tracker {

using NoteRecord = std::array<std::uint8_t, 10>;

// The note record byte offsets, as the player's mock.asm names them.
enum NoteRecordByte {
  offsetToneCoarse = 0,
  offsetToneFine,
  offsetNoisePeriod,
  offsetVolume,
  offsetEnvCoarse,
  offsetEnvFine,
  offsetEnvShape,
  offsetCommand,
  offsetCommandParam,
  offsetChannelState,
};

struct CompressedTrack {
  std::string Label;
  std::array<std::uint8_t, kRows> TrackNotePtrs{};
  std::vector<NoteRecord> Notes;
};

struct CompressedPattern {
  std::array<std::string, kTracks> Tracks;  // six empty labels: not in the list
};

struct TempoParams {
  std::uint16_t Counter = 0;  // 6522 timer-1 count
  std::uint8_t Ticks = 0;     // timer periods per row
  // The parameters of a tempo of 1 to 255 (a value of 0 is paced as 1).
  static TempoParams For(int tempo);
};

// One encoder serves one export.
class ASMEncoder {
 public:
  explicit ASMEncoder(const SongData& song) : song_(song) {}

  std::optional<NoteRecord> GetNoteData(const TNote& cell, const NoteRecord& previous);
  // The track's row bytes and records; nothing for an absent track.
  std::optional<CompressedTrack> CompressNotes(const std::optional<TTrack>& track);
  void Compress();
  // The whole listing, lines ending in CR LF.
  std::string Listing();
  // Writes the listing to a host file (created or truncated).
  Error Encode(const std::string& path);

  std::vector<CompressedTrack> Tracks;  // distinct tracks in order of first use
  std::vector<CompressedPattern> PatternMaps;
  std::array<std::uint8_t, kListLength> SongList{};
  int PatternCount = 0;
  std::vector<TempoParams> TempoList;
  std::map<std::uint8_t, int> TempoIndex;

 private:
  const SongData& song_;
  // The key of a track: its row bytes and records.
  std::map<std::vector<std::uint8_t>, int> trackTable_;
  bool compressed_ = false;
};

// The short name of a song in exported file names: blanks removed, lower
// case, at most 8 bytes, cut at a character boundary.
std::string ExportName(const std::string& songName);

enum class ExportKind { PlayerAndSong = 0, SongData = 1, Source = 2 };

// The export's bytes: the listing (kind 2), or the block assembled at the
// address from player and song (kind 0) or the song data alone (kind 1),
// made in a temporary folder of the templates that is removed afterwards.
Result<std::vector<std::uint8_t>> BuildSong(const SongData& song, int kind, std::int64_t address);
// Exports the song: as source to "/local/song-NAME.asm", or assembled at
// the address to "/local/NAME#0xADDR.bin". Returns the path written.
Result<std::string> CompileSong(const SongData& song, int kind, std::int64_t address);

}  // namespace ambrel::tracker
