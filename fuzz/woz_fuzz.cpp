// WOZ 1 and 2 images: headers, chunks and track records, then the way back
// to sectors. The header's CRC is made right first: an image whose CRC does
// not match is refused before its chunks are read, and random bytes would
// never get past it.
#include <cstddef>
#include <cstdint>

#include "core/hardware/apple2/woz2/woz2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ambrel::apple2::woz::Bytes input(data, data + size);
  if (size >= 12) {
    ambrel::memory::MemByteSlice view(input);
    ambrel::apple2::woz::Write32(view, 8, ambrel::apple2::woz::ImageCRC(view, static_cast<int>(size)));
    input = view.Bytes();
  }
  auto image = ambrel::apple2::woz2::OpenWOZ(input);
  if (image.ok() && *image) (void)ambrel::apple2::woz::ConvertToDSK(**image);
  return 0;
}
