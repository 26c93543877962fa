// Settings of the slots' disk drives, apart from settings.h so that the
// few units that use them are all that see them change: the images in a
// slot's two Disk II drives and its SmartPort drive ("" when empty), and
// whether sector images go to the Disk II as nibbles rather than as bit
// streams (init.apple2.disk.nodskwoz). Cells like those of settings.h: any
// task may read them.
#pragma once

#include <string>

#include "core/settings/settings.h"

namespace ambrel::settings {

inline PerSlotGuarded<std::string> Disk0Path, Disk1Path, SmartPortPath;
inline Relaxed<bool> NoDSKWOZ{false};

}  // namespace ambrel::settings
