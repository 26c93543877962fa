// Tracker songs and instruments. The first byte picks the reader:
//   0  a song's BSON document, gzip-compressed here as a song file holds it
//   1  a song file as it is (gzip, then BSON)
//   2  an instrument's JSON text
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracker/song.h"
#include "utils/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel;
  if (size == 0) return 0;
  const std::vector<std::uint8_t> rest(data + 1, data + size);
  switch (data[0] % 3) {
    case 0:
      (void)tracker::DecodeSong(utils::GZIPBytes(rest));
      break;
    case 1:
      (void)tracker::DecodeSong(rest);
      break;
    default: {
      tracker::TInstrument in;
      (void)in.FromJSON(std::string(rest.begin(), rest.end()));
      break;
    }
  }
  return 0;
}
