#include "core/disk_folders.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "core/hardware/apple2/woz2/woz2.h"
#include "core/hardware/apple2helpers/cpu.h"
#include "core/launchconfig.h"
#include "core/settings/diskpaths.h"
#include "files/automount.h"
#include "files/files.h"
#include "files/hostpaths.h"
#include "files/paths.h"
#include "fmt/console.h"
#include "utils/text.h"

namespace ambrel::core {

namespace {

// The drive providers of the process's one file system: one per process
// because the file system is.
struct Folders {
  std::mutex mu;
  std::optional<files::DiskMounts> mounts;
  std::shared_ptr<apple2::woz2::WOZSectorImageConverter> converter;
};
Folders& TheFolders() {
  static Folders f;
  return f;
}

// A virtual path without its leading slash, in lower case (the file
// system's paths do not regard case).
std::string PlainPath(const std::string& path) { return utils::ToLower(utils::Trim(path, "/")); }

// The host files put in the drives ("local:" and a host path, shown below
// the host's read-only root "/fs/"), by drive: the user gave the drive
// that file, so the disk's own writes go back to it, as the drive's
// write-back does.
struct HostDisks {
  std::mutex mu;
  std::array<std::string, 2> files;
};
HostDisks& TheHostDisks() {
  static HostDisks h;
  return h;
}

// The host file of a drive's disk whose file-system path is dir/name, or
// empty for any other path.
std::string DriveDiskHostFile(const std::string& dir, const std::string& name) {
  const std::string wanted = PlainPath(dir + "/" + name);
  HostDisks& h = TheHostDisks();
  std::lock_guard<std::mutex> l(h.mu);
  for (const std::string& host : h.files)
    if (!host.empty() && PlainPath(FsPath(host)) == wanted) return host;
  return {};
}

// The file system as the drive folders' store, except that a drive's own
// disk from the host is written to its host file.
class DriveDiskStore final : public files::FileStore {
 public:
  files::ContentResult ReadFile(const std::string& path, const std::string& name) override {
    return files::Files().ReadBytesViaProvider(path, name);
  }
  Error WriteFile(const std::string& path, const std::string& name, const files::Bytes& data) override {
    if (const std::string host = DriveDiskHostFile(path, name); !host.empty())
      return files::WriteBytes(host, data, false);
    return files::Files().WriteBytesViaProvider(path, name, data);
  }
};

}  // namespace

void InstallDiskFolders() {
  {
    Folders& f = TheFolders();
    std::lock_guard<std::mutex> l(f.mu);
    if (f.mounts) return;
    f.converter = std::make_shared<apple2::woz2::WOZSectorImageConverter>();
    f.mounts = files::InstallDiskProviders(files::Files(), f.converter, std::make_shared<DriveDiskStore>());
    apple2helpers::SetRWTSDrives(apple2helpers::NewMountedDrives(*f.mounts));
  }
  // The disks slot 0 starts with (-drive1, -drive2).
  ShowDriveDisk(1, settings::Disk0Path[0].Get());
  ShowDriveDisk(2, settings::Disk1Path[0].Get());
}

bool DiskFoldersInstalled() {
  Folders& f = TheFolders();
  std::lock_guard<std::mutex> l(f.mu);
  return f.mounts.has_value();
}

Result<std::string> MountDiskFolder(const std::string& dir, const std::string& name, int drive) {
  Folders& f = TheFolders();
  std::lock_guard<std::mutex> l(f.mu);
  if (!f.mounts) return Error("no disk folders");
  return files::MountDSKImage(*f.mounts, dir, name, drive);
}

void ShowDriveDisk(int drive, const std::string& path) {
  // "ram:" names a boot address, not a disk.
  if (path.empty() || utils::HasPrefix(path, "ram:") || (drive != 1 && drive != 2)) return;
  {
    HostDisks& h = TheHostDisks();
    std::lock_guard<std::mutex> l(h.mu);
    h.files[static_cast<std::size_t>(drive - 1)] = utils::HasPrefix(path, "local:") ? path.substr(6) : "";
  }
  Folders& f = TheFolders();
  std::lock_guard<std::mutex> l(f.mu);
  if (!f.mounts) return;
  const std::string vfs = utils::HasPrefix(path, "local:") ? FsPath(path.substr(6)) : path;
  const std::string dir = files::GetPath(vfs), name = files::GetFilename(vfs);
  const std::string ext = utils::ToLower(files::GetExt(name));
  if (ext != "nib" && ext != "woz") {
    if (auto mounted = files::MountDSKImage(*f.mounts, dir, name, drive - 1); !mounted.ok()) {
      fmt::Printf("%s: %s\n", vfs, mounted.error().message());
    }
    return;
  }
  // Nibble and WOZ images are shown as the sector images they convert to,
  // write-protected: their tracks are the drive's to write.
  auto file = f.mounts->store->ReadFile(dir, name);
  if (file.error) return;
  files::MountedImagePtr image;
  if (ext == "nib") {
    auto sectors = f.converter->DeNibblizeImage(file.record.Content);
    if (!sectors.ok()) return;
    auto opened = files::OpenMountedImage(*sectors, dir, name);
    if (!opened.ok()) return;
    image = *opened;
  } else {
    auto dsk = f.converter->ConvertWOZ(file.record.Content);
    if (!dsk.ok()) return;
    image = std::make_shared<files::MountedImage>();
    image->pack = std::move(dsk.value());
    image->onFile = file.record.Content;
  }
  image->pack.WriteProtected = true;
  auto& provider = drive == 1 ? f.mounts->drive0 : f.mounts->drive1;
  if (provider) provider->SetImage(image);
}

}  // namespace ambrel::core
