// WOZ 1 and 2 images: headers, chunks and track records, then the way back
// to sectors.
#include <cstddef>
#include <cstdint>

#include "core/hardware/apple2/woz2/woz2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ambrel::apple2::woz::Bytes input(data, data + size);
  auto image = ambrel::apple2::woz2::OpenWOZ(input);
  if (image.ok() && *image) (void)ambrel::apple2::woz::ConvertToDSK(**image);
  return 0;
}
