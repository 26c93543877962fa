#include "tracker/song.h"

#include <bson/bson.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "files/files.h"
#include "files/paths.h"
#include "fmt/format.h"
#include "utils/compress.h"

namespace ambrel::tracker {

namespace {

// A song file expands to about 300 KiB when full; anything past this is
// not a song.
constexpr std::size_t kMaxSongBytes = 16u << 20;

const char* const kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "X"};

bool KnownNote(const std::string& n) {
  return std::find(std::begin(kNoteNames), std::end(kNoteNames), n) != std::end(kNoteNames);
}

}  // namespace

// ---- cells, tracks, patterns

std::string TNote::StringNote() const {
  if (!Note || !Octave) return "---";
  if (*Note == "X") return "xxx";
  std::string n = *Note;
  if (n.size() < 2) n += "-";
  return n + std::to_string(*Octave);
}

std::string TNote::StringInstrument() const {
  if (!Instrument || (Note && *Note == "X")) return "..";
  return fmt::Sprintf("%.2X", static_cast<int>(*Instrument));
}

std::string TNote::StringCommand() const {
  if (!Command) return "...";
  const char letter = static_cast<char>(*Command - 32);
  return std::string(1, letter) + fmt::Sprintf("%.2x", static_cast<int>(CommandValue.value_or(0)));
}

TPattern TPattern::Empty(int speed) {
  TPattern p;
  p.Speed = speed;
  for (auto& t : p.Tracks) t.emplace();
  return p;
}

void TPattern::Clear() {
  for (auto& t : Tracks)
    if (t) t->Clear();
}

// ---- instruments

std::string TVoiceConfig::String() const {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return fmt::Sprintf(
      "useTone=%s,useNoise=%s,noisePeriod=$%.2x,useEnv=%s,envCoarse=$%.2x,envFine=$%.2x,envShape=$%x,volume=$%x",
      b(UseTone), b(UseNoise), NoisePeriod, b(UseEnv), EnvCoarse, EnvFine, EnvShape, Amplitude);
}

bool TVoiceConfig::IsZero() const { return *this == TVoiceConfig{}; }

std::string TInstrument::ToJSON() const {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  const TVoiceConfig& v = Voice;
  if (v.UseTone) o["useTone"] = true;
  if (v.UseNoise) o["useNoise"] = true;
  if (v.NoisePeriod != 0) o["noiseFreq"] = v.NoisePeriod;
  if (v.UseEnv) o["useEnv"] = true;
  if (v.EnvCoarse != 0) o["envCoarse"] = v.EnvCoarse;
  if (v.EnvFine != 0) o["envFine"] = v.EnvFine;
  if (v.EnvShape != 0) o["envShape"] = v.EnvShape;
  if (v.Amplitude != 0) o["amp"] = v.Amplitude;
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  if (!Name.empty()) doc["instrumentName"] = Name;
  doc["Oscillators"] = o;
  return doc.dump();
}

Error TInstrument::FromJSON(const std::string& text) {
  Error err;
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  auto fail = [&](const std::string& what) {
    if (!err) err = Error("instrument file: " + what);
  };
  if (doc.is_discarded() || !doc.is_object()) {
    fail("not a JSON object");
  } else {
    if (auto it = doc.find("instrumentName"); it != doc.end()) {
      if (it->is_string()) Name = it->get<std::string>();
      else fail("instrumentName is not a text");
    }
    if (auto it = doc.find("Oscillators"); it != doc.end() && it->is_object()) {
      auto flag = [&](const char* key, bool& out) {
        if (auto f = it->find(key); f != it->end()) {
          if (f->is_boolean()) out = f->get<bool>();
          else fail(std::string(key) + " is not true or false");
        }
      };
      auto number = [&](const char* key, int& out, int hi) {
        if (auto f = it->find(key); f != it->end()) {
          if (f->is_number_integer() && f->get<std::int64_t>() >= 0 && f->get<std::int64_t>() <= hi)
            out = f->get<int>();
          else fail(std::string(key) + " is not a number from 0 to " + std::to_string(hi));
        }
      };
      flag("useTone", Voice.UseTone);
      flag("useNoise", Voice.UseNoise);
      number("noiseFreq", Voice.NoisePeriod, 255);
      flag("useEnv", Voice.UseEnv);
      number("envCoarse", Voice.EnvCoarse, 255);
      number("envFine", Voice.EnvFine, 255);
      number("envShape", Voice.EnvShape, 15);
      number("amp", Voice.Amplitude, 15);
    } else if (it != doc.end()) {
      fail("Oscillators is not an object");
    }
  }
  if (Voice.Amplitude == 0) Voice.Amplitude = 15;
  return err;
}

