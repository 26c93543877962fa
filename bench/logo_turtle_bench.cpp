// Logo's turtle in fast mode on a slot with its vector layer: a step on a
// long track (a track that only grew is replayed from where it last
// ended), a drawn circle with one and four turtles, a long wrapped move,
// and pictures saved and loaded.
// Goals on one core: 5 million replayed commands a second, no allocation
// per render after warm-up, a 3,600-step circle in under 1/60 s, pictures
// of 8,000 commands saved and loaded 50 times a second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "core/dialect/logo/logo_test.h"
#include "core/dialect/logo/turtle_prims.h"
#include "core/types/turtle.h"
#include "files/files.h"

namespace {

using ambrel::logo::testing::LogoSlot;
namespace types = ambrel::types;

// A Logo slot whose layers are the ones the machine's profile gives it:
// the vector layer with its picture buffer and the slot's fonts.
struct TurtleSlot {
  TurtleSlot() { slot.Lines({"window ht"}); }
  void Line(const std::string& l) { (void)slot.E().Parse(l); }
  std::size_t Track() { return ambrel::apple2helpers::VECTOR(slot.E()).GetTurtle(1).Track.size(); }

  LogoSlot slot{4, ambrel::logo::testing::Build::kProfileLayers};
};

void WithSpread(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// One FD on a track of N steps, taken back again by BACKTRACK: the FD
// replays only itself (the track grew), the BACKTRACK the whole track. The
// replayed commands a second, and the allocations of one render once the
// buffers have grown.
void BM_FdOnALongTrack(benchmark::State& state) {
  TurtleSlot t;
  const auto n = state.range(0);
  t.Line("cs ht repeat " + std::to_string(n - 1) + " [fd 1]");
  for (auto _ : state) {
    t.Line("fd 1");
    t.Line("backtrack");
  }
  state.SetItemsProcessed(state.iterations() * (static_cast<std::int64_t>(t.Track()) + 1));
  (void)ambrel::logo::RenderTurtles(t.slot.E(), false);
  const auto before = ambrel::bench::AllocationCount();
  (void)ambrel::logo::RenderTurtles(t.slot.E(), false);
  state.counters["allocs/render"] = static_cast<double>(ambrel::bench::AllocationCount() - before);
  state.counters["goal_items_per_second"] = 5e6;
  state.counters["goal_allocs/render"] = 0;
}
BENCHMARK(BM_FdOnALongTrack)->Arg(1000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Apply(WithSpread);

// A circle of 3,600 steps drawn by each of 1 or 4 turtles in turn.
void BM_Circle3600(benchmark::State& state) {
  TurtleSlot t;
  const auto turtles = state.range(0);
  std::string line;
  for (std::int64_t k = turtles; k >= 1; --k)
    line += "setturtle " + std::to_string(k) + " cs ht repeat 3600 [fd 1 rt 0.1] ";
  for (auto _ : state) t.Line(line);
  state.SetItemsProcessed(state.iterations() * 3600 * turtles);
}
BENCHMARK(BM_Circle3600)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Apply(WithSpread);

void BM_WrapFd10000(benchmark::State& state) {
  TurtleSlot t;
  for (auto _ : state) t.Line("cs ht wrap fd 10000");
}
BENCHMARK(BM_WrapFd10000)->Unit(benchmark::kMicrosecond)->Apply(WithSpread);

// A picture of 8,000 commands saved and loaded again.
void BM_Picture8000SaveLoad(benchmark::State& state) {
  TurtleSlot t;
  t.Line("cs ht repeat 7999 [fd 1]");
  const std::string name = "/local/benchpic" + std::to_string(::getpid());
  for (auto _ : state) {
    t.Line("savepic \"" + name);
    t.Line("loadpic \"" + name);
  }
  if (t.Track() != 8000) state.SkipWithError("the picture did not come back whole");
  (void)ambrel::files::Files().DeleteViaProvider(name.substr(1) + ".qvf");
}
BENCHMARK(BM_Picture8000SaveLoad)->Unit(benchmark::kMillisecond)->Apply(WithSpread);

}  // namespace
