// Envelopes, oscillators, filters, voices, instruments and note streams,
// against hand-computed values and the independent Python reference in
// testdata/reference.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brumelle/envelope.h"
#include "brumelle/instrument.h"
#include "brumelle/lfo.h"
#include "brumelle/oscillator.h"
#include "brumelle/song.h"
#include "brumelle/voice.h"
#include "brumelle/voice_cases_test.h"
#include "testsupport/source_dir.h"

namespace ambrel::brumelle {
namespace {

// The reference values, computed once per test binary.
const std::map<std::string, std::vector<double>>& Reference() {
  // The script prints one series per line, a name followed by its numbers. The static initialiser
  // runs it on first use and keeps the parsed map for later tests.
  static const std::map<std::string, std::vector<double>> ref = [] {
    std::map<std::string, std::vector<double>> out;
    const std::string cmd =
        std::string("python3 ") + AMBREL_SOURCE_DIR + "/src/brumelle/testdata/reference.py";
    std::FILE* p = popen(cmd.c_str(), "r");
    // If the pipe cannot be opened the map stays empty, and the size checks in the tests report it
    // as a failure.
    if (p == nullptr) return out;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      std::string name;
      in >> name;
      double v;
      while (in >> v) out[name].push_back(v);
    }
    return out;
  }();
  return ref;
}

const std::vector<double>& Ref(const std::string& name) {
  // An unknown name yields this static empty vector, so the returned reference stays valid and the
  // caller's size check fails instead of an index running off the end.
  static const std::vector<double> none;
  auto it = Reference().find(name);
  return it == Reference().end() ? none : it->second;
}

TEST(Envelope, AdsrFollowsTheReferenceAndItsLandmarks) {
  // The four times are in milliseconds: a rise to 1 by 10, a fall to 2/3 by 30, a hold until 130
  // and a release that ends at 180. The reference covers 200 ms, which is 8820 samples at 44,100 a
  // second.
  EnvelopeGenerator e(44100, 10, 20, 100, 50);
  EXPECT_EQ(e.GetAmplitude(false), 0.0f) << "silent until triggered";
  e.Trigger();
  const auto& ref = Ref("adsr_10_20_100_50");
  ASSERT_EQ(ref.size(), 8820u);
  std::vector<float> got;
  for (size_t i = 0; i < ref.size(); ++i) got.push_back(e.GetAmplitude(false));
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(got[i], ref[i], 1e-6) << "sample " << i;
  // Turns milliseconds into a sample index: 5 ms is 220.5, cut to 220, halfway up the 441-sample
  // attack.
  auto at = [&](double ms) { return got[static_cast<size_t>(ms * 44.1)]; };
  EXPECT_NEAR(at(5), 0.5, 0.002);
  EXPECT_NEAR(at(10), 1.0, 0.001);
  EXPECT_NEAR(at(30), 2.0 / 3, 0.001);
  EXPECT_NEAR(at(130), 2.0 / 3, 0.001);
  // 155 ms is 25 ms into the 50 ms release, so half of 2/3 is left.
  EXPECT_NEAR(at(155), 1.0 / 3, 0.001);
  EXPECT_EQ(at(181), 0.0f);
}

TEST(Envelope, FlatEnvelopeRampsInHundredStepsAndPeekDoesNotAdvanceTime) {
  EnvelopeGenerator e(44100, 0, 0, 0, 0);
  e.Trigger();
  float v = 0;
  // The output climbs by at most 0.01 a call even when all times are 0, so 99 calls stay below 1,
  // the hundredth reaches it and the next one holds it.
  for (int i = 0; i < 99; ++i) v = e.GetAmplitude(false);
  EXPECT_LT(v, 1.0f);
  EXPECT_NEAR(e.GetAmplitude(false), 1.0f, 1e-5);
  EXPECT_NEAR(e.GetAmplitude(false), 1.0f, 1e-5);

  // Slow rate: the attack would need 0.1 per sample and is held to 0.01.
  EnvelopeGenerator slow(1000, 10, 0, 100, 0);
  slow.Trigger();
  // The first call is at time 0, where the attack has not yet risen; the limit first shows on the
  // second call.
  slow.GetAmplitude(false);
  EXPECT_NEAR(slow.GetAmplitude(false), 0.01f, 1e-6);

  // Peeking keeps the time but walks the output toward the level.
  EnvelopeGenerator p(1000, 0, 0, 100, 0);
  p.Trigger();
  // With no attack the level is 1 at once, so two peeks at the same time still move the output by
  // two steps, to 0.01 and 0.02.
  const float a = p.GetAmplitude(true);
  const float b = p.GetAmplitude(true);
  EXPECT_NEAR(a, 0.01f, 1e-6);
  EXPECT_NEAR(b, 0.02f, 1e-6);
}

TEST(Envelope, ShapeModeWithoutFrequencyStaysDefined) {
  EnvelopeGenerator e(44100, 0, 0, 0, 0);
  e.State = 10;
  e.StateFrequency = 0;
  e.Trigger();
  for (int i = 0; i < 1000; ++i) {
    const float v = e.GetAmplitude(false);
    // Comparisons with NaN are false, so this range check rejects NaN as well as values out of
    // bounds.
    ASSERT_TRUE(v >= 0 && v <= 1);
  }
}

TEST(HardwareEnvelope, LevelTableMatchesTheReference) {
  const auto& ref = Ref("levels");
  ASSERT_EQ(ref.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_FLOAT_EQ(EnvelopeGeneratorSimple::Levels()[i], ref[i]) << i;
  // Both landmarks fit steps of 1.5 dB down from index 31. Index 1 is 30 steps or 45 dB down,
  // 10^(-45/20) = 0.005623; index 27 is 4 steps or 6 dB down, 10^(-6/20) = 0.501187.
  EXPECT_NEAR(EnvelopeGeneratorSimple::Levels()[1], 0.005623, 1e-6);
  EXPECT_NEAR(EnvelopeGeneratorSimple::Levels()[27], 0.501187, 1e-6);
}

TEST(HardwareEnvelope, ShapesFollowTheirRampsAtLimitedSlope) {
  EnvelopeGeneratorSimple e(44100);
  e.SetFrequency(441.0f);  // P = 100
  e.SetShape(13);
  e.Enabled = true;
  EXPECT_EQ(e.TicksPerPhase, 100);
  const auto& ref = Ref("shape13_p100");
  ASSERT_EQ(ref.size(), 150u);
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(e.GetAmplitude(false), ref[i], 1e-6) << i;

  // Shape 8 repeats its fall every P samples.
  EnvelopeGeneratorSimple saw(44100);
  saw.SetFrequency(441.0f);
  saw.SetShape(8);
  saw.Enabled = true;
  // Lets the output jump from the bottom of one fall to the top of the next in a single sample; a
  // limited slope would miss the exact 1 at samples 100 and 200.
  saw.AllowSharpChange = true;
  std::vector<float> v;
  for (int i = 0; i < 300; ++i) v.push_back(saw.GetAmplitude(false));
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[100], 1.0f);
  EXPECT_EQ(v[200], 1.0f);
  EXPECT_LT(v[99], 0.01f);

  // Disabled after a full level, the output reaches 0 after 250 samples.
  saw.AllowSharpChange = false;
  saw.Enabled = false;
  // lastOut is 1 only at a ramp start; take the generator up there first.
  EnvelopeGeneratorSimple hold(44100);
  hold.AllowSharpChange = true;
  hold.SetFrequency(441.0f);
  hold.SetShape(11);  // falls, then holds 1
  hold.Enabled = true;
  // The fall takes 100 samples, so 150 calls end well inside the part where shape 11 holds 1.
  for (int i = 0; i < 150; ++i) hold.GetAmplitude(false);
  // The slope limit has to be back on before the generator is disabled, as the gradual fall to 0
  // is what is measured.
  hold.AllowSharpChange = false;
  hold.Enabled = false;
  float last = 1;
  // A fall from 1 to 0 in 250 samples is 0.004 each, so after 249 calls about 0.004 is left and
  // the next call gives exactly 0.
  for (int i = 0; i < 249; ++i) last = hold.GetAmplitude(false);
  EXPECT_GT(last, 0.0f);
  EXPECT_EQ(hold.GetAmplitude(false), 0.0f);
}

TEST(HardwareEnvelope, NewFrequencyWaitsForTheDoubleRampAndOddFrequenciesAreSafe) {
  EnvelopeGeneratorSimple e(44100);
  e.SetFrequency(441.0f);
  e.SetShape(10);
  e.Enabled = true;
  for (int i = 0; i < 50; ++i) e.GetAmplitude(false);
  // 882 Hz means 44100 / 882 = 50 ticks a phase. The request comes at tick 50 but is held back
  // until both ramps of shape 10 have run, at tick 2 x 100.
  e.SetFrequency(882.0f);
  EXPECT_TRUE(e.RequestRecalculate);
  // Brings the total to 199 calls, one short of the switch, to show that the old phase length
  // still applies there.
  for (int i = 50; i < 199; ++i) e.GetAmplitude(false);
  EXPECT_EQ(e.TicksPerPhase, 100);
  e.GetAmplitude(false);  // tick 200 = 2P
  EXPECT_EQ(e.TicksPerPhase, 50);
  EXPECT_EQ(e.TicksSinceTrigger, 0);

  EnvelopeGeneratorSimple fast(44100);
  // A phase at this frequency would be far shorter than one sample, so both tick counts are held
  // at 1 rather than falling to 0.
  fast.SetFrequency(1e9f);
  fast.SetShape(14);
  EXPECT_EQ(fast.TicksPerPhase, 1);
  EXPECT_EQ(fast.TicksPerStep, 1);
  fast.SetFrequency(0);       // ignored
  fast.SetFrequency(NAN);     // ignored
  EXPECT_EQ(fast.Frequency(), 1e9f);
}

TEST(Oscillator, NamesAndTermCounts) {
  EXPECT_EQ(StringToWAVEFORM("TRIANGLE"), WAVEFORM::SINE);
  EXPECT_EQ(StringToWAVEFORM("trisaw"), WAVEFORM::SINE);
  EXPECT_EQ(StringToWAVEFORM("WaVe"), WAVEFORM::CUSTOM);
  EXPECT_EQ(StringToWAVEFORM("additive"), WAVEFORM::ADDITIVE);
  EXPECT_EQ(WaveformName(WAVEFORM::CUSTOM), "pcm");
  EXPECT_EQ(WaveformName(static_cast<WAVEFORM>(42)), "unknown");
  Oscillator o("osc0", WAVEFORM::SAWTOOTH, 440, 44100, true);
  // The argument is twice the pitch. 44100 / 880 is 50.1, cut to 50 terms; 44100 / 200 would be
  // 220 and is capped at 64.
  EXPECT_EQ(o.Terms(2 * 440), 50);
  EXPECT_EQ(o.Terms(2 * 100), 64);
  EXPECT_EQ(o.Terms(0), 64) << "below 1 Hz: no division by zero";
}

TEST(Oscillator, SawtoothMatchesTheReference) {
  Oscillator o("osc0", WAVEFORM::SAWTOOTH, 440, 44100, true);
  EXPECT_EQ(o.GetAmplitude(), 0.0f) << "silent before trigger and volume";
  Oscillator s("osc0", WAVEFORM::SAWTOOTH, 440, 44100, true);
  s.Volume = 1;
  s.Envelope().Trigger();
  const auto& ref = Ref("sawtooth_440");
  ASSERT_EQ(ref.size(), 120u);
  for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(s.GetAmplitude(), ref[i], 1e-6) << i;
}

TEST(Oscillator, WaveformZeroKeepsTheSineAndOddInputsStayFinite) {
  Oscillator o("osc0", WAVEFORM::SINE, 440, 44100, true);
  o.Volume = 1;
  o.Envelope().Trigger();
  // The waveform then reads back as NONE, yet the oscillator goes on sounding.
  o.SetWaveform(WAVEFORM::NONE);
  EXPECT_EQ(o.Waveform(), WAVEFORM::NONE);
  for (int i = 0; i < 200; ++i) o.GetAmplitude();
  EXPECT_NE(o.GetAmplitude(), 0.0f);

  for (WAVEFORM w : {WAVEFORM::SAWTOOTH, WAVEFORM::PULSE, WAVEFORM::TRIANGLE, WAVEFORM::TRISAW,
                     WAVEFORM::NOISE}) {
    // Zero, sub-hertz and negative frequencies, joined with the negative phase set below, exercise
    // the divisions and phase wraps that could turn a sample into infinity or NaN.
    for (double f : {0.0, 0.5, -3.0}) {
      Oscillator x("osc0", w, 0, 44100, true);
      x.Frequency = f;
      x.RealignFrequency = true;
      x.phase = -2.5;
      x.Volume = 1;
      x.Envelope().Trigger();
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(std::isfinite(x.GetAmplitude()));
    }
  }
}

TEST(Oscillator, PulseWidthPiIsTheOddHarmonicSquareAndHalfPiAQuarterCycle) {
  // 100 Hz at 44,100: 441 samples a cycle, 64 odd harmonics.
  auto settle = [](Oscillator& o) {
    o.Volume = 1;
    o.Envelope().Trigger();
    // Stops one call short of a cycle because call n sits at phase n / 441: the next call
    // completes the cycle and so lines up with angle 0, where the comparison loop begins.
    for (int i = 0; i < 441 - 1; ++i) o.GetAmplitude();  // one cycle, past the envelope ramp
  };
  Oscillator p("osc0", WAVEFORM::PULSE, 100, 44100, true);
  p.PulseWidth = M_PI;
  settle(p);
  for (int i = 0; i < 441; ++i) {
    const double th = kTwoPi * i / 441.0;
    double want = 0;
    // The Fourier series of a square wave, with the odd harmonics weighted by 1/n. The usual
    // factor 4/pi is absent, so the flat parts lie near pi/4, not 1.
    for (int k = 1; k <= 64; ++k) want += S((2 * k - 1) * th) / (2 * k - 1);
    ASSERT_NEAR(p.GetAmplitude(), want, 1e-3) << i;
  }
  Oscillator q("osc0", WAVEFORM::PULSE, 100, 44100, true);
  q.PulseWidth = M_PI / 2;
  settle(q);
  int pos = 0;
  for (int i = 0; i < 441; ++i) pos += q.GetAmplitude() > 0;
  // A width of pi/2 out of 2 pi is a quarter of the cycle, 110 of 441 samples by integer division.
  // The tolerance of 12 leaves room for ripple around zero.
  EXPECT_NEAR(pos, 441 / 4, 12);
}

TEST(Oscillator, PcmResamplesHoldsItsLastSampleAndCountsLateSamples) {
  Oscillator o("osc0", WAVEFORM::CUSTOM, 440, 44100, true);
  o.Volume = 1;
  o.Envelope().Trigger();
  // Without this the envelope's ramp would scale the first samples, and the exact comparison below
  // would not hold.
  o.Envelope().AllowSharpChange = true;
  // At half the output rate each stored sample is heard twice, so three samples fill six calls.
  // The other three calls repeat 0.3 and are the three counted late.
  o.Custom().bufferqueue.Send({{0.1f, 0.2f, 0.3f}, 22050});
  std::vector<float> got;
  for (int i = 0; i < 9; ++i) got.push_back(o.GetAmplitude());
  const std::vector<float> want = {0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
  EXPECT_EQ(got, want);
  EXPECT_EQ(o.Custom().LateSamples, 3);
  EXPECT_FALSE(o.Custom().Playing);
}

TEST(Oscillator, PcmQueueDropsTheOldestInsteadOfBlockingForever) {
  SampleQueue q(44100);
  // A wait of zero makes a send to a full queue give up waiting at once and drop the oldest entry.
  // Of the values 0 to 5 the head is then 2, so four remain.
  for (int i = 0; i < 6; ++i) q.Send({{static_cast<float>(i)}, 44100}, std::chrono::milliseconds(0));
  EXPECT_EQ(q.Size(), SampleQueue::kCapacity);
  SampleBuffer b;
  ASSERT_TRUE(q.TryTake(b));
  EXPECT_EQ(b.Data[0], 2.0f);
}

TEST(Filter, LowPassStepMatchesTheReference) {
  LowPassFilter f(100, 44100);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(f.Process(0.25f * i), 0.25f * i) << "first nine pass";
  LowPassFilter g(100, 44100);
  // Takes the filter past its nine unfiltered samples and fills its history with zeros, so the
  // step starts from rest.
  for (int i = 0; i < 20; ++i) g.Process(0);
  const auto& ref = Ref("lowpass_100hz_step");
  ASSERT_EQ(ref.size(), 12u);
  std::vector<float> out;
  for (double r : ref) {
    out.push_back(g.Process(1));
    EXPECT_NEAR(out.back(), r, 1e-6);
  }
  // A 100 Hz first-order low pass covers dt / (RC + dt) = 0.014 of the distance per sample, with
  // RC = 1 / (2 pi 100). Nine samples give 1 - 0.986^9 = 0.12. The tenth is exactly 1, where an
  // endless recursion would give about 0.13.
  EXPECT_NEAR(out[0], 0.014, 0.0005);
  EXPECT_NEAR(out[8], 0.12, 0.005);
  EXPECT_EQ(out[9], 1.0f);
  EXPECT_EQ(out[11], 1.0f);
}

TEST(Filter, ClampsAndZeroCutOffsStayFinite) {
  HighPassFilter h(0, 44100);
  LowPassFilter l(0, 44100);
  HighPassFilter big(20000, 44100);
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(std::isfinite(h.Process(i % 2 ? 0.5f : -0.5f)));
    ASSERT_TRUE(std::isfinite(l.Process(0.5f)));
    const float b = big.Process(i % 2 ? 5.0f : -5.0f);
    // The bound is checked from the tenth sample on, since the first nine inputs pass unfiltered
    // and here have size 5.
    if (i >= 9) {
      ASSERT_LE(std::fabs(b), 1.0f);
    }
  }
}

// A voice with a flat square on its first oscillator and a sharp envelope,
// so that samples are exactly +-volume.
std::unique_ptr<Voice> SquareVoice(const std::string& label = "v") {
  auto v = std::make_unique<Voice>(label, 44100, WAVEFORM::SQUARE, 1.0);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_FALSE(ApplyInstrument(*v, "WAVE=SQUARE"));
  v->Osc(0).Envelope().AllowSharpChange = true;
  v->Osc(0).Envelope().Trigger();
  return v;
}

TEST(Voice, PanLawAndClamp) {
  auto v = SquareVoice();
  const float a = v->GetAmplitude();
  ASSERT_EQ(std::fabs(a), 1.0f);
  // At pan 0 both sides carry the full amplitude, not the half that the panned formula would give.
  auto two = v->GetSamples2f(2);
  EXPECT_EQ(std::fabs(two[0]), 1.0f);
  EXPECT_EQ(two[0], two[1]);
  // Left gets (1 - pan) / 2 and right (1 + pan) / 2, so 0.5 gives 0.25 and 0.75. A pan of 2 is
  // held to 1, which gives 0 and 1.
  v->Pan = 0.5;
  auto [l, r] = v->GetPannedAmplitudes();
  EXPECT_FLOAT_EQ(std::fabs(l), 0.25f);
  EXPECT_FLOAT_EQ(std::fabs(r), 0.75f);
  v->Pan = 2;
  auto [l2, r2] = v->GetPannedAmplitudes();
  EXPECT_EQ(l2, 0.0f);
  EXPECT_EQ(std::fabs(r2), 1.0f);
  v->Pan = NAN;
  auto [l3, r3] = v->GetPannedAmplitudes();
  EXPECT_TRUE(std::isfinite(l3) && std::isfinite(r3));
}

// A voice mixed in blocks gives the samples it gives one at a time, to the
// bit: each waveform, each LFO binding (a bend through 0 too), envelopes
// through their release and silent blocks after it, the hardware envelope, filters, panning, a new
// note between two calls, and calls that end inside the renderer's blocks.
TEST(Voice, BlocksGiveTheSamplesOfOneAtATime) {
  constexpr int kFrames = 2400, kCall = 300;
  for (const testing::VoiceCase& c : testing::kVoiceCases) {
    SCOPED_TRACE(c.spec);
    // Both voices get the same instrument and the same notes; the sole difference is that one is
    // read in calls of 300 frames and the other sample by sample.
    Voice block("a", 44100, WAVEFORM::SQUARE, 0), single("b", 44100, WAVEFORM::SQUARE, 0);
    for (Voice* v : {&block, &single}) {
      ASSERT_FALSE(ApplyInstrument(*v, c.spec));
      testing::Play(*v, c, 0.7);
    }
    std::vector<float> got(2 * kFrames, 0.0f), want(2 * kFrames, 0.0f);
    for (int at = 0; at < kFrames; at += kCall) {
      // Changes the pitch of both voices at frame 1200, between two block calls, so state carried
      // from one call to the next is covered.
      if (at == 4 * kCall) {
        block.SetFrequency(c.hz * 1.5);
        single.SetFrequency(c.hz * 1.5);
      }
      // The count is in floats, two for each frame, and so is the offset into the buffer.
      block.MixSamples2f(got.data() + 2 * at, 2 * std::min(kCall, kFrames - at), 1.0f);
      for (int i = at; i < std::min(kFrames, at + kCall); ++i) {
        // A centred voice is heard whole on both sides.
        std::pair<float, float> lr;
        if (c.pan == 0) {
          const float a = single.GetAmplitude();
          lr = {a, a};
        } else {
          lr = single.GetPannedAmplitudes();
        }
        const auto [l, r] = lr;
        // Added to a zeroed buffer just as the mixer does, because 0 + -0 is +0: plain assignment
        // could keep a -0 and fail the bit comparison.
        want[2 * i] += l;
        want[2 * i + 1] += r;
      }
    }
    int differ = 0;
    // Bit patterns are compared, which tells -0 from +0. The counter goes up for each difference,
    // but just the first three are printed.
    for (int i = 0; i < 2 * kFrames; ++i)
      if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(want[i]) &&
          differ++ < 3)
        ADD_FAILURE() << "value " << i << ": " << got[i] << " in blocks, " << want[i] << " alone";
    EXPECT_EQ(differ, 0);
    // Two silent buffers would also agree, so the case must be heard for the comparison to mean
    // something.
    EXPECT_GT(*std::max_element(got.begin(), got.end()), 0.01f) << "the case makes a sound";
  }
}

