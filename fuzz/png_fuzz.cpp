// PNG pictures (font sheets, images a program loads), decoded with a size
// bound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "video/font/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)ambrel::font::DecodePNG(std::span<const std::uint8_t>(data, size), 4096, 4096);
  return 0;
}
