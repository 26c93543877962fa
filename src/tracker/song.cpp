/*
 * Holds a tracker song's contents and moves them to and from a gzip-compressed BSON file, with
 * single instruments kept as JSON. Saving copies the song under its lock, encodes the copy and
 * compresses it; loading expands and checks the whole file before the playing song is stopped,
 * replaced and started again. Zero, empty and absent values are mostly left out or written as
 * null, so the decoder relies on the defaults of the records it fills. Patterns are encoded and
 * decoded in parallel, each with its own working state. Tempo, position and mutes live in TSong's
 * own members while it runs, and Snapshot and Adopt copy them to and from the stored record.
 */
#include "tracker/song.h"

#include <bson/bson.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "files/files.h"
#include "files/paths.h"
#include "fmt/format.h"
#include "utils/compress.h"
#include "utils/parallel.h"

namespace ambrel::tracker {

namespace {

// A song file expands to about 5 MiB when full; anything past this is
// not a song.
constexpr std::size_t kMaxSongBytes = 16u << 20;

const char* const kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "X"};

// The match is exact, including case: "C#" is known, "c#" and "Db" are not. "X" counts as a name
// although it is no pitch.
bool KnownNote(const std::string& n) {
  return std::find(std::begin(kNoteNames), std::end(kNoteNames), n) != std::end(kNoteNames);
}

}  // namespace

// ---- cells, tracks, patterns

std::string TNote::StringNote() const {
  // A note without an octave shows as empty, and so does "X" without one. One-letter names are
  // padded to keep three columns: "C" with octave 4 gives "C-4", "C#" gives "C#4".
  if (!Note || !Octave) return "---";
  if (*Note == "X") return "xxx";
  std::string n = *Note;
  if (n.size() < 2) n += "-";
  return n + std::to_string(*Octave);
}

std::string TNote::StringInstrument() const {
  // An "X" cell hides its instrument number here, though the cell still holds it and the song file
  // keeps it.
  if (!Instrument || (Note && *Note == "X")) return "..";
  return fmt::Sprintf("%.2X", static_cast<int>(*Instrument));
}

std::string TNote::StringCommand() const {
  if (!Command) return "...";
  // Subtracting 32 turns a lower-case ASCII letter into its capital: 97 ('a') becomes 65 ('A'). A
  // command without a value is shown with 00.
  const char letter = static_cast<char>(*Command - 32);
  return std::string(1, letter) + fmt::Sprintf("%.2x", static_cast<int>(CommandValue.value_or(0)));
}

TPattern TPattern::Empty(int speed) {
  TPattern p;
  p.Speed = speed;
  // Each track is made present with empty cells, whereas a decoded pattern can have absent tracks.
  for (auto& t : p.Tracks) t.emplace();
  return p;
}

// Absent tracks stay absent, and the pattern's speed is kept.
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

// True only when each compared field equals that of a default voice; EncodeInstrument then leaves
// the whole voice record out.
bool TVoiceConfig::IsZero() const { return *this == TVoiceConfig{}; }

// Writes only switches that are on and numbers other than 0, in the order they are added here.
// "Oscillators" is written even when it is empty. An amplitude of 0 is left out and comes back
// from FromJSON as 15.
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