Error TInstrument::Save(const std::string& path) const {
  const std::string text = ToJSON();
  return files::WriteBytesViaProvider(files::GetPath(path), files::GetFilename(path),
                                      files::Bytes(text.begin(), text.end()));
}

Error TInstrument::Load(const std::string& path) {
  auto r = files::ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (r.error) return r.error;
  const auto& c = r.record.Content;
  if (c.size() > (1u << 20)) return Error("instrument file: too large");
  return FromJSON(std::string(c.begin(), c.end()));
}

// ---- the song file

namespace {

void AppendInt(bson_t* d, const char* key, std::int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) bson_append_int32(d, key, -1, static_cast<std::int32_t>(v));
  else bson_append_int64(d, key, -1, v);
}

std::string Key(std::size_t i) { return std::to_string(i); }

void EncodeNote(bson_t* d, const TNote& n) {
  if (n.Note) bson_append_utf8(d, "N", -1, n.Note->c_str(), static_cast<int>(n.Note->size()));
  if (n.Octave) AppendInt(d, "O", *n.Octave);
  if (n.Instrument) AppendInt(d, "I", *n.Instrument);
  if (n.Volume) AppendInt(d, "V", *n.Volume);
  if (n.Command) AppendInt(d, "C", *n.Command);
  if (n.CommandValue) AppendInt(d, "c", *n.CommandValue);
}

void EncodePattern(bson_t* d, const TPattern& p) {
  if (p.Speed != 0) AppendInt(d, "S", p.Speed);
  bson_t tracks;
  bson_append_array_begin(d, "T", -1, &tracks);
  for (std::size_t t = 0; t < p.Tracks.size(); ++t) {
    if (!p.Tracks[t]) {
      bson_append_null(&tracks, Key(t).c_str(), -1);
      continue;
    }
    bson_t track, notes;
    bson_append_document_begin(&tracks, Key(t).c_str(), -1, &track);
    bson_append_array_begin(&track, "N", -1, &notes);
    for (std::size_t r = 0; r < p.Tracks[t]->Notes.size(); ++r) {
      const auto& n = p.Tracks[t]->Notes[r];
      if (!n) {
        bson_append_null(&notes, Key(r).c_str(), -1);
        continue;
      }
      bson_t note;
      bson_append_document_begin(&notes, Key(r).c_str(), -1, &note);
      EncodeNote(&note, *n);
      bson_append_document_end(&notes, &note);
    }
    bson_append_array_end(&track, &notes);
    bson_append_document_end(&tracks, &track);
  }
  bson_append_array_end(d, &tracks);
}

void EncodeInstrument(bson_t* d, const TInstrument& in) {
  if (!in.Name.empty()) bson_append_utf8(d, "N", -1, in.Name.c_str(), static_cast<int>(in.Name.size()));
  if (in.Voice.IsZero()) return;
  const TVoiceConfig& v = in.Voice;
  bson_t o;
  bson_append_document_begin(d, "O", -1, &o);
  if (v.UseTone) bson_append_bool(&o, "UT", -1, true);
  if (v.UseNoise) bson_append_bool(&o, "UN", -1, true);
  if (v.NoisePeriod != 0) AppendInt(&o, "NP", v.NoisePeriod);
  if (v.UseEnv) bson_append_bool(&o, "UE", -1, true);
  if (v.EnvCoarse != 0) AppendInt(&o, "EC", v.EnvCoarse);
  if (v.EnvFine != 0) AppendInt(&o, "EF", v.EnvFine);
  if (v.EnvShape != 0) AppendInt(&o, "ES", v.EnvShape);
  if (v.Amplitude != 0) AppendInt(&o, "AM", v.Amplitude);
  bson_append_document_end(d, &o);
}

