// Logo's sound commands: the tone mailbox, the synthesiser scripts, the
// slot's notes song and the music player, as typed lines use them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/dialect/logo/logo_test.h"
#include "core/dialect/logo/sound.h"
#include "core/memory/audio_view.h"
#include "core/memory/input_view.h"
#include "core/memory/softregisters.h"
#include "files/files.h"
#include "tracker/song.h"

namespace ambrel::logo {
namespace {

using Rows = std::vector<std::string>;
using namespace std::chrono_literals;

// Sound commands are typed on slot 4 and checked by what they leave behind: mailbox words in the
// slot's memory, scripts handed to the rest callback, and the notes song found by slot number. A
// counting clock stands in for the real one, so waits add up in slept instead of being spent; the
// Ctrl-C test alone puts the real clock back. The song and the callback are undone after each
// test, because the song is looked up by slot number and the callbacks refer to a test's local
// variables.
class SoundSlot : public ::testing::Test {
 protected:
  // Set in the body because clock is declared after slot and does not exist while slot is being
  // built.
  SoundSlot() { slot.Drv().Clock = clock; }
  ~SoundSlot() override {
    DropNotesSong(kSlot);
    memory::AudioView(slot.mm).SetRestCallback(kSlot, nullptr);
  }
  memory::Word Mail(int offset) { return slot.mm.ReadGlobal(kSlot, offset); }
  // The lines, from a fresh clock on: what they print and how long they slept.
  Rows Timed(const std::string& line, std::chrono::nanoseconds& slept) {
    // Starting from zero makes slept the wait of this line alone.
    clock->slept = {};
    Rows out = slot.Output({line});
    slept = clock->slept;
    return out;
  }

