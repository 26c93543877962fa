// File records and bug reports in BSON, as the network cache keeps them:
// whatever is read must also write, as JSON and as BSON.
#include <cstddef>
#include <cstdint>
#include <span>

#include "filerecord/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::filerecord;
  const std::span<const std::uint8_t> bytes(data, size);
  FileRecord r;
  if (!FromBSON(bytes, r)) {
    (void)ToJSON(r);
    (void)ToBSON(r);
  }
  BugReport b;
  if (!FromBSON(bytes, b)) (void)ToBSON(b);
  return 0;
}
