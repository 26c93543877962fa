/*
 * Mounts disk images, paks and archives as overlays on the file system when their path is visited.
 * `InstallDiskProviders` sets up two drives and a hook; the hook calls `ResolveBrowseable`, which
 * reads the file, picks a provider by extension and maps it at that path. A file that cannot be
 * read or opened stays unmounted, and no error is returned.
 */
#include "files/automount.h"

#include "files/filetypes.h"
#include "files/heliprovider.h"
#include "files/paths.h"
#include "files/zipfileprovider.h"
#include "fmt/console.h"

namespace ambrel::files {

void ResolveBrowseable(FileSystem& fs, const FileStorePtr& store, const std::string& path,
                       SectorImageConverter* converter) {
  std::string ext = GetExt(path);
  const FileMeta* row = FileTypeOf(ext);
  if (!row || !row->Browsable) return;
  // Mounted already when an overlay sits at this very path; one that only
  // covers it from outside (an archive holding this pak) does not count.
  if (auto ov = fs.Overlays().hasOverlay(path); ov.found && ov.rest.empty()) return;
  fmt::Printf("*** AUTOMOUNT: %s\n", path);
  auto file = fs.ReadBytesViaProvider(GetPath(path), GetFilename(path));
  if (file.error) return;
  std::string key = Trim(path, "/");
  std::string lower = ToLower(ext);
  ProviderPtr provider;
  // Sets `provider` only on success; after a failure it stays null and no mapping is added.
  auto wrap = [&](Result<MountedImagePtr> image, bool writeProtected) {
    if (!image.ok()) return;
    (*image)->pack.WriteProtected = writeProtected;
    provider = std::make_shared<DSKFileProvider>(*image, store);
  };
  if (lower == "nib") {
    if (!converter) return;
    auto sectors = converter->DeNibblizeImage(file.record.Content);
    if (!sectors.ok()) return;
    wrap(OpenMountedImage(*sectors, GetPath(path), GetFilename(path)), true);
  } else if (lower == "woz") {
    if (!converter) return;
    auto dsk = converter->ConvertWOZ(file.record.Content);
    if (!dsk.ok()) return;
    auto image = std::make_shared<MountedImage>();
    image->pack = std::move(dsk.value());
    // Keeps the original WOZ bytes, not the converted sectors, beside the pack.
    image->onFile = file.record.Content;
    wrap(image, true);
  } else if (lower == "pak") {
    auto c = NewHeliContainer(file.record, key, store);
    if (c.ok()) provider = *c;
  } else if (lower == "zip") {
    auto z = std::make_shared<ZipFileProvider>(file.record, key, store);
    if (!z->ReadError()) provider = z;
  } else if (row->Bootable) {
    // Tested last, so nib and woz files never reach it undecoded, even if their row is marked
    // bootable.
    wrap(OpenMountedImage(file.record.Content, GetPath(path), GetFilename(path)), false);
  }
  if (provider) fs.Overlays().AddMapping(key, provider);
}

DiskMounts InstallDiskProviders(FileSystem& fs, std::shared_ptr<SectorImageConverter> converter,
                                FileStorePtr store) {
  if (!store) store = std::make_shared<FileSystemStore>(fs);
  DiskMounts mounts{store, fs.overlays(), std::make_shared<DSKFileProvider>(nullptr, store),
                    std::make_shared<DSKFileProvider>(nullptr, store)};
  fs.SetDriveProvider(0, mounts.drive0);
  fs.SetDriveProvider(1, mounts.drive1);
  // `fs` is held by reference and must stay at its address while the hook can run; the store and
  // converter are shared, so the hook keeps them alive. A null converter is allowed and leaves nib
  // and woz files unmounted.
  fs.hooks().autoMount = [&fs, store, converter](const std::string& path) {
    ResolveBrowseable(fs, store, path, converter.get());
  };
  return mounts;
}

}  // namespace ambrel::files
