/*
 * Prepares the user's data folder on the host and moves presentation states between folders and
 * memory. Start-up runs in a fixed order: carry over the older layout, make or rename the
 * sub-folders, then check the palette file. That part works on host paths, while presentation
 * states go through the `FileSystem` and its VFS paths such as "/local/settings/default". Opening
 * a state skips sections that can't be read, whereas saving stops at the first write error.
 */
#include "files/userfolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "assets/assets.h"
#include "files/hostpaths.h"
#include "files/localfileprovider.h"
#include "files/paths.h"
#include "files/stdlog.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::files {

const char* const kPresentationSections[8] = {"boot",   "video", "palette", "control",
                                               "camera", "audio", "input",   "hardware"};
const char kDefaultPaletteDigest[] = "d41d8cd98f00b204e9800998ecf8427e";

namespace {

Error HostError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + std::strerror(err));
}


std::string Md5Hex(const Bytes& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    // High half first, so byte 0x0a gives "0a"; the digits must be lower case to match
    // `kDefaultPaletteDigest`.
    out += kDigits[digest[i] >> 4];
    out += kDigits[digest[i] & 15];
  }
  return out;
}

// Slashes at both ends of the folder are trimmed and one is put in front, so
// "local/settings/default/" and "video" give "/local/settings/default/video.cfg".
std::string SectionFile(const std::string& folder, const std::string& section) {
  return Rooted(Trim(folder, "/")) + "/" + section + ".cfg";
}

}  // namespace

// Copies a tree depth first, making each target folder before its content. The first error ends
// the copy, and what was copied until then stays.
Error CopyContent(const std::string& from, const std::string& to) {
  if (auto err = MkdirAll(to, 0755); err) return err;
  auto names = getFilenames(from);
  if (!names) return names.error();
  // A sorted list makes the order of copying, and so the entry at which an error shows, the same
  // on each run.
  std::sort(names->begin(), names->end());
  for (const auto& n : *names) {
    std::string src = from + "/" + n, dst = to + "/" + n;
    struct stat st;
    // `lstat` looks at the link itself, so a link to a folder is not taken for a folder and never
    // recursed into.
    if (::lstat(src.c_str(), &st) != 0) return HostError("stat", src, errno);
    if (S_ISDIR(st.st_mode)) {
      if (auto err = CopyContent(src, dst); err) return err;
      continue;
    }
    // A link to a file is copied as the file; links to folders are not
    // followed (they could lead back up the tree), devices are skipped.
    if (S_ISLNK(st.st_mode) && ::stat(src.c_str(), &st) != 0) continue;
    // For a link, `st` now describes its target, so this also drops links to folders. A link whose
    // target is gone was skipped above.
    if (!S_ISREG(st.st_mode)) continue;
    auto data = ReadBytes(src);
    if (!data) return data.error();
    if (auto err = WriteBytes(dst, *data, false); err) return err;
    ::chmod(dst.c_str(), st.st_mode & 07777);
    // Set after the write, which would otherwise leave the time of copying. The source's
    // modification time serves as access time too.
    struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ::utimensat(AT_FDCWD, dst.c_str(), times, 0);
  }
  return Error();
}

Error MigrateLegacyStructure(const std::string& from, const std::string& to) {
  if (auto err = CopyContent(from, to); err) return err;
  LogLine(fmt::Sprintf("[migrate] Migrated userdata from %s to %s", from, to));
  return Error();
}

