// Reads and writes of CPU space through a slot's memory-management unit, as
// the processor performs them on every bus cycle: a RAM page with no
// listeners, with change capture off and on.
#include <benchmark/benchmark.h>

#include "core/memory/memorymap.h"

namespace {

using namespace ambrel::memory;

// Maps all 64K of slot 0 to one RAM block, 256 pages of 256 bytes, for reading and writing alike.
// The pages take raw pointers, and Register is the only call here given `b` itself.
std::unique_ptr<MemoryMap> RAMMap() {
  auto mm = NewMemoryMap();
  auto b = NewMemoryBlockRAM(*mm, 0, 0, 0, 0x10000, true, "main.ram", 0, false, 0);
  auto& mmu = mm->BlockMapper(0);
  mmu.Register(b);
  for (int p = 0; p < 256; ++p) {
    mmu.SetPageRead(p, b.get());
    mmu.SetPageWrite(p, b.get());
  }
  return mm;
}

void BM_MMURead(benchmark::State& state) {
  auto mm = RAMMap();
  int a = 0x800;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mm->ReadInterpreterMemory(0, a));
    // The mask clears bit 14, so 0x3FFF is followed by 0 and the walk stays within 16K.
    a = (a + 1) & 0xBFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MMURead);

void BM_MMUWrite(benchmark::State& state) {
  auto mm = RAMMap();
  int a = 0x800;
  Word v = 0;
  for (auto _ : state) {
    // Value and address step together from 0 and 0x800, so each byte written equals the low byte
    // of its address: 0x8FF gets 0xFF, 0x900 gets 0.
    mm->WriteInterpreterMemory(0, a, v++ & 0xFF);
    a = (a + 1) & 0xBFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MMUWrite);

void BM_MMUWriteCaptureOn(benchmark::State& state) {
  auto mm = RAMMap();
  std::uint64_t seen = 0;
  mm->SetRecordLogger(
      0, [&](const MemoryChange& c) { seen += c.Sequence; }, nullptr);
  int a = 0x800;
  Word v = 0;
  for (auto _ : state) {
    mm->WriteInterpreterMemory(0, a, v++ & 0xFF);
    a = (a + 1) & 0xBFFF;
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MMUWriteCaptureOn);

// Writes go to slot 0 while only slot 1 has a logger; set beside BM_MMUWrite, this shows what
// capture elsewhere costs a slot that has none.
void BM_MMUWriteOtherSlotCapturing(benchmark::State& state) {
  auto mm = RAMMap();
  mm->AllocateSlot(1);
  mm->SetCustomLogger(1, [](const MemoryChange&) {});
  int a = 0x800;
  Word v = 0;
  for (auto _ : state) {
    mm->WriteInterpreterMemory(0, a, v++ & 0xFF);
    a = (a + 1) & 0xBFFF;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MMUWriteOtherSlotCapturing);

}  // namespace
