/*
 * Parses a line-based text tune into instruments, tracks, patterns and a playing order, then
 * leaves the song rewound and playing. Loading is a chain: Load opens the file, LoadReader gathers
 * the stream into one string and LoadString does the parsing, while NewSong returns either the
 * loaded song or the error from that chain. Parsing is a single pass, so a pattern must follow the
 * tracks it lists and SONG must follow its patterns. The track being filled and its expected
 * length carry over from line to line.
 */
#include "brumelle/song.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "fmt/format.h"
#include "utils/numbers.h"
#include "utils/text.h"

namespace ambrel::brumelle {

namespace {

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Integers with base prefixes; 0 when they do not parse.
int Number(const std::string& s) {
  try {
    size_t used = 0;
    // Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8.
    const long long v = std::stoll(s, &used, 0);
    if (used != s.size()) return 0;
    // Clamped while still a long long, because a larger value might not fit the int.
    return v > 1000000000 ? 1000000000 : v < -1000000000 ? -1000000000 : static_cast<int>(v);
  } catch (...) {
    return 0;
  }
}

// The keyword and the name, and what follows the name.
struct Line {
  std::string name, rest;
};
Line SplitLine(const std::string& line, size_t keywordLength) {
  const std::string after = utils::Trim(line.substr(keywordLength), " \t");
  Line l;
  // For "LEAD WAVE=SQUARE" the name is LEAD and the rest WAVE=SQUARE; with no blank, npos makes
  // the whole text the name.
  const auto sp = after.find_first_of(" \t");
  l.name = after.substr(0, sp);
  if (sp != std::string::npos) l.rest = utils::Trim(after.substr(sp), " \t");
  return l;
}

}  // namespace

Song::Song() {
  NextNote = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  for (int i = 0; i < 8; ++i)
    WaveVoice.push_back(std::make_unique<Voice>(fmt::Sprintf("voice%d", i), 44100,
                                                WAVEFORM::SINE, 1));
}

Result<std::unique_ptr<Song>> NewSong(const std::string& path) {
  auto s = std::make_unique<Song>();
  if (!path.empty()) {
    if (auto err = s->Load(path)) return err;
  }
  return s;
}

Error Song::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("Could not read " + path);
  return LoadReader(in);
}

Error Song::LoadReader(std::istream& in) {
  std::stringstream ss;
  ss << in.rdbuf();
  return LoadString(ss.str());
}

void Song::Rewind() {
  PatternIndex = 0;
  NoteIndex = 0;
  if (!Order.empty()) {
    auto it = Patterns.find(Order[0]);
    CurrentSongPattern = it == Patterns.end() ? nullptr : it->second;
  }
}

Error Song::LoadString(const std::string& text) {
  std::shared_ptr<Track> open;
  std::string openName;
  // Not reset at a new TRACK, so a track without LENGTH is held to the length of the one before
  // it.
  int expected = 0;
  // Run before a directive closes or replaces the open track, when its note count is final.
  auto checkOpen = [&]() -> Error {
    if (open && open->NoteCount != expected)
      return Error(fmt::Sprintf("Invalid tracklength for %s expected %d got %d", openName, expected,
                                open->NoteCount));
    return Error();
  };
  std::string raw;
  std::istringstream lines(text);
  while (std::getline(lines, raw)) {
    const std::string line = utils::Trim(raw, " \t\r");
    if (line.empty()) continue;
    if (utils::HasPrefix(line, "INSTRUMENT")) {
      const Line l = SplitLine(line, 10);
      std::string name = l.name, alias;
      // The search starts at index 1, so a leading colon stays part of the name.
      const auto colon = name.find(':', 1);
      if (colon != std::string::npos && colon > 0) {
        alias = name.substr(0, colon);
        name = name.substr(colon + 1);
      } else {
        // Without an alias the band size picks one in hex: the first instrument is 01, the tenth
        // 0a.
        alias = fmt::Sprintf("%02x", static_cast<int>(Band.size()) + 1);
      }
      auto inst = NewInstrument(l.rest);
      if (!inst) return inst.error();
      Band[name] = std::move(*inst);
      Alias[alias] = name;
    } else if (utils::HasPrefix(line, "TRACK")) {
      if (auto err = checkOpen()) return err;
      const Line l = SplitLine(line, 5);
      auto t = std::make_shared<Track>();
      for (const auto& w : Words(l.rest)) {
        const auto eq = w.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        if (key == "INSTRUMENT") {
          auto a = Alias.find(value);
          // A value that is no known alias is taken as the band name itself.
          t->Instrument = a == Alias.end() ? value : a->second;
        } else if (key == "LENGTH") {
          expected = Number(value);
        } else if (key == "LOOP") {
          t->Looping = Number(value) != 0;
        }
      }
      Tracks[l.name] = t;
      open = t;
      openName = l.name;
    } else if (utils::HasPrefix(line, "PATTERNLENGTH")) {
      // Tested ahead of PATTERN, whose shorter prefix would also match this line.
      if (auto err = checkOpen()) return err;
      PatternLength = Number(SplitLine(line, 13).name);
      open.reset();
    } else if (utils::HasPrefix(line, "PATTERN")) {
      if (auto err = checkOpen()) return err;
      const Line l = SplitLine(line, 7);
      auto p = std::make_shared<Pattern>();
      p->Name = l.name;
      Patterns[l.name] = p;
      for (const auto& tn : Words(l.rest)) {
        auto it = Tracks.find(tn);
        if (it == Tracks.end()) return Error("Trackname " + tn + " does not exist...");
        // Patterns share the track object, so a track listed in two of them has one NoteIndex.
        p->Tracks.push_back(it->second);
      }
      open.reset();
    } else if (utils::HasPrefix(line, "SPEED")) {
      if (auto err = checkOpen()) return err;
      Speed = Number(SplitLine(line, 5).name);
      open.reset();
    } else if (utils::HasPrefix(line, "SONG")) {
      if (auto err = checkOpen()) return err;
      auto names = Words(line.substr(4));
      if (names.empty()) names.push_back("");
      Order = names;
      for (const auto& n : names)
        if (Patterns.find(n) == Patterns.end())
          return Error("Error: Song specifies a pattern " + n + " that does not exist!");
      open.reset();
    } else if (open) {
      // A line that matches no keyword is a note cell while a track is open, and is skipped
      // otherwise.
      open->Notes.push_back(NewNote(line));
      open->NoteCount += 1;
    }
  }
  if (Order.empty()) return Error("Missing SONG directive?");
  Rewind();
  Playing = true;
  return Error();
}

}  // namespace ambrel::brumelle
