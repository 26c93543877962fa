// The synthesiser's costs: one 512-frame fill of the mixer for the loads a
// slot really carries, from an empty slot to 64 busy voices, with the mean,
// p99 and p99.9 fill time, the real-time factor (buffer time / fill time),
// for the worst case the same factor and p99.9 from the fills' processor
// time, the share of a core that makes (one slot's sound: the mixer fills
// only the slot that is heard) and the heap allocations per fill after
// warm-up, the voices set up and those a fill renders (the others are
// skipped as silent); and the opcode machine's throughput.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_count.h"
#include "brumelle/instrument.h"
#include "brumelle/mixer.h"
#include "clocks.h"
#include "core/settings/settings.h"

namespace {

using namespace ambrel;
using brumelle::Mixer;

constexpr int kFrames = 512;
constexpr double kBufferSeconds = kFrames / 44100.0;

void Prepare() {
  settings::ResetInProgress = false;
  settings::MasterVolume = 0.5;
  settings::ProcessSampleRate = 44100;
}

// The voice ports of an Apple //e profile with a sound card, all idle.
void IIeVoices(Mixer& m) {
  m.SetupVoice(0, 0, "tone", "WAVE=SAWTOOTH:VOLUME=1.0:ADSR=0,0,100,1");
  m.SetupVoice(0, 1, "beep", "WAVE=SQUARE:VOLUME=1.0:ADSR=0,0,100,1");
  m.SetupVoice(0, 2, "speaker", "WAVE=CUSTOM:VOLUME=1.0:LOPASS=1000");
  m.SetupVoice(0, 3, "musicl", "WAVE=CUSTOM:VOLUME=1.0");
  m.SetupVoice(0, 4, "musicr", "WAVE=CUSTOM:VOLUME=1.0");
  for (int chip = 0; chip < 2; ++chip) {
    m.SetupVoice(0, 5 + 4 * chip, "noise" + std::to_string(chip), "WAVE=NOISE:VOLUME=1.0");
    for (int c = 0; c < 3; ++c)
      m.SetupVoice(0, 6 + 4 * chip + c, "ay" + std::to_string(chip * 3 + c),
                   "WAVE=SQUARE:VOLUME=1.0");
  }
  m.SetupVoice(0, 13, "cassette", "WAVE=CUSTOM:VOLUME=1.0");
  m.SetupVoice(0, 14, "boom", "WAVE=NOISE:VOLUME=1.0:ADSR=0,0,0,0");
}

// Six AY channels playing, with noise colour and hardware envelopes, set the
// way the sound chip's glue sets them: through opcodes.
void AYSong(Mixer& m) {
  IIeVoices(m);
  brumelle::RMachine& r = m.Slot(0);
  auto f = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  for (int chip = 0; chip < 2; ++chip) {
    const int noise = 5 + 4 * chip;
    r.ExecuteOpcode(noise, 146, 1);
    r.ExecuteOpcode(noise, 130, f(1023000.0 / (16 * 9)));
    r.ExecuteOpcode(noise, 129, f(1));
    for (int c = 0; c < 3; ++c) {
      const int port = 6 + 4 * chip + c;
      r.ExecuteOpcode(port, 130, f(1023000.0 / (16 * (200 + 37 * c))));
      r.ExecuteOpcode(port, 129, f(0.6));
      r.ExecuteOpcode(port, 144, static_cast<std::uint64_t>(noise));
      r.ExecuteOpcode(port, 145, f(c == 0 ? 0.3 : 0));
      r.ExecuteOpcode(port, 142, f(1023000.0 / (256 * 40)));
      r.ExecuteOpcode(port, 141, 10 + c);
      r.ExecuteOpcode(port, 143, c == 2 ? 1 : 0);
    }
  }
}

void SawNotes(Mixer& m) {
  brumelle::Voice* v = m.SetupVoice(
      0, 0, "tone",
      "WAVE=SAWTOOTH:VOLUME=1.0:ADSR=5,50,200,100:LFO=SINE,5,0.02,FREQUENCY,1:HIPASS=80:LOPASS="
      "4000");
  v->volume = 0.5;
}

void WorstCase(Mixer& m) {
  for (int i = 0; i < 64; ++i) {
    brumelle::Voice* v = m.SetupVoice(
        0, i, "v" + std::to_string(i),
        "WAVE=SAWTOOTH:VOLUME=1.0:LFO=SINE,5,0.02,FREQUENCY,1:HIPASS=80:LOPASS=4000;"
        "WAVE=TRIANGLE:FREQMULT=2");
    v->SetFrequency(100 + 10 * i);
    v->volume = 0.02;
  }
}

// With perFill the processor time of each fill is taken too (two clock
// reads a fill, left out where a fill is as short as they are).
void RunFills(benchmark::State& state, void (*setup)(Mixer&), void (*between)(Mixer&) = nullptr,
              bool perFill = false) {
  Prepare();
  Mixer m;
  setup(m);
  std::vector<float> out(2 * kFrames);
  for (int i = 0; i < 200; ++i) m.FillStereo(out);  // warm-up: scratch buffers grown
  // Each fill's wall-clock time and its thread's processor time: on a
  // loaded host the first holds the waits for a core, the second not.
  std::vector<double> ns, cpu;
  ns.reserve(static_cast<size_t>(state.max_iterations));
  if (perFill) cpu.reserve(static_cast<size_t>(state.max_iterations));
  long allocations = 0;
  const double cpu0 = bench::ThreadSeconds() * 1e9;
  for (auto _ : state) {
    if (between) between(m);
    const std::int64_t a0 = bench::AllocationCount();
    const double c0 = perFill ? bench::ThreadSeconds() * 1e9 : 0;
    const auto t0 = std::chrono::steady_clock::now();
    m.FillStereo(out);
    const auto t1 = std::chrono::steady_clock::now();
    if (perFill) cpu.push_back(bench::ThreadSeconds() * 1e9 - c0);
    allocations += bench::AllocationCount() - a0;
    benchmark::DoNotOptimize(out.data());
    ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  const double cpuPerFill = ns.empty() ? 0 : (bench::ThreadSeconds() * 1e9 - cpu0) / static_cast<double>(ns.size());
  auto pct = [](std::vector<double>& v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
  };
  double sum = 0;
  for (double x : ns) sum += x;
  const double mean = ns.empty() ? 0 : sum / ns.size();
  state.counters["mean_ns"] = mean;
  state.counters["p99_ns"] = pct(ns, 0.99);
  state.counters["p999_ns"] = pct(ns, 0.999);
  state.counters["realtime_x"] = mean > 0 ? kBufferSeconds * 1e9 / mean : 0;
  if (perFill) {
    state.counters["cpu_p999_ns"] = pct(cpu, 0.999);
    state.counters["cpu_realtime_x"] = cpuPerFill > 0 ? kBufferSeconds * 1e9 / cpuPerFill : 0;
  }
  // The share of one core the slot's sound takes while it is heard: the
  // processor time of a fill (a loaded host's waits left out) over the
  // time the buffer plays.
  state.counters["core_percent"] = cpuPerFill / (kBufferSeconds * 1e9) * 100;
  state.counters["allocs_per_fill"] =
      ns.empty() ? 0 : static_cast<double>(allocations) / static_cast<double>(ns.size());
  brumelle::RMachine& slot = m.Slot(0);
  int voices = 0, rendered = 0;
  for (int j = 0; j < slot.CountVoices(); ++j) {
    brumelle::Voice* v = slot.VoiceAt(j);
    if (v == nullptr) continue;
    ++voices;
    rendered += v->IsAudible();
  }
  state.counters["voices"] = voices;
  state.counters["voices_rendered"] = rendered;
}

void BM_FillEmptySlot(benchmark::State& s) { RunFills(s, [](Mixer&) {}); }
void BM_FillIdleIIe(benchmark::State& s) { RunFills(s, IIeVoices); }
void BM_FillAYSong(benchmark::State& s) { RunFills(s, AYSong); }
// The tune starts again whenever it has ended, so every fill plays it.
void Replay(Mixer& m) {
  brumelle::Voice* v = m.FindVoice(0, "tone");
  if (!v->NotesPending()) v->AddNoteStream("T140L3C4D4E4F4G4A4B4C5");
}
void BM_FillSawNotesLfoFilters(benchmark::State& s) { RunFills(s, SawNotes, Replay); }
// Goal for the worst case: 10x real time, p99.9 under the buffer's length.
void BM_Fill64Voices(benchmark::State& s) {
  RunFills(s, WorstCase, nullptr, true);
  s.counters["goal_realtime_x"] = 10;
  s.counters["goal_p999_ns"] = kBufferSeconds * 1e9;
}

BENCHMARK(BM_FillEmptySlot)->Iterations(10000);
BENCHMARK(BM_FillIdleIIe)->Iterations(10000);
BENCHMARK(BM_FillAYSong)->Iterations(10000);
BENCHMARK(BM_FillSawNotesLfoFilters)->Iterations(10000);
BENCHMARK(BM_Fill64Voices)->Iterations(10000);

void BM_ExecuteOpcode(benchmark::State& state) {
  Prepare();
  Mixer m;
  AYSong(m);
  brumelle::RMachine& r = m.Slot(0);
  std::uint64_t i = 0;
  for (auto _ : state) {
    const int port = 6 + static_cast<int>(i & 3);
    benchmark::DoNotOptimize(r.ExecuteOpcode(port, 129, std::bit_cast<std::uint64_t>(0.5)));
    benchmark::DoNotOptimize(r.ExecuteOpcode(port, 1, 0));
    ++i;
  }
  state.counters["opcodes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 2, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExecuteOpcode);

}  // namespace
