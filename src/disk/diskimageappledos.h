// DOS 3.3 volumes: the volume table of contents (track 17, sector 0) and
// the 35-byte catalog entry, each a copy of its bytes that knows where it
// came from so that the writers can put it back; the file type byte and its
// two names; and AppleDOSVolume, the file system over an image's sectors:
// recognition, catalog, track/sector lists, reading, writing and deleting.
//
// AppleDOSVolume is a view: it holds the wrapper by reference and keeps no
// state of its own, so one is made for each call (DSKWrapper::AppleDOS()).
// Every writer either completes or leaves the image as it was.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/diskformat.h"
#include "utils/error.h"

namespace ambrel::disk {

class DSKWrapper;

// The DOS 3.3 file type (bits 0 to 6 of a catalog entry's byte 2).
struct FileType {
  std::uint8_t value = 0;
  // Short name ("TXT", "APL", ...; "BIN" for unknown types).
  std::string Ext() const;
  // Description ("ASCII Text", ...; "Unknown" for unknown types).
  std::string String() const;
  bool Known() const { return String() != "Unknown"; }
};

struct VTOC {
  std::array<std::uint8_t, 256> Data{};
  int t = 17;
  int s = 0;

  int CatalogTrack() const { return Data[0x01]; }
  int CatalogSector() const { return Data[0x02]; }
  int PairsPerList() const { return Data[0x27]; }
  int Tracks() const { return Data[0x34]; }
  int Sectors() const { return Data[0x35]; }
  // The free bit of a sector; tracks beyond the 50 the sector holds read as used.
  bool IsFree(int track, int sector) const;
  void SetFree(int track, int sector, bool free);

  Error Publish(DSKWrapper& w) const;
};

struct FileDescriptor {
  std::array<std::uint8_t, 35> Data{};
  int trackid = 0;
  int sectorid = 0;
  int sectoroffset = 0;

  FileType Type() const { return FileType{static_cast<std::uint8_t>(Data[2] & 0x7F)}; }
  int TotalSectors() const { return Data[33] | (Data[34] << 8); }
  // Bit 7 of the type byte: DOS refuses to delete or replace the file.
  bool Locked() const { return (Data[2] & 0x80) != 0; }
  // In use: neither never used (0x00) nor deleted (0xFF).
  bool InUse() const { return Data[0] != 0x00 && Data[0] != 0xFF; }
  // In use, of a known type, with sectors: what the writers treat as a file.
  bool HoldsFile() const { return Data[0] != 0xFF && Type().Known() && TotalSectors() != 0; }

  std::string Name() const;
  std::string NameUnadorned() const;
  void SetTotalSectors(int n);
  Error Publish(DSKWrapper& w) const;
};

struct TrackSector {
  int track = 0;
  int sector = 0;
  bool operator==(const TrackSector&) const = default;
};

// Results that carry what was gathered together with an error.
struct DOSCatalog {
  VTOC vtoc;
  std::vector<FileDescriptor> files;
  Error error;
};
struct DOSSectors {
  std::vector<TrackSector> sectors;
  Error error;
};
struct DOSFree {
  std::vector<TrackSector> lists;
  std::vector<TrackSector> data;
  Error error;
};

class AppleDOSVolume {
 public:
  explicit AppleDOSVolume(DSKWrapper& disk) : disk_(disk) {}

  // Looks for a DOS 3.3 catalog in each sector order; the image's format
  // and layout are as before afterwards.
  Recognition Recognise();
  Result<VTOC> GetVTOC();
  DOSCatalog GetCatalog(const std::string& pattern);
  DOSSectors GetFileSectors(const FileDescriptor& fd);
  DOSSectors GetTSListSectors(const FileDescriptor& fd);
  FileContents ReadFileSectors(const FileDescriptor& fd, int n);
  FileContents ReadFile(const FileDescriptor& fd);
  DOSFree GetFreeSectors(int bytes);
  Result<FileDescriptor> NextFreeCatalogEntry(const std::string& name);
  Result<FileDescriptor> NamedCatalogEntry(const std::string& name);
  Error WriteFile(const std::string& name, FileType type, std::span<const std::uint8_t> data, int address);
  Error RemoveFile(const FileDescriptor& fd);
  Error DeleteFile(const std::string& name);

 private:
  DSKWrapper& disk_;
};

}  // namespace ambrel::disk
