// Apple Pascal volume records: the 26-byte directory entry and the file
// kind. Pascal volumes are read only; the reads are methods of DSKWrapper.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

}  // namespace ambrel::disk
