// The mixer, the opcode machine, the object tree and .bru recordings.
#include <gtest/gtest.h>

#include "testsupport/eventually.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "brumelle/mixer.h"
#include "brumelle/recording.h"
#include "brumelle/voice_cases_test.h"
#include "core/settings/settings.h"
#include "testsupport/source_dir.h"
#include "utils/compress.h"

namespace ambrel::brumelle {
namespace {

using testsupport::Eventually;

using std::bit_cast;

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::ResetInProgress = false;
    settings::MuteExceptBeep = false;
    settings::MasterVolume = 1.0;
    settings::ProcessSampleRate = 44100;
    mixer = std::make_unique<Mixer>();
  }
  void TearDown() override {
    settings::MasterVolume = 0.5;
    settings::MuteExceptBeep = false;
  }
  // A full-scale square voice with a sharp envelope: samples are exactly +-1.
  Voice* Loud(int index, const std::string& label) {
    Voice* v = mixer->SetupVoice(0, index, label, "WAVE=SQUARE");
    v->volume = 1;
    v->Osc(0).Envelope().AllowSharpChange = true;
    v->Osc(0).Envelope().Trigger();
    return v;
  }
  std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "/" + name;
  }
  static std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::unique_ptr<Mixer> mixer;
};

TEST_F(MixerTest, SilenceCasesAndTheRawRecording) {
  const std::string raw = TempPath("mix.raw");
  ASSERT_FALSE(mixer->StartRecording(raw));
  std::vector<float> out(64, 9.0f);
  mixer->FillStereo(out);
  EXPECT_EQ(out, std::vector<float>(64, 0.0f)) << "no voices: zeros";
  Loud(0, "a");
  Loud(1, "b");
  settings::ResetInProgress = true;
  mixer->FillStereo(out);
  EXPECT_EQ(out, std::vector<float>(64, 0.0f)) << "reset in progress: zeros";
  settings::ResetInProgress = false;
  mixer->StopRecording();
  EXPECT_TRUE(ReadFile(raw).empty()) << "silent buffers of those kinds are not recorded";

  // Two full-scale voices give 1.5; the recording stores it clamped.
  ASSERT_FALSE(mixer->StartRecording(raw));
  mixer->FillStereo(out);
  EXPECT_FLOAT_EQ(std::fabs(out[0]), 1.5f);
  EXPECT_EQ(out[0], out[1]);
  mixer->SetMute(true);
  mixer->FillStereo(out);
  EXPECT_EQ(out, std::vector<float>(64, 0.0f));
  mixer->StopRecording();
  const auto bytes = ReadFile(raw);
  ASSERT_EQ(bytes.size(), 2u * 2 * 64);
  const int first = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
  EXPECT_EQ(std::abs(first), 32767);
  EXPECT_EQ(bytes[128], 0) << "a muted buffer records zeros";
}

TEST_F(MixerTest, MuteExceptBeepAndEnvelopeOnlyVoices) {
  Voice* beep = Loud(0, "beep");
  Loud(1, "speaker");
  settings::MuteExceptBeep = true;
  std::vector<float> out(8);
  mixer->FillStereo(out);
  EXPECT_FLOAT_EQ(std::fabs(out[0]), 0.75f) << "only the beep voice";
  settings::MuteExceptBeep = false;

  // A silent voice with its hardware envelope on contributes the level x 1.5.
  beep->Osc(0).Enabled = false;
  mixer->DeleteVoice(0, "speaker");
  beep->ENV().Enabled = true;
  beep->ENV().AllowSharpChange = true;
  beep->ENV().SetFrequency(1.0f);
  beep->ENV().SetShape(11);
  mixer->FillStereo(out);
  EXPECT_FLOAT_EQ(out[0], 1.5f * 0.75f);
  EXPECT_EQ(out[0], out[1]);
}

