// Apple Pascal volumes: the 26-byte directory entry, the file kind, and
// PascalVolume, the read-only file system over an image's blocks
// (recognition, directory, reading). A view over the wrapper, made for each
// call (DSKWrapper::Pascal()).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/diskformat.h"
#include "utils/error.h"

namespace ambrel::disk {

struct PascalFileType {
  int value = 0;
  std::string Ext() const;     // "UNK" when not in the table
  std::string String() const;  // "Unknown" when not in the table
};

struct PascalFileEntry {
  std::array<std::uint8_t, 26> data{};

  int FirstBlock() const { return data[0] | (data[1] << 8); }
  int NextBlock() const { return data[2] | (data[3] << 8); }
  PascalFileType Kind() const { return PascalFileType{data[4] | (data[5] << 8)}; }
  int LastBytes() const { return data[22] | (data[23] << 8); }
  int Length() const { return (NextBlock() - FirstBlock() - 1) * 512 + LastBytes(); }
  std::string GetName() const;
};

class DSKWrapper;

class PascalVolume {
 public:
  explicit PascalVolume(DSKWrapper& disk) : disk_(disk) {}

  struct Name {
    bool found = false;
    std::string name;
  };
  // Reads block 2 as a ProDOS-order volume directory; sets the image's
  // format to ProDOS for the block access.
  Name Recognise();
  Result<std::vector<PascalFileEntry>> GetCatalog(const std::string& pattern);
  FileContents ReadFile(const PascalFileEntry& fe);

 private:
  DSKWrapper& disk_;
};

}  // namespace ambrel::disk
