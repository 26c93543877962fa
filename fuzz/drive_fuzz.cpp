// Disk images booted in the Disk II drives of an Apple IIe: the first byte
// picks the kind the rest is inserted as (WOZ, NIB, 2MG, DSK, PO), then the
// machine cold-starts and its boot PROM reads the disk through the nibble
// reader or the logic state sequencer, over whatever tracks the image has.
// A WOZ image's CRC is made right first, or it would be refused unread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/woz/woz.h"
#include "core/hardware/testrig_test.h"

namespace {

ambrel::hardware::testing::Rig& Machine() {
  static auto* rig = [] {
    auto* r = new ambrel::hardware::testing::Rig;
    if (r->Build("apple2e-en.yaml")) __builtin_trap();
    return r;
  }();
  return *rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kNames[] = {"fuzz.woz", "fuzz.nib", "fuzz.2mg", "fuzz.dsk", "fuzz.po"};
  auto& rig = Machine();
  auto* card = dynamic_cast<ambrel::apple2::IOCardDiskII*>(rig.Chip().cards[6].get());
  if (card == nullptr) return 0;
  std::vector<std::uint8_t> image(data + 1, data + size);
  if (data[0] % 5 == 0 && image.size() >= 12) {
    ambrel::memory::MemByteSlice view(image);
    ambrel::apple2::woz::Write32(view, 8, ambrel::apple2::woz::ImageCRC(view, static_cast<int>(image.size())));
    image = view.Bytes();
  }
  card->SetWriteProtected(0, true);
  if (!card->InsertHelperBin(0, image, kNames[data[0] % 5])) return 0;
  rig.Poke(0x3F4, 0);  // no valid power-up byte: the reset scans the slots
  rig.PowerOn();
  rig.Run(300000);
  card->EjectHelper(0);
  rig.Run(10);
  return 0;
}