TEST(Voice, AudibilityAndTheHardwareEnvelope) {
  auto v = SquareVoice();
  v->volume = 0;
  EXPECT_FALSE(v->IsAudible());
  v->ENV().Enabled = true;
  EXPECT_TRUE(v->IsAudible()) << "the hardware envelope sounds at volume 0";
  v->volume = 0.25;
  v->ENV().AllowSharpChange = true;
  // At 1 Hz a phase lasts 44,100 samples, so the first sample is still at the very start of the
  // shape.
  v->ENV().SetFrequency(1.0f);
  v->ENV().SetShape(11);
  // Level 1 at the start of shape 11, whatever the volume.
  EXPECT_EQ(std::fabs(v->GetAmplitude()), 1.0f);

  auto w = SquareVoice();
  // Audibility follows the first oscillator: enabling the second does not make up for it.
  w->Osc(0).Enabled = false;
  w->Osc(1).Enabled = true;
  EXPECT_FALSE(w->IsAudible());
  auto c = SquareVoice();
  // A voice marked as a colour reports itself inaudible even though its volume and oscillator are
  // unchanged.
  c->IsColour = true;
  EXPECT_FALSE(c->IsAudible());
}

TEST(Voice, ColourVoicesMixOneLevelDeepOnly) {
  auto host = SquareVoice("host");
  auto colour = SquareVoice("colour");
  colour->volume = 0.5;
  // The host is handed a raw pointer while the test keeps ownership, so the colour must live as
  // long as the host is sampled with it.
  host->SetColour(colour.get());
  host->ColourRatio = 0;
  EXPECT_EQ(std::fabs(host->GetAmplitude()), 1.0f) << "ratio 0 ignores the colour";
  // The ratio moves the mix from host to colour: at 1 the host's own amplitude of 1 is gone and
  // the colour's volume of 0.5 remains.
  host->ColourRatio = 1;
  EXPECT_FLOAT_EQ(std::fabs(host->GetAmplitude()), 0.5f) << "ratio 1 plays only the colour";

  // A voice naming itself, and a ring of two, come back without recursing.
  host->SetColour(host.get());
  EXPECT_TRUE(std::isfinite(host->GetAmplitude()));
  host->SetColour(colour.get());
  colour->SetColour(host.get());
  colour->ColourRatio = 1;
  EXPECT_TRUE(std::isfinite(host->GetAmplitude()));
}

