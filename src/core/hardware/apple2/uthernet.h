// The Uthernet card as an inert placeholder for an Ethernet card: it owns
// a model of the W5100 network controller's memory, but no register of the
// card reaches it, so programs see an empty slot with an all-zero ROM page
// and sixteen registers that ignore reads and writes.
#pragma once

#include <vector>

#include "core/hardware/apple2/slotcard.h"

namespace ambrel::apple2 {

// The W5100's 32K of controller memory: byte 0 the mode register,
// $4000-$5FFF the transmit buffer, $6000-$7FFF the receive buffer.
struct W5100EthernetController {
  std::vector<std::uint8_t> RAM = std::vector<std::uint8_t>(32768, 0);
  int Address = 0;

  // Sets the mode register; bit 7 (software reset) resets the controller.
  void SetMode(int m);
  // Empties the transmit buffer, loads the receive buffer with a fixed
  // test message, points at its start and clears the reset bit.
  void Reset();
  void Stop() {}
};

class IOCardUthernet final : public IOCard {
 public:
  IOCardUthernet();
  void Init(int slot) override;
  void Done(int) override {}
  std::string ImA() override { return "uthernet"; }
  Word FirmwareRead(int offset) override;
  void FirmwareWrite(int, Word) override {}

  W5100EthernetController& Controller() { return w5100; }

 private:
  W5100EthernetController w5100;
};

}  // namespace ambrel::apple2
