// The character output routine prints through the DOS file buffers once
// per character while a file is written or a transcript runs, so one
// print must cost little. The files live in memory; no host file is made.
#include <benchmark/benchmark.h>


#include "files/buffer.h"

namespace {

using ambrel::files::DOSFileTable;
using ambrel::files::FileSystem;

// The user folder is never touched: the files are only opened (missing)
// and printed to, never closed.
FileSystem& Fs() {
  static FileSystem fs("/nonexistent-ambrel-bench");
  return fs;
}

void BM_DOSPRINTOneCharacter(benchmark::State& state) {
  DOSFileTable dos(Fs());
  dos.DOSOPEN("/local", "bench.txt", 0);
  dos.DOSWRITE("/local", "bench.txt", 0);
  const std::vector<std::uint8_t> c{'A'};
  int n = 0;
  for (auto _ : state) {
    dos.DOSPRINT("/local", "bench.txt", c);
    if (++n == 1 << 16) {  // keep the content small
      state.PauseTiming();
      dos.DOSWRITE("/local", "bench.txt", 0);
      n = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DOSPRINTOneCharacter);

void BM_DOSDRIBBLEDATAOneCharacter(benchmark::State& state) {
  DOSFileTable dos(Fs());
  dos.DOSDRIBBLE("/local", "transcript.txt");
  const std::vector<std::uint8_t> c{'A'};
  for (auto _ : state) dos.DOSDRIBBLEDATA(c);
}
BENCHMARK(BM_DOSDRIBBLEDATAOneCharacter);

}  // namespace
