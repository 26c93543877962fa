// The tracker's work: a row's cells played through the driver, a music
// string of 1,000 notes, a full song saved and loaded, one drawing pass of
// the tracker's four panes, and the row period the player keeps (reported
// as the mean over 64 rows, to compare with 15 / tempo seconds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "cadenzio/cadenzio.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "tracker/song.h"

namespace {

using namespace ambrel;

// A slot without memory: the driver's stores are dropped, so the numbers
// are the tracker's own work.
struct NoSlot final : mock::MemoryAccess {
  int GetMemIndex() override { return 0; }
  memory::MemoryMap* GetMemoryMap() override { return nullptr; }
};

struct Rig {
  NoSlot slot;
  std::shared_ptr<mock::MockDriver> drv = std::make_shared<mock::MockDriver>(slot, mock::kCardBase);
  tracker::TSong song{120, drv};
};

tracker::TNote Note(int i) {
  tracker::TNote n;
  n.Note = i % 2 ? "A" : "C#";
  n.Octave = static_cast<std::uint8_t>(2 + i % 4);
  n.Instrument = static_cast<std::uint8_t>(i % 16);
  n.Volume = 12;
  n.Command = 'c';
  n.CommandValue = 0x10;
  return n;
}

void FillSong(tracker::TSong& s) {
  std::lock_guard l(s.Mutex());
  for (int p = 0; p < tracker::kPatterns; ++p) {
    s.Data().PatternList[static_cast<size_t>(p)] = p;
    for (auto& t : s.Data().Patterns[static_cast<size_t>(p)]->Tracks)
      for (int r = 0; r < tracker::kRows; ++r) t->Notes[static_cast<size_t>(r)] = Note(p + r);
  }
}

void BM_PlayRow(benchmark::State& state) {
  Rig r;
  FillSong(r.song);
  r.song.PlayMode = 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.song.PlayLine(-1));
    r.song.PatternAdvance();
  }
}
BENCHMARK(BM_PlayRow);

void BM_EnterNotes1000(benchmark::State& state) {
  Rig r;
  std::string text = "P L0";
  for (int i = 0; i < 1000; ++i) text += i % 2 ? " C4" : " G#3";
  for (auto _ : state) r.song.EnterNotes(text);
}
BENCHMARK(BM_EnterNotes1000)->Unit(benchmark::kMicrosecond);

void BM_SaveLoadFullSong(benchmark::State& state) {
  Rig r;
  FillSong(r.song);
  for (auto _ : state) {
    auto bytes = tracker::EncodeSong(r.song.Snapshot());
    auto back = tracker::DecodeSong(bytes);
    benchmark::DoNotOptimize(back.ok());
  }
  r.song.Stop();
}
BENCHMARK(BM_SaveLoadFullSong)->Unit(benchmark::kMillisecond);

// A new song: 256 patterns of empty tracks and the instruments.
void BM_SaveLoadNewSong(benchmark::State& state) {
  Rig r;
  for (auto _ : state) {
    auto bytes = tracker::EncodeSong(r.song.Snapshot());
    auto back = tracker::DecodeSong(bytes);
    benchmark::DoNotOptimize(back.ok());
  }
}
BENCHMARK(BM_SaveLoadNewSong)->Unit(benchmark::kMillisecond);

// One pass of the key loop's drawing with every pane due, on a full
// pattern: the loop polls every 50 ms.
void BM_DrawPass(benchmark::State& state) {
  apple2helpers::testing::TestSlot slot;
  apple2helpers::MonitorPanel(slot, true);
  apple2helpers::TEXTMAX(slot);
  cadenzio::Cadenzio c(slot);
  FillSong(*c.Song);
  c.Song->PatternPos = 20;
  for (auto _ : state) {
    c.refresh = true;
    c.DrawPass();
  }
  c.Song->Stop();
}
BENCHMARK(BM_DrawPass)->Unit(benchmark::kMicrosecond);

// Wall time of 64 rows at tempo 240 (62.5 ms a row): the mean row period
// is the time divided by 64; the counter gives its ratio to 62.5 ms.
void BM_RowPeriod(benchmark::State& state) {
  Rig r;
  FillSong(r.song);
  r.song.Tempo = 240;
  for (auto _ : state) {
    r.song.PatternListIndex = 0;
    r.song.PatternPos = 0;
    const auto start = std::chrono::steady_clock::now();
    r.song.Start(1);
    while (r.song.PatternPos < 63) std::this_thread::sleep_for(std::chrono::microseconds(100));
    while (r.song.PatternPos == 63) std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.song.Stop();
    // The first row sounds on the fourth tick: 64 row advances after start.
    state.counters["row_ratio"] = s / 64 / 0.0625;
  }
}
BENCHMARK(BM_RowPeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