TEST_F(MixerTest, VolumeStepsFollowAndMoveTheMasterSetting) {
  mixer->SetVolume(0.95f);
  mixer->VolumeUp();
  EXPECT_FLOAT_EQ(mixer->GetVolume(), 1.0f);
  mixer->SetVolume(0.05f);
  mixer->VolumeDown();
  EXPECT_EQ(mixer->GetVolume(), 0.0f);
  mixer->SetVolume(0.3f);
  EXPECT_NEAR(settings::MasterVolume, 0.3, 1e-6) << "the keys last past the next fill";
  settings::MasterVolume = 0.7;
  std::vector<float> out(2);
  mixer->FillStereo(out);
  EXPECT_FLOAT_EQ(mixer->GetVolume(), 0.7f);
}

// A rebuilt machine sets up its voices on the ports of the old one: the
// old voices leave the table and, once no buffer can still be using them,
// the mixer, so restarts do not pile voices up.
TEST_F(MixerTest, RebuiltMachineVoicesReplaceTheOldOnes) {
  RMachine& m = mixer->Slot(0);
  auto build = [&] {
    for (int port = 0; port < 15; ++port) mixer->SetupVoice(0, port, "v" + std::to_string(port), "WAVE=SQUARE");
  };
  build();
  Voice* first = m.VoiceAt(0);
  EXPECT_EQ(m.OwnedVoices(), 15);
  build();
  EXPECT_NE(m.VoiceAt(0), first) << "the new machine's voice is in the table";
  EXPECT_EQ(m.CountVoices(), 15);
  std::vector<float> out(64);
  mixer->FillStereo(out);
  EXPECT_EQ(m.OwnedVoices(), 30) << "the old voices wait out the buffers in flight";
  EXPECT_TRUE(Eventually([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mixer->FillStereo(out);  // the audio thread moves on
    m.StorePointer(0, m.VoiceAt(0));
    return m.OwnedVoices() == 15;
  }, std::chrono::seconds(20))) << "replaced voices are given back: " << m.OwnedVoices();
}

TEST_F(MixerTest, VoiceTable) {
  for (int i = 0; i < 3; ++i) mixer->SetupVoice(0, i, "v" + std::to_string(i), "WAVE=SINE");
  Voice* ten = mixer->SetupVoice(0, 10, "ten", "WAVE=SINE");
  RMachine& m = mixer->Slot(0);
  EXPECT_EQ(m.CountVoices(), 11);
  EXPECT_EQ(m.VoiceAt(5), nullptr);
  std::vector<float> out(16);
  mixer->FillStereo(out);  // empty entries are skipped
  EXPECT_EQ(ten->volume, 0) << "set-up voices start silent";
  EXPECT_EQ(mixer->SetupVoice(0, 64, "x", ""), nullptr);
  EXPECT_EQ(mixer->SetupVoice(10, 0, "x", ""), nullptr);

  Voice* made = mixer->CreateVoice(0, "fresh");
  EXPECT_EQ(mixer->CreateVoice(0, "fresh"), made);
  EXPECT_EQ(m.VoiceAt(11), made);
  EXPECT_EQ(m.CountVoices(), 12);
  EXPECT_NE(mixer->DeleteVoice(0, "v1"), nullptr);
  EXPECT_EQ(m.CountVoices(), 11);
  EXPECT_EQ(m.VoiceAt(1)->GetLabel(), "v2") << "later entries move down in order";
  EXPECT_EQ(mixer->DeleteVoice(0, "nosuch"), nullptr);
  mixer->DestroyVoice(0, 1, "wrong-label");
  EXPECT_EQ(m.VoiceAt(1)->GetLabel(), "v2");
  mixer->DestroyVoice(0, 1, "v2");
  EXPECT_EQ(m.VoiceAt(1), nullptr);

  // A full table takes no more voices.
  for (int i = 0; i < 70; ++i) mixer->CreateVoice(1, "c" + std::to_string(i));
  EXPECT_EQ(mixer->Slot(1).CountVoices(), 64);
  EXPECT_EQ(mixer->CreateVoice(1, "overflow"), nullptr);
}

