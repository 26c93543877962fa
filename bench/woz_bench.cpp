// Building a bit-stream disk from a sector image happens once per insertion
// of a DSK (with nodskwoz off), and the way back once per write-back as a
// sector image or per folder view of a WOZ: both cover all 35 tracks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/hardware/apple2/woz/woz.h"

namespace {

namespace woz = ambrel::apple2::woz;

void BM_CreateWOZFromDSKAndBack(benchmark::State& state) {
  std::vector<std::uint8_t> sectors(143360);
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
  auto dsk = ambrel::disk::NewDSKWrapperBin(nullptr, sectors, "bench.dsk").value();
  for (auto _ : state) {
    auto img = woz::CreateWOZFromDSK(dsk);
    auto back = woz::ConvertToDSK(*img);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_CreateWOZFromDSKAndBack)->Unit(benchmark::kMillisecond);

}  // namespace
