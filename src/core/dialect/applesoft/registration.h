// Makes Applesoft attachable by name: after `RegisterApplesoft` a slot that
// bootstraps "fp" (and every new machine's root interpreter) gets a fresh
// Applesoft dialect. The program's start-up calls it once, before the
// first machine is made; calling it again only replaces the same entry.
#pragma once

namespace ambrel::applesoft {

void RegisterApplesoft();

}  // namespace ambrel::applesoft
