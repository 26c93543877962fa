// Where the program gets its slot host from: the machine host of the ten
// slots (`core::Producer`), seen through the scheduler runner's role.
#pragma once

#include "backend/slothost.h"

namespace ambrel::core {
class Producer;
}

namespace ambrel::app {

// Makes the machine host over the memory map; slot 0 is built and running
// when it returns. A failure to build slot 0 is thrown.
backend::SlotHostFactory SlotHostFactory();

// The machine host behind a host this factory made, or null (no host yet,
// or one from elsewhere).
core::Producer* ProducerOf(backend::SlotHost* host);

}  // namespace ambrel::app
