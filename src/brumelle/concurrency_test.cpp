// A storm of writers against a filling mixer: the voice table, instruments
// (LFO and filter chains), note streams, opcodes and PCM blocks change while
// the audio thread renders. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "brumelle/instrument.h"
#include "brumelle/mixer.h"
#include "core/settings/settings.h"

namespace ambrel::brumelle {
namespace {

TEST(BrumelleConcurrency, WriterStormAgainstAFillingMixer) {
  settings::ResetInProgress = false;
  settings::ProcessSampleRate = 44100;
  Mixer mixer;
  for (int i = 0; i < 8; ++i)
    mixer.SetupVoice(0, i, "v" + std::to_string(i), "WAVE=SAWTOOTH:VOLUME=1;WAVE=SQUARE");
  mixer.SetupVoice(0, 8, "speaker", "WAVE=CUSTOM:LOPASS=1000");
  std::atomic<bool> stop{false};
  std::atomic<long> fills{0};
  std::thread audio([&] {
    std::vector<float> out(1024);
    while (!stop) {
      mixer.FillStereo(out);
      for (float s : out) ASSERT_TRUE(std::isfinite(s));
      ++fills;
    }
  });
  std::vector<std::thread> writers;
  writers.emplace_back([&] {  // instruments and note streams
    int i = 0;
    while (!stop) {
      Voice* v = mixer.FindVoice(0, "v" + std::to_string(i % 8));
      if (v) {
        ApplyInstrument(*v, i % 2 ? "WAVE=SINE:LFO=SINE,5,0.2,FREQUENCY,1:HIPASS=100:LOPASS=3000"
                                  : "WAVE=PULSE;WAVE=NOISE:LFO=SQUARE,3,0.5,VOLUME,1");
        v->AddNoteStream(i % 3 ? "T200L1C4D4E4" : "+IWAVE=SQUARE G4 R A4");
        v->volume = 0.5;
      }
      ++i;
    }
  });
  writers.emplace_back([&] {  // the table
    int i = 0;
    while (!stop) {
      mixer.CreateVoice(0, "extra" + std::to_string(i % 5));
      mixer.DeleteVoice(0, "extra" + std::to_string((i + 2) % 5));
      mixer.SetupVoice(0, 20 + i % 3, "set" + std::to_string(i % 3), "WAVE=TRIANGLE");
      ++i;
    }
  });
  writers.emplace_back([&] {  // opcodes
    RMachine& m = mixer.Slot(0);
    std::uint64_t i = 0;
    while (!stop) {
      const int port = static_cast<int>(i % 8);
      m.ExecuteOpcode(port, 130, std::bit_cast<std::uint64_t>(100.0 + i % 900));
      m.ExecuteOpcode(port, 144, (i + 1) % 9);
      m.ExecuteOpcode(port, 145, std::bit_cast<std::uint64_t>(0.5));
      m.ExecuteOpcode(port, 142, std::bit_cast<std::uint64_t>(10.0 + i % 50));
      m.ExecuteOpcode(port, 141, i % 16);
      m.ExecuteOpcode(port, 143, i % 2);
      m.ExecuteOpcode(port, 137, std::bit_cast<std::uint64_t>(4.0));
      ++i;
    }
  });
  writers.emplace_back([&] {  // PCM blocks, drained by their producer
    Voice* s = mixer.FindVoice(0, "speaker");
    std::vector<float> block(512, 0.25f);
    while (!stop) {
      auto& q = s->Osc(0).Custom().bufferqueue;
      if (q.Size() > 1) q.Clear();
      q.Send({block, 22050}, std::chrono::milliseconds(0));
      s->Osc(0).Envelope().Trigger();
      s->volume = 0.5;
    }
  });
  writers.emplace_back([&] {  // the slot selection and the shell's tree
    int i = 0;
    while (!stop) {
      mixer.SlotSelect = i % 2 ? 0 : 1;
      QueryObjectTree("mixer", &mixer);
      ++i;
    }
  });
  // Longer than the grace a replaced voice waits out, so replaced voices
  // are also freed while the audio thread renders and the tree is walked.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (std::chrono::steady_clock::now() < until || fills < 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  audio.join();
  for (auto& t : writers) t.join();
  EXPECT_GE(fills, 20);
}

}  // namespace
}  // namespace ambrel::brumelle
