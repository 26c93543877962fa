/*
 * Decides what happens to a file dropped on the window and, separately, explains why a path cannot
 * be launched. A drop picks a drive from the mouse position, may start an animation, then goes to
 * the running tracker as a song or to the target as a media change. The launch check is not part
 * of that path.
 */
#include "app/launcher/launcher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/hardware/servicebus/servicebus.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "fmt/format.h"
#include "utils/text.h"

namespace ambrel::launcher {

// With a width of 1024, x = 511 gives drive 1 and x = 512 gives drive 2. The clamp catches x =
// 1024, which would give 3, and positions left of the window. Widths below 2 would divide by zero,
// hence the early return.
int DriveAt(double mouseX, int windowWidth) {
  const int half = windowWidth / 2;
  if (half <= 0) return 1;
  const int drive = static_cast<int>(mouseX / half) + 1;
  return drive < 1 ? 1 : drive > 2 ? 2 : drive;
}

// Returns 0 for no animation; a floppy image returns its drive number as the kind.
int AnimationKind(const std::string& ext, long long size, int drive) {
  const files::FileMeta* meta = files::FileTypeOf(utils::ToLower(ext));
  const bool bootable = meta != nullptr && meta->Bootable;
  if (!bootable && ext != "pak" && ext != "wav") return 0;
  if (files::Apple2IsHighCapacity(ext, size)) return kAnimHardDisk;
  if (ext == "pak") return kAnimPak;
  if (ext == "wav") return kAnimTape;
  return drive;
}

// An empty result means no problem was found. Cheap checks on the path come before any content is
// read.
std::string LaunchProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return "no such file";
  if (!fs::is_regular_file(st)) return "not a file";
  const auto size = fs::file_size(path, ec);
  if (ec) return "cannot be read: " + ec.message();
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  if (size == 0) return "the file is empty";
  const std::string ext = utils::ToLower(files::GetExt(path));
  const files::FileMeta* meta = files::FileTypeOf(ext);
  static const char* const kOthers[] = {"pak", "wav", "sna", "z80", "sng"};
  const bool other = std::find(std::begin(kOthers), std::end(kOthers), ext) != std::end(kOthers);
  if (meta == nullptr && !other && !files::IsLaunchable(ext).ok && !files::IsRunnable(ext).ok)
    return "not a kind of file this program opens";
  if (meta == nullptr || !meta->Bootable) return "";
  char head[4] = {};
  in.read(head, sizeof head);
  // Built from the count actually read, so a 3 byte file yields three characters, not padding.
  const std::string signature(head, static_cast<std::size_t>(in.gcount()));
  // Rounds down to whole 256 byte sectors, so a floppy image of 143360 bytes with 100 stray bytes
  // at its end still fits.
  const auto whole = size / 256 * 256;
  bool fits = true;
  if (ext == "woz") {
    fits = signature == "WOZ1" || signature == "WOZ2";
  } else if (ext == "2mg") {
    fits = signature == "2IMG";
  } else if (ext == "nib") {
    fits = size == 35 * 6656;
  } else if (!files::Apple2IsHighCapacity(ext, static_cast<std::int64_t>(size))) {
    // A floppy's sectors: 35 tracks of 13 or 16.
    fits = whole == 35 * 13 * 256 || whole == 35 * 16 * 256;
  } else {
    // A 2IMG header adds 64 bytes, so such an image need not be a multiple of 512.
    fits = size % 512 == 0 || signature == "2IMG";
  }
  if (!fits) return fmt::Sprintf("not a disk image (%d bytes)", static_cast<long long>(size));
  return "";
}

void OnDropFiles(DropTarget& target, const std::vector<std::string>& paths, bool forced,
                 double mouseX, double mouseY) {
  if (!target.HostReady() || target.SplashActive() || paths.empty()) return;
  fmt::Printf("Dropped %v at %f,%f\n", paths, mouseX, mouseY);
  const int drive = forced ? 1 : DriveAt(mouseX, target.WindowWidth());
  const std::string& path = paths.front();
  const std::string ext = files::GetExt(path);

  if (!forced) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // An unreadable size counts as 0 and does not stop the drop.
    const int kind = AnimationKind(ext, ec ? 0 : static_cast<long long>(size), drive);
    if (kind != 0) target.StartDropAnimation(kind);
  }
  const int slot = target.SelectedSlot();
  // Without an active tracker, a song takes the media change path like other files.
  if (ext == "sng" && target.TrackerActive(slot)) {
    servicebus::InjectServiceBusMessage(slot, servicebus::DroppedSong, path);
    return;
  }
  (void)target.MediaChange(slot, drive, path);
}

}  // namespace ambrel::launcher