// Reads on after a fault and returns the first one, so fields that are good are taken even when an
// error comes back. A key that is missing leaves the field as it was: loading over a used
// instrument merges into it.
Error TInstrument::FromJSON(const std::string& text) {
  Error err;
  // With exceptions turned off, bad text gives a discarded value, which is tested below.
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
    // A missing "Oscillators" is accepted. The iterator is still in scope in the else branch,
    // which reports a section that is there but is not an object.
    if (auto it = doc.find("Oscillators"); it != doc.end() && it->is_object()) {
      auto flag = [&](const char* key, bool& out) {
        if (auto f = it->find(key); f != it->end()) {
          if (f->is_boolean()) out = f->get<bool>();
          else fail(std::string(key) + " is not true or false");
        }
      };
      auto number = [&](const char* key, int& out, int hi) {
        if (auto f = it->find(key); f != it->end()) {
          // The range is tested at 64 bits before narrowing to int, so 4294967297 is refused
          // instead of turning into 1.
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
  // This also runs after a fault, so an instrument passed through here has a level of at least 1,
  // provided it held no negative one before. DecodeSong applies the same rule to a song's
  // instruments.
  if (Voice.Amplitude == 0) Voice.Amplitude = 15;
  return err;
}

Error TInstrument::Save(const std::string& path) const {
  const std::string text = ToJSON();
  return files::Files().WriteBytesViaProvider(files::GetPath(path), files::GetFilename(path),
                                      files::Bytes(text.begin(), text.end()));
}

Error TInstrument::Load(const std::string& path) {
  auto r = files::Files().ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  if (r.error) return r.error;
  const auto& c = r.record.Content;
  // More than 1 MiB is refused before any parsing, and the instrument is left unchanged.
  if (c.size() > (1u << 20)) return Error("instrument file: too large");
  return FromJSON(std::string(c.begin(), c.end()));
}

// ---- the song file

namespace {

// Takes the smaller BSON type when the value fits, and Decoder::Int accepts either one.
void AppendInt(bson_t* d, const char* key, int len, std::int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) bson_append_int32(d, key, len, static_cast<std::int32_t>(v));
  else bson_append_int64(d, key, len, v);
}

// A length of -1 lets libbson measure the key, which must end in a zero byte.
void AppendInt(bson_t* d, const char* key, std::int64_t v) { AppendInt(d, key, -1, v); }

// An array element's key, the index in decimal (libbson's table of them).
struct Key {
  // Room for the digits of an index beyond libbson's table. The text pointer may then point into
  // this buffer, so a Key is passed by reference: a copy would still point into the original.
  char buf[16];
  const char* text = nullptr;
  int len = 0;
  explicit Key(std::size_t i) {
    len = static_cast<int>(bson_uint32_to_string(static_cast<std::uint32_t>(i), &text, buf, sizeof buf));
  }
};

void AppendText(bson_t* d, const char* key, const std::string& v) {
  // The key length is fixed at 1, so callers must pass one-letter keys. The value goes in with its
  // own length.
  bson_append_utf8(d, key, 1, v.c_str(), static_cast<int>(v.size()));
}

// Writes just the fields that are set, so a present but empty cell becomes an empty document,
// which is different from null. Keys are case-sensitive: "C" is the command and "c" its value.
void EncodeNote(bson_t* d, const TNote& n) {
  if (n.Note) AppendText(d, "N", *n.Note);
  if (n.Octave) bson_append_int32(d, "O", 1, *n.Octave);
  if (n.Instrument) bson_append_int32(d, "I", 1, *n.Instrument);
  if (n.Volume) bson_append_int32(d, "V", 1, *n.Volume);
  if (n.Command) bson_append_int32(d, "C", 1, *n.Command);
  if (n.CommandValue) bson_append_int32(d, "c", 1, *n.CommandValue);
}

// An array of optional records: `put` appends each present one under its
// key, null stands for an absent one.
template <class Slots, class Put>
void AppendSlotsWith(bson_t* d, const char* key, const Slots& slots, Put put) {
  bson_t arr;
  // Until the matching end call the child array is written inside the parent's buffer, so nothing
  // else may be appended to the parent in between. Nulls keep the place of absent slots, because
  // the decoder counts elements to find the index.
  bson_append_array_begin(d, key, 1, &arr);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Key k(i);
    if (slots[i]) put(&arr, k, *slots[i]);
    else bson_append_null(&arr, k.text, k.len);
  }
  bson_append_array_end(d, &arr);
}

// The same with a document for each present record, written by `each`
// into the child.
template <class Slots, class F>
void AppendSlots(bson_t* d, const char* key, const Slots& slots, F each) {
  AppendSlotsWith(d, key, slots, [&](bson_t* arr, const Key& k, const auto& v) {
    bson_t child;
    bson_append_document_begin(arr, k.text, k.len, &child);
    each(&child, v);
    bson_append_document_end(arr, &child);
  });
}

// A pattern's cells repeat (a few notes and effects over its 384 cells):
// each different cell is encoded once and its document copied in after,
// one append instead of eight into the nested arrays.
class CellEncoder {
 public:
  void Append(bson_t* rows, const Key& k, const TNote& n) {
    const auto key = Packed(n);
    if (!key) {
      bson_t child;
      bson_append_document_begin(rows, k.text, k.len, &child);
      EncodeNote(&child, n);
      bson_append_document_end(rows, &child);
      return;
    }
    // A new cell gets an empty vector here, filled once just below; a repeat skips straight to the
    // copy.
    auto [it, fresh] = memo_.try_emplace(*key);
    if (fresh) {
      bson_t one;
      bson_init(&one);
      EncodeNote(&one, n);
      it->second.assign(bson_get_data(&one), bson_get_data(&one) + one.len);
      bson_destroy(&one);
    }
    bson_t doc;
    // This document only borrows the stored bytes and needs no destroy; the append after it copies
    // them into the rows.
    bson_init_static(&doc, it->second.data(), it->second.size());
    bson_append_document(rows, k.text, k.len, &doc);
  }

 private:
  // The cell in 63 bits: the note name's presence and length (0 to 2) and
  // its characters, then each byte field as present flag and value;
  // nothing for a longer name.
  static std::optional<std::uint64_t> Packed(const TNote& n) {
    // Example: "C#" is stored as 3 (length plus one), then 0x43 and 0x23, giving 0x34323; an
    // absent name gives 0 and an empty one 0x10000. Each byte field then adds nine bits: octave 4
    // is 0x104, a present 0 is 0x100 and an absent field 0, so no two different cells share a key.
    // The total is 2 + 16 + 5 * 9 = 63 bits.
    std::uint64_t key = 0;
    if (n.Note) {
      const std::string& name = *n.Note;
      if (name.size() > 2) return std::nullopt;
      key = name.size() + 1;
      for (std::size_t i = 0; i < 2; ++i)
        key = key << 8 | (i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0u);
    }
    for (const auto* f : {&n.Octave, &n.Instrument, &n.Volume, &n.Command, &n.CommandValue})
      key = key << 9 | (*f ? 0x100u | **f : 0u);
    return key;
  }

  std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> memo_;
};

void EncodePattern(bson_t* d, const TPattern& p) {
  if (p.Speed != 0) AppendInt(d, "S", 1, p.Speed);
  // The memo lives for one pattern only, so threads encoding different patterns share nothing and
  // need no lock.
  CellEncoder cells;
  AppendSlots(d, "T", p.Tracks, [&](bson_t* track, const TTrack& t) {
    AppendSlotsWith(track, "N", t.Notes,
                    [&](bson_t* rows, const Key& k, const TNote& n) { cells.Append(rows, k, n); });
  });
}

void EncodeInstrument(bson_t* d, const TInstrument& in) {
  if (!in.Name.empty()) AppendText(d, "N", in.Name);
  // An instrument with a default voice is stored as its name alone, or as an empty document if it
  // has no name either.
  if (in.Voice.IsZero()) return;
  const TVoiceConfig& v = in.Voice;
  bson_t o;
  bson_append_document_begin(d, "O", 1, &o);
  if (v.UseTone) bson_append_bool(&o, "UT", 2, true);
  if (v.UseNoise) bson_append_bool(&o, "UN", 2, true);
  if (v.NoisePeriod != 0) AppendInt(&o, "NP", 2, v.NoisePeriod);
  if (v.UseEnv) bson_append_bool(&o, "UE", 2, true);
  if (v.EnvCoarse != 0) AppendInt(&o, "EC", 2, v.EnvCoarse);
  if (v.EnvFine != 0) AppendInt(&o, "EF", 2, v.EnvFine);
  if (v.EnvShape != 0) AppendInt(&o, "ES", 2, v.EnvShape);
  if (v.Amplitude != 0) AppendInt(&o, "AM", 2, v.Amplitude);
  bson_append_document_end(d, &o);
}

// Decoding: every value is checked for its type and range; the first fault
// ends the decoding with its message.
struct Decoder {
  Error err;

  // Keeps the first message and returns false, so a check can fail with a single return and the
  // false travels up through the nested walks.
  bool Fail(const std::string& what) {
    if (!err) err = Error("Not a song file (" + what + ").");
    return false;
  }
  bool Int(const bson_iter_t& it, std::int64_t lo, std::int64_t hi, std::int64_t& out,
           const char* what) {
    if (BSON_ITER_HOLDS_INT32(&it)) out = bson_iter_int32(&it);
    else if (BSON_ITER_HOLDS_INT64(&it)) out = bson_iter_int64(&it);
    else return Fail(std::string(what) + " is not a number");
    // The output is already written when the range test fails, so it counts only after a true
    // result. Song copies it before testing, but then returns false and DecodeSong drops the whole
    // record.
    if (out < lo || out > hi) return Fail(std::string(what) + " is out of range");
    return true;
  }
  bool Byte(const bson_iter_t& it, std::optional<std::uint8_t>& out, const char* what) {
    std::int64_t v = 0;
    // Going through 64 bits makes 256 an error; a direct cast would turn it into 0.
    if (!Int(it, 0, 255, v, what)) return false;
    out = static_cast<std::uint8_t>(v);
    return true;
  }
  bool Text(const bson_iter_t& it, std::string& out, std::size_t max, const char* what) {
    if (!BSON_ITER_HOLDS_UTF8(&it)) return Fail(std::string(what) + " is not a text");
    std::uint32_t len = 0;
    const char* s = bson_iter_utf8(&it, &len);
    // The limit counts UTF-8 bytes, not characters.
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
    // Position comes from the order of the walk; element keys are not read, so they need not match
    // it.
    std::size_t i = 0;
    while (bson_iter_next(&child)) {
      // Tested before the callback runs, so the index handed over is below the maximum and callers
      // can use it on arrays of that size.
      if (i >= max) return Fail(std::string(what) + " is too long");
      if (!each(i, child)) return false;
      ++i;
    }
    // The walk also ends at a damaged element, which it marks.
    return child.err_off == 0 || Fail(std::string(what) + " is damaged");
  }
  // Hands each member's key and value to the callback, which ends the walk by returning false. The
  // callbacks here return true for keys they don't know, so extra members are skipped, and a
  // repeated key is handled again each time it comes.
  template <class F>
  bool Doc(const bson_iter_t& it, const char* what, F each) {
    if (!BSON_ITER_HOLDS_DOCUMENT(&it)) return Fail(std::string(what) + " is not a record");
    bson_iter_t child;
    if (!bson_iter_recurse(&it, &child)) return Fail(what);
    while (bson_iter_next(&child))
      if (!each(std::string_view(bson_iter_key(&child), bson_iter_key_len(&child)), child)) return false;
    return child.err_off == 0 || Fail(std::string(what) + " is damaged");
  }

  bool Note(const bson_iter_t& it, TNote& n) {
    return Doc(it, "a note", [&](std::string_view k, const bson_iter_t& v) {
      if (k == "N") {
        std::string name;
        if (!Text(v, name, 2, "a note name")) return false;
        // Together with the two-byte limit this means that a decoded name fits the packed form in
        // CellEncoder.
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
  // A pattern's cells repeat: a cell whose bytes were decoded before in
  // the same pattern takes that decoding (a cell's decoding depends on its
  // bytes alone), so only the first of each is walked field by field.
  bool Pattern(const bson_iter_t& it, TPattern& p) {
    // The keys are views into the expanded file, so they stay valid only while DecodeSong holds
    // that buffer. The map is local to this call and is not shared between threads.
    std::unordered_map<std::string_view, TNote> seen;
    return Doc(it, "a pattern", [&](std::string_view k, const bson_iter_t& v) {
      if (k == "S") {
        std::int64_t s = 0;
        if (!Int(v, INT32_MIN, INT32_MAX, s, "a pattern speed")) return false;
        p.Speed = static_cast<int>(s);
        return true;
      }
      if (k != "T") return true;
      return Array(v, kTracks, "the tracks", [&](std::size_t t, const bson_iter_t& tv) {
        // A null track leaves the slot absent; a track document without an "N" list makes a
        // present track with empty cells.
        if (BSON_ITER_HOLDS_NULL(&tv)) return true;
        TTrack track;
        bool ok = Doc(tv, "a track", [&](std::string_view tk, const bson_iter_t& nv) {
          if (tk != "N") return true;
          return Array(nv, kRows, "the rows", [&](std::size_t r, const bson_iter_t& cell) {
            if (BSON_ITER_HOLDS_NULL(&cell)) return true;
            // The walk has checked that a document's bytes lie inside.
            std::string_view bytes;
            if (BSON_ITER_HOLDS_DOCUMENT(&cell)) {
              std::uint32_t len = 0;
              const std::uint8_t* data = nullptr;
              bson_iter_document(&cell, &len, &data);
              bytes = std::string_view(reinterpret_cast<const char*>(data), len);
              if (const auto known = seen.find(bytes); known != seen.end()) {
                track.Notes[r] = known->second;
                return true;
              }
            }
            TNote n;
            if (!Note(cell, n)) return false;
            if (!bytes.empty()) seen.emplace(bytes, n);
            track.Notes[r] = std::move(n);
            return true;
          });
        });
        // The track was filled apart and is stored only once its whole document has passed.
        if (ok) p.Tracks[t] = std::move(track);
        return ok;
      });
    });
  }
  bool Instrument(const bson_iter_t& it, TInstrument& in) {
    return Doc(it, "an instrument", [&](std::string_view k, const bson_iter_t& v) {
      if (k == "N") return Text(v, in.Name, 256, "an instrument name");
      if (k != "O") return true;
      TVoiceConfig& o = in.Voice;
      return Doc(v, "a voice", [&](std::string_view vk, const bson_iter_t& f) {
        std::int64_t n = 0;
        // Narrows to int after the range check. The limits match those of the JSON instrument
        // reader: 15 for envelope shape and amplitude, 255 for the others.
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
  // The patterns, nearly all of a full song, decode on several threads;
  // the fault of the first pattern that has one is the song's.
  bool Patterns(const bson_iter_t& it, SongData& s) {
    // A plain struct keeps the iterator's own alignment (a template
    // argument such as std::pair's would drop it).
    struct Held {
      std::size_t index;
      bson_iter_t at;
    };
    // The first pass runs on one thread and only notes where the present patterns are, since a
    // BSON array can't be entered at an index without walking it.
    std::vector<Held> present;
    if (!Array(it, kPatterns, "the patterns", [&](std::size_t i, const bson_iter_t& v) {
          if (!BSON_ITER_HOLDS_NULL(&v)) present.push_back(Held{i, v});
          return true;
        }))
      return false;
    // One decoder per pattern keeps the messages apart, and each task writes a different slot of
    // the song, so no lock is needed.
    std::vector<Decoder> each(present.size());
    utils::ParallelFor(present.size(), [&](std::size_t n) {
      TPattern p;
      if (each[n].Pattern(present[n].at, p)) s.Patterns[present[n].index] = std::move(p);
    });
    // Checking in file order makes the reported fault independent of which thread came first.
    for (const Decoder& d : each)
      if (d.err) {
        err = d.err;
        return false;
      }
    return true;
  }
  // Takes the top-level members in whatever order they come. One that is missing leaves its field
  // at the SongData default, and an unknown key is skipped.
  bool Song(const bson_iter_t& root, SongData& s) {
    bson_iter_t it = root;
    while (bson_iter_next(&it)) {
      const std::string_view k(bson_iter_key(&it), bson_iter_key_len(&it));
      std::int64_t n = 0;
      bool ok = true;
      if (k == "N") {
        ok = Text(it, s.Name, 4096, "the title");
      } else if (k == "T") {
        ok = Int(it, INT32_MIN, INT32_MAX, n, "the tempo");
        s.Tempo = static_cast<int>(n);
      } else if (k == "P") {
        ok = Patterns(it, s);
      } else if (k == "p") {
        // A list shorter than the maximum is accepted; entries past its end keep their defaults.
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
        // Unlike the song position, the row may be -1.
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
    return it.err_off == 0 || Fail("the song is damaged");
  }
};

}  // namespace

std::vector<std::uint8_t> EncodeSong(const SongData& s) {
  // The patterns, nearly all of a full song's bytes, are encoded on
  // several threads, each into a document of its own, and then copied in.
  // (A holder, as libbson's aligned type makes a poor template argument.)
  struct Encoded {
    bson_t* doc = nullptr;
  };
  std::vector<Encoded> patterns(s.Patterns.size());
  utils::ParallelFor(s.Patterns.size(), [&](std::size_t i) {
    // An absent pattern keeps a null document and is written as null below, which holds the
    // numbering of the later ones.
    if (!s.Patterns[i]) return;
    // 32 KiB is only a starting size; libbson enlarges the buffer when a pattern needs more.
    patterns[i].doc = bson_sized_new(32 << 10);
    EncodePattern(patterns[i].doc, *s.Patterns[i]);
  });
  // Estimates the final size to avoid repeated growth: 64 KiB for everything but the patterns, and
  // 8 spare bytes each for a pattern's type byte, key and closing zero. For index 12 those take 1
  // + 2 + 1 = 4. A low estimate costs only another enlargement.
  std::size_t size = 64 << 10;
  for (const Encoded& p : patterns)
    if (p.doc) size += p.doc->len + 8;
  bson_t* d = bson_sized_new(size);
  if (!s.Name.empty()) AppendText(d, "N", s.Name);
  if (s.Tempo != 0) AppendInt(d, "T", 1, s.Tempo);
  bson_t arr;
  bson_append_array_begin(d, "P", 1, &arr);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const Key k(i);
    if (patterns[i].doc) {
      bson_append_document(&arr, k.text, k.len, patterns[i].doc);
      // The append has copied the pattern, so its own document can go at once and the memory held
      // twice shrinks along the way.
      bson_destroy(patterns[i].doc);
    } else {
      bson_append_null(&arr, k.text, k.len);
    }
  }
  bson_append_array_end(d, &arr);
  bson_append_array_begin(d, "p", 1, &arr);
  // Each entry is written, -1 included, because the position in the list carries meaning.
  for (std::size_t i = 0; i < s.PatternList.size(); ++i) {
    const Key k(i);
    AppendInt(&arr, k.text, k.len, s.PatternList[i]);
  }
  bson_append_array_end(d, &arr);
  AppendSlots(d, "i", s.Instruments, EncodeInstrument);
  if (s.PatternListIndex != 0) AppendInt(d, "l", 1, s.PatternListIndex);
  if (s.PatternPos != 0) AppendInt(d, "m", 1, s.PatternPos);
  bson_append_array_begin(d, "D", 1, &arr);
  for (std::size_t i = 0; i < s.TrackDisabled.size(); ++i) {
    const Key k(i);
    bson_append_bool(&arr, k.text, k.len, s.TrackDisabled[i]);
  }
  bson_append_array_end(d, &arr);
  bson_append_bool(d, "timecircuitsactivated", -1, s.TimeCircuitsActivated);
  AppendInt(d, "destinationpatternindex", s.DestinationPatternIndex);
  AppendInt(d, "destinationpatternrow", s.DestinationPatternRow);
  const std::uint8_t* data = bson_get_data(d);
  // This view points into the BSON document, which therefore has to live until the compression is
  // done.
  const std::span<const std::uint8_t> raw(data, d->len);
  auto out = utils::GZIPBytesParallel(raw);
  bson_destroy(d);
  return out;
}

// Returns either a fully checked song or the first fault, with nothing partly filled in between.
Result<std::unique_ptr<SongData>> DecodeSong(const std::vector<std::uint8_t>& file) {
  if (file.size() < 2 || file[0] != 0x1F || file[1] != 0x8B)
    return Error("Not a song file (not gzip-compressed).");
  // The limit bounds the memory that a small file can expand to.
  const utils::Expanded x = utils::UnGZIPBytesLimited(file, kMaxSongBytes);
  // Tested before completeness, so a file stopped at the limit gets the message about its size.
  if (x.truncated) return Error("Not a song file (larger than 16 MiB expanded).");
  if (!x.complete) return Error("Not a song file (the compressed data is cut or damaged).");
  // libbson takes no empty buffer (its data pointer may be null): a
  // document is at least its length and its closing zero.
  if (x.bytes.size() < 5) return Error("Not a song file (empty once expanded).");
  // Borrows the expanded bytes without copying. They last until this function returns, and texts
  // are copied into strings, so the song handed back points to none of them.
  bson_t doc;
  bson_iter_t it;
  // The decoder's walk checks every element's bounds as it goes.
  if (!bson_init_static(&doc, x.bytes.data(), x.bytes.size()) || !bson_iter_init(&it, &doc))
    return Error("Not a song file (not a BSON document).");
  auto s = std::make_unique<SongData>();
  Decoder d;
  if (!d.Song(it, *s)) return d.err;
  // The encoder leaves out an amplitude of 0, so a missing one arrives here as 0 and becomes full
  // level.
  for (auto& in : s->Instruments)
    if (in && in->Voice.Amplitude == 0) in->Voice.Amplitude = 15;
  // The stored position and row are checked like the rest but not used: a loaded song begins at
  // the top. Mutes and the pending jump are kept.
  s->PatternListIndex = 0;
  s->PatternPos = 0;
  return s;
}

// ---- the song

TSong::TSong(int tempo, std::shared_ptr<mock::MockDriver> drv) : drv_(std::move(drv)) {
  NewContents(tempo);
}

// Stops first, so the player has ended before the members it plays from are destroyed.
TSong::~TSong() { Stop(); }

// Resets contents and playing state under one lock. DefaultInstruments and LoadDefaultInstruments
// take the same lock again from here, so it has to be one that a thread may hold more than once.
void TSong::NewContents(int tempo) {
  std::lock_guard l(m_);
  data_ = SongData{};
  data_.Name = "untitled";
  data_.PatternList.fill(-1);
  DefaultInstruments();
  // The tempo goes into each pattern's speed as well as the live member below. The record's own
  // Tempo stays at its default until Snapshot fills it.
  for (auto& p : data_.Patterns) p = TPattern::Empty(tempo);
  // With the list filled with -1 just before, the order holds pattern 0 alone.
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
  // Fills all slots first, so those beyond the built-in files keep the beep.
  for (auto& in : data_.Instruments) in = beep;
  LoadDefaultInstruments();
}

void TSong::LoadDefaultInstruments() {
  // Read once per process: every new song (and every reset) uses them.
  static const std::vector<TInstrument> builtIn = [] {
    std::vector<TInstrument> out;
    const auto list = files::Files().ReadDirViaProvider("/boot/templates/instruments", "*.snd");
    // An empty result from a failed listing is kept for the process too: later songs then have the
    // beep in every slot, and the folder isn't read again.
    if (list.error) return out;
    std::vector<std::string> names;
    // Completes names listed without their extension: "PIANO" with "snd" becomes "PIANO.snd",
    // while "PIANO.snd" stays as it is.
    for (const auto& f : list.files)
      names.push_back(f.Extension.empty() || files::HasSuffix(f.Name, "." + f.Extension)
                          ? f.Name
                          : f.Name + "." + f.Extension);
    // Sorting ties the slot numbers to the names instead of the listing's order. It compares
    // bytes, so capitals come before small letters.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      TInstrument in;
      (void)in.Load("/boot/templates/instruments/" + n);
      // Added even when its load failed, so that the files after it keep their slot numbers.
      out.push_back(std::move(in));
    }
    return out;
  }();
  std::lock_guard l(m_);
  for (std::size_t i = 0; i < builtIn.size() && i < data_.Instruments.size(); ++i)
    data_.Instruments[i] = builtIn[i];
}

// Copies everything under the lock, so the slow encoding can run without holding it. The record's
// copies of the live fields can be out of date and are overwritten from the members.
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
  return files::Files().WriteBytesViaProvider(files::GetPath(path), files::GetFilename(path), bytes);
}

// The reverse of Snapshot, also clearing the target fields, which the file doesn't store. The
// pointer must not be null. Callers stop the player first, as LoadBuffer does.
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
  // Decoding comes before the stop, so a bad file returns its error while the current song stays
  // as it was. Only a checked song gets as far as replacing the contents between Stop and Start.
  auto decoded = DecodeSong(file);
  if (!decoded) return decoded.error();
  Stop();
  Adopt(std::move(*decoded));
  Start(0);
  return {};
}

Error TSong::Load(const std::string& path) {
  auto r = files::Files().ReadBytesViaProvider(files::GetPath(path), files::GetFilename(path));
  // A failed read returns here with the current song untouched.
  if (r.error) return r.error;
  return LoadBuffer(r.record.Content);
}

}  // namespace ambrel::tracker
