// The process-wide cells of the slot host: the boot requests that menus,
// drop handlers, control interfaces and the crash path leave for a slot's
// next rebuild, and the flags the host raises while it builds machines.
// Like the settings they are relaxed atomics or small locked values that
// any thread may read; per-slot ones are tables of ten.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/diskpaths.h"
#include "core/settings/relaxed.h"
#include "core/settings/render_switches.h"
#include "core/settings/settings.h"

namespace ambrel::types {
struct DecalFont;
}

namespace ambrel::core {

using settings::Guarded;
using settings::PerSlot;
using settings::PerSlotGuarded;
using settings::Relaxed;
using settings::CycleAccurateVideo;
using settings::FreshSlot;
using settings::UnifiedRender;

// Per slot: a machine is being built (the slot's fresh flag and render
// switches are with the presentation's, render_switches.h); the pak the slot booted and its
// profile; the snapshot path it restored. What a rebuilt slot's drives and
// SmartPort boot are the drives' own image paths (settings/diskpaths.h).
inline PerSlot<bool> CreatingVM;
inline PerSlotGuarded<std::string> SlotPakfile, SlotPakProfile, ZXSnapshotPath;
// Per slot: the text font its profile names, loaded, and its file.
inline PerSlotGuarded<std::shared_ptr<types::DecalFont>> SlotTextFont;
inline PerSlotGuarded<std::string> SlotTextFontFile;
// Per slot: the processor model and clock of the profile in use.
inline PerSlotGuarded<std::string> SlotCPUModel;
inline PerSlot<std::int64_t> SlotCPUClock;

// A frozen memory image waiting to be restored at the slot's next boot.
inline PerSlotGuarded<std::vector<std::uint8_t>> PendingFreezeBytes;
// Recorded blocks waiting to be played back at the slot's next boot.
inline PerSlotGuarded<std::vector<std::vector<std::uint8_t>>> PendingVideoFrames;
inline PerSlot<bool> PendingVideoBackwards;
// The block a pending playback starts from.
inline PerSlot<int> PendingVideoBackstep;
// The live recording a restored or resumed slot goes on with: its folder
// and the blocks it holds.
inline PerSlotGuarded<std::string> PendingResumeRecording;
inline PerSlotGuarded<std::vector<std::string>> PendingResumeBlocks;
// A restart that runs a command in a dialect (a launch of a program kind).
inline PerSlotGuarded<std::optional<settings::RState>> PendingRestart;

struct MusicRequest {
  std::string Path;
  std::int64_t LeadIn = 0, FadeIn = 0;
};
// Background music the music service starts in the slot.
inline PerSlotGuarded<MusicRequest> PendingMusic;

// Process-wide: the host is still making its first machines (media dropped
// meanwhile only wait in PendingBootMedia); a pak waits to boot in slot 0;
// the reboot service is asked to reset every slot.
inline Relaxed<bool> BootQuiet{true};
inline Guarded<std::string> PendingPakPath;
inline Guarded<std::string> PendingBootMedia;
inline Relaxed<bool> FullResetRequest{false};
// Shows the disk now in drive 1 or 2 as its folder of the file system
// ("/disk0/", "/disk1/"); installed by the start-up.
inline Guarded<std::function<void(int, const std::string&)>> ShowDriveDiskHook;
// The pak last booted in each slot.
inline PerSlotGuarded<std::string> SlotBootedPak;
// The command line's choice of what slot 0 starts after an in-place
// restart with nothing to boot: BASIC alone, or the tracker.
inline Relaxed<bool> BootToBasic{false}, BootToTracker{false};

// Crash reports leave the machine only when the user agreed to it.
inline Relaxed<bool> CrashReportConsent{false};

}  // namespace ambrel::core
