// The output driver: the hand-over clamp, the pull reader, the back ends and
// the fall-back to the null output. SDL runs on its dummy driver here.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "brumelle/driver/driver.h"
#include "brumelle/mixer.h"
#include "core/settings/settings.h"

namespace ambrel::driver {
namespace {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be set before SDL's audio starts; it makes the results the same on machines with and
    // without a sound card.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    settings::ResetInProgress = false;
    // Full master volume lets the summed voices go past 1, which the clamp test needs.
    settings::MasterVolume = 1.0;
    settings::ProcessSampleRate = 44100;
  }
  void TearDown() override { settings::MasterVolume = 0.5; }
};

std::vector<float> Floats(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  // Reads the bytes in host order, so the values match the reader's output only on a little-endian
  // machine.
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

TEST_F(DriverTest, ClampScrubsAndReaderFillsWholeBuffers) {
  EXPECT_EQ(ClampSample(1.5f), 1.0f);
  EXPECT_EQ(ClampSample(-2.0f), -1.0f);
  EXPECT_EQ(ClampSample(0.25f), 0.25f);
  EXPECT_EQ(ClampSample(NAN), 0.0f);
  EXPECT_EQ(ClampSample(INFINITY), 1.0f);
  EXPECT_EQ(ClampSample(-INFINITY), -1.0f);

  deviceReader r;
  // The non-zero filler would show up in the comparison if Read left a byte unwritten.
  std::vector<std::uint8_t> buf(4096, 0xAB);
  EXPECT_EQ(r.Read(buf.data(), buf.size()), 4096u);
  EXPECT_EQ(Floats(buf), std::vector<float>(1024, 0.0f)) << "no pull source: zeros";

  brumelle::Mixer mixer;
  for (int i = 0; i < 2; ++i) {
    brumelle::Voice* v = mixer.SetupVoice(0, i, "v" + std::to_string(i), "WAVE=SQUARE");
    v->volume = 1;
    // Without this the envelope could move only 0.01 per sample, and the first sample checked
    // below would stay far from the clamp.
    v->Osc(0).Envelope().AllowSharpChange = true;
    v->Osc(0).Envelope().Trigger();
  }
  r.SetMixer(&mixer);
  r.Read(buf.data(), buf.size());
  const auto f = Floats(buf);
  EXPECT_EQ(std::fabs(f[0]), 1.0f) << "1.5 reaches the device as 1";
  EXPECT_EQ(f.size(), 1024u) << "4,096 bytes are 1,024 samples";
}

TEST_F(DriverTest, BackEndsPullTheMixer) {
  auto sdl = Open("sdl", 44100, 2, /*allowDummy=*/true);
  ASSERT_TRUE(sdl) << sdl.error().message();
  EXPECT_EQ((*sdl)->Name(), "sdl");
  auto dummyOnly = Open("sdl", 44100, 2);
  EXPECT_FALSE(dummyOnly) << "the dummy driver counts as no device";

  const std::string path = ::testing::TempDir() + "/out.f32";
  auto file = Open("file:" + path, 44100, 2);
  ASSERT_TRUE(file);
  brumelle::Mixer mixer;
  brumelle::Voice* v = mixer.SetupVoice(0, 0, "v", "WAVE=SQUARE");
  v->volume = 0.5;
  (*file)->SetPullSource(&mixer);
  (*file)->Start();
  // At about 11.6 ms per buffer this leaves time for several, but the check asks only for more
  // than none, so a slow machine passes too.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (*file)->Stop();
  (*file)->SetPullSource(nullptr);
  // Destroying the output closes the file, so everything written can be read back.
  file->reset();
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_GT(bytes.size(), 0u);
  // One buffer is 512 frames of 2 channels at 4 bytes, or 4096 bytes.
  EXPECT_EQ(bytes.size() % 4096, 0u) << "whole 512-frame buffers";

  EXPECT_FALSE(Open("speakers", 44100, 2));
  EXPECT_FALSE(Open("null", 0, 2));
}

TEST_F(DriverTest, GetFallsBackToTheNullOutputOnceAndCaches) {
  settings::AudioBackend.Set("");
  testing::internal::CaptureStderr();
  // Get does not allow the dummy driver, so SDL is refused and the null output takes its place.
  auto a = Get(44100, 2);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)->Name(), "null");
  EXPECT_NE(log.find("using the null output"), std::string::npos) << log;
  testing::internal::CaptureStderr();
  // The second call finds the cached output: nothing is opened or logged, and the pointer is the
  // same.
  auto b = Get(44100, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(settings::ProcessSampleRate, 44100);
  (*a)->Stop();
}

TEST(DriverConcurrency, PullSourceChangesWhileTheDevicePulls) {
  settings::ResetInProgress = false;
  // The unpaced puller never sleeps between reads, which makes its reads overlap the source
  // changes as often as possible.
  auto out = Open("null-unpaced", 44100, 2);
  ASSERT_TRUE(out);
  brumelle::Mixer mixer;
  mixer.SetupVoice(0, 0, "v", "WAVE=SAWTOOTH")->volume = 0.5;
  (*out)->Start();
  // Even passes clear the source and odd ones set it, so the last pass leaves the mixer attached.
  // It is detached before it goes out of scope.
  for (int i = 0; i < 200; ++i) (*out)->SetPullSource(i % 2 ? &mixer : nullptr);
  (*out)->SetPullSource(nullptr);
  (*out)->Stop();
}

}  // namespace
}  // namespace ambrel::driver
