// Applesoft's drawing statements, unpaced, through a slot's real
// interpreter: HPLOT TO segments, lo-res PLOT and HLIN, DRAW and XDRAW of a
// 100-vector shape, and mode switches. Each benchmark reports what it draws
// per second ("items_per_second"). The helper benchmarks count the heap
// allocations per plotted point once the page is warm ("allocs_per_point",
// which should be 0).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "applesoft_prompt_slot.h"
#include "core/hardware/apple2helpers/draw.h"

namespace {

namespace h = ambrel::apple2helpers;
// A slot at Applesoft's prompt on the hi-res page, with a one-shape table at
// $6000: 25 bytes of two plotting moves right, 25 of two down (100 vectors).
struct Slot : ambrel::bench::ApplesoftPromptSlot {
  Slot() {
    E().SetCurrentPage("HGR1");
    const std::vector<int> head = {1, 0, 4, 0};
    int at = 0x6000;
    for (int b : head) E().SetMemory(at++, static_cast<std::uint64_t>(b));
    for (int i = 0; i < 50; ++i) E().SetMemory(at++, i < 25 ? 0x2D : 0x36);
    E().SetMemory(at, 0);
    E().SetMemory(0xE8, 0x00);
    E().SetMemory(0xE9, 0x60);
  }
};

// Runs the program once per iteration; `items` is what one run draws. RUN
// itself resets the machine's state (some milliseconds, the graphics-text
// font read again among it), so every program draws for long enough that
// the reset is a small part of its time.
void RunProgram(benchmark::State& state, const std::vector<std::string>& program, long items) {
  Slot s;
  s.Type("NEW");
  for (const auto& line : program) s.Type(line);
  for (auto _ : state) s.Type("RUN");
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_HplotToSegments(benchmark::State& state) {
  RunProgram(state, {"10 HCOLOR=3:HPLOT 0,0", "20 FOR I = 1 TO 5000: HPLOT TO 279,191 TO 0,191 TO 279,0 TO 0,0: NEXT"},
             20000);
}
BENCHMARK(BM_HplotToSegments)->Unit(benchmark::kMillisecond);

void BM_LoresPlot(benchmark::State& state) {
  RunProgram(state, {"10 COLOR=3", "20 FOR K = 1 TO 20: FOR Y = 0 TO 39: FOR X = 0 TO 39: PLOT X,Y: NEXT: NEXT: NEXT"},
             32000);
}
BENCHMARK(BM_LoresPlot)->Unit(benchmark::kMillisecond);

void BM_LoresHlin(benchmark::State& state) {
  RunProgram(state, {"10 COLOR=5", "20 FOR I = 1 TO 250: FOR Y = 0 TO 39: HLIN 0,39 AT Y: NEXT: NEXT"}, 10000);
}
BENCHMARK(BM_LoresHlin)->Unit(benchmark::kMillisecond);

void BM_DrawScaledRotated(benchmark::State& state) {
  RunProgram(state, {"10 HCOLOR=3:SCALE=2:ROT=8", "20 FOR I = 1 TO 2000: DRAW 1 AT 100,60: NEXT"}, 2000);
}
BENCHMARK(BM_DrawScaledRotated)->Unit(benchmark::kMillisecond);

void BM_XdrawPairs(benchmark::State& state) {
  RunProgram(state, {"10 SCALE=1:ROT=0", "20 FOR I = 1 TO 1000: XDRAW 1 AT 100,60: XDRAW 1 AT 100,60: NEXT"}, 2000);
}
BENCHMARK(BM_XdrawPairs)->Unit(benchmark::kMillisecond);

void BM_ModeSwitches(benchmark::State& state) {
  RunProgram(state, {"10 FOR I = 1 TO 200: GR: HGR: GR2: HGR2: TEXT: NEXT"}, 1000);
}
BENCHMARK(BM_ModeSwitches)->Unit(benchmark::kMillisecond);

// The plotting helpers under the statements, counted point by point.
void BM_LinePointsAllocations(benchmark::State& state) {
  Slot s;
  h::HGRLine(s.E(), 0, 0, 279, 191, 3);  // warm-up
  long points = 0;
  const auto before = ambrel::bench::AllocationCount();
  for (auto _ : state) {
    for (int y = 0; y < 192; y += 8) h::HGRLine(s.E(), 0, y, 279, 191 - y, 3);
    points += 24 * 280;
  }
  state.counters["allocs_per_point"] =
      static_cast<double>(ambrel::bench::AllocationCount() - before) / static_cast<double>(points);
  state.SetItemsProcessed(points);
}
BENCHMARK(BM_LinePointsAllocations);

void BM_ShapePointsAllocations(benchmark::State& state) {
  Slot s;
  ambrel::hires::ShapeEntry shape;
  for (int i = 0; i < 50; ++i) shape.push_back(i < 25 ? 0x2D : 0x36);
  shape.push_back(0);
  h::HGRShape(s.E(), shape, 100, 60, 2, 8, 3, false);  // warm-up
  long points = 0;
  const auto before = ambrel::bench::AllocationCount();
  for (auto _ : state) {
    h::HGRShape(s.E(), shape, 100, 60, 2, 8, 3, true);
    points += 200;
  }
  state.counters["allocs_per_point"] =
      static_cast<double>(ambrel::bench::AllocationCount() - before) / static_cast<double>(points);
  state.SetItemsProcessed(points);
}
BENCHMARK(BM_ShapePointsAllocations);

void BM_LoresPointsAllocations(benchmark::State& state) {
  Slot s;
  s.E().SetCurrentPage("LOGR");
  h::LOGRPlot40(s.E(), 0, 0, 3);  // warm-up
  long points = 0;
  const auto before = ambrel::bench::AllocationCount();
  for (auto _ : state) {
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) h::LOGRPlot40(s.E(), x, y, 3);
    points += 1600;
  }
  state.counters["allocs_per_point"] =
      static_cast<double>(ambrel::bench::AllocationCount() - before) / static_cast<double>(points);
  state.SetItemsProcessed(points);
}
BENCHMARK(BM_LoresPointsAllocations);

}  // namespace
