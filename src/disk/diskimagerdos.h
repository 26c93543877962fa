// RDOS volumes: the 32-byte catalog entry of track 1, its file type, and
// RDOSVolume, the read-only file system over an image's sectors
// (recognition, the flat catalog, reading). A view over the wrapper, made
// for each call (DSKWrapper::RDOS()).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/diskformat.h"

namespace ambrel::disk {

struct RDOSFileType {
  int value = 0;
  std::string Ext() const;
  std::string String() const;
};

struct RDOSFileDescriptor {
  std::array<std::uint8_t, 32> Data{};

  RDOSFileType Type() const {
    switch (Data[24]) {
      case 0xC1: return {1};
      case 0xC2: return {2};
      case 0xD4: return {3};
      default: return {0};
    }
  }
  int NumSectors() const { return Data[25]; }
  int LoadAddress() const { return Data[26] | (Data[27] << 8); }
  int Length() const { return Data[28] | (Data[29] << 8); }
  int StartSector() const { return Data[30] | (Data[31] << 8); }
  std::string Name() const;
};

class DSKWrapper;

class RDOSVolume {
 public:
  explicit RDOSVolume(DSKWrapper& disk) : disk_(disk) {}

  RDOSFormat Recognise();
  std::vector<RDOSFileDescriptor> GetCatalog(const std::string& pattern);
  FileContents ReadFileRaw(const RDOSFileDescriptor& fd);
  FileContents ReadFile(const RDOSFileDescriptor& fd);

 private:
  DSKWrapper& disk_;
};

}  // namespace ambrel::disk