TEST(Voice, LfoObjectIsMadeOnFirstReadAndChangesNothing) {
  auto v = SquareVoice();
  EXPECT_EQ(v->GetLFO(), nullptr);
  auto r = ResolveField("v.lfo.binding", v.get());
  ASSERT_TRUE(r.found);
  EXPECT_EQ(AsString(r.value), "NONE");
  ASSERT_NE(v->GetLFO(), nullptr);
  EXPECT_EQ(v->GetLFO()->Osc().Frequency, 5);
  // Writes through the attribute found above, which stays usable because the result's owner keeps
  // the object alive. "pan" selects control 8, and an unknown word puts the binding back to 0.
  r.attribute->set(0, RValue{std::string("pan")});
  EXPECT_EQ(v->GetLFO()->BoundControl, 8);
  r.attribute->set(0, RValue{std::string("wobble")});
  EXPECT_EQ(v->GetLFO()->BoundControl, 0);
}

TEST(Voice, DumpStateText) {
  auto v = SquareVoice("beep");
  EXPECT_EQ(v->DumpState(),
            "Voice: beep, volume: 1.000000, freq: 440.000000, env enabled: false, env shape: 0, "
            "env volume: 0.000000, color ratio: 0.000000\n");
}

TEST(Instrument, SectionsKeysAndLfo) {
  Voice v("v", 44100, WAVEFORM::SAWTOOTH, 1);
  ASSERT_FALSE(ApplyInstrument(v, "WAVE=SQUARE"));
  EXPECT_EQ(v.Osc(0).Waveform(), WAVEFORM::SQUARE);
  EXPECT_EQ(v.Osc(0).Volume, 1);
  EXPECT_TRUE(v.Osc(0).Enabled);
  EXPECT_FALSE(v.Osc(1).Enabled);

  // Sections go to the oscillators in order, the second one switching on the oscillator that a
  // single section leaves disabled.
  ASSERT_FALSE(ApplyInstrument(v, "WAVE=sine;WAVE=square:FREQMULT=2"));
  EXPECT_TRUE(v.Osc(1).Enabled);
  EXPECT_EQ(v.Osc(1).FrequencyMultiplier, 2);
  EXPECT_EQ(v.Osc(1).Waveform(), WAVEFORM::SQUARE);

  ASSERT_FALSE(ApplyInstrument(v, "WAVE=TRIANGLE:LFO=TRIANGLE,5,0.1,FREQUENCY,1"));
  EXPECT_EQ(v.Osc(0).Waveform(), WAVEFORM::TRIANGLE);
  ASSERT_NE(v.GetLFO(), nullptr);
  // The LFO's wave name is read apart from the section's WAVE: the same word TRIANGLE gives a
  // triangle oscillator but a sine LFO.
  EXPECT_EQ(v.GetLFO()->Osc().Waveform(), WAVEFORM::SINE);
  EXPECT_EQ(v.GetLFO()->Osc().Frequency, 5);
  EXPECT_EQ(v.GetLFO()->MaxDeviation, 0.1);

  ASSERT_FALSE(ApplyInstrument(v, "WAVE=SINE:LFO=SINE,x,y,VOLUME,z"));
  // The fields that do not parse as numbers fall back to their defaults: 80 for the frequency, 0.3
  // for the deviation and pi for the pulse width.
  EXPECT_EQ(v.GetLFO()->Osc().Frequency, 80);
  EXPECT_EQ(v.GetLFO()->MaxDeviation, 0.3);
  EXPECT_DOUBLE_EQ(v.GetLFO()->Osc().PulseWidth, M_PI);

  // Applied twice to show that repeating an instrument gives the same LFO. The frequency 4.5 loses
  // its fraction and becomes 4.
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(ApplyInstrument(v, "WAVE=SINE:LFO=SINE,4.5,0.2,FREQUENCY,1"));
    EXPECT_EQ(v.GetLFO()->Osc().Frequency, 4);
  }
  ASSERT_FALSE(ApplyInstrument(v, "WAVE=SINE:LFO=SINE,5,0.2,PAN,1"));
  // PAN in instrument text gives no LFO, and the one left by the previous instrument is removed
  // too.
  EXPECT_EQ(v.GetLFO(), nullptr);

  ASSERT_FALSE(ApplyInstrument(v, "WAVE=ADD:AOPS=0.5,2,0.25,3,1"));
  // The numbers are read in pairs of amplitude and harmonic, (0.5, 2) and (0.25, 3); the odd 1 at
  // the end has no partner and adds nothing.
  ASSERT_EQ(v.Osc(0).Harmonics()->size(), 2u);
  EXPECT_EQ((*v.Osc(0).Harmonics())[1].Harmonic, 3);

  ASSERT_FALSE(ApplyInstrument(v, "WAVE=SINE:HIPASS=200:LOPASS=4000"));
  EXPECT_EQ(v.Filters()->size(), 2u);
  ASSERT_FALSE(ApplyInstrument(v, "WAVE=SINE"));
  EXPECT_EQ(v.Filters()->size(), 0u) << "the next instrument drops the chain";
}

