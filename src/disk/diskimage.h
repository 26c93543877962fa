// An Apple II disk image in memory: its bytes, what recognition found out
// about them (format, geometry, sector order, RDOS variant) and a current
// sector position. Every consumer of disk images works on a DSKWrapper:
// recognition and the nibble stream handed to a drive (NewDSKWrapperBin),
// sector addressing (Seek), and the DOS 3.3, ProDOS, Pascal and RDOS file
// systems (catalogs, reading; writing and deleting on DOS 3.3 and ProDOS),
// with one catalog/read pair that dispatches on the format.
//
// Each file system is its own unit over the wrapper's sectors
// (AppleDOSVolume, ProDOSVolume, PascalVolume, RDOSVolume in their
// headers); the wrapper's AppleDOS*, PRODOS*, Pascal* and RDOS* calls hand
// over to them, so callers keep one object per image.
//
// Driven by: NewDSKWrapperBin once per opened image, then Seek and the file
// system calls. A 2MG container keeps its header and any bytes after the
// disk data, so ImageBytes() gives back the whole file after writes.
//
// Not modelled: WOZ images and the drive's own nibble store (the drive
// implements Nibbler); tree files on ProDOS; writing Pascal and RDOS volumes.
//
// Not thread-safe: the current position is shared state, so a Seek and the
// access of the 256 bytes it selects must not interleave with another user.
// A writer that fails leaves the image exactly as it was before the call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/control.h"
#include "disk/diskformat.h"
#include "disk/diskimageappledos.h"
#include "disk/diskimagepas.h"
#include "disk/diskimagepd.h"
#include "disk/diskimagerdos.h"
#include "utils/error.h"

namespace ambrel::disk {

// Where an encoded disk goes: the drive's nibble store.
class Nibbler {
 public:
  virtual ~Nibbler() = default;
  virtual std::uint8_t GetNibble(int position) = 0;
  virtual void SetNibble(int position, std::uint8_t value) = 0;
};

// The lists that CurrentSectorOrder takes: entry j is the image sector whose
// data lies in physical sector j of a track.
extern const std::vector<int> kDOSOrder;
extern const std::vector<int> kProDOSOrder;
extern const std::vector<int> kLinear16;
extern const std::vector<int> kLinear13;

// A screen code as the character it shows: the text buffer's rule
// (types::pokeToAscii), which the catalog name decoders use with the
// alternate set off.
int PokeToAscii(int v, bool alternate);

constexpr int kNibbleDiskBytes = 232960;
constexpr int kNibbleTrackBytes = 6656;
constexpr int kSingleTrackBytes = 6304;

struct NibbleTrack {
  std::vector<std::uint8_t> nibbles;
  std::vector<std::uint8_t> marks;
};

struct GenericData {
  int address = 0;
  std::vector<std::uint8_t> data;
  Error error;
};

class DSKWrapper {
 public:
  DSKContainer Data;
  SectorOrder Layout = SectorOrderDOS33;
  int CurrentTrack = 0;
  int CurrentSector = 0;
  int SectorPointer = 0;
  DiskFormat Format;
  enum RDOSFormat RDOSFormat = RDOSFormatNone;
  std::string Filename;
  Nibbler* Nibbles = nullptr;  // not owned; absent for wrappers that only read files
  std::vector<int> CurrentSectorOrder = kDOSOrder;
  bool WriteProtected = false;
  int DOSVolumeID = 0;
  // A container's bytes around the disk data (the 64-byte 2MG header and
  // whatever follows the data), kept so that the file can be written back.
  DSKContainer Prefix;
  DSKContainer Suffix;

  // The whole image file as it is to be written back.
  DSKContainer ImageBytes() const;

  // --- Sector addressing.
  Error SetTrack(int t);
  Error SetSector(int s);
  void SetSectorPointer();
  Error Seek(int t, int s);
  // Seek, then the 256 bytes at SectorPointer; fails when they do not lie
  // inside the image.
  Error ReadSector(int t, int s, std::span<std::uint8_t, 256> out);
  Error WriteSector(int t, int s, std::span<const std::uint8_t> bytes);

