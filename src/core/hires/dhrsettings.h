// The double hi-res mode switches as the process settings hold them: the
// slot's colour option and the mixed mode its I/O chip selects.
#pragma once

#include "core/hires/dhr.h"

namespace ambrel::hires {

class SettingsDHGRModes final : public DHGRModeSource {
 public:
  int ColorOption(int slot) const override;
  bool MixedMode(int slot) const override;
};

// The one settings-backed source every double hi-res screen of the machine
// set-up and the renderer uses.
const DHGRModeSource& DHGRSettings();

}  // namespace ambrel::hires