TEST(Instrument, BadTextsAreErrorsAndChangeNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"WAVE=SINE;WAVE=SQUARE;WAVE=NOISE", "more than two sections"},
      {"WAVE=SINE:", "empty setting"},
      {"WAVE=SINE::VOLUME=1", "empty setting"},
      {"WAVE=SINE;", "empty section"},
      {"WAVE", "has no \"=\""},
      {"WAVE=SINE:ADSR=1,2,3", "ADSR needs four numbers"},
      {"WAVE=SINE:VOLUME=inf", "finite"},
      {"WAVE=SINE:ADSR=0,0,-5,1", "non-negative"},
      {"WAVE=SINE:HIPASS=-1", "non-negative"},
      {"WAVE=SINE:AOPS=nan,2", "finite"},
  };
  for (const auto& [text, message] : cases) {
    Voice v("v", 44100, WAVEFORM::SAWTOOTH, 1);
    // Starts from a pulse wave, one filter and an LFO, so that a text applied in part before its
    // error would show in one of the three checks below.
    ASSERT_FALSE(ApplyInstrument(v, "WAVE=PULSE:LOPASS=300:LFO=SINE,5,0.2,VOLUME,1"));
    const Error err = ApplyInstrument(v, text);
    ASSERT_TRUE(err) << text;
    EXPECT_NE(err.message().find(message), std::string::npos) << text << ": " << err.message();
    EXPECT_EQ(v.Osc(0).Waveform(), WAVEFORM::PULSE) << text;
    EXPECT_EQ(v.Filters()->size(), 1u) << text;
    EXPECT_NE(v.GetLFO(), nullptr) << text;
  }
}

