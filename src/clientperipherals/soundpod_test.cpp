// The host audio sink end to end: slot-memory mailboxes in, mixed samples
// and the raw recording out.
#include <gtest/gtest.h>

#include "testsupport/eventually.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "brumelle/driver/driver.h"
#include "clientperipherals/soundpod.h"
#include "core/memory/audio_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/settings/settings.h"

namespace ambrel::clientperipherals {
namespace {

using testsupport::Eventually;

using memory::Word;

// An output that never pulls: the tests fill the mixer themselves.
class HeldOutput : public driver::Output {
 public:
  void Push(std::span<const float>) override {}
  void SetPullSource(brumelle::Mixer*) override {}
  void SetStarvationFunc(std::function<void()>) override {}
  void Start() override {}
  void Stop() override {}
  std::string Name() const override { return "held"; }
};

class SoundPodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::ResetInProgress = false;
    settings::MasterVolume = 0.5;
    settings::SelectedSlot = 0;
    mm = memory::NewMemoryMap();
    ASSERT_FALSE(pod.StartAudio(&out));
    pod.InstallHooks(*mm);
  }
  void TearDown() override { pod.RemoveHooks(); }
  brumelle::Mixer& mixer() { return pod.Mixer(); }
  // Interleaved stereo frames.
  std::vector<float> Fill(int frames) {
    std::vector<float> all;
    std::vector<float> buf(1024);
    for (int done = 0; done < frames; done += 512) {
      mixer().FillStereo(buf);
      all.insert(all.end(), buf.begin(), buf.end());
    }
    return all;
  }
  void Post(int code, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      mm->WriteGlobal(0, memory::OCustomToneData + static_cast<int>(i),
                      static_cast<unsigned char>(text[i]));
    mm->WriteGlobal(0, memory::OCustomToneCount, text.size());
    mm->WriteGlobal(0, memory::OCustomTonePending, code);
    ASSERT_TRUE(Eventually([&] { return mm->ReadGlobal(0, memory::OCustomTonePending) == 0; }));
  }
  HeldOutput out;
  std::unique_ptr<memory::MemoryMap> mm;
  SoundPod pod;
};

