// Text songs: a multi-track tune in plain lines (INSTRUMENT, TRACK,
// PATTERNLENGTH, PATTERN, SPEED, SONG and note cells). The host's command
// mailbox loads one and rewinds, pauses and resumes it by its flags; the
// loader checks track lengths and names and stops at the first error, which
// it returns with the message users see.
#pragma once

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brumelle/instrument.h"
#include "brumelle/voice.h"
#include "utils/error.h"

namespace ambrel::brumelle {

struct Track {
  std::string Instrument;
  std::vector<Note> Notes;
  int NoteIndex = 0;
  int NoteCount = 0;
  bool Looping = false;
};

struct Pattern {
  std::string Name;
  std::vector<std::shared_ptr<Track>> Tracks;
};

class Song {
 public:
  Song();

  Error Load(const std::string& path);
  Error LoadReader(std::istream& in);
  Error LoadString(const std::string& text);
  // Back to the first pattern of the order.
  void Rewind();

  int Speed = 250;
  std::int64_t NextNote = 0;
  std::vector<std::unique_ptr<Voice>> WaveVoice;
  std::map<std::string, brumelle::Instrument> Band;
  std::map<std::string, std::string> Alias;
  std::map<std::string, std::shared_ptr<Pattern>> Patterns;
  int NoteIndex = 0;
  std::shared_ptr<Pattern> CurrentSongPattern;
  std::map<std::string, std::shared_ptr<Track>> Tracks;
  std::vector<std::string> Order;
  bool Playing = false;
  int PatternIndex = -1;
  int SamplesForNote = 0;
  bool Looping = false;
  int PatternLength = 64;
};

Result<std::unique_ptr<Song>> NewSong(const std::string& path);

}  // namespace ambrel::brumelle