TEST(NoteTable, FrequenciesAndCells) {
  EXPECT_DOUBLE_EQ(NoteTable::Frequency("C", 0), 16.35);
  EXPECT_DOUBLE_EQ(NoteTable::Frequency("A", 4), 440.0);
  EXPECT_DOUBLE_EQ(NoteTable::Frequency("B", 8), 7902);
  EXPECT_DOUBLE_EQ(NoteTable::Frequency("Bb", 3), NoteTable::Frequency("A#", 3));
  // Octaves above 8 are held there: A in octave 12 gives 7040, which is 440 x 2^4.
  EXPECT_DOUBLE_EQ(NoteTable::Frequency("A", 12), 7040);
  EXPECT_EQ(NoteTable::Frequency("H", 4), -1);

  Note n = NewNote("C#4 V80 P80 IBASS");
  EXPECT_EQ(n.Name, "C#");
  EXPECT_EQ(n.Octave, 4);
  // The digits after V are hexadecimal: 80 is 128, taken as a share of 255. The same 80 after P is
  // the centre, pan 0.
  EXPECT_DOUBLE_EQ(n.Volume, 128.0 / 255);
  EXPECT_DOUBLE_EQ(n.Panning, 0);
  EXPECT_EQ(n.Inst, "bass");
  EXPECT_EQ(NewNote("--").Name, "");
  EXPECT_EQ(NewNote("C4 V P").Volume, -1) << "a short V word is not a volume";
}

