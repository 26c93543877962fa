// Cassette tapes: any recording libsndfile opens (WAV, RF64, FLAC, AIFF,
// Ogg, ...), read a bounded chunk at a time whatever the header claims,
// then cleaned up and searched for its silences.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/hardware/apple2/cassette.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  auto tape = ambrel::apple2::Cassette::NewCassetteFromData(bytes, 1020484);
  if (tape.ok()) {
    auto& t = **tape;
    t.Start();
    for (int i = 0; i < 64; ++i) t.Increment(1000);
  }
  return 0;
}
