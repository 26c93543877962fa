// An Apple II disk image shown as a folder: the volume's catalog is the
// listing, files are read through the volume code of src/disk, and on
// DOS 3.3 (16 sectors) and 140K ProDOS volumes files are written and
// deleted, after which the whole image (a 2MG header included) is written
// back to the file it came from.
//
// Driven by: `MountDSKImage` (a drive's image, or one browsed where it
// lies) and the auto-mount of images found on a path; the drive-0 and
// drive-1 providers exist empty from start-up and take each image mounted
// for their drive.
//
// Writes take the names the listing gives: the DOS 3.3 suffixes .t, .i, .a
// and .s (and the short type names, prog.apl), ProDOS short type names,
// folders with or without .DIR, and a load address in the name
// (game#0x0800.bin); without one, a file that replaces another keeps its
// load address, and a new one gets $4000. Listing, reading and writing a
// file back under its listed name keeps its name, type and address.
//
// The image is the provider's own copy. Before a change it compares the
// file with the bytes it last read or wrote: when someone else (the drive
// that holds the same disk) has written the file since, the provider takes
// up that newer image first, so that neither writer wipes out the other's
// files. A change whose write-back fails is taken back in memory too.
//
// Thread-safe: the image and the current folder are guarded; an image
// replaced by a new mount is kept alive for callers still using it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "disk/diskimage.h"
#include "files/backingfile.h"
#include "files/mappedprovider.h"
#include "files/provider.h"

namespace ambrel::files {

// One mounted image, shared by the providers of one mount.
struct MountedImage {
  std::mutex mu;
  disk::DSKWrapper pack;
  Bytes onFile;  // the file's bytes as last read or written
};
using MountedImagePtr = std::shared_ptr<MountedImage>;

class DSKFileProvider : public FileProvider {
 public:
  DSKFileProvider(MountedImagePtr image, FileStorePtr store);

  // Replaces the image (the drive providers on a new mount).
  void SetImage(MountedImagePtr image);
  MountedImagePtr Image() const;

  Error Delete(const std::string& path, const std::string& name) override;
  DirListing Dir(const std::string& pattern) override;
  DirListing DirFromBase(const std::string& path, const std::string& pattern) override;
  bool Exists(const std::string& path, const std::string& name) override;
  std::string GetCurrentPath() override;
  ContentResult GetFileContent(const std::string& path, const std::string& name) override;
  bool IsReadOnly() override { return true; }
  Error Lock(const std::string&, const std::string&) override { return Error(); }
  Error Meta(const std::string& path, const std::string& name,
             const std::map<std::string, std::string>& meta) override;
  Error MkDir(const std::string& path, const std::string& name) override;
  Error Rename(const std::string& path, const std::string& name, const std::string& newName) override;
  Error SetCurrentPath(const std::string& path, bool create) override;
  Error SetFileContent(const std::string& path, const std::string& name, const Bytes& data) override;
  Error SetLoadAddress(const std::string& path, const std::string& name, int address) override;

 private:
  DirListing ListAt(const std::string& dir, const std::string& pattern);
  // Runs a change on the image and writes the image back.
  template <class ChangeFn>
  Error Change(ChangeFn change);

  mutable std::mutex mu_;
  std::string cwd_;
  MountedImagePtr image_;
  FileStorePtr store_;
};

// Wraps image bytes read from (path, name) as a mounted image; the wrapper's
// file name is the image's full virtual path.
Result<MountedImagePtr> OpenMountedImage(const Bytes& bytes, const std::string& path, const std::string& name);

// What `MountDSKImage` works with: the file interface's store, the overlay
// table and the two drive providers.
struct DiskMounts {
  FileStorePtr store;
  OverlayPtr overlays;
  std::shared_ptr<DSKFileProvider> drive0;
  std::shared_ptr<DSKFileProvider> drive1;
};

// Reads the image (path, name), makes a provider for it at its own path and,
// for drive 0 or 1, hands it to that drive's provider. The result is
// "/disk0/", "/disk1/" or the image's own path.
Result<std::string> MountDSKImage(DiskMounts& mounts, const std::string& path, const std::string& name, int drive);

}  // namespace ambrel::files
