/*
 * Checks the packed-sample decoder by itself, then drives AudioBridges against a sink that records
 * what it is handed. The fixture gives each test its own memory map, sink and bridges, but the
 * audio slot, play-backwards flags, redirects and volumes are process-wide and are put back
 * afterwards. The doorbell test goes through memory writes and a delivery task, so it polls; the
 * others call the bridges directly.
 */
#include "app/audio_bridges.h"

#include <gtest/gtest.h>

#include <bit>
#include <mutex>
#include <thread>

#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"

namespace ambrel::app {
namespace {

using memory::Word;

struct Heard {
  int slot, channel, rate;
  std::vector<float> samples;
};

// Only wave is locked, because the doorbell test fills it from another thread; music and blocking
// are filled by direct calls on the test's own thread.
struct RecordingSink : SoundSink {
  std::vector<Heard> wave, music;
  std::vector<std::pair<int, bool>> blocking;
  // The doorbell delivers on a task of its own.
  std::mutex mu;
  void PassWaveBuffer(int slot, int channel, const std::vector<float>& s, int rate) override {
    std::lock_guard<std::mutex> l(mu);
    wave.push_back({slot, channel, rate, s});
  }
  std::size_t WaveCount() {
    std::lock_guard<std::mutex> l(mu);
    return wave.size();
  }
  void PassMusicBuffer(int slot, const std::vector<float>& s, int rate, int channels) override {
    music.push_back({slot, channels, rate, s});
  }
  void SetSpeakerBlocking(int slot, bool on) override { blocking.emplace_back(slot, on); }
};

std::vector<Word> Floats(std::initializer_list<float> v) {
  std::vector<Word> w;
  for (float f : v) w.push_back(std::bit_cast<std::uint32_t>(f));
  return w;
}

TEST(AudioBridges, PackedBitsDecodeToQuarterSteps) {
  // 1 1 1 1 0 0: one sample of four steps, then an empty one.
  EXPECT_EQ(DecodePackedAudio(6, {6, 0b111100u << 26}, 0.25f), (std::vector<float>{1.0f, 0.0f}));
  // Bits that end in 1s leave the open sample out.
  EXPECT_EQ(DecodePackedAudio(5, {5, 0b10111u << 27}, 0.25f), (std::vector<float>{0.25f}));
  // The bits run on into the next word.
  std::vector<Word> two{34, 0xFFFFFFFEu, 0x40000000u};
  // The first word holds 31 ones and a 0, so 31 times 0.25 gives 7.75. Of the two bits left in the
  // second word, the 0 closes an empty sample and the 1 stays open and is dropped.
  auto s = DecodePackedAudio(34, two, 0.25f);
  EXPECT_EQ(s, (std::vector<float>{7.75f, 0.0f}));
  // The count claims 99 bits but no word follows words[0], so the decoder must stop where the
  // words end.
  EXPECT_TRUE(DecodePackedAudio(99, {99}, 0.25f).empty());
}

class AudioBridgesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    AudioSlot = 0;
    for (auto& b : PlayBackwards) b = false;
    for (auto& r : SpeakerRedirects) r.Set(std::nullopt);
    for (auto& v : settings::SpeakerVolume) v = 0.5;
  }
  memory::MemoryMap mm;
  RecordingSink sink;
  AudioBridges bridges{mm, sink};
};

TEST_F(AudioBridgesTest, SpeakerBuffersAreHeardOnlyFromTheAudioSlot) {
  AudioSlot = 1;
  bridges.WaveMonkey(3, 0, Floats({0.5f}), 22050, false);
  EXPECT_TRUE(sink.wave.empty());
  SpeakerRedirects[3].Set(settings::SpeakerRedirect{1, 0});
  bridges.WaveMonkey(3, 0, Floats({0.5f}), 22050, false);
  ASSERT_EQ(sink.wave.size(), 1u);
  EXPECT_EQ(sink.wave[0].slot, 1);
  EXPECT_EQ(sink.wave[0].rate, 22050);
  // The cassette channel does not follow the speaker's redirect.
  bridges.WaveMonkey(3, 1, Floats({0.5f}), 22050, false);
  EXPECT_EQ(sink.wave.size(), 1u);
  // Slot 1 is the audio slot, so only its zero volume can drop the next buffer.
  settings::SpeakerVolume[1] = 0;
  bridges.WaveMonkey(1, 0, Floats({0.5f}), 22050, false);
  EXPECT_EQ(sink.wave.size(), 1u);
}

