// The small screens the menu's entries step out to: the disk picker (the
// file catalog restricted to disk images, which inserts the image chosen
// into a drive), a line read on the slot's on-screen display, an input box
// around it, and nothing else. Each runs on the caller's thread (the
// slot's own while the menu is open) and blocks it until it ends.
#pragma once

#include <string>

#include "core/interfaces/role_set.h"

namespace ambrel::ui {

using interfaces::FullScreen;

// The slot's disk picker for drive 0 (drive 1) or 1 (drive 2): made on the
// first call for the slot and kept, with its folder and the line it was
// left on; the image chosen goes into the drive.
void CatalogPresentDiskPicker(const FullScreen& ent, int drive);

// A line typed at the display's cursor after the prompt and the initial
// text, read from the slot's keyboard register; Delete takes back one
// character, Return or line feed ends it (its terminator is not part of
// it). There is no cancel key: Escape is a character of the line.
std::string GetCRTLine(const FullScreen& ent, const std::string& prompt, const std::string& initial);

// A box on the display with the title on its first row and the line read
// after "prompt: "; the display's window is the whole screen again after.
std::string InputPopup(const FullScreen& ent, const std::string& title, const std::string& prompt,
                       const std::string& initial);

}  // namespace ambrel::ui
