// ProDOS volume records: the directory header (VDH) and the 39-byte file
// entry, each a copy that knows the block and offset it came from, the file
// type byte with its table of short names and descriptions, and the
// conversion of ProDOS date stamps. The directory walks, reads and writes
// are methods of DSKWrapper (diskimage.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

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

}  // namespace ambrel::disk