  // --- Nibble encoding.
  std::vector<std::uint8_t> Nibblize();
  std::vector<std::uint8_t> Nibblize62();
  std::vector<std::uint8_t> Nibblize53();
  NibbleTrack NibblizeTrack(int track);

  // --- Recognition.
  // Never fails for an image it can look at; a 2MG container whose header
  // names more data than the file holds is refused.
  Error Identify();
  // Fills inner when found. A truncated container is reported as an error.
  Error Is2MG(bool& found, DiskFormat& format, SectorOrder& order, DSKWrapper& inner);

  // --- DOS 3.3 (AppleDOSVolume).
  AppleDOSVolume AppleDOS() { return AppleDOSVolume(*this); }
  Recognition IsAppleDOS() { return AppleDOS().Recognise(); }
  Result<VTOC> AppleDOSGetVTOC() { return AppleDOS().GetVTOC(); }
  DOSCatalog AppleDOSGetCatalog(const std::string& pattern) { return AppleDOS().GetCatalog(pattern); }
  DOSSectors AppleDOSGetFileSectors(const FileDescriptor& fd) { return AppleDOS().GetFileSectors(fd); }
  DOSSectors AppleDOSGetTSListSectors(const FileDescriptor& fd) { return AppleDOS().GetTSListSectors(fd); }
  FileContents AppleDOSReadFileSectors(const FileDescriptor& fd, int n) { return AppleDOS().ReadFileSectors(fd, n); }
  FileContents AppleDOSReadFile(const FileDescriptor& fd) { return AppleDOS().ReadFile(fd); }
  DOSFree AppleDOSGetFreeSectors(int bytes) { return AppleDOS().GetFreeSectors(bytes); }
  Result<FileDescriptor> AppleDOSNextFreeCatalogEntry(const std::string& name) {
    return AppleDOS().NextFreeCatalogEntry(name);
  }
  Result<FileDescriptor> AppleDOSNamedCatalogEntry(const std::string& name) {
    return AppleDOS().NamedCatalogEntry(name);
  }
  Error AppleDOSWriteFile(const std::string& name, FileType type, std::span<const std::uint8_t> data,
                          int address) {
    return AppleDOS().WriteFile(name, type, data, address);
  }
  Error AppleDOSRemoveFile(const FileDescriptor& fd) { return AppleDOS().RemoveFile(fd); }
  Error AppleDOSDeleteFile(const std::string& name) { return AppleDOS().DeleteFile(name); }

