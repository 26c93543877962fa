// Opening a disk image (recognition and the nibble hand-over) happens once
// per insertion; listing a catalog once per folder view.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "disk/diskimage.h"

namespace {

using ambrel::disk::DSKWrapper;
using ambrel::disk::NewDSKWrapperBin;

// Times opening ProDOS images, nibblizing a 140K image and listing a catalog. The volume builder
// lays out an empty volume by hand, then lets the disk wrapper write the files into it; its bytes
// feed the open and catalog runs. Images are built ahead of the timed loops, so only the operation
// itself is measured. The sink wraps positions at its store's size.
class Sink : public ambrel::disk::Nibbler {
 public:
  std::uint8_t GetNibble(int p) override { return store[p % store.size()]; }
  void SetNibble(int p, std::uint8_t v) override { store[p % store.size()] = v; }
  std::vector<std::uint8_t> store = std::vector<std::uint8_t>(232960);
};

// A ProDOS volume of the given size in blocks, its volume directory holding
// `files` small files.
std::vector<std::uint8_t> ProDOSVolume(int blocks, int files) {
  std::vector<std::uint8_t> data(static_cast<size_t>(blocks) * 512, 0);
  auto* h = &data[2 * 512 + 4];
  // High nibble F marks a volume directory header; low nibble 4 is the length of the name that
  // follows.
  h[0] = 0xF4;
  h[1] = 'B';
  h[2] = 'E';
  h[3] = 'N';
  h[4] = 'C';
  h[31] = 0x27;
  h[32] = 0x0D;
  h[35] = 6;
  // The block count is 16 bits, low byte first, so 65535 is the largest that fits.
  h[37] = blocks & 0xFF;
  h[38] = blocks >> 8;
  // Blocks 2 to 5 are linked both ways, with 0 ending the chain. At 13 entries a block, less the
  // header, they hold 51 files.
  for (int n = 2; n < 6; ++n) {
    data[n * 512 + 2] = n < 5 ? n + 1 : 0;
    data[n * 512] = n > 2 ? n - 1 : 0;
  }
  int nbitmap = (blocks + 4095) / 4096;
  // A set bit means free. With 280 blocks the bitmap fills only block 6, so block 7 is the first
  // free one: byte 0, bit 0x01.
  for (int n = 6 + nbitmap; n < blocks; ++n) data[6 * 512 + n / 8] |= 0x80 >> (n % 8);
  DSKWrapper w;
  w.Data = std::move(data);
  w.Format = ambrel::disk::DiskFormat::Of(blocks == 280 ? ambrel::disk::DiskFormatID::ProDOS
                                                        : ambrel::disk::DiskFormatID::ProDOS800);
  w.Layout = ambrel::disk::SectorOrderProDOSLinear;
  std::vector<std::uint8_t> body(300, 0x41);
  for (int i = 0; i < files; ++i)
    w.PRODOSWriteFile("", "FILE" + std::to_string(i), ambrel::disk::ProDOSFileType{4}, body, 0);
  return w.Data;
}

void BM_Open(benchmark::State& state, int blocks, const char* name) {
  auto image = ProDOSVolume(blocks, 20);
  Sink sink;
  for (auto _ : state) {
    auto w = NewDSKWrapperBin(&sink, image, name);
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK_CAPTURE(BM_Open, floppy_140k, 280, "bench.po");
BENCHMARK_CAPTURE(BM_Open, disk_800k, 1600, "bench.po");
BENCHMARK_CAPTURE(BM_Open, hard_disk_32m, 65535, "bench.hdv");

void BM_Nibblize140k(benchmark::State& state) {
  DSKWrapper w;
  w.Data.assign(143360, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(w.Nibblize());
}
BENCHMARK(BM_Nibblize140k);

void BM_Catalog800k(benchmark::State& state) {
  auto w = NewDSKWrapperBin(nullptr, ProDOSVolume(1600, 50), "bench.po");
  for (auto _ : state) benchmark::DoNotOptimize(w->GenericGetCatalog("", "*"));
}
BENCHMARK(BM_Catalog800k);

}  // namespace
