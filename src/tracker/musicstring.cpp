// Music strings: notes, lengths, rests and a few controls compiled into
// one track of the song, then played through once.
#include "tracker/song.h"

namespace ambrel::tracker {

namespace {

constexpr int kLengths[10] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};

// The pause state a string leaves: its last "P" or "U", else `now`.
bool PausedAfter(const std::string& text, bool now) {
  for (char c : text) {
    if (c == 'P') now = true;
    if (c == 'U') now = false;
  }
  return now;
}

// The number after the word's letter, or -1.
int Number(const std::string& word) {
  if (word.size() < 2 || word.size() > 4) return -1;
  int n = 0;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return -1;
    n = n * 10 + (word[i] - '0');
  }
  return n;
}

}  // namespace

void TSong::SelectEntryTrack(int track) {
  targetTrack = track;
  targetPattern = 0;
  targetPos = 0;
  targetNoteLength = 1;
  targetVolume = 0;
  targetIsPaused = false;
}

void TSong::PutTargetNote(const TNote& n, bool merge) {
  const int pos = targetPos;
  const int p = pos / kRows;
  if (pos >= 0 && p < kPatterns) {
    targetPattern = p;
    auto& list = data_.PatternList[static_cast<size_t>(p)];
    auto& pat = data_.Patterns[static_cast<size_t>(p)];
    if (list == -1) {
      list = p;
      pat = TPattern::Empty(kFallbackTempo);
    }
    if (!pat) pat = TPattern::Empty(kFallbackTempo);
    auto& track = pat->Tracks[static_cast<size_t>(targetTrack.load())];
    if (!track) track.emplace();
    auto& cell = track->Notes[static_cast<size_t>(pos % kRows)];
    if (merge && cell) {
      cell->Command = n.Command;
      cell->CommandValue = n.CommandValue;
    } else {
      cell = n;
    }
  }
  targetPos = pos + targetNoteLength;
}

void TSong::EnterSingle(const std::string& word) {
  if (word.empty()) return;
  const char c = word[0];
  const int n = Number(word);
  switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': {
      // A name with an optional sharp, then one octave digit, 0 to 6.
      const bool sharp = word.size() == 3 && word[1] == '#';
      if (word.size() != (sharp ? 3u : 2u)) return;
      const char digit = word.back();
      if (digit < '0' || digit > '6') return;
      const int octave = digit - '0';
      TNote cell;
      cell.Note = word.substr(0, sharp ? 2 : 1);
      cell.Octave = static_cast<std::uint8_t>(octave);
      cell.Instrument = 0;
      int level = targetVolume;
      if (level == 0) level = data_.Instruments[0] ? data_.Instruments[0]->Voice.Amplitude : 15;
      cell.Volume = static_cast<std::uint8_t>(level);
      PutTargetNote(cell, false);
      break;
    }
    case 'L':
      if (n >= 0 && n <= 9) targetNoteLength = kLengths[n];
      break;
    case 'R':
      if (n >= 0 && n <= 9) targetPos = targetPos + kLengths[n];
      break;
    case 'V':
      if (n >= 0 && n <= 15) targetVolume = n;
      break;
    case 'X': {
      const int before = targetPos;
      TNote cell;
      cell.Note = "X";
      cell.Octave = 1;
      PutTargetNote(cell, false);
      targetPos = before;
      break;
    }
    case 'O':
      if (!targetHasEnding) {
        if (targetPos > 0) targetPos = targetPos - 1;
        TNote cell;
        cell.Command = 'b';
        cell.CommandValue = 0;
        PutTargetNote(cell, true);
        targetHasEnding = true;
      }
      break;
    case 'P':
      SetPlayMode(0);
      targetIsPaused = true;
      break;
    case 'U': targetIsPaused = false; break;
    default: break;
  }
}

void TSong::EnterNotes(const std::string& text) {
  // The player is stopped before the song's lock is taken (Stop waits for
  // the player, which reads rows under it).
  const bool paused = PausedAfter(text, targetIsPaused);
  if (!paused) Stop();
  std::lock_guard l(m_);
  targetPos = 0;
  for (auto& p : data_.Patterns)
    if (p)
      if (auto& t = p->Tracks[static_cast<size_t>(targetTrack.load())]) t->Clear();
  targetNoteLength = 1;
  std::string word;
  for (unsigned char ch : text) {
    if (ch >= 'A' && ch <= 'Z') {
      EnterSingle(word);
      word.assign(1, static_cast<char>(ch));
    } else if (ch == '#' || (ch >= '0' && ch <= '9')) {
      word.push_back(static_cast<char>(ch));
    }
  }
  EnterSingle(word);
  if (!targetHasEnding) {
    targetHasEnding = true;
    if (targetPos > 0) targetPos = targetPos - 1;
    TNote end;
    end.Command = 'p';
    end.CommandValue = 1;
    // The stop shares the last row; the player cannot read before the
    // lock is released.
    PutTargetNote(end, true);
  }
  if (!targetIsPaused) {
    PatternListIndex = 0;
    PatternPos = 0;
    Start(3);
  }
}

}  // namespace ambrel::tracker
