#include "app/launcher/launcher.h"

#include <filesystem>

#include "core/hardware/servicebus/servicebus.h"
#include "files/filetypes.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::launcher {

int DriveAt(double mouseX, int windowWidth) {
  const int half = windowWidth / 2;
  if (half <= 0) return 1;
  const int drive = static_cast<int>(mouseX / half) + 1;
  return drive < 1 ? 1 : drive > 2 ? 2 : drive;
}

int AnimationKind(const std::string& ext, long long size, int drive) {
  const files::FileMeta* meta = files::FileTypeOf(utils::ToLower(ext));
  const bool bootable = meta != nullptr && meta->Bootable;
  if (!bootable && ext != "pak" && ext != "wav") return 0;
  if (files::Apple2IsHighCapacity(ext, size)) return kAnimHardDisk;
  if (ext == "pak") return kAnimPak;
  if (ext == "wav") return kAnimTape;
  return drive;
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
    const int kind = AnimationKind(ext, ec ? 0 : static_cast<long long>(size), drive);
    if (kind != 0) target.StartDropAnimation(kind);
  }
  const int slot = target.SelectedSlot();
  if (ext == "sng" && target.TrackerActive(slot)) {
    servicebus::InjectServiceBusMessage(slot, servicebus::DroppedSong, path);
    return;
  }
  (void)target.MediaChange(slot, drive, path);
}

}  // namespace ambrel::launcher
