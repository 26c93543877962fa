// The whole on-screen menu of one slot: `TestMenu` builds the tree of
// menus for the slot, runs it over the slot's screen and writes back the
// default settings the user changed. The program installs it as the
// runtime's menu hook; every loop that owns a slot's thread calls it when
// the slot's menu word is set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/interfaces/role_set.h"

namespace ambrel::memory {
class MemoryMap;
}
namespace ambrel::presentation {
class Presentation;
}

namespace ambrel::ui {

using interfaces::FullScreen;

// The program's side of the tree's entries, installed at start-up; tests
// install fakes. An empty one does nothing.
struct TreeServices {
  // Ends the program as closing its window does.
  std::function<void()> quit;
  // Takes a screenshot at the next drawn frame.
  std::function<void()> screenshot;
  std::function<bool()> isMuted;
  std::function<void(bool)> setMute;
  // The host's serial-port names.
  std::function<std::vector<std::string>()> serialPorts;
  // The help viewer (title, folder, page; all empty: the help system) and
  // the release notes, run on the slot's thread.
  std::function<void(const FullScreen&, const std::string& title, const std::string& folder, const std::string& page)>
      help;
  std::function<void(const FullScreen&)> releaseNotes;
  // Shows a message on the slot's display once the menu has closed.
  std::function<void(const FullScreen&, const std::string&)> notify;
  // The synthesiser's recordings: 'P' the raw output, 'A' the selected
  // slot's events (each stops the other first), ' ' stops both; and
  // whether each runs.
  std::function<void(char)> audioRecording;
  std::function<bool()> recordingPCM, recordingSynth;
  // Opens the web debugger's page in the browser for a slot number plus
  // one.
  std::function<void(int attach)> debuggerPage;
  // The disk picker for a drive; CatalogPresentDiskPicker when empty.
  std::function<void(const FullScreen&, int drive)> diskPicker;
  // A presentation state for the slot, given once the menu has closed;
  // applied on the slot's own loop when empty.
  std::function<void(const FullScreen&, presentation::Presentation&, const std::string& folder)> setPState;
};
TreeServices& TheTreeServices();

void TestMenu(const FullScreen& ent);

// How many slots have their menu open now.
int OpenMenus();

// The settings the menu's items and the hot keys both change, one function
// each (voxel depth and tint are the memory map's own setters).
//
// The aspect ratios of the Aspect Ratio items and of the aspect key, in
// order; the last one reads "1.78".
inline constexpr double kAspectRatios[] = {1.0, 1.33, 1.46, 1.62, 1.78889};
// Sets the aspect ratio of the slot's cameras (-1 to 7); camera 8's block
// would lie over the slot's camera-selection and paging words.
void setSlotAspect(memory::MemoryMap& mm, int slot, double aspect);
// The speeds of the Warp items and of the speed key, in order.
inline constexpr double kWarps[] = {0.25, 0.5, 1, 2, 4, 8};
// The file name of freeze snapshot 0 to 7 in a disk's save folder, as the
// Freeze items and the snapshot keys use it: "Ambrel0.frz".
std::string FreezeFileName(int index);
// Scan-line intensity 0 (full, the items' "Off") to 9 (none); the value
// stored is the level's intensity as a float, as the files keep it. Other
// levels do nothing.
inline constexpr double kScanLineLevels[] = {1.0, 0.88, 0.77, 0.66, 0.55, 0.44, 0.33, 0.22, 0.11, 0};
void SetScanLineLevel(int level);
// The aspect ratio of the slot's camera -1.
double SlotAspect(memory::MemoryMap& mm, int slot);

}  // namespace ambrel::ui
