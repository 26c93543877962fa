// Recordings: block files walked both ways by the stream reader, each
// record's payload decoded (sync points, register deltas, memory changes
// both ways, audio buffers), then the records applied by a player to an
// Apple IIe, in the direction the first byte picks (memory, registers, the
// Mockingboard, the captured screen, sound).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/hardware/testrig_test.h"
#include "recording/player.h"
#include "recording/stream.h"

namespace {

using namespace ambrel::recording;

void Decode(const Record& r) {
  const auto& id = r.Bundle.ID;
  std::span<const std::uint8_t> p(r.Bundle.Payload);
  if (id == "CPU") (void)SyncPoint::FromBytes(p);
  else if (id == "CPD") (void)CPUDelta::FromBytes(p);
  else if (id == "BMU") {
    (void)DecodeMemoryChange(p, false);
    (void)DecodeMemoryChange(p, true);
  } else if (id == "SND") (void)DecodeAudio(p);
}

ambrel::hardware::testing::Rig& Machine() {
  static auto* rig = [] {
    auto* r = new ambrel::hardware::testing::Rig;
    if (r->Build("apple2e-en.yaml")) __builtin_trap();
    r->PowerOn();
    return r;
  }();
  return *rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte splits the rest into two blocks, as a recording folder
  // of two block files would be.
  if (size == 0) return 0;
  const std::size_t cut = 1 + (size - 1) * data[0] / 256;
  Bytes first(data + 1, data + cut), second(data + cut, data + size);
  BlockReader reader({&first, &second});
  // Every step moves past a record or fails, so a walk ends within the
  // number of bytes read.
  for (std::size_t i = 0; i <= size; ++i) {
    auto r = reader.Next();
    if (!r) break;
    Decode(*r);
  }
  reader.AtEnd();
  for (std::size_t i = 0; i <= size; ++i) {
    auto r = reader.Prev();
    if (!r) break;
    Decode(*r);
  }
  auto player = Player::New(Machine().slot, "", {first, second}, (data[0] & 1) != 0, 0);
  if (!player) return 0;
  for (std::size_t i = 0; i <= size; ++i) {
    auto r = (data[0] & 1) != 0 ? (*player)->Prev() : (*player)->Next();
    if (!r || !(*player)->Do(*r)) break;
  }
  return 0;
}