  static constexpr int kSlot = 4;
  testing::LogoSlot slot{kSlot};
  std::shared_ptr<testing::CountingClock> clock = std::make_shared<testing::CountingClock>();
};

TEST_F(SoundSlot, TootPostsItsToneAndWaitsItsLength) {
  struct Case {
    std::string line;
    memory::Word hz, ms;
  };
  // A length unit is 16 ms, so 30 gives 480. A fraction is cut before the multiplication (2.9
  // gives 2, so 32 ms), and a negative length becomes 0. One list of two values works like two
  // separate inputs.
  for (const Case& c : {Case{"toot 440 30", 440, 480}, Case{"toot [440 30]", 440, 480},
                        Case{"toot 220 2.9", 220, 32}, Case{"toot 220 -5", 220, 0}}) {
    // Nothing here serves the mailbox, so a tone left pending would make the next one wait.
    slot.mm.WriteGlobal(kSlot, memory::OCustomTonePending, 0);  // served
    std::chrono::nanoseconds slept{};
    EXPECT_EQ(Timed(c.line, slept), Rows{}) << c.line;
    EXPECT_EQ(Mail(memory::OCustomTonePending), 7u) << c.line;
    EXPECT_EQ(Mail(memory::OCustomToneCount), 2u) << c.line;
    EXPECT_EQ(Mail(memory::OCustomToneData), c.hz) << c.line;
    EXPECT_EQ(Mail(memory::OCustomToneData + 1), c.ms) << c.line;
    // The mailbox wait is only the 50 us looks that found it free: none.
    EXPECT_EQ(slept, std::chrono::milliseconds(c.ms)) << c.line;
  }
  // Nobody serves the mailbox: the next tone gives up after a second and
  // posts nothing, then waits its own length.
  std::chrono::nanoseconds slept{};
  // The last tone of the loop is still pending, which is why the data word stays at 220 below. The
  // wait is the full second plus 10 units of 16 ms, with less than a millisecond allowed over.
  EXPECT_EQ(Timed("toot 880 10", slept), Rows{});
  EXPECT_EQ(Mail(memory::OCustomToneData), 220u);
  EXPECT_GE(slept, 1s + 160ms);
  EXPECT_LT(slept, 1s + 161ms);

  // A wrong number of values gives one message whichever way they are written, but an unknown
  // variable is reported as itself.
  for (const auto& [line, shows] : std::vector<std::pair<std::string, Rows>>{
           {"toot 440", {"I NEED 2 VALUES"}},
           {"toot 440 30 5", {"I NEED 2 VALUES"}},
           {"toot [440]", {"I NEED 2 VALUES"}},
           {"toot", {"I NEED 2 VALUES"}},
           {"noise 100", {"I NEED 2 VALUES"}},
           {"toot :nothing 30", {"NO SUCH VARIABLE :NOTHING"}},
       }) {
    EXPECT_EQ(slot.Output({line}), shows) << line;
  }
}

TEST_F(SoundSlot, CtrlCEndsALongTootAndNoise) {
  // The key arrives from another thread in real time, so the command must really be sleeping when
  // it comes.
  slot.Drv().Clock = RealClock();
  std::vector<std::string> scripts;
  std::mutex m;
  memory::AudioView(slot.mm).SetRestCallback(kSlot, [&](int, const std::string& s) {
    // The test takes the same lock again before it reads scripts.
    std::lock_guard lock(m);
    scripts.push_back(s);
  });
  // At 16 ms a unit, 1.0e9 units would last about half a year, so only the key can end these
  // lines.
  for (const char* line : {"toot 440 1.0e9", "noise 100 1.0e9"}) {
    slot.mm.WriteGlobal(kSlot, memory::OCustomTonePending, 0);
    std::thread breaker([&] {
      // The delay lets the command get into its wait before character 3, Ctrl-C, is added.
      std::this_thread::sleep_for(200ms);
      memory::InputView(slot.mm).KeyBufferAddNoRedirect(kSlot, 3);
    });
    const auto start = std::chrono::steady_clock::now();
    slot.Lines({line});
    // Joined before the buffer is emptied, so the key cannot arrive afterwards and break off the
    // next line.
    breaker.join();
    memory::InputView(slot.mm).KeyBufferEmpty(kSlot);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << line;
  }
  // The broken-off burst is silenced all the same.
  std::lock_guard lock(m);
  // Both scripts come from NOISE, its setup and its silencing; TOOT uses the mailbox and sends
  // none.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[1], "use mixer.voices.boom\nset volume 0.0");
}

TEST_F(SoundSlot, NoiseSetsUpTheBoomVoiceAndSilencesItAfterItsLength) {
  std::vector<std::pair<std::string, std::chrono::nanoseconds>> scripts;
  // Each script is stored with the time slept so far, which proves that the silence comes after
  // the wait and not before.
  memory::AudioView(slot.mm).SetRestCallback(
      kSlot, [&](int, const std::string& s) { scripts.emplace_back(s, clock->slept); });
  std::chrono::nanoseconds slept{};
  EXPECT_EQ(Timed("noise 100 10", slept), Rows{});
  EXPECT_EQ(slept, 160ms);
  ASSERT_EQ(scripts.size(), 2u);
  // The whole text is compared, down to the leading newline and the closing tab. The 160 in the
  // envelope is the same 10 units of 16 ms.
  EXPECT_EQ(scripts[0].first,
            "\nuse mixer.voices.boom\nset instrument \"WAVE=NOISE:VOLUME=1.0:ADSR=0,0,160,1\"\n"
            "set frequency 100\nset volume 1.0\n\t");
  EXPECT_EQ(scripts[0].second, 0ms);
  EXPECT_EQ(scripts[1].first, "use mixer.voices.boom\nset volume 0.0");
  EXPECT_EQ(scripts[1].second, 160ms);
}

// The rows of track 0 that hold a note or a command: (row, note, command).
std::vector<std::tuple<int, std::string, char>> Entered(tracker::TSong& song) {
  std::vector<std::tuple<int, std::string, char>> out;
  std::lock_guard lock(song.Mutex());
  const auto& pattern = song.Data().Patterns[0];
  // A song without its first pattern or track counts as having nothing entered.
  if (!pattern || !pattern->Tracks[0]) return out;
  for (int r = 0; r < tracker::kRows; ++r) {
    const auto& cell = pattern->Tracks[0]->Notes[static_cast<std::size_t>(r)];
    if (!cell) continue;
    // A row with a command alone has an empty note; a missing octave reads as 0.
    std::string note = cell->Note ? *cell->Note + std::to_string(cell->Octave.value_or(0)) : "";
    out.emplace_back(r, note, cell->Command ? static_cast<char>(*cell->Command) : ' ');
  }
  return out;
}

TEST_F(SoundSlot, PlaynotesEntersTheTextIntoTheSlotsOwnSong) {
  EXPECT_EQ(NotesSong(kSlot), nullptr);
  EXPECT_EQ(slot.Output({"playnotes \"C4D4E4"}), Rows{});
  auto song = NotesSong(kSlot);
  ASSERT_NE(song, nullptr);
  using Row = std::tuple<int, std::string, char>;
  // Without an L the notes stand one row apart, and the stop mark p shares the row of the last
  // note.
  EXPECT_EQ(Entered(*song), (std::vector<Row>{{0, "C4", ' '}, {1, "D4", ' '}, {2, "E4", 'p'}}));
  // One song a slot, kept from one text to the next.
  slot.Lines({"playnotes \"c4"});
  // Comparing pointers shows that the song object itself was kept, not rebuilt.
  EXPECT_EQ(NotesSong(kSlot), song);

  // After MUSICSTOP a new song, with a stop mark of its own.
  slot.Lines({"musicstop"});
  EXPECT_EQ(NotesSong(kSlot), nullptr);
  slot.Lines({"playnotes \"L3C4R1E4"});
  song = NotesSong(kSlot);
  ASSERT_NE(song, nullptr);
  // L3 puts three rows to a note and R1 rests for three more, so E4 falls on row 6 and the stop
  // mark stands alone on row 9.
  EXPECT_EQ(Entered(*song), (std::vector<Row>{{0, "C4", ' '}, {6, "E4", ' '}, {9, "", 'p'}}));

  for (const auto& [line, shows] : std::vector<std::pair<std::string, Rows>>{
           {"playnotes [C4]", {"I NEED A VALUE"}},
           {"playnotes", {"I NEED A VALUE"}},
           {"setinstrument [a]", {"I NEED A VALUE"}},
           {"playnotes :nothing", {"NO SUCH VARIABLE :NOTHING"}},
       }) {
    EXPECT_EQ(slot.Output({line}), shows) << line;
  }
}

TEST_F(SoundSlot, SetinstrumentLoadsInstrumentZeroOrKeepsIt) {
  // The process number keeps test runs at the same time from sharing a file.
  const std::string name = "/local/inst" + std::to_string(::getpid()) + ".snd";
  tracker::TInstrument loud;
  loud.Name = "loud";
  loud.Voice.UseTone = true;
  loud.Voice.Amplitude = 9;
  ASSERT_FALSE(loud.Save(name));
  // A missing file fails, yet the slot has its song.
  EXPECT_EQ(slot.Output({"setinstrument \"/local/none.snd"}), Rows{"FAILED TO LOAD INSTRUMENT"});
  auto song = NotesSong(kSlot);
  ASSERT_NE(song, nullptr);
  // Taken after the failed load, to show below that the good file replaces the instrument inside
  // the same song.
  const auto before = song->Data().Instruments[0];
  EXPECT_EQ(slot.Output({"setinstrument \"" + name}), Rows{});
  EXPECT_EQ(NotesSong(kSlot), song);
  ASSERT_TRUE(song->Data().Instruments[0]);
  EXPECT_EQ(song->Data().Instruments[0]->Name, "loud");
  EXPECT_NE(song->Data().Instruments[0], before);
  (void)files::Files().DeleteViaProvider(name.substr(1));
}

TEST_F(SoundSlot, MusicplayTakesOggWavAndSngInAnyCaseAndSaysWhyOneFails) {
  // Half a second of silence as a 16-bit mono WAV.
  const std::string base = "tune" + std::to_string(::getpid());
  // The zeros after RIFF hold the place of a size known only once the samples are in.
  files::Bytes wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0,
                      0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a'};
  // At 88200 bytes a second, 44100 bytes last half a second.
  const std::uint32_t bytes = 44100;
  for (int i = 0; i < 4; ++i) wav.push_back(static_cast<std::uint8_t>(bytes >> (8 * i)));
  wav.resize(wav.size() + bytes, 0);
  // The RIFF size leaves out its own first 8 bytes: 44 of header and 44100 of samples give 44136.
  const std::uint32_t riff = static_cast<std::uint32_t>(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  ASSERT_FALSE(files::Files().WriteBytesViaProvider("local", base + ".WAV", wav));

  // A notes song must exist first, or its absence after the loop would prove nothing.
  slot.Lines({"playnotes \"C4"});
  ASSERT_NE(NotesSong(kSlot), nullptr);
  // A name with another ending prints nothing, so silence alone does not mean that music started.
  for (const auto& [line, shows] : std::vector<std::pair<std::string, Rows>>{
           {"musicplay \"/local/" + base + ".WAV", {}},
           {"musicplay \"notes.txt", {}},
           {"musicplay", {"NOT ENOUGH INPUTS"}},
           {"musicplay \"a.ogg \"b.ogg", {"I DON'T KNOW WHAT TO DO WITH B.OGG"}},
       }) {
    EXPECT_EQ(slot.Output({line}), shows) << line;
  }
  // Every start stopped the notes song first.
  EXPECT_EQ(NotesSong(kSlot), nullptr);
  // The player's own refusal is the command's error.
  EXPECT_EQ(slot.Output({"musicplay \"/local/" + base + "none.Ogg"}), Rows{"FILE NOT FOUND"});
  // Stops the player before its file is deleted.
  slot.Lines({"musicstop"});
  (void)files::Files().DeleteViaProvider("local/" + base + ".WAV");
}

}  // namespace
}  // namespace ambrel::logo