  // --- ProDOS (ProDOSVolume).
  ProDOSVolume ProDOS() { return ProDOSVolume(*this); }
  using BlockSectors = ProDOSVolume::BlockSectors;
  BlockSectors PRODOSGetBlockSectors(int n) { return ProDOS().GetBlockSectors(n); }
  Result<std::vector<std::uint8_t>> PRODOSGetBlock(int n) { return ProDOS().GetBlock(n); }
  Result<std::vector<std::uint8_t>> PRODOS800GetBlock(int n) { return ProDOS().Get800Block(n); }
  Error PRODOSWrite(int n, std::span<const std::uint8_t> bytes) { return ProDOS().Write(n, bytes); }
  Result<VDH> PRODOSGetVDH(int n) { return ProDOS().GetVDH(n); }
  Result<VDH> PRODOS800GetVDH(int n) { return ProDOS().Get800VDH(n); }
  ProDOSBitmap PRODOSGetVolumeBitmap() { return ProDOS().GetVolumeBitmap(); }
  Recognition IsProDOS() { return ProDOS().Recognise(); }
  ProDOSCatalog PRODOSGetCatalog(int keyBlock, const std::string& pattern) {
    return ProDOS().GetCatalog(keyBlock, pattern);
  }
  ProDOSCatalog PRODOSGetCatalogPathed(int start, const std::string& path, const std::string& pattern) {
    return ProDOS().GetCatalogPathed(start, path, pattern);
  }
  ProDOSDirBlocks PRODOSGetDirBlocks(int keyBlock) { return ProDOS().GetDirBlocks(keyBlock); }
  ProDOSDirBlocks PRODOSFindDirBlocks(int start, const std::string& path) {
    return ProDOS().FindDirBlocks(start, path);
  }
  Result<ProDOSFileDescriptor> PRODOSGetNamedEntry(const std::string& path, const std::string& name) {
    return ProDOS().GetNamedEntry(path, name);
  }
  FileContents PRODOSReadFileSectors(const ProDOSFileDescriptor& fd) { return ProDOS().ReadFileSectors(fd); }
  FileContents PRODOSReadFile(const ProDOSFileDescriptor& fd) { return ProDOS().ReadFile(fd); }
  Error PRODOSMarkBlocks(const std::vector<int>& blocks, bool free) { return ProDOS().MarkBlocks(blocks, free); }
  BlockList PRODOSGetFreeBlocks(int count, int bound) { return ProDOS().GetFreeBlocks(count, bound); }
  Result<ProDOSFileDescriptor> PRODOSGetFirstFreeEntry(const std::string& path, const std::string& name,
                                                       bool grow) {
    return ProDOS().GetFirstFreeEntry(path, name, grow);
  }
  Error PRODOSWriteFile(const std::string& path, const std::string& name, ProDOSFileType type,
                        std::span<const std::uint8_t> data, int auxType) {
    return ProDOS().WriteFile(path, name, type, data, auxType);
  }
  Error PRODOSWriteSaplingBlocks(int index, const std::vector<int>& blocks, std::span<const std::uint8_t> data) {
    return ProDOS().WriteSaplingBlocks(index, blocks, data);
  }
  Error PRODOSDeleteFile(const std::string& path, const std::string& name) { return ProDOS().DeleteFile(path, name); }
  Error PRODOSDeleteDirectory(const std::string& path, const std::string& name) {
    return ProDOS().DeleteDirectory(path, name);
  }

  // --- Pascal (PascalVolume).
  PascalVolume Pascal() { return PascalVolume(*this); }
  using PascalName = PascalVolume::Name;
  PascalName IsPascal() { return Pascal().Recognise(); }
  Result<std::vector<PascalFileEntry>> PascalGetCatalog(const std::string& pattern) {
    return Pascal().GetCatalog(pattern);
  }
  FileContents PascalReadFile(const PascalFileEntry& fe) { return Pascal().ReadFile(fe); }

  // --- RDOS (RDOSVolume).
  RDOSVolume RDOS() { return RDOSVolume(*this); }
  enum RDOSFormat IsRDOS() { return RDOS().Recognise(); }
  std::vector<RDOSFileDescriptor> RDOSGetCatalog(const std::string& pattern) { return RDOS().GetCatalog(pattern); }
  FileContents RDOSReadFileRaw(const RDOSFileDescriptor& fd) { return RDOS().ReadFileRaw(fd); }
  FileContents RDOSReadFile(const RDOSFileDescriptor& fd) { return RDOS().ReadFile(fd); }

  // --- By volume format.
  Result<std::vector<DSKFileMetaData>> GenericGetCatalog(const std::string& path,
                                                         const std::string& pattern);
  GenericData GenericReadData(const std::string& path, const std::string& name);

 private:
  friend class Undo;
  bool undoActive_ = false;
  void HandOver(const std::vector<std::uint8_t>& bytes);
  void EncodeAndHandOver();
  void HandOverZeros();
};

// Recognises the image and, when a nibbler is given, writes the encoded disk
// into it. Fails with "Incorrect disk bytes" for a size no format has, and
// with "Truncated 2MG image" when a 2MG header names more data than the file
// holds.
Result<DSKWrapper> NewDSKWrapperBin(Nibbler* nibbler, DSKContainer data, const std::string& filename);

}  // namespace ambrel::disk
