// Auto-mount: a disk image, a zip archive or a pak container that lies on
// a path is entered like a folder ("/local/games/adventure.dsk/hello").
// When a read, an existence test or a name resolution of the file
// interface names a browsable file that no overlay covers yet, the file is
// read, turned into a provider and attached to its path as an overlay.
// Nested containers open from the outside in. Failures are silent: the
// next call on the path tries again.
//
// Also wires the two drive providers ("disk0", "disk1") and gives the
// providers inside files a store over the file interface for write-backs.
//
// Nibble and WOZ images need the drive code's conversions into sector
// images (`SectorImageConverter`); without one they are not mounted. Both
// are mounted write-protected.
#pragma once

#include <memory>
#include <string>

#include "disk/diskimage.h"
#include "files/backingfile.h"
#include "files/dskfileprovider.h"
#include "files/files.h"

namespace ambrel::files {

// What auto-mount asks of the drive code.
class SectorImageConverter {
 public:
  virtual ~SectorImageConverter() = default;
  // A 232,960-byte nibble image as 143,360 bytes of 16-sector data.
  virtual Result<Bytes> DeNibblizeImage(const Bytes& nibbles) = 0;
  // A 35-track 5.25-inch WOZ image as a sector image.
  virtual Result<disk::DSKWrapper> ConvertWOZ(const Bytes& woz) = 0;
};

// The file interface as a store for the providers that live inside files.
class FileSystemStore : public FileStore {
 public:
  explicit FileSystemStore(FileSystem& fs) : fs_(fs) {}
  ContentResult ReadFile(const std::string& path, const std::string& name) override {
    return fs_.ReadBytesViaProvider(path, name);
  }
  Error WriteFile(const std::string& path, const std::string& name, const Bytes& data) override {
    return fs_.WriteBytesViaProvider(path, name, data);
  }

 private:
  FileSystem& fs_;
};

// Mounts the browsable file named by path, when it is one and not mounted.
void ResolveBrowseable(FileSystem& fs, const FileStorePtr& store, const std::string& path,
                       SectorImageConverter* converter);

// Creates the drive providers, hands them to the file system and installs
// auto-mount as its hook. The result serves `MountDSKImage`.
// The store (the file system's own when none is given) is where the drive
// folders and the images they open read their files and write them back.
DiskMounts InstallDiskProviders(FileSystem& fs, std::shared_ptr<SectorImageConverter> converter,
                                FileStorePtr store = nullptr);

}  // namespace ambrel::files