// Decoding: every value is checked for its type and range; the first fault
// ends the decoding with its message.
struct Decoder {
  Error err;

  bool Fail(const std::string& what) {
    if (!err) err = Error("Not a song file (" + what + ").");
    return false;
  }
  bool Int(const bson_iter_t& it, std::int64_t lo, std::int64_t hi, std::int64_t& out,
           const char* what) {
    if (BSON_ITER_HOLDS_INT32(&it)) out = bson_iter_int32(&it);
    else if (BSON_ITER_HOLDS_INT64(&it)) out = bson_iter_int64(&it);
    else return Fail(std::string(what) + " is not a number");
    if (out < lo || out > hi) return Fail(std::string(what) + " is out of range");
    return true;
  }
  bool Byte(const bson_iter_t& it, std::optional<std::uint8_t>& out, const char* what) {
    std::int64_t v = 0;
    if (!Int(it, 0, 255, v, what)) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
  }
  bool Text(const bson_iter_t& it, std::string& out, std::size_t max, const char* what) {
    if (!BSON_ITER_HOLDS_UTF8(&it)) return Fail(std::string(what) + " is not a text");
    std::uint32_t len = 0;
    const char* s = bson_iter_utf8(&it, &len);
    if (len > max) return Fail(std::string(what) + " is too long");
    out.assign(s, len);
    return true;
  }
  bool Bool(const bson_iter_t& it, bool& out, const char* what) {
    if (!BSON_ITER_HOLDS_BOOL(&it)) return Fail(std::string(what) + " is not true or false");
    out = bson_iter_bool(&it);
    return true;
  }
  // Walks an array of at most `max` elements; `each` gets the index.
  template <class F>
  bool Array(const bson_iter_t& it, std::size_t max, const char* what, F each) {
    if (!BSON_ITER_HOLDS_ARRAY(&it)) return Fail(std::string(what) + " is not a list");
    bson_iter_t child;
    if (!bson_iter_recurse(&it, &child)) return Fail(what);
    std::size_t i = 0;
    while (bson_iter_next(&child)) {
      if (i >= max) return Fail(std::string(what) + " is too long");
      if (!each(i, child)) return false;
      ++i;
    }
    return true;
  }
  template <class F>
  bool Doc(const bson_iter_t& it, const char* what, F each) {
    if (!BSON_ITER_HOLDS_DOCUMENT(&it)) return Fail(std::string(what) + " is not a record");
    bson_iter_t child;
    if (!bson_iter_recurse(&it, &child)) return Fail(what);
    while (bson_iter_next(&child))
      if (!each(std::string(bson_iter_key(&child)), child)) return false;
    return true;
  }

