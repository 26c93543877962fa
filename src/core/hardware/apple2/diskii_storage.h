// Where the Disk II and SmartPort cards read their images from and write
// changed ones back to. A name beginning with "local:" is a host file path
// after the prefix; any other name goes through the virtual file system.
// Changed images from the read-only built-in area ("/appleii") are saved as
// copies under "/local/mydisks/".
//
// Host writes are confined to the user's data folder: a "local:" path that
// leaves it (after "." and ".." are resolved and links followed) is
// refused, and files are created rw-r--r--. Reads of "local:" paths may name
// any host file, as the "/fs" mount may.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::apple2 {

using ImageBytes = std::vector<std::uint8_t>;

inline constexpr const char* kLocalPrefix = "local:";

// Reads the image a drive names.
Result<ImageBytes> ReadImage(const std::string& name);
// Writes the whole image back to the name.
Error WriteImage(const std::string& name, const ImageBytes& bytes);
// The name under which a changed image is saved: names in "/appleii" (or
// "appleii") become "/local/mydisks/" and their file name.
std::string WritableImageName(const std::string& name);
// The host folder that "local:" writes must stay inside (the user's data
// folder of the process).
std::string HostWriteRoot();

}  // namespace ambrel::apple2
