// The process-wide cells of the slot runtime: what the machine loops, the
// line editor and the task vocabulary share with the slot host, the menus
// and the start-up. Like the settings they are relaxed atomics or small
// locked values, so any thread may read them; per-slot ones are tables of
// ten. They have no persistence here.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/interfaces/role_set.h"
#include "core/settings/relaxed.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"

namespace ambrel::interpreter {

using settings::Guarded;
using settings::PerSlot;
using settings::PerSlotGuarded;
using settings::Relaxed;

// Paste speed in characters per second (menu choices 10, 50, 100, 200).
inline Relaxed<int> PasteSpeed{10};
// Set while a machine is being built: the window draws nothing.
inline Relaxed<bool> RenderSuspended{false};
// Off: the aspect hot key does nothing (@system.noaspect).
inline Relaxed<bool> AllowPerspChange{true};
// No online client is signed in: working folders start at "/local/".
inline Relaxed<bool> Offline{true};
// Start-up: the slot host has made its first machines; slot 0's loop has
// run its one boot check; no update check is wanted; leave after the run
// of a command-line program.
inline Relaxed<bool> ProducerReady{false};
inline Relaxed<bool> BootCheckDone{false};
inline Relaxed<bool> NoUpdate{false};
inline Relaxed<bool> ExitAfterRun{false};
// Memory blocks to switch on before the 6502 starts (the bankenable flag).
inline Guarded<std::vector<std::string>> BanksToEnable;
// Pasted text types at full machine speed (kept with the settings, which
// the I/O chip reads).
using settings::PasteWarp;
// Live rewind at start-up (-live-record): the setting's own cell.
inline Relaxed<bool>& LiveRecording = settings::AutoLiveRecording;
// Per slot: the lock that serialises drawing on the slot's text screen
// between the line editor and a language's own threads (Logo's routines
// print while a line is typed). A slot outside 0-9 gets a lock of its own.
std::shared_ptr<std::recursive_mutex> SlotOutputLock(int slot);
// Per slot: recordings leave the audio out.
inline PerSlot<bool> RecordWithoutAudio;
inline Relaxed<bool> PreserveDiskImages{false};
// Raised when a task loaded a new text font.
inline Relaxed<bool> FontChanged{false};

// Per slot: a boot disk, freeze file or SmartPort image waits; a program
// or direct statement ran; a 6502 resume is pending; a task attached the
// language; meta keys are off; the layers the palette commands act on.
inline PerSlot<bool> LaunchPending;
inline PerSlotGuarded<std::string> PendingFreezeFile;
inline PerSlot<bool> StatementRan;
inline PerSlot<bool> PendingResume;
inline PerSlot<bool> BootstrappedByTask;
inline PerSlot<bool> DisableMetaMode;
// A full-screen text view (the editor, help, the release notes) reads the
// slot's key buffer.
inline PerSlot<bool> TextViewOpen;
// A program hands the slot's view camera to the pointer and the sticks
// (the paddle reporter takes it back), or keeps host input off the slot's
// paddles and buttons.
inline PerSlot<bool> CameraControl, PaddleHold;
inline PerSlotGuarded<std::vector<std::string>> PaletteTargets = [] {
  PerSlotGuarded<std::vector<std::string>> a;
  for (auto& v : a) v.Set({"HGR1", "HGR2"});
  return a;
}();

// Per slot: Logo runs its statements without the pause between them (the
// FAST and SLOW words), read by the slot's driver and its routines.
inline PerSlot<bool> LogoFastMode;
// Called as a machine is torn down, with its root interpreter, before
// anything of the machine goes: the Logo package stops the slot's routines
// here.
inline Guarded<std::function<void(interfaces::SlotWiring&)>> TeardownHook;

// The on-screen menu's entry, registered by the menu code; none until then.
inline Guarded<std::function<void(const interfaces::FullScreen&)>> MenuHook;
// The file manager (its result the entry opened, or -1), the help viewer and
// the start-up's once-per-run check (the release notes), installed by the
// start-up; none until then.
inline Guarded<std::function<int(const interfaces::FullScreen&)>> CatalogHook;
inline Guarded<std::function<void(const interfaces::FullScreen&)>> HelpHook;
inline Guarded<std::function<void(const interfaces::FullScreen&)>> BootCheckHook;

// Whether a boot disk, freeze file or SmartPort image waits for the slot.
bool ComputeLaunchPending(int slot);

}  // namespace ambrel::interpreter