  bool Note(const bson_iter_t& it, TNote& n) {
    return Doc(it, "a note", [&](const std::string& k, const bson_iter_t& v) {
      if (k == "N") {
        std::string name;
        if (!Text(v, name, 2, "a note name")) return false;
        if (!KnownNote(name)) return Fail("unknown note name");
        n.Note = name;
        return true;
      }
      if (k == "O") return Byte(v, n.Octave, "an octave");
      if (k == "I") return Byte(v, n.Instrument, "an instrument number");
      if (k == "V") return Byte(v, n.Volume, "a volume");
      if (k == "C") return Byte(v, n.Command, "an effect");
      if (k == "c") return Byte(v, n.CommandValue, "an effect value");
      return true;
    });
  }
  bool Pattern(const bson_iter_t& it, TPattern& p) {
    return Doc(it, "a pattern", [&](const std::string& k, const bson_iter_t& v) {
      if (k == "S") {
        std::int64_t s = 0;
        if (!Int(v, INT32_MIN, INT32_MAX, s, "a pattern speed")) return false;
        p.Speed = static_cast<int>(s);
        return true;
      }
      if (k != "T") return true;
      return Array(v, kTracks, "the tracks", [&](std::size_t t, const bson_iter_t& tv) {
        if (BSON_ITER_HOLDS_NULL(&tv)) return true;
        TTrack track;
        bool ok = Doc(tv, "a track", [&](const std::string& tk, const bson_iter_t& nv) {
          if (tk != "N") return true;
          return Array(nv, kRows, "the rows", [&](std::size_t r, const bson_iter_t& cell) {
            if (BSON_ITER_HOLDS_NULL(&cell)) return true;
            TNote n;
            if (!Note(cell, n)) return false;
            track.Notes[r] = std::move(n);
            return true;
          });
        });
        if (ok) p.Tracks[t] = std::move(track);
        return ok;
      });
    });
  }
  bool Instrument(const bson_iter_t& it, TInstrument& in) {
    return Doc(it, "an instrument", [&](const std::string& k, const bson_iter_t& v) {
      if (k == "N") return Text(v, in.Name, 256, "an instrument name");
      if (k != "O") return true;
      TVoiceConfig& o = in.Voice;
      return Doc(v, "a voice", [&](const std::string& vk, const bson_iter_t& f) {
        std::int64_t n = 0;
        auto num = [&](int& out, int hi) {
          if (!Int(f, 0, hi, n, "a voice setting")) return false;
          out = static_cast<int>(n);
          return true;
        };
        if (vk == "UT") return Bool(f, o.UseTone, "a voice switch");
        if (vk == "UN") return Bool(f, o.UseNoise, "a voice switch");
        if (vk == "UE") return Bool(f, o.UseEnv, "a voice switch");
        if (vk == "NP") return num(o.NoisePeriod, 255);
        if (vk == "EC") return num(o.EnvCoarse, 255);
        if (vk == "EF") return num(o.EnvFine, 255);
        if (vk == "ES") return num(o.EnvShape, 15);
        if (vk == "AM") return num(o.Amplitude, 15);
        return true;
      });
    });
  }
  bool Song(const bson_iter_t& root, SongData& s) {
    bson_iter_t it = root;
    while (bson_iter_next(&it)) {
      const std::string k = bson_iter_key(&it);
      std::int64_t n = 0;
      bool ok = true;
      if (k == "N") {
        ok = Text(it, s.Name, 4096, "the title");
      } else if (k == "T") {
        ok = Int(it, INT32_MIN, INT32_MAX, n, "the tempo");
        s.Tempo = static_cast<int>(n);
      } else if (k == "P") {
        ok = Array(it, kPatterns, "the patterns", [&](std::size_t i, const bson_iter_t& v) {
          if (BSON_ITER_HOLDS_NULL(&v)) return true;
          TPattern p;
          if (!Pattern(v, p)) return false;
          s.Patterns[i] = std::move(p);
          return true;
        });
      } else if (k == "p") {
        ok = Array(it, kListLength, "the song order", [&](std::size_t i, const bson_iter_t& v) {
          std::int64_t e = 0;
          if (!Int(v, INT32_MIN, INT32_MAX, e, "a song-order entry")) return false;
          s.PatternList[i] = static_cast<int>(e);
          return true;
        });
      } else if (k == "i") {
        ok = Array(it, kInstruments, "the instruments", [&](std::size_t i, const bson_iter_t& v) {
          if (BSON_ITER_HOLDS_NULL(&v)) return true;
          TInstrument in;
          if (!Instrument(v, in)) return false;
          s.Instruments[i] = std::move(in);
          return true;
        });
      } else if (k == "l") {
        ok = Int(it, 0, kListLength - 1, n, "the song position");
        s.PatternListIndex = static_cast<int>(n);
      } else if (k == "m") {
        ok = Int(it, -1, kRows - 1, n, "the row");
        s.PatternPos = static_cast<int>(n);
      } else if (k == "D") {
        ok = Array(it, kTracks, "the muted tracks", [&](std::size_t i, const bson_iter_t& v) {
          return Bool(v, s.TrackDisabled[i], "a muted track");
        });
      } else if (k == "timecircuitsactivated") {
        ok = Bool(it, s.TimeCircuitsActivated, "the pending jump");
      } else if (k == "destinationpatternindex") {
        ok = Int(it, INT32_MIN, INT32_MAX, n, "the jump position");
        s.DestinationPatternIndex = static_cast<int>(n);
      } else if (k == "destinationpatternrow") {
        ok = Int(it, INT32_MIN, INT32_MAX, n, "the jump row");
        s.DestinationPatternRow = static_cast<int>(n);
      }
      if (!ok) return false;
    }
    return true;
  }
};

}  // namespace