// Sample indices at which the first oscillator's frequency changed.
struct Played {
  std::vector<std::pair<int, double>> notes;
};
Played RunStream(Voice& v, int samples) {
  Played p;
  double last = v.Osc(0).Frequency;
  for (int i = 0; i < samples; ++i) {
    v.GetAmplitude();
    // Recorded when the pitch changes, so a repeated note leaves no entry. The first sample is
    // recorded whenever notes are pending, even if its token set no pitch.
    if (v.Osc(0).Frequency != last || (i == 0 && v.NotesPending())) {
      last = v.Osc(0).Frequency;
      p.notes.push_back({i, last});
    }
  }
  return p;
}

TEST(NoteStream, TimingOctavesVolumeAndAppend) {
  Voice v("tone", 44100, WAVEFORM::SQUARE, 1);
  ASSERT_FALSE(ApplyInstrument(v, "WAVE=SQUARE"));
  v.AddNoteStream("C4");
  // At 120 beats a minute a thirty-second is 44100 x 60 / 120 / 8 = 2756.25 samples, cut to 2756.
  EXPECT_EQ(v.ticksPer32nd, 2756);
  int lastPending = -1;
  for (int i = 0; i < 50000; ++i) {
    v.GetAmplitude();
    if (v.NotesPending()) lastPending = i;
  }
  EXPECT_NEAR(v.Osc(0).Frequency, 261.6, 0.05);
  EXPECT_EQ(lastPending, 16 * 2756 - 1) << "the note lasts 16 thirty-seconds, then the stream empties";

  Voice o("tone", 44100, WAVEFORM::SQUARE, 1);
  o.AddNoteStream("T140 L5 O5 C D");
  Played p = RunStream(o, 100000);
  ASSERT_GE(p.notes.size(), 2u);
  // Counted from the end, because the tempo token at sample 0 also leaves an entry ahead of the
  // two notes.
  EXPECT_DOUBLE_EQ(p.notes[p.notes.size() - 2].second, NoteTable::Frequency("C", 5));
  EXPECT_DOUBLE_EQ(p.notes.back().second, NoteTable::Frequency("D", 5));

  Voice vol("tone", 44100, WAVEFORM::SQUARE, 1);
  vol.AddNoteStream("V150");
  // One sample is enough for a volume token to take effect. The value is a percentage held to 100,
  // so 150 gives 1.0 and 5 gives 0.05.
  vol.GetAmplitude();
  EXPECT_EQ(vol.volume, 1.0);
  vol.AddNoteStream("V5");
  vol.GetAmplitude();
  EXPECT_EQ(vol.volume, 0.05);

  // L10 is no length token; Cb4 plays nothing yet lasts a note.
  Voice l("tone", 44100, WAVEFORM::SQUARE, 1);
  l.AddNoteStream("L10 Cb4 D4");
  const double before = l.Osc(0).Frequency;
  int changed = -1;
  for (int i = 0; i < 60000 && changed < 0; ++i) {
    l.GetAmplitude();
    if (l.Osc(0).Frequency != before) changed = i;
  }
  // That is sample 44097: one for the ignored token and 44096 for the silent note.
  EXPECT_EQ(changed, 1 + 16 * 2756) << "L10 is ignored in one sample, Cb4 lasts a half note";

  // Control tokens take one sample each; notes then follow one length apart.
  Voice t("tone", 44100, WAVEFORM::SQUARE, 1);
  t.AddNoteStream("T120L5C4D4V50E4");
  std::vector<int> starts;
  for (int i = 0; i < 3 * 22048 + 10; ++i) {
    const double f = t.Osc(0).Frequency;
    t.GetAmplitude();
    if (t.Osc(0).Frequency != f) starts.push_back(i);
  }
  // T120 and L5 take samples 0 and 1, so C4 starts at 2. An L5 note lasts 8 x 2756 = 22048
  // samples, which puts D4 at 22050; V50 then takes 44098 and E4 starts at 44099.
  EXPECT_EQ(starts, (std::vector<int>{2, 2 + 22048, 2 + 2 * 22048 + 1}))
      << "V50 takes the sample before E4";

  Voice a("tone", 44100, WAVEFORM::SQUARE, 1);
  a.AddNoteStream("C4");
  a.AddNoteStream("+E4");
  // Long enough for both default-length notes, 16 x 2756 samples each, with ten to spare.
  Played q = RunStream(a, 16 * 2756 * 2 + 10);
  ASSERT_EQ(q.notes.size(), 2u);
  EXPECT_DOUBLE_EQ(q.notes[0].second, NoteTable::Frequency("C", 4)) << "an addition replays from the start";
  EXPECT_DOUBLE_EQ(q.notes[1].second, NoteTable::Frequency("E", 4));
}

