// Applesoft's program files and tools through the stand-in interpreter of
// the dialect's tests and the process's file system (a folder below
// /local): LOAD and SAVE of a 2,000-line program ("items_per_second" is
// program lines; goal 100,000 a second), RENUMBER of it, 10,000 lines
// through a DOS text file (fields; goal 200,000 a second) and word
// completion (completions; goal 10,000 a second).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/applesoft/statement_support.h"
#include "files/buffer.h"
#include "files/files.h"
#include "files/tempdir_test.h"

namespace {

namespace files = ambrel::files;
namespace applesoft = ambrel::applesoft;

// The stand-in with the interpreter's statement text, which the program's
// text form is made of.
struct FakeInterpreter : applesoft::testing::FakeInterpreter {
  std::string TokenListAsString(const ambrel::types::TokenList& tokens) override {
    std::string out;
    for (const auto& t : tokens.Content) out += (out.empty() ? "" : " ") + t->AsString();
    return out;
  }
};

constexpr int kLines = 2000;

// The benchmarks' folder, removed when the program ends.
const std::string& Folder() {
  static const files::testing::LocalFolder local("asbench");
  static const std::string folder = [] {
    std::string f = "/" + local.name();
    (void)files::Files().MkdirViaProvider(f);
    return f;
  }();
  return folder;
}

// A program of typical lines: assignments, PRINTs, jumps with targets.
std::vector<std::string> Program() {
  std::vector<std::string> lines;
  for (int i = 1; i <= kLines; ++i) {
    const std::string n = std::to_string(i * 10);
    switch (i % 4) {
      case 0: lines.push_back(n + " A = A + " + std::to_string(i) + ": B$ = \"TEXT\" + STR$(A)"); break;
      case 1: lines.push_back(n + " PRINT \"LINE \"; A; TAB(20); B$"); break;
      case 2: lines.push_back(n + " IF A > 100 THEN GOTO " + std::to_string((i - 1) * 10)); break;
      default: lines.push_back(n + " FOR I = 1 TO 10: GOSUB " + std::to_string(i * 10 - 10) + ": NEXT I");
    }
  }
  return lines;
}

void Typed(FakeInterpreter& e) {
  for (const auto& l : Program()) (void)e.d->Parse(e, l);
}

void BM_SaveProgram(benchmark::State& state) {
  FakeInterpreter e;
  Typed(e);
  for (auto _ : state) {
    const auto text = e.d->GetWorkspace(&e);
    if (files::Files().WriteBytesViaProvider(Folder(), "bench.apl", text)) state.SkipWithError("write failed");
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["goal_items_per_second"] = 100'000;
}
BENCHMARK(BM_SaveProgram)->Unit(benchmark::kMillisecond);

void BM_LoadProgram(benchmark::State& state) {
  {
    FakeInterpreter e;
    Typed(e);
    (void)files::Files().WriteBytesViaProvider(Folder(), "load.apl", e.d->GetWorkspace(&e));
  }
  FakeInterpreter e;
  for (auto _ : state) {
    if (applesoft::LoadProgramFile(e, Folder() + "/load.apl")) state.SkipWithError("load failed");
  }
  if (e.GetCode().Size() != kLines)
    state.SkipWithError(("lines lost: " + std::to_string(e.GetCode().Size())).c_str());
  state.SetItemsProcessed(state.iterations() * kLines);
  state.counters["goal_items_per_second"] = 100'000;
}
BENCHMARK(BM_LoadProgram)->Unit(benchmark::kMillisecond);

void BM_RenumberProgram(benchmark::State& state) {
  FakeInterpreter e;
  Typed(e);
  for (auto _ : state) {
    auto renumbered = e.d->Renumber(e.GetCode(), 100, 10);
    benchmark::DoNotOptimize(renumbered);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_RenumberProgram)->Unit(benchmark::kMillisecond);

// 10,000 lines written to a text file, closed (written back), opened and
// read back field by field.
void BM_DOSTextFile(benchmark::State& state) {
  auto& dos = files::DOSFiles();
  const files::Bytes line = {'H', 'E', 'L', 'L', 'O', ',', '1', '2', '3', '4', 13, 10};
  long fields = 0;
  for (auto _ : state) {
    (void)dos.DOSOPEN(Folder(), "t.dat", 0);
    (void)dos.DOSWRITE(Folder(), "t.dat", 0);
    for (int i = 0; i < 10000; ++i) (void)dos.DOSPRINT(Folder(), "t.dat", line);
    (void)dos.DOSCLOSE(Folder(), "t.dat");
    (void)dos.DOSOPEN(Folder(), "t.dat", 0);
    (void)dos.DOSREAD(Folder(), "t.dat", 0);
    for (;;) {
      auto f = dos.DOSINPUT(Folder(), "t.dat");
      if (f.error) break;
      ++fields;
    }
    (void)dos.DOSCLOSE(Folder(), "t.dat");
  }
  if (fields != state.iterations() * 20000) state.SkipWithError("fields lost");
  state.SetItemsProcessed(fields);
  state.counters["goal_items_per_second"] = 200'000;
}
BENCHMARK(BM_DOSTextFile)->Unit(benchmark::kMillisecond);

void BM_Completion(benchmark::State& state) {
  FakeInterpreter e;
  const auto line = ambrel::runestring::Cast("10 PR");
  for (auto _ : state) {
    auto c = e.d->GetCompletions(&e, line, 5);
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["goal_items_per_second"] = 10'000;
}
BENCHMARK(BM_Completion);

}  // namespace
