/*
 * Initialising the card replaces its controller with a fresh one and sets the mode, while firmware
 * reads are logged and answered with 0.
 */
#include "core/hardware/apple2/uthernet.h"

#include <algorithm>
#include <string_view>

#include "files/stdlog.h"
#include "fmt/format.h"

namespace ambrel::apple2 {

void W5100EthernetController::SetMode(int m) {
  RAM[0] = static_cast<std::uint8_t>(m);
  // Runs after the store because Reset clears bit 7 in place: 0x83 ends as 0x03.
  if (m & 0x80) Reset();
}

void W5100EthernetController::Reset() {
  std::fill(RAM.begin() + 0x4000, RAM.begin() + 0x6000, 0);
  std::fill(RAM.begin() + 0x6000, RAM.end(), 0);
  constexpr std::string_view kMessage = "this is a test message";
  std::copy(kMessage.begin(), kMessage.end(), RAM.begin() + 0x6000);
  Address = 0x6000;
  RAM[0] &= 0x7F;
}

IOCardUthernet::IOCardUthernet() { Name = "IOCardUthernet"; }

void IOCardUthernet::Init(int slot) {
  Slot = slot;
  w5100 = W5100EthernetController{};
  // Bit 7 is clear in 3, so Reset does not run and the buffers stay zero.
  w5100.SetMode(3);
}

Word IOCardUthernet::FirmwareRead(int offset) {
  files::LogLine(fmt::Sprintf("Uthernet: FR of address %d", offset));
  return 0;
}

}  // namespace ambrel::apple2