TEST_F(MixerTest, Opcodes) {
  Voice* v = mixer->SetupVoice(0, 3, "beep", "WAVE=SQUARE");
  RMachine& m = mixer->Slot(0);
  v->volume = 0.7;
  v->Osc(0).Frequency = 100;
  EXPECT_EQ(m.ExecuteOpcode(3, 0, 77), 1u);
  EXPECT_EQ(v->volume, 0);
  EXPECT_EQ(v->Osc(0).Frequency, 440);

  const auto half = bit_cast<std::uint64_t>(0.5);
  EXPECT_EQ(m.ExecuteOpcode(3, 129, half), half);
  EXPECT_EQ(v->volume, 0.5);
  EXPECT_EQ(m.ExecuteOpcode(3, 1, 0), half);
  EXPECT_EQ(m.ExecuteOpcode(3, 20, 5), 5u) << "unassigned";
  EXPECT_EQ(m.ExecuteOpcode(3, 148, 6), 6u);
  EXPECT_EQ(m.ExecuteOpcode(64, 129, 0), 0u) << "port 64";
  EXPECT_EQ(v->volume, 0.5);
  EXPECT_EQ(m.ExecuteOpcode(9, 129, 0), 0u) << "an empty port";

  m.ExecuteOpcode(3, 130, bit_cast<std::uint64_t>(933.0));
  EXPECT_EQ(bit_cast<double>(m.ExecuteOpcode(3, 2, 0)), 933.0);
  m.ExecuteOpcode(3, 133, 100);
  EXPECT_EQ(v->Osc(0).Envelope().Sustain, 100);
  EXPECT_EQ(m.ExecuteOpcode(3, 5, 0), 100u);
  m.ExecuteOpcode(3, 135, 5);
  EXPECT_EQ(m.ExecuteOpcode(3, 7, 0), 5u);

  // The hardware envelope.
  m.ExecuteOpcode(3, 142, bit_cast<std::uint64_t>(100.0));
  EXPECT_EQ(v->ENV().Frequency(), 100.0f);
  v->ENV().RequestRecalculate = false;
  for (double f : {0.0, -3.0, 100.0}) {
    m.ExecuteOpcode(3, 142, bit_cast<std::uint64_t>(f));
    EXPECT_EQ(v->ENV().Frequency(), 100.0f);
    EXPECT_FALSE(v->ENV().RequestRecalculate);
  }
  m.ExecuteOpcode(3, 142, bit_cast<std::uint64_t>(1e6));
  m.ExecuteOpcode(3, 141, 14);
  EXPECT_EQ(v->ENV().TicksPerPhase, 1);
  EXPECT_EQ(v->ENV().TicksPerStep, 1);
  m.ExecuteOpcode(3, 143, 1);
  EXPECT_EQ(m.ExecuteOpcode(3, 15, 0), 1u);

  // LFO rows need an LFO.
  EXPECT_EQ(m.ExecuteOpcode(3, 9, 42), 42u);
  m.ExecuteOpcode(3, 137, bit_cast<std::uint64_t>(3.0));
  EXPECT_EQ(v->GetLFO(), nullptr);

  // Colour.
  Voice* noise = mixer->SetupVoice(0, 5, "noise", "WAVE=NOISE");
  m.ExecuteOpcode(3, 144, 5);
  EXPECT_EQ(v->Colour(), noise);
  EXPECT_EQ(m.ExecuteOpcode(3, 16, 0), 5u);
  m.ExecuteOpcode(3, 144, 100);
  EXPECT_EQ(v->Colour(), nullptr);
  EXPECT_EQ(m.ExecuteOpcode(3, 16, 123), 123u);
  m.ExecuteOpcode(3, 145, bit_cast<std::uint64_t>(0.25));
  EXPECT_EQ(bit_cast<double>(m.ExecuteOpcode(3, 17, 0)), 0.25);
  m.ExecuteOpcode(3, 147, bit_cast<std::uint64_t>(-0.5));
  EXPECT_EQ(v->Pan, -0.5);
}

