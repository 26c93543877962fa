// Tokenised Applesoft and Integer BASIC programs as disks hold them, turned
// back into listings.
#include <cstddef>
#include <cstdint>
#include <span>

#include "disk/atokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> program(data, size);
  (void)ambrel::disk::ApplesoftDetoks(program);
  (void)ambrel::disk::IntegerDetoks(program);
  return 0;
}