double Pitch(const std::vector<std::int16_t>& s, size_t from, size_t to) {
  int crossings = 0;
  long first = -1, last = -1;
  for (size_t i = from + 2; i < to; i += 2) {
    if (s[i - 2] < 0 && s[i] >= 0) {
      if (first < 0) first = static_cast<long>(i / 2);
      last = static_cast<long>(i / 2);
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) * 44100.0 / (last - first);
}

// The strongest frequency near `around`, by a fine scan of the spectrum.
double Peak(const std::vector<std::int16_t>& s, size_t from, size_t to, double around) {
  double best = 0, bestF = 0;
  for (double f = around - 5; f <= around + 5; f += 0.05) {
    double re = 0, im = 0;
    for (size_t i = from; i < to; i += 2) {
      const double t = static_cast<double>(i / 2) / 44100.0;
      re += s[i] * std::cos(2 * M_PI * f * t);
      im += s[i] * std::sin(2 * M_PI * f * t);
    }
    const double m = re * re + im * im;
    if (m > best) best = m, bestF = f;
  }
  return bestF;
}

// Both tone mailboxes: the beeper's words and the custom tone's request
// (code 7, frequency and milliseconds) sound the same square.
class ToneMailbox : public SoundPodTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToneMailbox, SoundsAFiveHundredthOfASquareForItsDuration) {
  const bool custom = GetParam();
  // A short envelope left on the voice by an earlier sound does not cut the tone.
  mixer().SetupVoice(0, 1, "beep", "WAVE=SQUARE:VOLUME=1.0:ADSR=0,0,100,1");
  const std::string raw = ::testing::TempDir() + (custom ? "/custom.raw" : "/tone.raw");
  ASSERT_FALSE(mixer().StartRecording(raw));
  if (custom) {
    mm->WriteGlobal(0, memory::OCustomToneCount, 2);
    mm->WriteGlobal(0, memory::OCustomToneData, 440);
    mm->WriteGlobal(0, memory::OCustomToneData + 1, 200);
    mm->WriteGlobal(0, memory::OCustomTonePending, 7);
    ASSERT_TRUE(Eventually([&] { return mm->ReadGlobal(0, memory::OCustomTonePending) == 0; }));
  } else {
    mm->WriteGlobal(0, memory::OBeeperLength, 200);
    mm->WriteGlobal(0, memory::OBeeperTone, 440);
    ASSERT_TRUE(Eventually([&] { return mm->ReadGlobal(0, memory::OBeeperTone) == 0; }));
  }
  Fill(44100);
  mixer().StopRecording();

  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  ASSERT_GE(s.size(), 2u * 44100);
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); i += 2) {
    ASSERT_EQ(s[i], s[i + 1]) << "left = right at frame " << i / 2;
    if (s[i] != 0) {
      first = std::min(first, i);
      last = i;
    }
  }
  const double ms = (last - first) / 2 / 44.1;
  EXPECT_NEAR(ms, 200, 20);
  // After the 100-sample ramp the plateau is exactly +-6,143.
  const size_t plateauEnd = first + 2 * 44 * 190;
  for (size_t i = first + 2 * 101; i < plateauEnd; i += 2) {
    const int v = s[i];
    // A square sample is either level, except where it crosses.
    if (v != 6143 && v != -6143) {
      ASSERT_TRUE(std::abs(v) < 6143) << "sample " << i / 2 << " is " << v;
    }
  }
  int plateau = 0;
  for (size_t i = first + 2 * 101; i < plateauEnd; i += 2) plateau += std::abs(s[i]) == 6143;
  EXPECT_GT(plateau, 0.95 * (plateauEnd - first - 202) / 2);
  EXPECT_NEAR(Pitch(s, first, last), 440, 2);
  EXPECT_NEAR(Peak(s, first, last, 440), 440, 0.5);

  if (std::system("sox --version >/dev/null 2>&1") == 0) {
    const std::string cmd = "sox -t raw -r 44100 -e signed-integer -b 16 -c 2 -L " + raw +
                            " -n stat 2>&1 | grep 'Rough   frequency'";
    std::FILE* p = popen(cmd.c_str(), "r");
    char line[256] = {0};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    pclose(p);
    // sox's rough frequency is rate/2pi * sqrt(sum of squared steps / sum of
    // squares): it names a sine's pitch, but a two-level square of period P
    // samples reads rate/2pi * sqrt(8/P), about 1,977 Hz at 440 Hz, and
    // reading the frames as two channels divides that by sqrt(2) (a pure
    // 440 Hz sine then reads 311). The pitch is checked above by zero
    // crossings and the spectrum; sox's figure is shown, not checked.
    std::printf("sox stat: %s", line);
  }
}

INSTANTIATE_TEST_SUITE_P(BeeperAndCustom, ToneMailbox, ::testing::Bool());

