// Makes Logo attachable by name: after `RegisterLogo` a slot that
// bootstraps "logo" gets a fresh Logo dialect, and tearing down a machine
// stops the logo-routines of its Logo interpreters and the slot's notes
// song first. The program's start-up calls it once; calling it again only
// replaces the same entries.
#pragma once

namespace ambrel::logo {

void RegisterLogo();

}  // namespace ambrel::logo