TEST_F(MixerTest, ObjectTreePaths) {
  mixer->SetupVoice(0, 0, "beep", "WAVE=SQUARE");
  auto r = ResolveField("mixer.voices.beep", mixer.get());
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.kind, "Voice");
  EXPECT_EQ(r.attribute, nullptr);
  r = ResolveField("mixer.voices.beep.volume", mixer.get());
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.kind, "float64");
  ASSERT_NE(r.attribute, nullptr);
  r = ResolveField("mixer.volume", mixer.get());
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.kind, "float32");
  EXPECT_FALSE(ResolveField("Mixer.volume", mixer.get()).found);
  EXPECT_FALSE(ResolveField("mixer.voices", mixer.get()).found);
  EXPECT_FALSE(ResolveField("mixer.voices.nosuch", mixer.get()).found);
  r = ResolveField("mixer.voices.beep.oscillators.osc1.waveform", mixer.get());
  ASSERT_TRUE(r.found);
  EXPECT_EQ(ValueText(r.value), "square") << "an unconfigured oscillator keeps its first waveform";

  const auto tree = QueryObjectTree("mixer", mixer.get());
  for (const char* key : {"mixer.volume", "mixer.created", "mixer.deleted", "mixer.voices",
                          "mixer.voices.beep.volume", "mixer.voices.beep.oscillators.osc0.phase",
                          "mixer.voices.beep.lfo.ratio"})
    EXPECT_TRUE(tree.count(key)) << key;
  for (const auto& [k, v] : tree) EXPECT_EQ(k.rfind("mixer", 0), 0u) << k;

  // Writing "created" adds a voice to the selected slot.
  ResolveField("mixer.created", mixer.get()).attribute->set(0, RValue{std::string("made")});
  EXPECT_NE(mixer->FindVoice(0, "made"), nullptr);
}

std::atomic<std::int64_t>& FakeNow() {
  static std::atomic<std::int64_t> now{0};
  return now;
}
std::int64_t FakeClock() { return FakeNow().load(); }

bool HaveXZ() { return std::system("xz --version >/dev/null 2>&1") == 0; }

TEST_F(MixerTest, RecordingOfOneWriteMatchesTheFileFormat) {
  RMachine& m = mixer->Slot(0);
  mixer->SetupVoice(0, 3, "v", "WAVE=SQUARE");
  m.SetRecordingClock(FakeClock);
  FakeNow() = 5000;
  const std::string path = TempPath("one.bru");
  ASSERT_FALSE(m.StartRecording(path));
  EXPECT_TRUE(m.IsRecording());
  FakeNow() = 6000;
  m.ExecuteOpcode(3, 1, 0);  // reads are not recorded
  m.ExecuteOpcode(3, 129, bit_cast<std::uint64_t>(0.5));
  m.StopRecording();  // written at once: the event was still queued
  EXPECT_FALSE(m.IsRecording());
  const auto file = ReadFile(path);
  const auto plain = utils::UnXZBytes(file);
  const std::vector<std::uint8_t> want = {0xE8, 0x03, 0x00, 0x03, 0x81, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F};
  EXPECT_EQ(plain, want);
  if (HaveXZ()) {
    EXPECT_EQ(std::system(("xz -t " + path).c_str()), 0);
    const std::string hex = TempPath("one.hex");
    ASSERT_EQ(std::system(("xz -dc " + path + " | od -An -tx1 | tr -d ' \\n' > " + hex).c_str()), 0);
    const auto text = ReadFile(hex);
    EXPECT_EQ(std::string(text.begin(), text.end()), "e803000381000000000000e03f");
  }

  RMachineEvent e;
  EXPECT_EQ(e.FromBytes(want.data(), 12).message(), "Expected 13 bytes, got 12");
  ASSERT_FALSE(e.FromBytes(want.data(), 13));
  EXPECT_EQ(e.Since, 1000u);
  EXPECT_EQ(e.Voice, 3);
  EXPECT_EQ(e.OpCode, 129);
  EXPECT_EQ(bit_cast<double>(e.Value), 0.5);
}

