// Synthesiser recordings (.bru) as the player reads them: xz-packed or
// plain, 13-byte events whose opcodes drive a slot's voices.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "brumelle/mixer.h"
#include "brumelle/recording.h"
#include "utils/compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::brumelle;
  static const std::uint8_t kXZ[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  std::vector<std::uint8_t> content(data, data + size);
  if (size >= 6 && std::memcmp(data, kXZ, 6) == 0) {
    auto x = ambrel::utils::UnXZBytesLimited(content, kMaxRecordingBytes);
    if (x.truncated) return 0;
    content = std::move(x.bytes);
  }
  RMachine machine(nullptr, 0, 44100);
  // The player stops at a trailing part of a record, as here.
  for (std::size_t pos = 0; pos + 13 <= content.size(); pos += 13) {
    RMachineEvent e;
    if (e.FromBytes(content.data() + pos, 13)) continue;
    (void)machine.ExecuteOpcode(e.Voice, e.OpCode, e.Value);
  }
  return 0;
}
