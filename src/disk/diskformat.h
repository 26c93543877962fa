// What recognition finds out about a disk image and what every file system
// hands back: the volume format with its geometry, the order in which an
// image stores the sectors of a track, the RDOS variant, and the contents
// of a file read from a volume. Plain values; the file systems and the
// image wrapper (diskimage.h) share them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::disk {

// The disk bytes of the two encodings, in the order of the values they
// stand for: 6-and-2 (64 bytes) and 5-and-3 (32 bytes). The nibble encoder
// and the WOZ decoder share them.
inline constexpr std::uint8_t kDiskBytes62[64] = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
inline constexpr std::uint8_t kDiskBytes53[32] = {
    0xAB, 0xAD, 0xAE, 0xAF, 0xB5, 0xB6, 0xB7, 0xBA, 0xBB, 0xBD, 0xBE, 0xBF, 0xD6, 0xD7, 0xDA, 0xDB,
    0xDD, 0xDE, 0xDF, 0xEA, 0xEB, 0xED, 0xEE, 0xEF, 0xF5, 0xF6, 0xF7, 0xFA, 0xFB, 0xFD, 0xFE, 0xFF};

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
}  // namespace ambrel::disk
