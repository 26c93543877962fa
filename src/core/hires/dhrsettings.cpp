/*
 * Reads a slot's double hi-res switches from the process settings at each call; a slot out of
 * range gives option 0 and mixed mode off.
 */
#include "core/hires/dhrsettings.h"

#include "core/settings/settings.h"

namespace ambrel::hires {

int SettingsDHGRModes::ColorOption(int slot) const {
  return slot >= 0 && slot < settings::kSlots ? settings::DHGRColorOption[slot].load() : 0;
}

bool SettingsDHGRModes::MixedMode(int slot) const {
  return slot >= 0 && slot < settings::kSlots && settings::DHGRMixedMode[slot].load();
}

const DHGRModeSource& DHGRSettings() {
  static const SettingsDHGRModes modes;  // stateless
  return modes;
}

}  // namespace ambrel::hires
