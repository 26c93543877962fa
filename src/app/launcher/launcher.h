// Files dropped on the window, and the file given to start-up to launch:
// the first path goes to the selected slot. A tracker song goes to a
// running tracker; anything else is the slot host's media change, over
// drive 1 or 2 by the half of the window the pointer is on (always drive
// 1 for a launch). A bootable kind starts the short drop animation, except
// for a launch.
//
// Threads: main thread (the window's drop callback, start-up's launch step).
#pragma once

#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::launcher {

// Kinds of the drop animation.
inline constexpr int kAnimDrive1 = 1, kAnimDrive2 = 2, kAnimHardDisk = 3, kAnimPak = 4,
                     kAnimTape = 5;

// What a drop needs of the rest of the program.
class DropTarget {
 public:
  virtual ~DropTarget() = default;
  virtual bool SplashActive() = 0;
  virtual bool HostReady() = 0;
  virtual int SelectedSlot() = 0;
  virtual bool TrackerActive(int slot) = 0;
  // The window's width in window coordinates.
  virtual int WindowWidth() = 0;
  // Started beside the handler; it ends by itself.
  virtual void StartDropAnimation(int kind) = 0;
  // The slot host's media change; its result is not the drop's concern.
  virtual Error MediaChange(int slot, int drive, const std::string& hostPath) = 0;
};

// The drive under a pointer position: 1 on the left half, 2 on the right.
// Positions outside the window keep to the nearer drive, and a window too
// narrow to have halves gives drive 1.
int DriveAt(double mouseX, int windowWidth);
// The animation a file of this extension and size shows, or 0 for none.
int AnimationKind(const std::string& ext, long long size, int drive);

// Why a file named on the command line cannot be launched ("no such
// file", "the file is empty", "not a disk image ..."), or "" when it can be
// handed to the slot. Disk images are looked at as far as their size and
// signature tell; what their contents mean is the drive's concern.
std::string LaunchProblem(const std::string& path);

void OnDropFiles(DropTarget& target, const std::vector<std::string>& paths, bool forced,
                 double mouseX, double mouseY);

}  // namespace ambrel::launcher