TEST_F(SoundPodTest, NoteStreamThroughTheCommandMailbox) {
  mixer().SetupVoice(0, 0, "tone", "WAVE=SAWTOOTH");
  Post(1, "WAVE=SQUARE:VOLUME=1.0:ADSR=0,0,400,1");
  Post(2, "T120L5C4D4E4");
  const auto all = Fill(70000);
  std::vector<std::int16_t> s(all.size());
  for (size_t i = 0; i < all.size(); ++i) s[i] = static_cast<std::int16_t>(all[i] * 32767);
  std::vector<size_t> onsets;
  size_t quiet = 100000;
  for (size_t i = 0; i < s.size(); i += 2) {
    if (s[i] != 0) {
      if (quiet > 1000) onsets.push_back(i / 2);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  // The instrument of command 1 triggers the envelope and the note string
  // sets the volume, so sound starts at sample 0 (at the voice's old
  // pitch); T120 and L5 take a sample each, so C4 starts at sample 2 and
  // D4 and E4 follow one quarter note (22,048 samples) apart.
  EXPECT_EQ(onsets, (std::vector<size_t>{0, 2 + 22048, 2 + 2 * 22048}));
  const double want[3] = {261.6, 293.7, 329.6};
  for (int n = 0; n < 3; ++n) {
    const size_t a = 2 * (onsets[n] + 200), b = 2 * (onsets[n] + 13000);
    EXPECT_NEAR(Pitch(s, a, b), want[n], 0.5) << "note " << n;
  }
}

TEST_F(SoundPodTest, CommandBlocksAndSongs) {
  std::vector<Word> block = {5, 0};
  pod.Command(block);
  EXPECT_EQ(block[0], 0u) << "no song: the code word is still cleared";

  // A count beyond the block is held to it.
  mixer().SetupVoice(0, 0, "tone", "WAVE=SAWTOOTH");
  std::vector<Word> inst = {1, 1000};
  for (char c : std::string("WAVE=NOISE")) inst.push_back(static_cast<unsigned char>(c));
  pod.Command(inst);
  EXPECT_EQ(mixer().FindVoice(0, "tone")->Osc(0).Waveform(), brumelle::WAVEFORM::NOISE);

  auto song = [](const std::string& text) {
    std::vector<Word> b = {3, text.size()};
    for (char c : text) b.push_back(static_cast<unsigned char>(c));
    return b;
  };
  auto good = song("TRACK t LENGTH=1\nC4\nPATTERN p t\nSONG p\n");
  pod.Command(good);
  EXPECT_TRUE(pod.GetSongState().loaded);
  EXPECT_TRUE(pod.GetSongState().playing);
  std::vector<Word> pause = {5, 0};
  pod.Command(pause);
  EXPECT_FALSE(pod.GetSongState().playing);
  auto bad = song("TRACK t LENGTH=1\n");
  pod.Command(bad);
  EXPECT_EQ(bad[0], 0u);
  EXPECT_TRUE(pod.GetSongState().loaded) << "a song that does not load keeps the current one";
  std::vector<Word> resume = {6, 0};
  pod.Command(resume);
  EXPECT_TRUE(pod.GetSongState().playing);
  pod.PlayNotes("C4");
  EXPECT_FALSE(pod.GetSongState().playing) << "notes pause the song";
  std::vector<Word> drop = {4, 0};
  pod.Command(drop);
  EXPECT_FALSE(pod.GetSongState().loaded);
}

TEST_F(SoundPodTest, SpeakerAndMusicStreams) {
  brumelle::Voice* spk = mixer().SetupVoice(0, 2, "speaker", "WAVE=CUSTOM:LOPASS=1000");
  mixer().SetupVoice(0, 3, "musicl", "WAVE=CUSTOM");
  mixer().SetupVoice(0, 4, "musicr", "WAVE=CUSTOM");
  mixer().SetupVoice(1, 3, "musicl", "WAVE=CUSTOM");
  mixer().SetupVoice(1, 4, "musicr", "WAVE=CUSTOM");
  auto& q = spk->Osc(0).Custom().bufferqueue;
  pod.PassWaveBuffer(0, 2, std::vector<float>(10, 0.5f), 44100);
  EXPECT_EQ(q.Size(), 0) << "channel 2 does nothing";
  settings::SpeakerVolume[0] = 0.25;
  pod.PassWaveBuffer(0, 0, std::vector<float>(10, 0.5f), 44100);
  pod.PassWaveBuffer(0, 0, std::vector<float>(10, 0.5f), 44100);
  EXPECT_EQ(q.Size(), 2);
  pod.PassWaveBuffer(0, 0, std::vector<float>(10, 0.5f), 44100);
  EXPECT_EQ(q.Size(), 1) << "a backlog is dropped";
  EXPECT_EQ(spk->volume, 0.25);
  settings::SpeakerVolume[0] = 0.5;

  auto& ml = mixer().FindVoice(0, "musicl")->Osc(0).Custom().bufferqueue;
  auto& mr = mixer().FindVoice(0, "musicr")->Osc(0).Custom().bufferqueue;
  std::vector<float> stereo(4096);
  for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = i % 2 ? -0.5f : 0.5f;
  pod.PassMusicBuffer(0, stereo, 44100, 2);
  brumelle::SampleBuffer b;
  ASSERT_TRUE(ml.TryTake(b));
  EXPECT_EQ(b.Data.size(), 2048u);
  EXPECT_EQ(b.Data[0], 0.5f);
  ASSERT_TRUE(mr.TryTake(b));
  EXPECT_EQ(b.Data[0], -0.5f);
  pod.PassMusicBuffer(0, stereo, 44100, 1);
  ASSERT_TRUE(ml.TryTake(b));
  EXPECT_EQ(b.Data.size(), 4096u);

  // Slot 1 is not mixed: its producer never waits.
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) pod.PassMusicBuffer(1, stereo, 44100, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_LE(mixer().FindVoice(1, "musicl")->Osc(0).Custom().bufferqueue.Size(), 4);
}

TEST_F(SoundPodTest, ScriptsOpcodesAndTimers) {
  brumelle::Voice* beep = mixer().SetupVoice(0, 1, "beep", "WAVE=SQUARE");
  pod.SendCommands("set mixer.voices.beep.volume 0.3\r\n\r\n   set mixer.voices.beep.pan 0.5   ");
  EXPECT_EQ(beep->volume, 0.3);
  EXPECT_EQ(beep->Pan, 0.5);
  memory::AudioView(*mm).DirectSendBrumelleCmd(0, "set mixer.voices.beep.volume 0.4");
  EXPECT_EQ(beep->volume, 0.4);

  // The opcode mailbox: value word first, then the opcode word.
  mm->WriteGlobal(0, memory::OBrumelleMailbox + 2 * 1 + 1, std::bit_cast<Word>(0.125));
  mm->WriteGlobal(0, memory::OBrumelleMailbox + 2 * 1, 129);
  EXPECT_EQ(beep->volume, 0.125);

  // An earlier tone's timer leaves a later tone alone.
  pod.MakeTone(440, 100);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pod.MakeTone(660, 400);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(beep->volume, 0.5);
  EXPECT_TRUE(Eventually([&] { return beep->volume == 0; }));
  // The custom tone ends on its own timer too.
  pod.MakeCustomTone(440, 50);
  EXPECT_EQ(beep->volume, 0.5);
  EXPECT_TRUE(Eventually([&] { return beep->volume == 0; }));

  // A hidden slot's script and tone play on its own voice, not on the
  // shown slot's.
  brumelle::Voice* other = mixer().SetupVoice(2, 1, "beep", "WAVE=SQUARE");
  memory::AudioView(*mm).DirectSendBrumelleCmd(2, "use mixer.voices.beep\nset volume 0.7\n");
  EXPECT_EQ(other->volume, 0.7);
  EXPECT_EQ(beep->volume, 0) << "the shown slot's voice is left alone";
  pod.MakeTone(880, 300, 2);
  EXPECT_EQ(other->volume, 0.5);
  EXPECT_EQ(beep->volume, 0);
  // The shell's paths name the shown slot again afterwards.
  pod.SendCommands("use mixer.voices.beep\nset volume 0.2");
  EXPECT_EQ(beep->volume, 0.2);
  pod.SendCommands("set volume 0");

  // A missing voice: nothing happens.
  mixer().DeleteVoice(0, "beep");
  pod.MakeTone(440, 10);
  pod.MakeCustomTone(440, 0);
  mm->WriteGlobal(0, memory::OBeeperTone, 999999);
  EXPECT_TRUE(Eventually([&] { return mm->ReadGlobal(0, memory::OBeeperTone) == 0; }));
}

TEST(SoundPodConcurrency, HooksAndPollWhileTheDeviceFills) {
  settings::ResetInProgress = false;
  auto mm = memory::NewMemoryMap();
  auto out = driver::Open("null-unpaced", 44100, 2);
  ASSERT_TRUE(out);
  {
    SoundPod pod;
    ASSERT_FALSE(pod.StartAudio(out->get()));
    pod.InstallHooks(*mm);
    pod.Mixer().SetupVoice(0, 0, "tone", "WAVE=SAWTOOTH");
    pod.Mixer().SetupVoice(0, 1, "beep", "WAVE=SQUARE");
    pod.Mixer().SetupVoice(0, 2, "speaker", "WAVE=CUSTOM");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int i = 0;
    while (std::chrono::steady_clock::now() < until) {
      mm->WriteGlobal(0, memory::OBrumelleMailbox + 3, std::bit_cast<Word>(0.25));
      mm->WriteGlobal(0, memory::OBrumelleMailbox + 2, 129 + (i % 2));
      pod.SendCommands("set mixer.voices.tone.notes T300C4D4");
      pod.PassWaveBuffer(0, 0, std::vector<float>(256, 0.1f), 22050);
      if (i % 10 == 0) {
        mm->WriteGlobal(0, memory::OBeeperLength, 5);
        mm->WriteGlobal(0, memory::OBeeperTone, 880);
      }
      ++i;
    }
    pod.RemoveHooks();
  }
  (*out)->Stop();
}

}  // namespace
}  // namespace ambrel::clientperipherals
