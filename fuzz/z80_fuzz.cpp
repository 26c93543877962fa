// `.z80` snapshots as a launch or a drop reads them: versions 1 to 3 with
// their run-length coded pages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/hardware/spectrum/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > ambrel::spectrum::kMaxSnapshotBytes) return 0;  // never read
  const std::vector<std::uint8_t> file(data, data + size);
  (void)ambrel::spectrum::DecodeZ80(file);
  (void)ambrel::spectrum::Z80Decompress(data, size);
  return 0;
}
