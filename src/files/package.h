// Package files (".t4p"): named files, each with a metadata text, under a
// package name and a metadata text of its own, in one binary file.
//
//   "T4CT" | u32 n | name | u32 m | metadata | entries...
//   entry:  u32 a | name | u32 b | metadata | u32 c | data
//
// Lengths are unsigned 32-bit big-endian; entries run to the end. A
// metadata text is "key=value" pairs joined by ","; no escaping exists.
// A text or data of 4 GiB or more does not fit its length field, so
// encoding refuses it rather than writing a corrupt file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::files {

using PackageBytes = std::vector<std::uint8_t>;

Result<PackageBytes> MarshalString(const std::string& text);
struct Unmarshalled {
  std::string text;
  PackageBytes rest;
  Error error;
};
Unmarshalled UnmarshalString(const PackageBytes& data);
std::map<std::string, std::string> StringToMap(const std::string& meta);

struct PackageDirEntry {
  std::string Name;
  std::string Meta;
  PackageBytes Data;

  Result<PackageBytes> MarshalBinary() const;
  // Fills the entry; returns the bytes after it.
  Result<PackageBytes> UnmarshalBinary(const PackageBytes& data);
  bool operator==(const PackageDirEntry&) const = default;
};

struct Package {
  std::string Name;
  std::string Meta;
  std::vector<PackageDirEntry> Entries;

  Result<PackageBytes> MarshalBinary() const;
  // A failed decode keeps what was decoded before the failure.
  Error UnmarshalBinary(const PackageBytes& data);
  void SetMetadata(const std::string& key, const std::string& value);
  Error SetFileMetadata(const std::string& entryName, const std::string& key, const std::string& value);
  bool operator==(const Package&) const = default;
};

}  // namespace ambrel::files
