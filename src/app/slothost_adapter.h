// Where the program gets its slot host from. Until the machine host is
// wired in, the host the scheduler runs has no machines: it idles until
// the process ends, and slot 0 has no interpreter.
#pragma once

#include "backend/slothost.h"

namespace ambrel::app {

backend::SlotHostFactory SlotHostFactory();

}  // namespace ambrel::app
