// What a peer of the relay or of the Tethra session can send: mempak
// records, blocks and word slices, ffpak-escaped lines, change batches
// (gzip inside) and Tethra bundles. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/sharing/share_batch.h"
#include "encoding/ffpak/ffpak.h"
#include "encoding/mempak/mempak.h"
#include "tethra/bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      (void)ambrel::mempak::Decode(rest);
      break;
    case 1:
      (void)ambrel::mempak::DecodeBlock(rest);
      break;
    case 2:
      (void)ambrel::mempak::UnpackSliceUints(rest);
      break;
    case 3:
      (void)ambrel::ffpak::FFUnpack(rest);
      break;
    case 4:
      (void)ambrel::sharing::DecodeBatch(rest);
      break;
    case 5: {
      ambrel::tethra::TethraBundle b;
      if (!b.UnmarshalBinary(rest)) (void)b.MarshalBinary();
      break;
    }
  }
  return 0;
}
