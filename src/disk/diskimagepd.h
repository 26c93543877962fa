// ProDOS volumes: the directory header (VDH) and the 39-byte file entry,
// each a copy that knows the block and offset it came from; the file type
// byte with its table of short names and descriptions; the conversion of
// ProDOS date stamps; and ProDOSVolume, the file system over an image's
// blocks: block access, recognition, directories, reading, writing and
// deleting.
//
// ProDOSVolume is a view: it holds the wrapper by reference and keeps no
// state of its own, so one is made for each call (DSKWrapper::ProDOS()).
// Every writer either completes or leaves the image as it was.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "disk/diskformat.h"
#include "utils/error.h"

namespace ambrel::disk {

class DSKWrapper;

enum ProDOSStorageType : int {
  StorageUnused = 0,
  StorageSeedling = 1,
  StorageSapling = 2,
  StorageTree = 3,
  StorageDirectory = 0xD,
  StorageSubdirHeader = 0xE,
  StorageVolumeHeader = 0xF,
};

struct ProDOSFileType {
  std::uint8_t value = 0;
  // Whether the byte is in the table at all.
  bool Known() const;
  std::string Ext() const;     // "BIN" when not in the table
  std::string String() const;  // "Unknown" when not in the table
};

struct VDH {
  std::array<std::uint8_t, 39> Data{};
  int blockid = 0;
  int blockoffset = 4;

  int StorageType() const { return Data[0] >> 4; }
  int EntriesPerBlock() const { return Data[32]; }
  int FileCount() const { return Data[33] | (Data[34] << 8); }
  void SetFileCount(int n) {
    Data[33] = n & 0xFF;
    Data[34] = (n >> 8) & 0xFF;
  }
  int BitmapBlock() const { return Data[35] | (Data[36] << 8); }
  int TotalBlocks() const { return Data[37] | (Data[38] << 8); }

  Error Publish(DSKWrapper& w) const;
};

using ProDOSTime = std::chrono::system_clock::time_point;

struct ProDOSFileDescriptor {
  std::array<std::uint8_t, 39> Data{};
  int blockid = 0;
  int blockoffset = 0;
  int entryNum = 0;

  int StorageType() const { return Data[0] >> 4; }
  void SetStorageType(int t) { Data[0] = static_cast<std::uint8_t>((t << 4) | (Data[0] & 0x0F)); }
  ProDOSFileType Type() const { return ProDOSFileType{Data[16]}; }
  int KeyPointer() const { return Data[17] | (Data[18] << 8); }
  int BlocksUsed() const { return Data[19] | (Data[20] << 8); }
  int EndOfFile() const { return Data[21] | (Data[22] << 8) | (Data[23] << 16); }
  int Access() const { return Data[30]; }
  int AuxType() const { return Data[31] | (Data[32] << 8); }
  int HeaderPointer() const { return Data[37] | (Data[38] << 8); }

  std::string Name() const;
  std::string NameUnadorned() const;
  void SetName(const std::string& name);

  Error Publish(DSKWrapper& w) const;
};

// Four stamp bytes to a local time; out-of-range fields carry over as
// calendar arithmetic does.
ProDOSTime prodosStampBytesToTime(const std::uint8_t* b);
std::array<std::uint8_t, 4> timeToProdosStampBytes(ProDOSTime t);

// Results that carry what was gathered together with an error.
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

class ProDOSVolume {
 public:
  explicit ProDOSVolume(DSKWrapper& disk) : disk_(disk) {}

  // --- Block access.
  struct BlockSectors {
    int track = 0, first = 0, second = 0;
  };
  BlockSectors GetBlockSectors(int n) const;
  Result<std::vector<std::uint8_t>> GetBlock(int n);
  Result<std::vector<std::uint8_t>> Get800Block(int n);
  Error Write(int n, std::span<const std::uint8_t> bytes);
  Result<VDH> GetVDH(int n);
  Result<VDH> Get800VDH(int n);
  ProDOSBitmap GetVolumeBitmap();

  // --- Recognition: looks for a volume header in each sector order; the
  // image's format and layout are as before afterwards.
  Recognition Recognise();

  // --- Directories and reading.
  ProDOSCatalog GetCatalog(int keyBlock, const std::string& pattern);
  ProDOSCatalog GetCatalogPathed(int start, const std::string& path, const std::string& pattern);
  ProDOSDirBlocks GetDirBlocks(int keyBlock);
  ProDOSDirBlocks FindDirBlocks(int start, const std::string& path);
  Result<ProDOSFileDescriptor> GetNamedEntry(const std::string& path, const std::string& name);
  FileContents ReadFileSectors(const ProDOSFileDescriptor& fd);
  FileContents ReadFile(const ProDOSFileDescriptor& fd);

  // --- Writing and deleting.
  Error MarkBlocks(const std::vector<int>& blocks, bool free);
  BlockList GetFreeBlocks(int count, int bound);
  // The first unused entry of the directory, growing it by a block when
  // grow is set. The name is not consulted: writers look a name up (and
  // replace that file) before they ask for a free entry.
  Result<ProDOSFileDescriptor> GetFirstFreeEntry(const std::string& path, const std::string& name, bool grow);
  Error WriteFile(const std::string& path, const std::string& name, ProDOSFileType type,
                  std::span<const std::uint8_t> data, int auxType);
  Error WriteSaplingBlocks(int index, const std::vector<int>& blocks, std::span<const std::uint8_t> data);
  Error DeleteFile(const std::string& path, const std::string& name);
  Error DeleteDirectory(const std::string& path, const std::string& name);

 private:
  bool DirectBlocks() const;
  Result<std::vector<std::uint8_t>> DirBlock(int n);
  Error DeleteFileAt(const std::string& path, const std::string& name, int depth);
  Error DeleteDirectoryAt(const std::string& path, const std::string& name, int depth);
  // After a subdirectory grew by a block: its entry in the parent counts it
  // (blocks used and end of file), as ProDOS keeps them.
  Error GrowParentEntry(const ProDOSDirBlocks& dir);

  DSKWrapper& disk_;
};

}  // namespace ambrel::disk