Error PrepareUserFolders(const std::string& product) {
  if (product == "fen") return Error();
  std::string user = GetUserDirectory("Documents/Ambrel");
  std::string legacy = GetUserDirectory("Ambrel");
  // The older layout is copied only while the new folder is missing, so later starts don't
  // overwrite newer files. This must come before the renames below, which turn a copied "Saves"
  // into "MySaves".
  if (!Exists(user)) {
    if (Exists(legacy)) {
      if (auto err = MigrateLegacyStructure(legacy, user); err) return err;
    } else {
      (void)MkdirAll(user, 0700);
    }
  }
  for (const char* f : {"logs", "MyPrints", "settings"}) {
    std::string p = user + "/" + f;
    if (!Exists(p)) ::mkdir(p.c_str(), 0700);
  }
  const std::pair<const char*, const char*> renamed[] = {{"MyRecordings", "recordings"},
                                                         {"MySaves", "Saves"},
                                                         {"MyScreenshots", "Screenshots"},
                                                         {"MyAudio", "Audio"},
                                                         {"MyDisks", "Disks"},
                                                         // the debugger's saved states, once made in lower case
                                                         {"MyDebug", "mydebug"}};
  for (const auto& [now, old] : renamed) {
    std::string n = user + "/" + now, o = user + "/" + old;
    // Renamed only when the new name is free; with both present, both stay untouched. With
    // neither, an empty folder is made.
    if (!Exists(n) && Exists(o)) {
      std::rename(o.c_str(), n.c_str());
    } else if (!Exists(n)) {
      ::mkdir(n.c_str(), 0700);
    }
  }
  CheckPaletteCfg();
  return Error();
}

