// The bounded gzip and xz readers behind change batches, relay messages and
// synthesiser recordings: the output never passes its bound.
#include <cstddef>
#include <cstdint>
#include <span>

#include "utils/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  constexpr std::size_t kLimit = 1u << 20;
  if (ambrel::utils::UnGZIPBytesLimited(bytes, kLimit).bytes.size() > kLimit) __builtin_trap();
  if (ambrel::utils::UnXZBytesLimited(bytes, kLimit).bytes.size() > kLimit) __builtin_trap();
  return 0;
}
