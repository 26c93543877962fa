// The assembler on long sources: a macro tree that expands to the line
// limit (the preprocessor's worst case before it stops), and a plain program
// of 27,000 lines through every pass.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/hardware/cpu/mos6502/asm/asm6502.h"

namespace {

using ambrel::assembler::NewAsm6502;

void BM_MacroTreeToTheLineLimit(benchmark::State& state) {
  // Ten calls of ten calls ... six deep: a million lines, stopped at the
  // limit of 100,000.
  std::vector<std::string> lines{"M0 MAC", " NOP", " <<<"};
  for (int level = 1; level <= 6; ++level) {
    lines.push_back("M" + std::to_string(level) + " MAC");
    for (int i = 0; i < 10; ++i) lines.push_back(" M" + std::to_string(level - 1) + " 0");
    lines.push_back(" <<<");
  }
  lines.push_back(" M6 0");
  for (auto _ : state) {
    auto a = NewAsm6502();
    auto r = a->AssembleMultipass(lines, 0x800);
    if (!r.error) state.SkipWithError("the tree should pass the line limit");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MacroTreeToTheLineLimit)->Unit(benchmark::kMillisecond);

void BM_ProgramOf27000Lines(benchmark::State& state) {
  std::vector<std::string> lines{" ORG $0800"};
  for (int i = 0; i < 9000; ++i) {  // 63,000 bytes: one block under 64K
    lines.push_back("L" + std::to_string(i) + " LDA #$" + std::to_string(i % 100));
    lines.push_back(" STA $0400,X");
    lines.push_back(" BNE L" + std::to_string(i));
  }
  for (auto _ : state) {
    auto a = NewAsm6502();
    auto r = a->AssembleMultipass(lines, 0x800);
    if (r.error) state.SkipWithError(r.error.message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(lines.size()));
}
BENCHMARK(BM_ProgramOf27000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