std::vector<std::uint8_t> Records(std::initializer_list<RMachineEvent> events) {
  std::vector<std::uint8_t> out;
  for (const auto& e : events) {
    const auto b = e.ToBytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

TEST_F(MixerTest, PlaybackLoopsAndStopSilencesOnlyTouchedPorts) {
  RMachine& m = mixer->Slot(0);
  Voice* a = mixer->SetupVoice(0, 0, "a", "WAVE=SQUARE");
  Voice* b = mixer->SetupVoice(0, 1, "b", "WAVE=SQUARE");
  b->volume = 0.9;
  auto content = Records({{0, 0, 147, bit_cast<std::uint64_t>(0.25)},
                          {10, 0, 129, bit_cast<std::uint64_t>(0.75)}});
  ASSERT_FALSE(m.StartPlaybackContent(utils::XZBytes(content), "two.bru"));
  EXPECT_TRUE(Eventually([&] { return a->volume == 0.75; }));
  // It loops: take the value away and wait for it to come back.
  a->volume = 0.1;
  EXPECT_TRUE(Eventually([&] { return a->volume == 0.75; })) << "the second pass";
  m.StopPlaying();
  EXPECT_FALSE(m.IsPlaying());
  EXPECT_EQ(a->volume, 0) << "touched: silenced";
  EXPECT_EQ(b->volume, 0.9) << "untouched: left alone";

  // 20 bytes: one record, then no loop.
  auto twenty = Records({{0, 0, 129, bit_cast<std::uint64_t>(0.5)}});
  twenty.resize(20, 0);
  ASSERT_FALSE(m.StartPlaybackContent(twenty, "twenty.bru"));
  EXPECT_TRUE(Eventually([&] { return a->volume == 0.5; }));
  a->volume = 0.2;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(a->volume, 0.2) << "no second pass";
  m.StopPlaying();
}

TEST_F(MixerTest, ZeroTimesDoNotSpinAndHugeStreamsAreRefused) {
  RMachine& m = mixer->Slot(0);
  Voice* a = mixer->SetupVoice(0, 0, "a", "WAVE=SQUARE");
  // Each pass toggles the waveform; count the passes in 300 ms.
  auto content = Records({{0, 0, 135, 2}, {0, 0, 135, 3}});
  ASSERT_FALSE(m.StartPlaybackContent(content, "zeros.bru"));
  int changes = 0;
  WAVEFORM last = a->Osc(0).Waveform();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    const WAVEFORM w = a->Osc(0).Waveform();
    if (w != last) ++changes, last = w;
  }
  m.StopPlaying();
  EXPECT_LT(changes, 100) << "passes are paced";

  std::vector<std::uint8_t> big(kMaxRecordingBytes + 13, 0);
  const Error err = m.StartPlaybackContent(utils::XZBytes(big), "bomb.bru");
  EXPECT_EQ(err.message(), "Recording bomb.bru is too large");
}

// The stored renders: what the plain renderer gave for a load, a window of
// fills at its start and one later, each frame's left and right value a line
// (one value: both sides). That renderer read each harmonic from the sine
// table at a truncated index, up to one entry (3.8e-4 rad) behind the exact
// sine the sums take now; every value stays within 3e-4 of full scale
// (-70 dB) of it, the most that truncation moved a window (2.4e-4).
struct StoredWindow {
  const char* file;
  int skip;   // fills before the stored ones
  int fills;  // fills stored
};

void ExpectStoredRender(void (*load)(Mixer&), const StoredWindow& w) {
  SCOPED_TRACE(w.file);
  Mixer mixer;
  load(mixer);
  std::ifstream in(std::string(AMBREL_SOURCE_DIR) + "/src/brumelle/testdata/" + w.file);
  ASSERT_TRUE(in) << "the stored render";
  std::vector<float> want;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream values(line);
    float left = 0, right = 0;
    values >> left;
    if (!(values >> right)) right = left;
    want.push_back(left);
    want.push_back(right);
  }
  ASSERT_EQ(want.size(), static_cast<size_t>(w.fills) * 2 * 512);
  float loudest = 0;
  for (float x : want) loudest = std::max(loudest, std::fabs(x));
  ASSERT_GT(loudest, 0.1f) << "the load makes a sound";
  constexpr float kTolerance = 3e-4f;
  std::vector<float> out(2 * 512);
  for (int fill = 0; fill < w.skip; ++fill) mixer.FillStereo(out);
  int differ = 0;
  for (int fill = 0; fill < w.fills; ++fill) {
    mixer.FillStereo(out);
    for (int i = 0; i < 2 * 512; ++i) {
      const float x = want[static_cast<size_t>(2 * 512 * fill + i)];
      if (!(std::fabs(out[i] - x) <= kTolerance) && differ++ < 3)
        ADD_FAILURE() << "fill " << w.skip + fill << " frame " << i / 2 << " side " << i % 2 << ": "
                      << out[i] << ", stored " << x;
    }
  }
  EXPECT_EQ(differ, 0);
}

