// Slot 0's boot check of the update server: the name check and the update,
// on the first machine's 40-column text screen, when online.cfg names an
// update host (otherwise nothing is asked).
#pragma once

#include <string>
#include <vector>

#include "core/hardware/apple2helpers/role_set.h"

namespace ambrel::app {

// Argument 0 and the start-up arguments as the program received them; a
// restarted program is given the same arguments again.
void SetStartArguments(std::string argv0, std::vector<std::string> args);

void UpdateBootCheck(const apple2helpers::Display& ent);

}  // namespace ambrel::app
