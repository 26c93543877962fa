// The full-screen editor on an 80x48 text screen of a plain slot: whole
// redraws of a screen of coloured lines, typing into a long text (each key
// takes an undo snapshot, which shares the lines it did not change with the
// one before; the history is capped), and
// the file catalog's listing of a large folder built and drawn. Figures are
// per second of host time.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>

#include "core/editor/editor.h"
#include "core/hardware/apple2helpers/layers.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "core/hardware/control/catalog.h"

namespace {

using namespace ambrel;
using apple2helpers::testing::TestSlot;

std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "\xee\x84\x83" + std::to_string(i) + " PRINT \"A LINE OF TEXT IN COLOUR\"\xee\x84\x8f; X\r\n";
  return text;
}

void BM_Redraw80x48(benchmark::State& state) {
  TestSlot s(1);
  apple2helpers::TEXTMAX(s);
  auto e = editor::NewCoreEdit(s, "Bench", Lines(100), true, false);
  e->ShowColor = e->ShowOverwrite = true;
  for (auto _ : state) e->Display();
  state.counters["redraws/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Redraw80x48)->Unit(benchmark::kMicrosecond);

void BM_Type1000Into5000Lines(benchmark::State& state) {
  TestSlot s(1);
  apple2helpers::TEXTMAX(s);
  const std::string text = Lines(5000);
  std::size_t snapshots = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto e = editor::NewCoreEdit(s, "Bench", text, true, false);
    e->GotoLine(2500);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) e->CursorInsertChar('a' + i % 26);
    state.PauseTiming();
    snapshots = e->UndoBuffer.size();
    // What the history holds: each line copy once, however many
    // snapshots share it, and each snapshot's table of lines.
    std::unordered_set<const editor::RuneLine*> seen;
    bytes = 0;
    for (const auto& snap : e->UndoBuffer) {
      bytes += snap.Lines.size() * sizeof(snap.Lines[0]);
      for (const auto& line : snap.Lines)
        if (seen.insert(line.get()).second) bytes += line->capacity() * sizeof(std::int32_t);
    }
    state.ResumeTiming();
  }
  state.counters["chars/s"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.counters["snapshots"] = static_cast<double>(snapshots);
  state.counters["undo MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Type1000Into5000Lines)->Unit(benchmark::kMillisecond);

void BM_Listing1000(benchmark::State& state) {
  TestSlot s(1);
  apple2helpers::TEXTMAX(s);
  control::FileCatalog cat(s, control::FileCatalogSettings{});
  for (int i = 0; i < 1000; ++i) {
    files::FileDef f;
    f.Name = "entry" + std::to_string(i);
    f.Extension = "dsk";
    f.Size = 143360;
    f.Description = "A disk image";
    cat.recs.push_back(f);
  }
  for (auto _ : state) {
    auto e = editor::NewCoreEdit(s, "Bench", cat.ListingText(), false, true);
    e->Display();
  }
  state.counters["listings/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Listing1000)->Unit(benchmark::kMillisecond);

}  // namespace
