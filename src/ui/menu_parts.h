// Inside the menu tree: what one opening shares between its branches, and
// the builders of the branches (menu_v5.cpp: the root, profile,
// interpreter, recorder, freeze, presets, applications and tools;
// menu_branches.cpp: hardware with the disks, video with the render modes
// and fonts, audio with the recordings, input).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/apisettings/apisettings.h"
#include "presentation/presentation.h"
#include "ui/machines.h"
#include "ui/ui.h"

namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::ui {

// Everything one opening shares: the slot, its defaults, what was read
// when the menu opened, and what is to be done once it has closed.
struct Opening {
  Opening(const FullScreen& e, memory::MemoryMap& m, int s) : ent(e), mm(m), slot(s) {}
  FullScreen ent;
  memory::MemoryMap& mm;
  int slot;
  apisettings::DefaultSettings defaults;
  std::vector<MachineInfo> machines;
  std::vector<std::string> serialPorts;
  // The 16 numbered settings folders ("NN_name" or "NN_empty").
  std::vector<std::string> settingsFolders;
  // What the profile the slot runs says of its machine (an Apple II's I/O,
  // the Spectrum's screen, a Z80 processor), and its font list.
  bool appleII = false, spectrum = false, z80 = false;
  std::vector<std::string> fonts;
  // Whether the sprite editor's program is among the assets.
  bool spriteEditor = false;

  // Failures to tell once the menu has closed (the display is held while
  // it is open).
  std::string failure;
  bool openMonitor = false;
  bool quitting = false;
  // A presentation state for the slot once the menu has closed.
  std::optional<std::pair<presentation::Presentation, std::string>> pendingState;

  std::size_t S() const { return static_cast<std::size_t>(slot); }
  // Reads the machine's traits from the profile file; a profile that
  // cannot be read has none.
  void TakeProfile(const std::string& file);
  void Fail(const std::string& text) { failure += (failure.empty() ? "" : "; ") + text; }
};

using Handler = std::function<void(int)>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Check entries, one per (key, text); `checked` tells the mark of the
// entry at a position (separators not counted), `choose` acts on a
// position. A percentage list draws radio marks.
void CheckList(Menu& m, const Entries& entries, std::function<bool(int)> checked, Handler choose,
               bool percentage = false);

// The menu's own tree for the opening, root first.
MenuPtr BuildTree(Opening& o);
// The slot's display as an opening leaves it for the boxes: the 80 x 48
// grid over the whole screen, cleared, white on black.
void ClearOSDForMenu(const FullScreen& ent);

void BuildHardware(Menu& m, Opening& o);
void BuildVideo(Menu& m, Opening& o);
// The render-mode and font submenus the slot's profile asks for, at the
// end of the video menu.
void BuildRenderModes(Menu& video, Opening& o);
void BuildAudio(Menu& m, Opening& o);
void BuildInput(Menu& m, Opening& o);

}  // namespace ambrel::ui