std::vector<std::uint8_t> EncodeSong(const SongData& s) {
  bson_t* d = bson_new();
  if (!s.Name.empty()) bson_append_utf8(d, "N", -1, s.Name.c_str(), static_cast<int>(s.Name.size()));
  if (s.Tempo != 0) AppendInt(d, "T", s.Tempo);
  bson_t arr;
  bson_append_array_begin(d, "P", -1, &arr);
  for (std::size_t i = 0; i < s.Patterns.size(); ++i) {
    if (!s.Patterns[i]) {
      bson_append_null(&arr, Key(i).c_str(), -1);
      continue;
    }
    bson_t p;
    bson_append_document_begin(&arr, Key(i).c_str(), -1, &p);
    EncodePattern(&p, *s.Patterns[i]);
    bson_append_document_end(&arr, &p);
  }
  bson_append_array_end(d, &arr);
  bson_append_array_begin(d, "p", -1, &arr);
  for (std::size_t i = 0; i < s.PatternList.size(); ++i) AppendInt(&arr, Key(i).c_str(), s.PatternList[i]);
  bson_append_array_end(d, &arr);
  bson_append_array_begin(d, "i", -1, &arr);
  for (std::size_t i = 0; i < s.Instruments.size(); ++i) {
    if (!s.Instruments[i]) {
      bson_append_null(&arr, Key(i).c_str(), -1);
      continue;
    }
    bson_t in;
    bson_append_document_begin(&arr, Key(i).c_str(), -1, &in);
    EncodeInstrument(&in, *s.Instruments[i]);
    bson_append_document_end(&arr, &in);
  }
  bson_append_array_end(d, &arr);
  if (s.PatternListIndex != 0) AppendInt(d, "l", s.PatternListIndex);
  if (s.PatternPos != 0) AppendInt(d, "m", s.PatternPos);
  bson_append_array_begin(d, "D", -1, &arr);
  for (std::size_t i = 0; i < s.TrackDisabled.size(); ++i)
    bson_append_bool(&arr, Key(i).c_str(), -1, s.TrackDisabled[i]);
  bson_append_array_end(d, &arr);
  bson_append_bool(d, "timecircuitsactivated", -1, s.TimeCircuitsActivated);
  AppendInt(d, "destinationpatternindex", s.DestinationPatternIndex);
  AppendInt(d, "destinationpatternrow", s.DestinationPatternRow);
  const std::uint8_t* data = bson_get_data(d);
  std::vector<std::uint8_t> raw(data, data + d->len);
  bson_destroy(d);
  return utils::GZIPBytes(raw);
}

Result<std::unique_ptr<SongData>> DecodeSong(const std::vector<std::uint8_t>& file) {
  if (file.size() < 2 || file[0] != 0x1F || file[1] != 0x8B)
    return Error("Not a song file (not gzip-compressed).");
  const utils::Expanded x = utils::UnGZIPBytesLimited(file, kMaxSongBytes);
  if (x.truncated) return Error("Not a song file (larger than 16 MiB expanded).");
  if (!x.complete) return Error("Not a song file (the compressed data is cut or damaged).");
  bson_t doc;
  bson_iter_t it;
  if (!bson_init_static(&doc, x.bytes.data(), x.bytes.size()) ||
      !bson_validate(&doc, BSON_VALIDATE_NONE, nullptr) || !bson_iter_init(&it, &doc))
    return Error("Not a song file (not a BSON document).");
  auto s = std::make_unique<SongData>();
  Decoder d;
  if (!d.Song(it, *s)) return d.err;
  for (auto& in : s->Instruments)
    if (in && in->Voice.Amplitude == 0) in->Voice.Amplitude = 15;
  s->PatternListIndex = 0;
  s->PatternPos = 0;
  return s;
}

// ---- the song

TSong::TSong(int tempo, std::shared_ptr<mock::MockDriver> drv) : drv_(std::move(drv)) {
  NewContents(tempo);
}

TSong::~TSong() { Stop(); }