TEST_F(AudioBridgesTest, BackwardsPlaybackReversesSamplesAndPackedBuffersDecode) {
  PlayBackwards[0] = true;
  bridges.WaveMonkey(0, 0, Floats({0.1f, 0.2f, 0.3f}), 44100, false);
  bridges.DancingMonkey(0, Floats({0.1f, 0.2f}), 44100, 2, false);
  PlayBackwards[0] = false;
  bridges.WaveMonkey(0, 1, {6, 0b111100u << 26}, 44100, true);
  ASSERT_EQ(sink.wave.size(), 2u);
  EXPECT_EQ(sink.wave[0].samples, (std::vector<float>{0.3f, 0.2f, 0.1f}));
  EXPECT_EQ(sink.wave[1].channel, 1);
  EXPECT_EQ(sink.wave[1].samples, (std::vector<float>{1.0f, 0.0f}));
  ASSERT_EQ(sink.music.size(), 1u);
  EXPECT_EQ(sink.music[0].samples, (std::vector<float>{0.2f, 0.1f}));
  EXPECT_EQ(sink.music[0].channel, 2);
}

TEST_F(AudioBridgesTest, DoorbellDeliveryReachesTheInstalledHook) {
  bridges.InstallSampleHooks();
  mm.WriteGlobal(0, memory::OAudio0Rate, 11025);
  mm.WriteGlobal(0, memory::OAudio0Count, 2);
  mm.WriteGlobal(0, memory::OAudio0Samples, std::bit_cast<std::uint32_t>(0.5f));
  mm.WriteGlobal(0, memory::OAudio0Samples + 1, std::bit_cast<std::uint32_t>(-0.5f));
  // Rung last: this write starts the delivery, which needs the rate, count and samples in place.
  mm.WriteGlobal(0, memory::OAudio0Doorbell, 1);
  for (int i = 0; i < 1000 && sink.WaveCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(sink.WaveCount(), 1u);
  EXPECT_EQ(sink.wave[0].samples, (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(sink.wave[0].rate, 11025);
}

TEST_F(AudioBridgesTest, MonitorsReactToChangedWordsOnly) {
  mm.AllocateSlot(2);
  mm.AllocateSlot(4);
  // Blue sits in bits 16 to 23: 255 there gives 1.0 and leaves red and green at 0.
  mm.WriteGlobal(0, memory::OBGColor, 255 << 16);
  mm.WriteGlobal(0, memory::OPixelSize, 25);
  // Slot 4 is not selected, so its 70, which would give 7.0, must not replace slot 0's 25, read as
  // 2.5.
  mm.WriteGlobal(4, memory::OPixelSize, 70);
  mm.WriteGlobal(2, memory::OSpeakerMode, 1);
  bridges.BgMonitor(0);
  auto c = bridges.ClearColour();
  EXPECT_FLOAT_EQ(c.R, 0);
  EXPECT_FLOAT_EQ(c.G, 0);
  EXPECT_FLOAT_EQ(c.B, 1);
  EXPECT_FLOAT_EQ(bridges.PointSize(), 2.5f);
  // BgMonitor alone has run so far, so it carries out the speaker check as well; the slots still
  // at mode 0 cause no call.
  EXPECT_EQ(sink.blocking, (std::vector<std::pair<int, bool>>{{2, true}}));
  bridges.SetPointSize(4);  // a resize; the unchanged word leaves it alone
  bridges.BgMonitor(0);
  EXPECT_FLOAT_EQ(bridges.PointSize(), 4.0f);
  mm.WriteGlobal(2, memory::OSpeakerMode, 0);
  bridges.SpeakerMonitor();
  EXPECT_EQ(sink.blocking.back(), (std::pair<int, bool>{2, false}));
  EXPECT_EQ(sink.blocking.size(), 2u);
}

}  // namespace
}  // namespace ambrel::app