std::vector<std::string> GetSettingsFiles() {
  std::vector<std::string> out;
  std::string user = GetUserDirectory("Documents/Ambrel");
  std::string escaped;
  for (char c : user) {
    // The home path is literal text, but `glob` would read these characters as a pattern:
    // "/home/a[b]" must become "/home/a\[b\]".
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  for (int n = 1; n <= 16; ++n) {
    std::string pattern = escaped + fmt::Sprintf("/settings/%.2d_*/video.cfg", n);
    glob_t g{};
    int rc = ::glob(pattern.c_str(), 0, nullptr, &g);
    if (rc == 0 && g.gl_pathc > 0) {
      // From ".../settings/03_test/video.cfg", `GetPath` drops the file and `GetFilename` leaves
      // "03_test". `glob` sorts its matches, so the first in order wins when two folders share a
      // number.
      out.push_back(GetFilename(GetPath(g.gl_pathv[0])));
    } else {
      out.push_back(fmt::Sprintf("%.2d_empty", n));
    }
    ::globfree(&g);
  }
  return out;
}

std::string GetDiskSaveDirectory(FileSystem& fs, int slot) {
  // A slot outside 0 to 9 never reaches the hook and is treated like a drive without a disk.
  std::string disk = slot >= 0 && slot <= 9 ? fs.hooks().currentDiskPath(slot) : "";
  std::string name = "nodisk";
  if (!disk.empty()) {
    name = GetFilename(disk);
    for (char& c : name)
      if (c == ' ' || c == '.' || c == '(' || c == ')' || c == '[' || c == ']') c = '_';
    // A disk path ending in "/" leaves no name, and without the fallback the saves would land in
    // MySaves itself.
    if (name.empty() || name == "..") name = "nodisk";
  }
  std::string folder = ReplaceAll(fs.userFolder() + "/MySaves/" + name, "\\", "/");
  if (!Exists(folder)) (void)MkdirAll(folder, 0755);
  return folder;
}

std::vector<std::string> GetDiskSaveFiles(FileSystem& fs, int slot) {
  // This call also creates the folder when it is missing, so even a mere listing can change the
  // host.
  std::string folder = GetDiskSaveDirectory(fs, slot);
  std::vector<std::string> out;
  for (int i = 0; i < 8; ++i) {
    std::string p = fmt::Sprintf("%s/Ambrel%d.frz", folder, i);
    // A missing file still takes its place as "", so index i always belongs to Ambrel<i>.frz.
    out.push_back(Exists(p) ? p : "");
  }
  return out;
}

// Loads only what the folder holds, without defaults. Missing or unreadable sections are skipped
// silently, so the result can be empty.
presentation::Presentation OpenPresentationState(FileSystem& fs, const std::string& folder) {
  presentation::Presentation state(folder);
  for (const char* section : kPresentationSections) {
    std::string file = SectionFile(folder, section);
    fmt::Printf("Looking for %s\n", file);
    if (!fs.ExistsViaProvider(GetPath(file), GetFilename(file))) continue;
    auto r = fs.ReadBytesViaProvider(GetPath(file), GetFilename(file));
    if (!r.error) state.LoadBytes(section, r.record.Content);
  }
  return state;
}

// The content comes from /boot/defaults, but the state carries `folder` as its path, the place it
// is meant to belong to.
presentation::Presentation NewPresentationStateDefault(FileSystem& fs, const std::string& folder) {
  presentation::Presentation state(folder);
  for (const char* section : kPresentationSections) {
    auto r = fs.ReadBytesViaProvider("/boot/defaults", std::string(section) + ".cfg");
    if (!r.error) state.LoadBytes(section, r.record.Content);
  }
  return state;
}

Result<presentation::Presentation> OpenPresentationStateSoft(FileSystem& fs, const std::string& folder) {
  // The defaults are loaded first so that the folder's sections, loaded after them, take
  // precedence.
  auto state = NewPresentationStateDefault(fs, folder);
  int found = 0;
  for (const char* section : kPresentationSections) {
    std::string file = SectionFile(folder, section);
    if (!fs.ExistsViaProvider(GetPath(file), GetFilename(file))) continue;
    auto r = fs.ReadBytesViaProvider(GetPath(file), GetFilename(file));
    if (r.error) continue;
    state.LoadBytes(section, r.record.Content);
    ++found;
  }
  // Only sections read from the folder count, so a state made of nothing but defaults is reported
  // as not found.
  if (!found) return Error("Not found");
  return state;
}

Error SavePresentationStateToFolder(FileSystem& fs, const presentation::Presentation& state,
                                    const std::string& folderIn) {
  std::string folder = ReplaceAll(folderIn, "\\", "/");
  // A failure here is dropped, because the first write into the missing folder reports it.
  if (!fs.ExistsViaProvider(folder, "")) (void)fs.MkdirViaProvider(folder);
  // Only sections present in the state are written; one that was never loaded or set gets no file.
  for (const auto& [section, graph] : state.G) {
    auto bytes = state.GetBytes(section);
    fmt::Printf("Saving %s (%d bytes)\n", section, bytes.size());
    if (auto err = fs.WriteBytesViaProvider(folder, section + ".cfg", bytes); err) return err;
  }
  return Error();
}

// When the folder has no readable section, the defaults are used and also saved there for the next
// start. The outcome of that save is ignored, so the caller gets a usable state even if the folder
// can't be written.
presentation::Presentation LoadDefaultState(FileSystem& fs) {
  std::string folder = fs.hooks().productName() == "fen" ? "/boot/defaultsfen" : "/local/settings/default";
  if (auto soft = OpenPresentationStateSoft(fs, folder)) return std::move(*soft);
  auto state = NewPresentationStateDefault(fs, folder);
  (void)SavePresentationStateToFolder(fs, state, folder);
  return state;
}

void CheckPaletteCfg() {
  LocalFileProvider user(GetUserDirectory("Documents/Ambrel"), true);
  auto r = user.GetFileContent("settings/default", "palette.cfg");
  // A missing palette file ends the check here; it is not created.
  if (r.error) return;
  if (Md5Hex(r.record.Content) != kDefaultPaletteDigest) return;
  // Fetched only once a replacement is due, so a missing asset does not matter to a user with a
  // palette of their own.
  Bytes builtIn = assets::MustAsset("bootsystem/boot/defaults/palette.cfg");
  (void)user.SetFileContent("settings/default", "palette.cfg", builtIn);
}

void PurgeCache() {
  std::error_code ec;
  // The `error_code` overload doesn't throw on a file system error, and a folder that isn't there
  // counts as nothing to remove.
  std::filesystem::remove_all(GetUserDirectory("Documents/Ambrel") + "/FILECACHE", ec);
}

}  // namespace ambrel::files
