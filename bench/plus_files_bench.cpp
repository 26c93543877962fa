// The sequential-file commands as a program uses them: PRINT lines through
// the out channel into a file opened with `@dos.open` and `@dos.write`, the
// file written back by `@dos.close` (goal 200,000 printed lines a second
// on one core). The run includes the interpreter's own loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/dialect/applesoft/applesoft_slot_driver_test.h"
#include "core/dialect/applesoft/registration.h"
#include "core/dialect/plus_registrar.h"
#include "core/memory/memorymap.h"
#include "core/plus/plus.h"
#include "files/files.h"
#include "files/tempdir_test.h"

namespace {

using namespace ambrel;

constexpr int kSlot = 3;
constexpr int kLines = 20000;

const bool kInstalled = (dialect::SetPlusRegistrar(&plus::RegisterFunctions), true);

// The process's file system in a folder of its own.
struct Home {
  files::testing::TempDir dir;
  files::testing::ScopedHome home{dir.path()};
};

struct Slot {
  Slot() {
    applesoft::RegisterApplesoft();
    vm = applesoft::testing::MakeApplesoftSlot(mm, kSlot);
    (void)E().Bootstrap("fp", false);
    E().GetDialect()->SetThrottle(1e9f);
  }
  ~Slot() { vm.reset(); }
  interpreter::Interpreter& E() { return vm->Root(); }
  void Type(const std::string& line) { applesoft::testing::TypeIntoSlot(mm, E(), kSlot, line + "\r"); }

  memory::MemoryMap mm;
  std::unique_ptr<interpreter::VM> vm;
};

void BM_PrintLinesIntoOpenFile(benchmark::State& state) {
  static Home home;
  Slot s;
  s.Type("NEW");
  s.Type("10 @dos.open{\"/local/lines.txt\"} : @dos.write{\"/local/lines.txt\"}");
  s.Type("20 FOR I = 1 TO " + std::to_string(kLines) + ": PRINT \"A LINE OF SOME FORTY CHARACTERS, NUMBER \";I: NEXT");
  s.Type("30 @dos.close{\"/local/lines.txt\"}");
  for (auto _ : state) s.Type("RUN");
  auto back = files::Files().ReadBytesViaProvider("/local", "lines.txt");
  if (back.error || back.record.Content.size() < static_cast<std::size_t>(kLines) * 40)
    return state.SkipWithError("the lines did not reach the file");
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["goal_items_per_second"] = 200'000;
}
BENCHMARK(BM_PrintLinesIntoOpenFile)->Unit(benchmark::kMillisecond);

// The same loop printing to the screen: the interpreter's share.
void BM_PrintLinesToScreen(benchmark::State& state) {
  Slot s;
  s.Type("NEW");
  s.Type("20 FOR I = 1 TO " + std::to_string(kLines) + ": PRINT \"A LINE OF SOME FORTY CHARACTERS, NUMBER \";I: NEXT");
  for (auto _ : state) s.Type("RUN");
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PrintLinesToScreen)->Unit(benchmark::kMillisecond);

}  // namespace
