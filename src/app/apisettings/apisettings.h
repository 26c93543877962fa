// The settings bridge: single settings of the emulator read and changed by
// a textual path ("video/init.video.hgrmode": section, then key), values
// as text both ways, a change optionally made permanent in the user's
// default settings (/local/settings/default). The control API's two
// settings routes are its callers.
//
// Paths match with their letter case ignored; a change is persisted under
// the section and key in lower case, as the presentation files name and
// read them. A path without "/" is unknown.
// Integers read with automatic base ("0x3" is 3), floats by their leading
// number ("65C02" is 65), flags are true only for "1"; text that does not
// parse is 0. Read back: integers in decimal, floats with two decimals,
// flags "1" or "0".
#pragma once

#include <cstdint>
#include <string>

#include "presentation/presentation.h"
#include "utils/error.h"

namespace ambrel::interfaces {
class ProcessorHost;
}
namespace ambrel::memory {
class MemoryMap;
}

namespace ambrel::apisettings {

// The persisted default settings: the presentation state and whether it
// changed since it was opened.
struct DefaultSettings {
  presentation::Presentation P;
  bool Changed = false;
  std::string Path;
  // Saves the state when it changed (the folder made when missing).
  Error Finalize();
  // Write one value under a section's key and mark the state changed.
  void SetI(const std::string& section, const std::string& key, std::int64_t v) {
    P.WriteInt(section, key, v);
    Changed = true;
  }
  void SetF(const std::string& section, const std::string& key, double v) {
    P.WriteFloat(section, key, v);
    Changed = true;
  }
  void SetS(const std::string& section, const std::string& key, const std::string& v) {
    P.WriteString(section, key, v);
    Changed = true;
  }
};
// The user's default settings, or fresh defaults when there are none.
DefaultSettings NewDefaultSettings();

// The settings the window's side of the program keeps, played by the
// program over its window, input state and mixer. Calls come from request
// threads: an implementation reads cells the render thread keeps and
// hands window work to it.
class WindowSettings {
 public:
  enum Switch { kWindowed, kMuted, kMouseMoveCamera, kMouseMoveCameraAlternate, kSuppressMenu };
  virtual ~WindowSettings() = default;
  virtual bool Get(Switch s) = 0;
  // Leaving windowed mode also gives the window the input focus.
  virtual void Set(Switch s, bool on) = 0;
  // The slot's active graphics mode as the render-mode keys name it
  // ("LOGR", "DLGR", "HGR", "DHGR", "SHR1", ...; "NONE" without one).
  virtual std::string VideoMode(int slot) = 0;
};

// What a setting acts on: the slot, its memory map, its root interpreter's
// processor host (none while the slot has no machine) and the window's side (none in a
// program without a window). Settings whose owner is missing read empty
// and are not accepted.
struct Target {
  int slot = 0;
  memory::MemoryMap* mm = nullptr;
  interfaces::ProcessorHost* interpreter = nullptr;
  WindowSettings* window = nullptr;
};

struct Value {
  std::string text;
  bool known = false;
};
Value GetConfig(const Target& t, const std::string& path);

// Whether the path was accepted. With `persist` the value is also written
// into the default settings, which are saved; a failed save is the error.
Result<bool> SetConfig(const Target& t, const std::string& path, const std::string& value, bool persist,
                       DefaultSettings (*open)() = NewDefaultSettings);

}  // namespace ambrel::apisettings
