/*
 * Turns a song into an assembly listing and, for the binary exports, assembles it into bytes.
 * Compress reduces the tracks of the used patterns to tables of distinct notes and distinct
 * tracks, while GetNoteData collects the tempos met on the way. Listing prints those tables and so
 * runs Compress first; Encode writes the text to a file. BuildSong puts the templates and the
 * listing into a temporary folder and returns or assembles one of the files, and CompileSong
 * stores the result under /local.
 */
#include "tracker/asmencoder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "assets/assets.h"
#include "core/hardware/cpu/mos6502/asm/asm6502.h"
#include "files/files.h"
#include "fmt/format.h"
#include "tracker/mock/mockdriver.h"
#include "utils/text.h"

namespace ambrel::tracker {

namespace {

constexpr std::int64_t kBeatCycles = 61229040;  // 60 s of the 1,020,484 Hz clock
constexpr const char* kTemplates = "bootsystem/boot/templates/tracker";

// $FF marks a field the cell leaves unset, and a record still equal to this one counts as no note
// at all.
NoteRecord Blank() {
  NoteRecord r;
  r.fill(0xFF);
  return r;
}

std::string Statement(const std::string& label, const std::string& operand) {
  return fmt::Sprintf("%-20s%-60s; %-20s\r\n", label, operand, "");
}

std::string Comment(const std::string& text) { return "; " + text + "\r\n"; }

constexpr const char* kBlank = "\r\n\r\n";

// Writes rows of 8 bytes with the label on the first row only, so 10 bytes give rows of 8 and 2.
// An empty range writes nothing, not even its label.
template <typename Range>
std::string ByteList(const std::string& label, const Range& bytes) {
  std::string out;
  std::string line;
  int n = 0;
  bool first = true;
  auto flush = [&] {
    out += Statement(first ? label : "", ".byte " + line);
    first = false;
    line.clear();
    n = 0;
  };
  for (std::uint8_t b : bytes) {
    if (n) line += ",";
    line += fmt::Sprintf("$%.2x", b);
    if (++n == 8) flush();
  }
  if (n) flush();
  return out;
}

}  // namespace

// q is the cycles in a beat, and a quarter of it is split into Ticks runs of Counter cycles. Since
// 262144 is 4 * 65536, the +1 keeps Counter within 16 bits: tempo 120 gives q = 510242, 2 ticks
// and 127560 / 2 = 63780. The lower clamp avoids a division by zero, and at tempo 1 the 234 ticks
// still fit a byte.
TempoParams TempoParams::For(int tempo) {
  const std::int64_t t = std::clamp(tempo, 1, 255);
  const std::int64_t q = kBeatCycles / t;
  const std::int64_t ticks = std::max<std::int64_t>(q / 262144 + 1, 2);
  TempoParams p;
  p.Ticks = static_cast<std::uint8_t>(ticks);
  p.Counter = static_cast<std::uint16_t>((q / 4) / ticks);
  return p;
}

std::optional<NoteRecord> ASMEncoder::GetNoteData(const TNote& cell, const NoteRecord& previous) {
  NoteRecord r = Blank();
  bool silence = false;
  if (cell.Note) {
    const auto f = mock::NoteFrequency(*cell.Note + std::to_string(cell.Octave.value_or(0)));
    if (f) {
      const int period = mock::TonePeriod(*f);
      r[offsetToneCoarse] = static_cast<std::uint8_t>(period >> 8);
      r[offsetToneFine] = static_cast<std::uint8_t>(period);
    } else if (*cell.Note == "X") {
      // The coarse byte $FE sets this pair apart from an unset tone, which is $FF in both bytes.
      // silence then makes the cell's own volume be ignored.
      r[offsetToneCoarse] = 0xFE;
      r[offsetToneFine] = 0xFF;
      silence = true;
    }
  }
  if (cell.Instrument && song_.Instruments[*cell.Instrument]) {
    const TVoiceConfig& v = song_.Instruments[*cell.Instrument]->Voice;
    r[offsetChannelState] = 0;
    if (v.UseTone) r[offsetChannelState] |= 1;
    if (v.UseNoise) {
      r[offsetNoisePeriod] = static_cast<std::uint8_t>(v.NoisePeriod);
      r[offsetChannelState] |= 2;
    }
    if (v.UseEnv) {
      r[offsetEnvShape] = static_cast<std::uint8_t>(v.EnvShape);
      r[offsetEnvCoarse] = static_cast<std::uint8_t>(v.EnvCoarse);
      r[offsetEnvFine] = static_cast<std::uint8_t>(v.EnvFine);
      r[offsetVolume] = 0x10;
      r[offsetChannelState] |= 4;
    } else {
      r[offsetVolume] = 0;
    }
    // The high nibble holds the envelope flag and the low one the level: Amplitude 12 gives $1C
    // with the envelope and $0C without.
    r[offsetVolume] = static_cast<std::uint8_t>((r[offsetVolume] & 0xF0) | (v.Amplitude & 0x0F));
  }
  if (cell.Volume && !silence) {
    // A volume without an instrument takes its high nibble from previous: $1C there and a Volume
    // of 5 give $15. An unset previous counts as 0, or its $FF would fill the high nibble.
    if (r[offsetVolume] == 0xFF) r[offsetVolume] = previous[offsetVolume] == 0xFF ? 0 : previous[offsetVolume];
    r[offsetVolume] = static_cast<std::uint8_t>((r[offsetVolume] & 0xF0) | (*cell.Volume & 0x0F));
  }
  if (cell.Command) {
    const std::uint8_t value = cell.CommandValue.value_or(0);
    r[offsetCommand] = *cell.Command;
    r[offsetCommandParam] = value;
    if (*cell.Command == 'f') {
      if (value == 0) {
        // A tempo of 0 stops the song when played live; the player's stop
        // is the effect "p" with any value but 2.
        r[offsetCommand] = 'p';
        r[offsetCommandParam] = 0;
      } else {
        // The parameter becomes an index into TempoList, in order of first use: 120, 90, 120
        // become 0, 1, 0. Listing prints its three tempo tables in this same order.
        auto it = TempoIndex.find(value);
        if (it == TempoIndex.end()) {
          it = TempoIndex.emplace(value, static_cast<int>(TempoList.size())).first;
          TempoList.push_back(TempoParams::For(value));
        }
        r[offsetCommandParam] = static_cast<std::uint8_t>(it->second);
      }
    }
  }
  if (r == Blank()) return std::nullopt;
  return r;
}

// Rows become indexes into the track's distinct records, $FF for a row without one: two equal
// notes around an empty row give 0, $FF, 0 and one stored record. An absent track gives nothing,
// but a present track of empty rows gives all $FF.
std::optional<CompressedTrack> ASMEncoder::CompressNotes(const std::optional<TTrack>& track) {
  if (!track) return std::nullopt;
  CompressedTrack out;
  NoteRecord previous = Blank();
  for (int row = 0; row < kRows; ++row) {
    const auto& cell = track->Notes[static_cast<std::size_t>(row)];
    const auto rec = cell ? GetNoteData(*cell, previous) : std::nullopt;
    if (!rec) {
      out.TrackNotePtrs[static_cast<std::size_t>(row)] = 0xFF;
      continue;
    }
    auto it = std::find(out.Notes.begin(), out.Notes.end(), *rec);
    if (it != out.Notes.end()) {
      out.TrackNotePtrs[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(it - out.Notes.begin());
      continue;
    }
    out.TrackNotePtrs[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(out.Notes.size());
    out.Notes.push_back(*rec);
    previous = *rec;
  }
  return out;
}

// Runs once; a second pass would append every pattern again, so later calls keep the first result.
void ASMEncoder::Compress() {
  if (compressed_) return;
  compressed_ = true;
  int largest = -1;
  for (int i = 0; i < kListLength; ++i) {
    const int e = song_.PatternList[static_cast<std::size_t>(i)];
    SongList[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(e);
    if (e >= 0 && e <= 255) largest = std::max(largest, e);
  }
  // Patterns are kept up to the highest one used, gaps included, so that a pattern's number is its
  // place in PatternMaps and in the address table.
  PatternCount = largest + 1;
  for (int k = 0; k < PatternCount; ++k) {
    CompressedPattern cp;
    // An unused pattern keeps empty labels, by which Listing knows a placeholder; a used one fills
    // each label, if only with EMPTYTRACK.
    if (std::find(SongList.begin(), SongList.end(), static_cast<std::uint8_t>(k)) != SongList.end()) {
      const auto& pat = song_.Patterns[static_cast<std::size_t>(k)];
      for (int t = 0; t < kTracks; ++t) {
        const auto ct = pat ? CompressNotes(pat->Tracks[static_cast<std::size_t>(t)]) : std::nullopt;
        if (!ct) {
          cp.Tracks[static_cast<std::size_t>(t)] = "EMPTYTRACK";
          continue;
        }
        // The key is the row indexes, then the bytes of each record. Tempo parameters are indexes
        // shared by the whole song, so tracks with equal keys are equal and can share one label.
        std::vector<std::uint8_t> key(ct->TrackNotePtrs.begin(), ct->TrackNotePtrs.end());
        for (const auto& n : ct->Notes) key.insert(key.end(), n.begin(), n.end());
        auto it = trackTable_.find(key);
        if (it == trackTable_.end()) {
          CompressedTrack stored = *ct;
          stored.Label = "TRACK" + std::to_string(Tracks.size());
          it = trackTable_.emplace(std::move(key), static_cast<int>(Tracks.size())).first;
          Tracks.push_back(std::move(stored));
        }
        cp.Tracks[static_cast<std::size_t>(t)] = Tracks[static_cast<std::size_t>(it->second)].Label;
      }
    }
    PatternMaps.push_back(cp);
  }
}

std::string ASMEncoder::Listing() {
  Compress();
  std::string o;
  o += Comment("This listing is generated by Cadenzio") + kBlank + Comment("Song header");
  o += Statement("SNGID", ".byte \"QSNG\"");
  o += Comment("Song meta data");
  // The title as byte values: any character, a quote too, reads back as it is.
  std::vector<std::uint8_t> title(song_.Name.begin(), song_.Name.end());
  title.push_back(0);
  o += ByteList("SNGTITLE", title);
  o += ByteList("SNGVERSION", std::array<std::uint8_t, 2>{1, 0});
  o += kBlank + Comment("song data begins: $ff == null pattern");
  o += ByteList("SONGADDR", SongList);
  o += kBlank + Comment("pattern data begins") + Statement("PATTDATA", "");
  bool empty = false;
  for (int n = 0; n < PatternCount; ++n) {
    const auto& cp = PatternMaps[static_cast<std::size_t>(n)];
    o += kBlank + Comment(fmt::Sprintf("Start of track map for pattern %d", n));
    o += Statement(fmt::Sprintf("PATTERN%d", n), "");
    if (cp.Tracks[0].empty()) {
      o += Comment("this pattern is not used, placeholder only");
      continue;
    }
    for (const auto& l : cp.Tracks) {
      o += Statement("", ".word " + l);
      empty = empty || l == "EMPTYTRACK";
    }
    o += Comment("End of track map");
  }
  o += kBlank + Comment("lookup table") + Statement("PATTADDR", "");
  for (int n = 0; n < PatternCount; ++n) o += Statement("", fmt::Sprintf(".word PATTERN%d", n));
  o += kBlank + Comment("track data begins") + Statement("TRACKDATA", "");
  // EMPTYTRACK goes into a copy, so Tracks stays as Compress left it and Listing can run again
  // with the same result.
  std::vector<CompressedTrack> all = Tracks;
  if (empty) {
    CompressedTrack e;
    e.Label = "EMPTYTRACK";
    e.TrackNotePtrs.fill(0xFF);
    all.push_back(e);
  }
  int h = 0;
  for (const auto& t : all) {
    const std::string& L = t.Label;
    o += kBlank + Comment(fmt::Sprintf("Start of track map for pattern %d", h++));
    o += Statement(L, "");
    o += Statement(L + "LOOKUP", ".word " + L + "NOTETABLE");
    o += ByteList(L + "PTRS", t.TrackNotePtrs);
    o += Statement(L + "NOTES", "");
    for (std::size_t e = 0; e < t.Notes.size(); ++e) o += ByteList(fmt::Sprintf("%sNOTE%d", L, e), t.Notes[e]);
    o += kBlank + Comment("note lookup table") + Statement(L + "NOTETABLE", "");
    // Word n of this table is the address of record n, so the row indexes under PTRS select from
    // it.
    for (std::size_t e = 0; e < t.Notes.size(); ++e) o += Statement("", fmt::Sprintf(".word %sNOTE%d", L, e));
  }
  o += kBlank + Comment("track lookup table") + Statement("TRACKADDR", "");
  for (const auto& t : all) o += Statement("", ".word " + t.Label);
  auto table = [&](const char* comment, const char* label, auto value) {
    o += kBlank + Comment(comment) + Statement(label, "");
    for (const auto& p : TempoList) o += ByteList("", std::array<std::uint8_t, 1>{value(p)});
  };
  // Tempo 120, with Counter 63780 = $F924 and 2 ticks, adds $24, $f9 and $02 at the same place in
  // the three tables.
  table("tempo timer1lo table", "TEMPOTIMER1LO", [](const TempoParams& p) { return std::uint8_t(p.Counter); });
  table("tempo timer1hi table", "TEMPOTIMER1HI", [](const TempoParams& p) { return std::uint8_t(p.Counter >> 8); });
  table("tempo tickcount table", "TEMPOTICKCOUNT", [](const TempoParams& p) { return p.Ticks; });
  return o;
}

Error ASMEncoder::Encode(const std::string& path) {
  const std::string text = Listing();
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return Error("Unable to create " + path);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  f.close();
  ::chmod(path.c_str(), 0666);
  return {};
}

// Blanks and tabs are dropped before the cut, so "My Song Title" becomes "mysongti". The limit is
// 8 bytes, not characters.
std::string ExportName(const std::string& songName) {
  std::string s;
  for (char c : songName)
    if (c != ' ' && c != '\t') s.push_back(c);
  s = utils::ToLower(s);
  if (s.size() <= 8) return s;
  // s[cut] is the first byte left out. With seven letters and then a two-byte character it is that
  // character's second byte, so cut drops to 7.
  std::size_t cut = 8;
  // Step back over continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

namespace {

// A temporary folder removed with its contents when the export ends.
struct WorkFolder {
  // Stays empty until the folder exists, so a failed mkdtemp removes nothing.
  std::filesystem::path path;
  ~WorkFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

// Kind 0 assembles player.asm, 1 assembles song.asm, and 2 returns the text of song.asm and
// ignores address. Any other kind has no source and is sent on to the name "missing".
Result<std::vector<std::uint8_t>> BuildSong(const SongData& song, int kind, std::int64_t address) {
  namespace fs = std::filesystem;
  const char* source = kind == 0 ? "player.asm" : (kind == 1 || kind == 2) ? "song.asm" : "";
  std::error_code ec;
  std::string tmpl = (fs::temp_directory_path(ec) / "song-asm-XXXXXX").string();
  if (ec) return Error(ec.message());
  WorkFolder work;
  // mkdtemp replaces the X's inside tmpl, so the path can be taken only afterwards.
  if (!::mkdtemp(tmpl.data())) return Error("Unable to create a temporary folder");
  work.path = tmpl;

  auto names = assets::AssetDir(kTemplates);
  if (!names) return names.error();
  for (const auto& name : *names) {
    auto data = assets::Asset(std::string(kTemplates) + "/" + name);
    if (!data) return data.error();
    const fs::path out = work.path / name;
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    if (!f) return Error("Unable to write " + out.string());
    f.write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
    f.close();
    ::chmod(out.c_str(), 0755);
  }
  ASMEncoder enc(song);
  // Written after the templates, so the generated song.asm replaces one of the same name.
  if (auto err = enc.Encode((work.path / "song.asm").string())) return err;

  std::ifstream in(work.path / (*source ? source : "missing"), std::ios::binary);
  if (!in) return Error(fmt::Sprintf("Unable to read %s", *source ? source : "the export source"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (kind == 2) return std::vector<std::uint8_t>(text.begin(), text.end());

  std::vector<std::string> lines = utils::Split(utils::ReplaceAll(text, "\r\n", "\n"), '\n');
  auto as = assembler::NewAsm6502();
  as->SearchPath = work.path.string();
  auto r = as->AssembleMultipass(lines, address);
  if (r.error) return r.error;
  // Only the block that starts exactly at address is returned; without one the result is an empty
  // vector, not an error.
  if (auto it = r.blocks.find(address); it != r.blocks.end()) return it->second;
  return std::vector<std::uint8_t>{};
}

Result<std::string> CompileSong(const SongData& song, int kind, std::int64_t address) {
  auto bytes = BuildSong(song, kind, address);
  if (!bytes) return bytes.error();
  const std::string shortName = ExportName(song.Name);
  // The short name "mysongti" gives song-mysongti.asm for kind 2, and otherwise
  // mysongti#0x2000.bin for address 8192.
  const std::string name = kind == 2 ? "song-" + shortName + ".asm" : fmt::Sprintf("%s#0x%.4x.bin", shortName, address);
  if (auto err = files::Files().WriteBytesViaProvider("/local", name, *bytes)) return err;
  return "/local/" + name;
}

}  // namespace ambrel::tracker
