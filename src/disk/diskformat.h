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
