/*
 * Checks a song by the cells, file bytes and chip registers it produces, with a real MockDriver on
 * an emulated card behind it. A test builds its own rig, so no song, tempo or play position
 * carries over to the next. Where the player task is idle, the tests read the contents directly;
 * once it may be running, they take the song's lock for cells and use only the atomic fields
 * without it. An Error counts as true when something failed, so EXPECT_FALSE around a load or a
 * decode means that it worked.
 */
#include "tracker/song.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tracker/mock/mock_rig_test.h"
#include "utils/compress.h"

namespace ambrel::tracker {
namespace {

using mock::testing::CardRig;

// Members are built from top to bottom and destroyed in reverse. The song therefore goes first,
// while the driver and the card it plays through still exist.
struct SongRig {
  CardRig card;
  std::shared_ptr<mock::MockDriver> drv = std::make_shared<mock::MockDriver>(card.access, mock::kCardBase);
  TSong song{120, drv};
};

// Sets four fields, zeros included: a volume of 0 is present here, not absent. The numbers are cut
// to eight bits, so pass 0 to 255. The effect letter and its value stay absent.
TNote Cell(const char* n, int o, int inst, int vol) {
  TNote c;
  c.Note = n;
  c.Octave = static_cast<std::uint8_t>(o);
  c.Instrument = static_cast<std::uint8_t>(inst);
  c.Volume = static_cast<std::uint8_t>(vol);
  return c;
}

// The pattern and the track must be present, as neither is checked before it is followed; the row
// itself may come back empty, so callers test it. The reference points into the song's contents
// and must not be kept across a load or a reset.
const std::optional<TNote>& At(TSong& s, int pattern, int track, int row) {
  return s.Data().Patterns[static_cast<size_t>(pattern)]->Tracks[static_cast<size_t>(track)]->Notes[static_cast<size_t>(row)];
}

TEST(Cells, Strings) {
  TNote c = Cell("C", 4, 10, 3);
  EXPECT_EQ(c.StringNote(), "C-4");
  EXPECT_EQ(c.StringInstrument(), "0A");
  EXPECT_EQ(c.StringCommand(), "...");
  c.Note = "F#";
  c.Command = 'f';
  c.CommandValue = 0x78;
  EXPECT_EQ(c.StringNote(), "F#4");
  EXPECT_EQ(c.StringCommand(), "F78");
  // The cell still holds octave 4 and instrument 10 here; the name "X" alone makes both strings
  // ignore them.
  c.Note = "X";
  EXPECT_EQ(c.StringNote(), "xxx");
  EXPECT_EQ(c.StringInstrument(), "..");
  EXPECT_EQ(TNote{}.StringNote(), "---");
  // A value without an effect letter does not count as content, because IsEmpty looks at Command
  // and not at CommandValue.
  TNote v;
  v.CommandValue = 3;
  EXPECT_TRUE(v.IsEmpty());
  v.Command = 'v';
  v.CommandValue = 13;
  EXPECT_EQ(v.StringCommand(), "V0d");
}

TEST(Instruments, FileFormAndDefaults) {
  SongRig r;
  const auto& piano = r.song.Data().Instruments[0];
  ASSERT_TRUE(piano);
  // The text leaves out what is false or zero: the piano has no noise, fine envelope or envelope
  // shape, and none of the three is named.
  EXPECT_EQ(piano->ToJSON(),
            R"({"instrumentName":"piano","Oscillators":{"useTone":true,"useEnv":true,"envCoarse":16,"amp":15}})");
  EXPECT_EQ(r.song.Data().Instruments[15]->Name, "swell");
  EXPECT_EQ(r.song.Data().Instruments[16]->Name, "beep");
  TInstrument in;
  in.Name = "keep";
  in.Voice.EnvShape = 3;
  // An empty object is valid and changes nothing it does not mention, so the name and the shape of
  // 3 survive. Only the amplitude moves, from 0 to 15.
  EXPECT_FALSE(in.FromJSON("{}"));
  EXPECT_EQ(in.Name, "keep");
  EXPECT_EQ(in.Voice.EnvShape, 3);
  EXPECT_EQ(in.Voice.Amplitude, 15);
  TInstrument bad;
  EXPECT_TRUE(bad.FromJSON(R"({"Oscillators":{"amp":"loud"}})"));
  EXPECT_TRUE(bad.FromJSON("not json"));
}

// The song "Demo" at tempo 140 with {"C#", 3, 4, volume 0, "f" 120} at
// pattern 0, track 2, row 5; returns that cell.
TNote Demo(TSong& s) {
  s.SetName("Demo");
  s.Tempo = 140;
  TNote c = Cell("C#", 3, 4, 0);
  c.Command = 'f';
  c.CommandValue = 120;
  s.Data().Patterns[0]->Tracks[2]->Notes[5] = c;
  return c;
}

TEST(SongFile, RoundTripAndKeys) {
  SongRig r;
  const TNote c = Demo(r.song);
  const auto bytes = EncodeSong(r.song.Snapshot());
  auto back = DecodeSong(bytes);
  ASSERT_TRUE(back) << back.error().message();
  const SongData& d = **back;
  EXPECT_EQ(d.Name, "Demo");
  EXPECT_EQ(d.Tempo, 140);
  EXPECT_EQ(d.Patterns[0]->Tracks[2]->Notes[5], c) << "a present volume 0 stays present";
  EXPECT_EQ(d.PatternList[0], 0);
  EXPECT_EQ(d.PatternList[1], -1);
  EXPECT_EQ(d.Instruments[0], r.song.Data().Instruments[0]);
  // The song's tempo is 140 by now, yet the patterns keep the speed of 120 they were created with:
  // setting Tempo does not touch them.
  for (const auto& p : d.Patterns) ASSERT_TRUE(p && p->Speed == 120);
}

// A full song's cells repeat; each is written and read back as it was,
// with its absent and its zero fields, beside empty rows, tracks and
// patterns.
TEST(SongFile, FullSongRoundTripsCellForCell) {
  SongRig r;
  std::vector<std::optional<TNote>> kinds = {std::nullopt, Cell("C", 4, 0, 15), Cell("C", 4, 0, 0), Cell("A", 2, 15, 12),
                                             Cell("X", 0, 0, 0)};
  // Beside a volume 0 and an effect value 0, the same cells without them.
  TNote noVolume = Cell("C", 4, 0, 0);
  noVolume.Volume.reset();
  TNote effect;
  effect.Command = 'f';
  effect.CommandValue = 0;
  TNote effectNoValue = effect;
  effectNoValue.CommandValue.reset();
  // That makes nine kinds. The index below steps by one for each row, so 64 rows show all nine in
  // a track, and the pattern and track shift the start: pattern 1, track 0 begins at 7 % 9, the
  // effect without a value.
  kinds.insert(kinds.end(), {noVolume, effect, effectNoValue, Cell("G#", 7, 255, 255)});
  {
    std::lock_guard l(r.song.Mutex());
    auto& patterns = r.song.Data().Patterns;
    for (std::size_t p = 0; p < patterns.size(); ++p)
      for (std::size_t t = 0; t < kTracks; ++t)
        for (std::size_t row = 0; row < kRows; ++row)
          patterns[p]->Tracks[t]->Notes[row] = kinds[(p * 7 + t * 3 + row) % kinds.size()];
    // The gaps come after the fill, which follows every pattern and track without checking that it
    // is there.
    patterns[3]->Tracks[1].reset();
    patterns[9].reset();
  }
  const SongData before = r.song.Snapshot();
  auto back = DecodeSong(EncodeSong(before));
  ASSERT_TRUE(back) << back.error().message();
  for (std::size_t p = 0; p < before.Patterns.size(); ++p) {
    const auto &want = before.Patterns[p], &got = (*back)->Patterns[p];
    // Presence is compared first: an absent pattern must come back absent, not as an empty one,
    // and the cells below can be reached only when both sides have it.
    ASSERT_EQ(want.has_value(), got.has_value()) << "pattern " << p;
    if (!want) continue;
    for (std::size_t t = 0; t < kTracks; ++t) {
      ASSERT_EQ(want->Tracks[t].has_value(), got->Tracks[t].has_value()) << "pattern " << p << " track " << t;
      if (want->Tracks[t]) {
        ASSERT_EQ(want->Tracks[t]->Notes, got->Tracks[t]->Notes) << "pattern " << p << " track " << t;
      }
    }
  }
}

TEST(SongFile, OutsideDataIsRefusedAndTheSongKept) {
  SongRig r;
  r.song.SetName("Mine");
  const auto good = EncodeSong(r.song.Snapshot());
  const utils::Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const utils::Bytes notGzip = {'h', 'e', 'l', 'l', 'o'};
  // 32 MiB of zeros shrink to a small file but expand to twice the 16 MiB a song may take.
  std::vector<std::uint8_t> zeros(32u << 20, 0);
  const auto bomb = utils::GZIPBytes(zeros);
  // A BSON document whose tempo is a text.
  const std::vector<std::uint8_t> wrongType = utils::GZIPBytes(std::vector<std::uint8_t>{
      0x0F, 0, 0, 0, 0x02, 'T', 0, 0x02, 0, 0, 0, 'x', 0, 0, 0});
  // A bomb whose trailer claims a small size.
  utils::Bytes lying = bomb;
  // The last four bytes of a gzip stream give the expanded size, low byte first, so this one
  // claims 100 bytes. The limit has to hold on what is really expanded, not on this number.
  lying[lying.size() - 4] = 100;
  lying[lying.size() - 3] = lying[lying.size() - 2] = lying[lying.size() - 1] = 0;
  // Damaged lengths inside a well-formed gzip stream: the song order's
  // array running past the document, and the first pattern too short.
  utils::Bytes raw = utils::UnGZIPBytes(good);
  const std::string text(raw.begin(), raw.end());
  // Gives the index just past the marker. The markers are built with an explicit length of 3, as
  // their final zero byte would otherwise end the string early.
  auto at = [&](const std::string& marker) { return text.find(marker) + marker.size(); };
  utils::Bytes longList = raw, shortPattern = raw;
  // The array's length follows its key as four bytes, low byte first. 0x7F in the third byte makes
  // it at least 0x7F0000, over eight million bytes.
  longList[at(std::string("\x04p\0", 3)) + 2] = 0x7F;
  const std::size_t first = at(std::string("\x04P\0", 3)) + 4 + 3;  // past the list's length, type and key "0"
  // A BSON document takes at least five bytes, four for its length and one for the closing zero,
  // so a length of 3 cannot hold even an empty pattern.
  shortPattern[first] = 3;
  shortPattern[first + 1] = shortPattern[first + 2] = shortPattern[first + 3] = 0;
  const auto damagedList = utils::GZIPBytes(longList), damagedPattern = utils::GZIPBytes(shortPattern);
  // A valid gzip of nothing, and of fewer bytes than a document's frame.
  const auto empty = utils::GZIPBytes(utils::Bytes{}), tiny = utils::GZIPBytes(utils::Bytes{4, 0, 0, 0});
  EXPECT_EQ(r.song.LoadBuffer(empty).message(), "Not a song file (empty once expanded).");
  for (const utils::Bytes* bad : std::initializer_list<const utils::Bytes*>{
           &cut, &notGzip, &bomb, &lying, &wrongType, &damagedList, &damagedPattern, &empty, &tiny}) {
    // The name is checked after each refusal, so a load that changed the song before it failed
    // would show up at the file that caused it.
    EXPECT_TRUE(r.song.LoadBuffer(*bad));
    EXPECT_EQ(r.song.Name(), "Mine");
  }
}

// Another BSON reader sees the keys and cells the file format names, and
// its song loads here.
TEST(SongFile, PythonReadsAndWritesTheFormat) {
  if (std::system("/usr/bin/python3 -c 'import bson' 2>/dev/null") != 0) GTEST_SKIP() << "python3-bson is missing";
  SongRig r;
  const TNote c = Demo(r.song);
  const std::string dir = ::testing::TempDir();
  const std::string song = dir + "/demo_py.sng", out = dir + "/demo_py.txt", theirs = dir + "/theirs.sng";
  const auto bytes = EncodeSong(r.song.Snapshot());
  // The stream is a temporary that closes at the end of this statement, so the whole file is on
  // disk before the script opens it.
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string script =
      "import bson, gzip, json, sys\n"
      "d = bson.BSON(gzip.open(sys.argv[1]).read()).decode()\n"
      "cell = d['P'][0]['T'][2]['N'][5]\n"
      "open(sys.argv[2], 'w').write(' '.join(d.keys()) + '|' + json.dumps(cell, separators=(',', ':')))\n"
      "open(sys.argv[3], 'wb').write(gzip.compress(bson.BSON.encode({'T': 99})))\n";
  std::ofstream(dir + "/song.py") << script;
  ASSERT_EQ(std::system(("/usr/bin/python3 " + dir + "/song.py " + song + " " + out + " " + theirs).c_str()), 0);
  std::stringstream seen;
  seen << std::ifstream(out).rdbuf();
  // 102 is the character code of the effect letter "f". The volume of 0 has to appear as a field,
  // since a reader could not tell it from an absent one otherwise.
  EXPECT_EQ(seen.str(),
            "N T P p i D timecircuitsactivated destinationpatternindex destinationpatternrow|"
            R"({"N":"C#","O":3,"I":4,"V":0,"C":102,"c":120})");
  std::ifstream in(theirs, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(r.song.LoadBuffer(file));
  EXPECT_EQ(r.song.Tempo, 99);
  r.song.Stop();
}

TEST(SongFile, MissingTempoLoadsZeroAndPacesAsFallback) {
  SongRig r;
  // {"N": "a"} alone.
  const std::vector<std::uint8_t> doc = {0x0E, 0, 0, 0, 0x02, 'N', 0, 0x02, 0, 0, 0, 'a', 0, 0};
  ASSERT_FALSE(r.song.LoadBuffer(utils::GZIPBytes(doc)));
  // The stored tempo stays 0, and only the pacing falls back to 120: a beat then lasts 500 ms, and
  // the tick below is a sixteenth of that, 31.25 ms.
  EXPECT_EQ(r.song.Tempo, 0);
  EXPECT_EQ(r.song.TickNanos(), 31'250'000);
  r.song.Stop();
}

TEST(MusicStrings, CellsTheyWrite) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, const char*>> notes;  // row, note name+octave
    int endRow;                                      // row of the ending, -1 none
    char ending;
  };
  // With L3 the second note starts four rows after the first, and the ending waits until row 7,
  // the last row of E4. In "C4R2E4" the rest fills rows 1 to 3. C7 takes up no row, so G#6 lands
  // on row 0.
  const std::vector<Case> cases = {
      {"C4 D4 E4", {{0, "C-4"}, {1, "D-4"}, {2, "E-4"}}, 2, 'p'},
      {"L3 C4 E4", {{0, "C-4"}, {4, "E-4"}}, 7, 'p'},
      {"C4R2E4", {{0, "C-4"}, {4, "E-4"}}, 4, 'p'},
      {"A3 O", {{0, "A-3"}}, 0, 'b'},
      {"c4 e4", {}, 0, 'p'},
      {"C4 c4", {}, 0, 'p'},
      {"C7 G#6", {{0, "G#6"}}, 0, 'p'},
  };
  for (const Case& c : cases) {
    SongRig r;
    r.song.targetIsPaused = true;  // write only
    r.song.EnterNotes(c.text);
    for (auto [row, name] : c.notes) {
      const auto& cell = At(r.song, 0, 0, row);
      ASSERT_TRUE(cell) << c.text << " row " << row;
      EXPECT_EQ(cell->StringNote(), name) << c.text;
      EXPECT_EQ(cell->Instrument, 0) << c.text;
    }
    const auto& end = At(r.song, 0, 0, c.endRow);
    ASSERT_TRUE(end && end->Command) << c.text;
    EXPECT_EQ(*end->Command, c.ending) << c.text;
  }
}

TEST(MusicStrings, LongStringsSpillIntoTheNextPattern) {
  SongRig r;
  r.song.targetIsPaused = true;
  std::string s = "L9";
  for (int i = 0; i < 3; ++i) s += " C4";
  r.song.EnterNotes(s);
  // The order held pattern 0 alone. The spill has to add pattern 1 behind it, or the rest of the
  // string would be written but not reached by playing the list.
  EXPECT_EQ(r.song.Data().PatternList[1], 1);
  ASSERT_TRUE(At(r.song, 1, 0, 0));
  EXPECT_EQ(At(r.song, 1, 0, 0)->StringNote(), "C-4");
}

TEST(Player, PlayModesAndEffects) {
  SongRig r;
  TSong& s = r.song;
  // The modes are set by hand and PatternAdvance is called directly, so each step can be checked
  // without timing. Looping goes from row 63 back to 0, while stopped stays on 63.
  s.PlayMode = 1;
  s.PatternPos = 63;
  s.PatternAdvance();
  EXPECT_EQ(s.PatternPos, 0);
  s.PlayMode = 0;
  s.PatternPos = 63;
  s.PatternAdvance();
  EXPECT_EQ(s.PatternPos, 63);
  // Mode 2 with list 0, 1, -1 wraps to position 0.
  s.Data().PatternList[1] = 1;
  s.PlayMode = 2;
  s.PatternListIndex = 1;
  s.PatternPos = 63;
  s.PatternAdvance();
  EXPECT_EQ(s.PatternListIndex, 0);
  EXPECT_EQ(s.PatternPos, 0);
  // "j" 8 in mode 2 on position 4, entry 5 the end: row 8 of position 0.
  s.PatternListIndex = 4;
  // Rows run from 0 to 63, so a jump to row 64 is ignored and leaves no jump pending.
  s.ExecCommand(0, 'j', 64);
  EXPECT_FALSE(s.TimeCircuitsActivated);
  s.ExecCommand(0, 'j', 8);
  // The pending position is simply the next one, 4 + 1.
  EXPECT_EQ(s.DestinationPatternIndex, 5);
  // Level slides.
  r.drv->ApplyVoiceVolume(0, 5);
  // The high digit raises the level and the low digit lowers it: 5 + 3 = 8, then 8 - 3 = 5, and
  // with both set the level stays at 5. Register 8 holds the channel's level in its low four bits.
  s.ExecCommand(0, 'c', 0x30);
  EXPECT_EQ(r.drv->Shadow(0, 8) & 15, 8);
  s.ExecCommand(0, 'c', 0x03);
  EXPECT_EQ(r.drv->Shadow(0, 8) & 15, 5);
  s.ExecCommand(0, 'c', 0x33);
  EXPECT_EQ(r.drv->Shadow(0, 8) & 15, 5);
  // "f" 0 stops without touching the tempo.
  s.ExecCommand(0, 'f', 0);
  EXPECT_EQ(s.PlayMode, 0);
  EXPECT_EQ(s.Tempo, 120);
  s.PlayMode = 1;
  s.TogglePause();
  EXPECT_EQ(s.PlayMode, 0);
  // Pausing does not remember the mode: the song was looping a pattern in mode 1 and resumes by
  // playing the list in mode 2.
  s.TogglePause();
  EXPECT_EQ(s.PlayMode, 2);
}

TEST(Player, SendNoteWritesTheChip) {
  SongRig r;
  r.song.SendNote(4, *r.song.Data().Instruments[0], "A", 4, 15);
  // Track 4 is the second channel of the second chip. Mixer bits are active low, so 0x3D clears
  // bit 1 alone and lets that channel's tone through. Its period is 0x91, or 145, and 0x1F is
  // level 15 with the envelope bit set.
  EXPECT_EQ(r.card.Reg(1, 7), 0x3D);  // the AY-3-8913 keeps six mixer bits
  EXPECT_EQ(r.card.Reg(1, 2), 0x91);
  EXPECT_EQ(r.card.Reg(1, 9), 0x1F);
  EXPECT_EQ(r.card.Reg(1, 12), 0x10);
}

// A music string plays on its task: the chip gets the note's period, then
// the song resets and the channel goes quiet.
TEST(Player, MusicStringPlaysOnceThenResets) {
  SongRig r;
  // A plain tone at level 13, with no envelope, so the level can be read straight from the
  // register. It also differs from the default of 15, which lets the last check tell a kept
  // instrument from a new one.
  r.song.Data().Instruments[0]->Voice = {true, false, 0, false, 0, 0, 0, 13};
  r.song.EnterNotes("L3A4");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool sounded = false;
  while (std::chrono::steady_clock::now() < deadline && !sounded) {
    // Period and level must match in the same look. One tick at tempo 120 lasts 31.25 ms, so a
    // look every millisecond does not miss the note.
    sounded = r.drv->Shadow(0, 0) == 145 && (r.drv->Shadow(0, 8) & 15) == 13;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(sounded);
  bool quiet = false;
  while (std::chrono::steady_clock::now() < deadline && !quiet) {
    {
      // Held only while read: the player's reset takes it too.
      std::lock_guard l(r.song.Mutex());
      // Silence alone could be the gap after a note. The stopped mode and the vanished cell show
      // that the song was really reset.
      quiet = r.song.PlayMode == 0 && (r.drv->Shadow(0, 8) & 15) == 0 &&
              !r.song.Data().Patterns[0]->Tracks[0]->Notes[0];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(quiet) << "the reset after the ending";
  EXPECT_EQ(r.song.Data().Instruments[0]->Voice.Amplitude, 13) << "instrument 0 survives the reset";
  r.song.Stop();
}

// Keys edit cells, mute tracks and change the tempo while the player plays
// the pattern in a loop and music strings restart the song.
TEST(Player, EditsWhilePlaying) {
  SongRig r;
  TSong& s = r.song;
  s.Tempo = 255;
  s.Start(1);
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int i = 0; !done; ++i) {
      {
        // Cells are optional records that the player reads row by row, so they change only under
        // the lock. The mutes and the tempo below are atomic and need none.
        std::lock_guard l(s.Mutex());
        s.Data().Patterns[0]->Tracks[static_cast<size_t>(i % 6)]->Notes[static_cast<size_t>(i % 64)] =
            Cell(i % 2 ? "A" : "C", 4, i % 16, 12);
      }
      s.TrackDisabled[static_cast<size_t>(i % 6)] = i % 3 == 0;
      s.Tempo = 200 + i % 50;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 5; ++i) {
    s.EnterNotes("C4 E4 G4");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    s.TogglePause();
    EXPECT_FALSE(EncodeSong(s.Snapshot()).empty());
  }
  // The editor uses this song through references, so it must end before the song does. Stop is
  // called without the lock, because it waits for a player that may need it.
  done = true;
  editor.join();
  s.Stop();
  EXPECT_FALSE(s.IsPlaying());
}

}  // namespace
}  // namespace ambrel::tracker
