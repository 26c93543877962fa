// A published Z80 core beside ours: z80ex (Debian's libz80ex-dev) on the
// documented-flags exerciser, as BM_CoreZexdoc runs ours (flat 64 KiB,
// the CP/M console call answered by a RET), in emulated MHz. z80ex steps
// by instruction, calling back for every memory and port access; Debian
// packages no cycle-stepped Z80 core. Its licence (GPL-2+) binds what links
// it, so only this executable does, and only where the library is
// installed (scripts/setup.sh leaves it out).
#include <benchmark/benchmark.h>
#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "testsupport/conformance.h"

namespace {

struct Memory {
  std::uint8_t ram[65536] = {};
};

Z80EX_BYTE Read(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* m) { return static_cast<Memory*>(m)->ram[a]; }
void Write(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* m) { static_cast<Memory*>(m)->ram[a] = v; }
Z80EX_BYTE PortRead(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void PortWrite(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE IntRead(Z80EX_CONTEXT*, void*) { return 0xFF; }

void BM_Z80exZexdoc(benchmark::State& state) {
  auto dir = ambrel::testsupport::ConformanceDir();
  std::vector<std::uint8_t> image;
  if (dir) {
    std::ifstream in(*dir / "z80" / "zex" / "zexdoc.com", std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (image.empty()) {
    state.SkipWithError(ambrel::testsupport::kNoConformanceData);
    return;
  }
  auto m = std::make_unique<Memory>();
  std::copy(image.begin(), image.end(), m->ram + 0x100);
  m->ram[5] = 0xC9;
  m->ram[7] = 0xF0;
  Z80EX_CONTEXT* z = z80ex_create(Read, m.get(), Write, m.get(), PortRead, nullptr, PortWrite, nullptr,
                                  IntRead, nullptr);
  z80ex_set_reg(z, regPC, 0x100);
  z80ex_set_reg(z, regSP, 0xF000);
  std::int64_t total = 0;
  for (auto _ : state) {
    // As many instructions as BM_CoreZexdoc's iteration (a prefix is a
    // step of its own here).
    for (int k = 0; k < 1'000'000;) {
      total += z80ex_step(z);
      if (z80ex_last_op_type(z) == 0) ++k;
    }
  }
  z80ex_destroy(z);
  state.counters["MHz"] = benchmark::Counter(double(total) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Z80exZexdoc)->Unit(benchmark::kMillisecond);

}  // namespace
