// Background music files: WAV and Ogg Vorbis recognised by their first
// bytes, then decoded whole (within the decoder's bounds on size and
// length).
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto audio = ambrel::decoding::NewAudio(std::span<const std::uint8_t>(data, size));
  if (audio.ok()) {
    (void)(*audio)->Samples();
    (void)(*audio)->SamplesMono();
  }
  return 0;
}
