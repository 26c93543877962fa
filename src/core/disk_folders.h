// The disks in a slot's drives as folders of the file system: "/disk0/"
// and "/disk1/" show the disks in drives 1 and 2 (the DOS 3.3 RWTS trap
// reads and writes them), and disk images, archives and paks that lie on
// a path open like folders, nibble and WOZ images through the drive code's
// conversion. Installed once at start-up; each disk put into a drive is
// shown under its folder.
#pragma once

#include <string>

#include "utils/error.h"

namespace ambrel::core {

// Once per process; later calls do nothing.
void InstallDiskFolders();
bool DiskFoldersInstalled();

// The disk now in drive 1 or 2, named as the drives name it: "local:" and
// a host path, or a path of the file system. Nothing happens before
// InstallDiskFolders or for an empty path; an image that cannot be read
// leaves the folder as it was (the drive reports its own errors).
void ShowDriveDisk(int drive, const std::string& path);

// Mounts the DSK image (dir, name) as a folder at its own path and, for
// drive 0 or 1, in "/disk0/" or "/disk1/"; gives the folder it shows in.
// Refused before InstallDiskFolders.
Result<std::string> MountDiskFolder(const std::string& dir, const std::string& name, int drive);

}  // namespace ambrel::core
