// Paks of the running slot: the disks in its two drives wrapped into a pak
// with the slot's presentation as it is now (the pak-snapshot hot key).
#pragma once

#include <string>
#include <utility>

#include "presentation/slotstate/slotstate.h"
#include "utils/error.h"

namespace ambrel::control {

// Writes a new pak into `folder` from the images in drive 1 and drive 2 of
// the slot, named after the first one, and returns its path. A slot that
// runs neither a booted machine nor a diskless profile is refused; a slot
// with no readable disk gives an empty path and no error. An existing pak
// of that name is never replaced: the new one takes a free name. Reads the
// machine's state, so it runs on the slot's own loop.
std::pair<std::string, Error> CreateHelifileFromState(const slotstate::SlotRoles& ent, const std::string& folder);

inline constexpr const char* kOnlyPureBoot = "Only pureboot right now ;)";

}  // namespace ambrel::control
