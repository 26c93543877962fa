// What one slot's machine is built with: the profile and the card options
// the machine builder and the cards read. `SlotConfigOf` takes it from the
// settings' tables, which stay the front that flags, menus and presentation
// files write; a test or a tool may fill one in by hand and build a machine
// that no process-wide cell reaches.
//
// Options fixed when the machine is built are plain values; a switch that a
// menu or a key flips while the machine runs is a cell the config shares
// with whoever flips it, so the running cards see the change. A default
// config owns fresh cells holding the settings' defaults.
#pragma once

#include <memory>
#include <string>

#include "core/settings/settings.h"

namespace ambrel::settings {

// A cell a running machine reads and others may change.
template <class T>
using LiveCell = std::shared_ptr<Relaxed<T>>;

template <class T>
LiveCell<T> NewLiveCell(T value) {
  return std::make_shared<Relaxed<T>>(value);
}

struct SlotConfig {
  // The profile file the machine is built from ("apple2e-en.yaml").
  std::string Profile = "apple2e-en.yaml";
  // Slot 6 takes the 13-sector boot ROM.
  bool DiskII13Sector = false;
  // The machine is a //e (the machine builder sets it from the profile):
  // the mouse card's firmware starts as a //e card's.
  bool AppleIIe = true;

  // ---- live while the machine runs
  // The drive motor leaves the warp alone.
  LiveCell<bool> DisableDiskSpeedUp = NewLiveCell(false);
  // The speed soft switch ($C06D) leaves the warp alone.
  LiveCell<bool> SpeedLock = NewLiveCell(false);
  // The zero-page variables follow the interpreter.
  std::shared_ptr<WatchedSwitch> ZeroPageShim = std::make_shared<WatchedSwitch>();
  // The serial card's back end (see `SerialMode`); the card rebuilds it on
  // a change.
  LiveCell<SSCMode> SerialMode = NewLiveCell(SSCMode{0});
};

// The slot's config from the settings' tables: the values as they are now,
// the live switches as the tables' own cells.
SlotConfig SlotConfigOf(int slot);

}  // namespace ambrel::settings
