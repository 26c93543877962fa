// The slot host's speed: building a slot's machine from its profile until
// it is ready (`CreateVM`: the old machine stopped, the profile's hardware
// and layers built, the loop started, the start-up tasks carried out), for
// an Apple II slot with nothing to boot and for one that boots a program.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "core/interpreter/interpreter_test.h"
#include "core/memory/memorymap.h"
#include "core/producer.h"

namespace {

namespace fs = std::filesystem;
using ambrel::core::Producer;
using ambrel::core::ProducerOptions;
using ambrel::core::VMLauncherConfig;

std::unique_ptr<Producer> Host(ambrel::memory::MemoryMap& mm) {
  const fs::path home = fs::temp_directory_path() / "ambrel-core-bench";
  fs::create_directories(home / "Documents/Ambrel/logs");
  ::setenv("HOME", home.c_str(), 1);
  ambrel::interpreter::RegisterDialect(
      "fp", [] { return std::make_shared<ambrel::interpreter::testing::TestDialect>(); });
  ProducerOptions o;
  o.StartServices = false;
  o.BuildSlot0 = false;
  o.BuiltInStates = false;
  return std::move(Producer::NewProducer(mm, o).value());
}

void BM_CreateVMToReady(benchmark::State& state) {
  ambrel::memory::MemoryMap mm;
  auto p = Host(mm);
  VMLauncherConfig program;
  program.RunFile = "/local/demo.bas";
  program.Dialect = "fp";
  for (auto _ : state) {
    if (p->CreateVM(2, state.range(0) ? &program : nullptr)) state.SkipWithError("CreateVM failed");
  }
  state.counters["ms/machine"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / 1000.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateVMToReady)->Arg(0)->Arg(1)->ArgName("program")->Unit(benchmark::kMillisecond);

}  // namespace
