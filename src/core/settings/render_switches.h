// The switches that presentation files set for the renderer, the menus and
// the window, beside the settings (`settings.h`) and like them relaxed
// cells any thread may read; the per-slot ones are tables of ten. Kept in
// a header of their own so that the few readers do not rebuild with
// every change of the settings.
#pragma once

#include "core/settings/settings.h"

namespace ambrel::settings {

// Per slot: the slot was rebuilt and its fonts and presentation are to be
// loaded again.
inline PerSlot<bool> FreshSlot = [] {
  PerSlot<bool> a;
  for (auto& v : a) v = true;
  return a;
}();
// Per slot: the slot renders cycle by cycle; the default for new slots.
inline PerSlot<bool> UnifiedRender;
inline Relaxed<bool> CycleAccurateVideo{false};

// Per slot: hi-res drawn with NTSC colour; hi-res rows blended vertically.
inline PerSlot<bool> HGRNTSC, HGRVertBlend;
// The scan-line effect: the intensity of odd rows (0 to 1), or off.
inline Relaxed<double> ScanLineIntensity{0.88};
inline Relaxed<bool> ScanLinesDisabled{false};
inline Relaxed<bool> HighContrast{false};
inline Relaxed<bool> MenuHover{false};
// The menu icon is drawn and answers the pointer (-no-menu clears it).
inline Relaxed<bool> MenuIconEnabled{true};
// An Apple II slot's CPU runs at 800 % while its paste buffer holds text;
// on unless a presentation file turns it off, so a paste into a booted
// machine does not crawl.
inline Relaxed<bool> PasteWarp{true};
// The window is windowed unless full screen. The command line's fullscreen
// flag wins over the files, and only the first file's window key counts.
inline Relaxed<bool> Windowed{true};
inline Relaxed<bool> FullscreenFlag{false};
// A monitor chosen on the command line (-monogreen, -monoamber, -bw) wins
// over the files' tint and hi-res render modes.
inline Relaxed<bool> MonitorFlag{false};
inline Relaxed<bool> WindowKeyApplied{false};
// Set while the settings menu writes the user's default state, which then
// carries no camera.
inline Relaxed<bool> SavingDefaults{false};

}  // namespace ambrel::settings
