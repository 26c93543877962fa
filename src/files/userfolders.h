// The user's data folder on the host (HOME + "/Documents/Ambrel", mounted
// as "local") and what lives in it: the standard sub-folders made at
// start-up, the carrying over of the older layout (HOME + "/Ambrel"), the
// numbered settings folders, the per-disk folders of freeze saves, and the
// presentation states opened and saved through the file interface.
//
// Folders made at start-up get mode 0700: they hold the user's own files.
// Nothing here keeps state; every call reads the host or the VFS afresh.
#pragma once

#include <string>
#include <vector>

#include "files/files.h"
#include "presentation/presentation.h"
#include "utils/error.h"

namespace ambrel::files {

// The sections of a presentation state, in the order they are visited.
extern const char* const kPresentationSections[8];
// The MD5 (lower-case hex) of the palette file that is replaced by the
// built-in default: an empty file, as a crash during a save leaves it.
extern const char kDefaultPaletteDigest[];

// Start-up preparation of the user data folder (skipped in the special
// edition "fen"). A failed migration of the older folder is returned; the
// caller stops the program with it.
Error PrepareUserFolders(const std::string& product = "ambrel");

Error CopyContent(const std::string& from, const std::string& to);
Error MigrateLegacyStructure(const std::string& from, const std::string& to);

// 16 names: the folder "NN_name" of each numbered settings folder that
// holds "video.cfg", else "NN_empty".
std::vector<std::string> GetSettingsFiles();
// The host folder of a slot's freeze saves, made when missing.
std::string GetDiskSaveDirectory(FileSystem& fs, int slot);
// 8 entries: the host path of Ambrel0.frz ... Ambrel7.frz, or "".
std::vector<std::string> GetDiskSaveFiles(FileSystem& fs, int slot);

presentation::Presentation OpenPresentationState(FileSystem& fs, const std::string& folder);
Result<presentation::Presentation> OpenPresentationStateSoft(FileSystem& fs, const std::string& folder);
presentation::Presentation NewPresentationStateDefault(FileSystem& fs, const std::string& folder);
Error SavePresentationStateToFolder(FileSystem& fs, const presentation::Presentation& state,
                                    const std::string& folder);
presentation::Presentation LoadDefaultState(FileSystem& fs);

// Replaces settings/default/palette.cfg by the built-in default when it is
// the known palette file. A missing built-in default is a Failure.
void CheckPaletteCfg();
// Removes the network file cache folder.
void PurgeCache();

}  // namespace ambrel::files
