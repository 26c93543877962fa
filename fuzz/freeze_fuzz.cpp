// Freeze snapshots: the xz container or plain YAML, the byte lists lifted
// out of the text, the bounds on the YAML, then the records and their
// checks; a snapshot that loads is written out and read back.
#include <cstddef>
#include <cstdint>

#include "freeze/freezestate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ambrel::freeze::FreezeState s;
  if (s.LoadFromBytes(ambrel::freeze::Bytes(data, data + size))) return 0;
  const std::string text = s.YAML();
  ambrel::freeze::FreezeState again;
  (void)again.LoadFromBytes(ambrel::freeze::Bytes(text.begin(), text.end()));
  return 0;
}