TEST(NoteStream, ExtremeTemposNeverDivideByZero) {
  for (const char* text : {"T0 C4 D4", "T3 C4", "T999999999 C4 D4 E4", "T2147483647 L0 C D"}) {
    Voice v("tone", 44100, WAVEFORM::SQUARE, 1);
    v.AddNoteStream(text);
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(std::isfinite(v.GetAmplitude())) << text;
    // At a tempo of 999999999 the thirty-second would come out far below one sample; it must be
    // held at 1 or more for the stream's timing to stay defined.
    EXPECT_GE(v.ticksPer32nd, 1) << text;
  }
}

TEST(Song, LoadsAndReportsItsErrors) {
  Song s;
  ASSERT_FALSE(s.LoadString(
      "INSTRUMENT LEAD WAVE=SQUARE\nTRACK t1 INSTRUMENT=01 LENGTH=2\nC4\nD4\nPATTERN p t1\nSONG p\n"));
  ASSERT_NE(s.CurrentSongPattern, nullptr);
  EXPECT_EQ(s.CurrentSongPattern->Name, "p");
  EXPECT_TRUE(s.Playing);
  // The instrument was given no alias, so 01 is the one made from its place in the band, and the
  // track stores the name it stands for.
  EXPECT_EQ(s.Tracks["t1"]->Instrument, "LEAD");
  EXPECT_EQ(s.Tracks["t1"]->NoteCount, 2);

  Song alias;
  // Track a refers to the alias and track b to the name, and both end with the name. Track b has
  // no LENGTH and is checked against the 1 carried over from a.
  ASSERT_FALSE(alias.LoadString(
      "INSTRUMENT B7:LEAD WAVE=SQUARE\nTRACK a INSTRUMENT=B7 LENGTH=1\nC4\nTRACK b "
      "INSTRUMENT=LEAD\nD4\nPATTERN p a b\nSONG p"));
  EXPECT_EQ(alias.Tracks["a"]->Instrument, "LEAD");
  EXPECT_EQ(alias.Tracks["b"]->Instrument, "LEAD");
  EXPECT_EQ(alias.Alias["B7"], "LEAD");

  // The order of checks decides which message comes back. In the last case track u inherits length
  // 1 but holds two notes, and the SONG line reports that before it looks up pattern p.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"TRACK t LENGTH=2\nC4\nD4\nE4\nPATTERN p t\nSONG p", "Invalid tracklength for t expected 2 got 3"},
      {"TRACK t LENGTH=1\nC4\nPATTERN p nosuch\nSONG p", "Trackname nosuch does not exist..."},
      {"TRACK t LENGTH=1\nC4\nPATTERN p t\nSONG q", "Error: Song specifies a pattern q that does not exist!"},
      {"TRACK t LENGTH=1\nC4\nPATTERN p t\n", "Missing SONG directive?"},
      {"TRACK t LENGTH=1\nC4\nTRACK u\nC4\nD4\nSONG p", "Invalid tracklength for u expected 1 got 2"},
  };
  for (const auto& [text, msg] : bad) {
    // A new song for each text, so that tracks and patterns of an earlier case cannot satisfy a
    // later one.
    Song b;
    const Error err = b.LoadString(text);
    EXPECT_EQ(err.message(), msg) << text;
  }
}

}  // namespace
}  // namespace ambrel::brumelle
