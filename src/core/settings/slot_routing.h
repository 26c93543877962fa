// Per-slot routing switches that the extended commands set and the window
// and audio paths read, apart from settings.h so that only their users see
// them change. Cells like those of settings.h: any task may read them.
#pragma once

#include <optional>

#include "core/settings/settings.h"

namespace ambrel::settings {

// Where each slot's speaker is heard instead of in its own machine, if
// anywhere (`@vm.speaker`); cleared when the slot's machine is set up.
inline PerSlotGuarded<std::optional<SpeakerRedirect>> SpeakerRedirects;

// Per slot: dragging the mouse over the slot's text selects text
// (`@mouse.select`).
inline PerSlot<bool> MouseSelection = [] {
  PerSlot<bool> a;
  for (auto& v : a) v = true;
  return a;
}();

}  // namespace ambrel::settings
