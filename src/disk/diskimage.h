// An Apple II disk image in memory: its bytes, what recognition found out
// about them (format, geometry, sector order, RDOS variant) and a current
// sector position. Every consumer of disk images works on a DSKWrapper:
// recognition and the nibble stream handed to a drive (NewDSKWrapperBin),
// sector addressing (Seek), and the DOS 3.3, ProDOS, Pascal and RDOS file
// systems (catalogs, reading; writing and deleting on DOS 3.3 and ProDOS),
// with one catalog/read pair that dispatches on the format.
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
#include "disk/diskimageappledos.h"
#include "disk/diskimagepas.h"
#include "disk/diskimagepd.h"
#include "disk/diskimagerdos.h"
#include "utils/error.h"

namespace ambrel::disk {

using DSKContainer = std::vector<std::uint8_t>;

enum class DiskFormatID : int {
  Unrecognized = 0,
  AppleDOS13 = 1,
  AppleDOS16 = 2,
  ProDOS = 3,
  ProDOS800 = 4,
  Pascal = 5,
  RDOS3 = 6,
  RDOS32 = 7,
  RDOS33 = 8,
  ProDOS400 = 9,
  ProDOSCustom = 10,
};

struct DiskFormat {
  DiskFormatID ID = DiskFormatID::Unrecognized;
  int bpd = 0, spt = 0, uspt = 0, tpd = 0;

  static DiskFormat Of(DiskFormatID id) { return DiskFormat{id}; }
  int BPD() const;
  int TPD() const;
  int SPT() const;
  int USPT() const;
  std::string String() const;
  bool operator==(const DiskFormat&) const = default;
};

enum SectorOrder : int {
  SectorOrderDOS33 = 0,
  SectorOrderDOS32 = 1,
  SectorOrderDOS33Alt = 2,
  SectorOrderProDOS = 3,
  SectorOrderProDOSLinear = 4,
  SectorOrderDiversiDOS = 5,
};
std::string String(SectorOrder order);

enum RDOSFormat : int { RDOSFormatNone = 0, RDOS3 = 1, RDOS32 = 2, RDOS33 = 3 };
std::string String(RDOSFormat f);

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

int PokeToAscii(int v, bool alternate);

constexpr int kNibbleDiskBytes = 232960;
constexpr int kNibbleTrackBytes = 6656;
constexpr int kSingleTrackBytes = 6304;

struct NibbleTrack {
  std::vector<std::uint8_t> nibbles;
  std::vector<std::uint8_t> marks;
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
struct FileContents {
  int length = 0;
  int address = 0;
  std::vector<std::uint8_t> data;
  Error error;
};
struct Recognition {
  bool found = false;
  DiskFormat format;
  SectorOrder order = SectorOrderDOS33;
};
struct ProDOSCatalog {
  VDH header;
  std::vector<ProDOSFileDescriptor> files;
  Error error;
};
struct ProDOSDirBlocks {
  VDH header;
  std::vector<int> blocks;
  std::vector<std::vector<std::uint8_t>> contents;
  Error error;
};
struct ProDOSBitmap {
  std::vector<std::uint8_t> bits;
  int block = 0;  // first bitmap block
  Error error;
};
struct BlockList {
  std::vector<int> blocks;
  Error error;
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

  // --- DOS 3.3.
  Recognition IsAppleDOS();
  Result<VTOC> AppleDOSGetVTOC();
  DOSCatalog AppleDOSGetCatalog(const std::string& pattern);
  DOSSectors AppleDOSGetFileSectors(const FileDescriptor& fd);
  DOSSectors AppleDOSGetTSListSectors(const FileDescriptor& fd);
  FileContents AppleDOSReadFileSectors(const FileDescriptor& fd, int n);
  FileContents AppleDOSReadFile(const FileDescriptor& fd);
  DOSFree AppleDOSGetFreeSectors(int bytes);
  Result<FileDescriptor> AppleDOSNextFreeCatalogEntry(const std::string& name);
  Result<FileDescriptor> AppleDOSNamedCatalogEntry(const std::string& name);
  Error AppleDOSWriteFile(const std::string& name, FileType type,
                          std::span<const std::uint8_t> data, int address);
  Error AppleDOSRemoveFile(const FileDescriptor& fd);
  Error AppleDOSDeleteFile(const std::string& name);

  // --- ProDOS.
  struct BlockSectors {
    int track = 0, first = 0, second = 0;
  };
  BlockSectors PRODOSGetBlockSectors(int n) const;
  Result<std::vector<std::uint8_t>> PRODOSGetBlock(int n);
  Result<std::vector<std::uint8_t>> PRODOS800GetBlock(int n);
  Error PRODOSWrite(int n, std::span<const std::uint8_t> bytes);
  Result<VDH> PRODOSGetVDH(int n);
  Result<VDH> PRODOS800GetVDH(int n);
  ProDOSBitmap PRODOSGetVolumeBitmap();
  Recognition IsProDOS();
  ProDOSCatalog PRODOSGetCatalog(int keyBlock, const std::string& pattern);
  ProDOSCatalog PRODOSGetCatalogPathed(int start, const std::string& path,
                                       const std::string& pattern);
  ProDOSDirBlocks PRODOSGetDirBlocks(int keyBlock);
  ProDOSDirBlocks PRODOSFindDirBlocks(int start, const std::string& path);
  Result<ProDOSFileDescriptor> PRODOSGetNamedEntry(const std::string& path,
                                                   const std::string& name);
  FileContents PRODOSReadFileSectors(const ProDOSFileDescriptor& fd);
  FileContents PRODOSReadFile(const ProDOSFileDescriptor& fd);
  Error PRODOSMarkBlocks(const std::vector<int>& blocks, bool free);
  BlockList PRODOSGetFreeBlocks(int count, int bound);
  Result<ProDOSFileDescriptor> PRODOSGetFirstFreeEntry(const std::string& path,
                                                       const std::string& name, bool grow);
  Error PRODOSWriteFile(const std::string& path, const std::string& name, ProDOSFileType type,
                        std::span<const std::uint8_t> data, int auxType);
  Error PRODOSWriteSaplingBlocks(int index, const std::vector<int>& blocks,
                                 std::span<const std::uint8_t> data);
  Error PRODOSDeleteFile(const std::string& path, const std::string& name);
  Error PRODOSDeleteDirectory(const std::string& path, const std::string& name);

  // --- Pascal.
  struct PascalVolume {
    bool found = false;
    std::string name;
  };
  PascalVolume IsPascal();
  Result<std::vector<PascalFileEntry>> PascalGetCatalog(const std::string& pattern);
  FileContents PascalReadFile(const PascalFileEntry& fe);

  // --- RDOS.
  enum RDOSFormat IsRDOS();
  std::vector<RDOSFileDescriptor> RDOSGetCatalog(const std::string& pattern);
  FileContents RDOSReadFileRaw(const RDOSFileDescriptor& fd);
  FileContents RDOSReadFile(const RDOSFileDescriptor& fd);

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
  bool DirectBlocks() const;
  Error DeleteFileAt(const std::string& path, const std::string& name, int depth);
  Error DeleteDirectoryAt(const std::string& path, const std::string& name, int depth);
  Result<std::vector<std::uint8_t>> DirBlock(int n);
};

// Recognises the image and, when a nibbler is given, writes the encoded disk
// into it. Fails with "Incorrect disk bytes" for a size no format has, and
// with "Truncated 2MG image" when a 2MG header names more data than the file
// holds.
Result<DSKWrapper> NewDSKWrapperBin(Nibbler* nibbler, DSKContainer data, const std::string& filename);

}  // namespace ambrel::disk