// The heaviest load a program can ask for, 64 voices each with two band-
// limited oscillators, a pitch LFO and two filters: at its start (mix64.txt)
// and once the LFO has swung six times and every phase has wrapped many
// times (mix64_late.txt).
void SixtyFourBusyVoices(Mixer& m) {
  for (int i = 0; i < kVoices; ++i) {
    Voice* v = m.SetupVoice(0, i, "v" + std::to_string(i),
                            "WAVE=SAWTOOTH:VOLUME=1.0:LFO=SINE,5,0.02,FREQUENCY,1:HIPASS=80:LOPASS=4000;"
                            "WAVE=TRIANGLE:FREQMULT=2");
    v->SetFrequency(100 + 10 * i);
    v->volume = 0.02;
  }
}

TEST_F(MixerTest, SixtyFourBusyVoicesSoundAsTheStoredRender) {
  ExpectStoredRender(SixtyFourBusyVoices, {"mix64.txt", 0, 3});
  ExpectStoredRender(SixtyFourBusyVoices, {"mix64_late.txt", 120, 2});
}

// The voice cases in one slot.
void VoiceTable(Mixer& m) {
  int i = 0;
  for (const testing::VoiceCase& c : testing::kVoiceCases) {
    testing::Play(*m.SetupVoice(0, i, "t" + std::to_string(i), c.spec), c, 0.08);
    ++i;
  }
}

TEST_F(MixerTest, ATableOfVoicesSoundsAsTheStoredRender) {
  ExpectStoredRender(VoiceTable, {"voices.txt", 0, 1});
  ExpectStoredRender(VoiceTable, {"voices_late.txt", 60, 1});
}

// The mixer renders only a voice that sounds when it looks; one whose
// envelope rises from 0 (an attack, a shape's rising step) is about to, and
// is heard, with no note stream to keep it going. Once the envelope has
// fallen to 0 for good the voice is left out again.
TEST_F(MixerTest, AVoiceWhoseEnvelopeRisesFromZeroIsHeard) {
  for (const char* spec : {"WAVE=SAWTOOTH:ADSR=5,20,10,10", "WAVE=SQUARE:ADSR=1,2,1,1"}) {
    SCOPED_TRACE(spec);
    Mixer mixer;
    Voice* v = mixer.SetupVoice(0, 0, "rise", spec);
    v->SetFrequency(440);
    v->volume = 0.5;
    EXPECT_TRUE(v->IsAudible()) << "at the start of its attack";
    std::vector<float> out(2 * 512);
    float loudest = 0;
    for (int fill = 0; fill < 8; ++fill) {
      mixer.FillStereo(out);
      for (float x : out) loudest = std::max(loudest, std::fabs(x));
    }
    EXPECT_GT(loudest, 0.05f);
    EXPECT_FALSE(v->IsAudible()) << "after its release";
  }
}

}  // namespace
}  // namespace ambrel::brumelle