void TSong::NewContents(int tempo) {
  std::lock_guard l(m_);
  data_ = SongData{};
  data_.Name = "untitled";
  data_.PatternList.fill(-1);
  DefaultInstruments();
  for (auto& p : data_.Patterns) p = TPattern::Empty(tempo);
  data_.PatternList[0] = 0;
  Tempo = tempo;
  PatternListIndex = 0;
  PatternPos = 0;
  for (auto& t : TrackDisabled) t = false;
  TimeCircuitsActivated = false;
  DestinationPatternIndex = 0;
  DestinationPatternRow = 0;
  targetTrack = targetPattern = targetPos = targetNoteLength = targetVolume = 0;
  targetIsPaused = targetHasEnding = false;
}

std::string TSong::Name() {
  std::lock_guard l(m_);
  return data_.Name;
}

void TSong::SetName(const std::string& name) {
  std::lock_guard l(m_);
  data_.Name = name;
}

void TSong::DefaultInstruments() {
  std::lock_guard l(m_);
  TInstrument beep;
  beep.Name = "beep";
  beep.Voice = {true, false, 0, false, 2, 255, 0, 15};
  for (auto& in : data_.Instruments) in = beep;
  LoadDefaultInstruments();
}

void TSong::LoadDefaultInstruments() {
  // Read once per process: every new song (and every reset) uses them.
  static const std::vector<TInstrument> builtIn = [] {
    std::vector<TInstrument> out;
    const auto list = files::ReadDirViaProvider("/boot/templates/instruments", "*.snd");
    if (list.error) return out;
    std::vector<std::string> names;
    for (const auto& f : list.files)
      names.push_back(f.Extension.empty() || files::HasSuffix(f.Name, "." + f.Extension)
                          ? f.Name
                          : f.Name + "." + f.Extension);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      TInstrument in;
      (void)in.Load("/boot/templates/instruments/" + n);
      out.push_back(std::move(in));
    }
    return out;
  }();
  std::lock_guard l(m_);
  for (std::size_t i = 0; i < builtIn.size() && i < data_.Instruments.size(); ++i)
    data_.Instruments[i] = builtIn[i];
}

SongData TSong::Snapshot() {
  std::lock_guard l(m_);
  SongData s = data_;
  s.Tempo = Tempo;
  s.PatternListIndex = PatternListIndex;
  s.PatternPos = PatternPos;
  for (int t = 0; t < kTracks; ++t) s.TrackDisabled[static_cast<size_t>(t)] = TrackDisabled[static_cast<size_t>(t)];
  s.TimeCircuitsActivated = TimeCircuitsActivated;
  s.DestinationPatternIndex = DestinationPatternIndex;
  s.DestinationPatternRow = DestinationPatternRow;
  return s;
}

Error TSong::Save(const std::string& path) {
  const auto bytes = EncodeSong(Snapshot());
  return files::WriteBytesViaProvider(files::GetPath(path), files::GetFilename(path), bytes);
}

void TSong::Adopt(std::unique_ptr<SongData> d) {
  std::lock_guard l(m_);
  data_ = std::move(*d);
  Tempo = data_.Tempo;
  PatternListIndex = data_.PatternListIndex;
  PatternPos = data_.PatternPos;
  for (int t = 0; t < kTracks; ++t) TrackDisabled[static_cast<size_t>(t)] = data_.TrackDisabled[static_cast<size_t>(t)];
  TimeCircuitsActivated = data_.TimeCircuitsActivated;
  DestinationPatternIndex = data_.DestinationPatternIndex;
  DestinationPatternRow = data_.DestinationPatternRow;
  targetTrack = targetPattern = targetPos = targetNoteLength = targetVolume = 0;
  targetIsPaused = targetHasEnding = false;
}

Error TSong::LoadBuffer(const std::vector<std::uint8_t>& file) {
  auto decoded = DecodeSong(file);
  if (!decoded) return decoded.error();
  Stop();
  Adopt(std::move(*decoded));
  Start(0);
  return {};
}

Error TSong::Load(const std::string& path) {
  auto r = files::ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (r.error) return r.error;
  return LoadBuffer(r.record.Content);
}

}  // namespace ambrel::tracker
