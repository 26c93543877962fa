// The Tethra bundle: one message of the line protocol, a three-character
// ID and a payload, written as one line ending in CR LF.
//
//   bytes 0-2  the ID
//   byte 3     '#' when the payload is binary (escaped), ' ' for text
//   bytes 4..  the payload: escaped (binary) or as it is (text)
//   last two   CR LF
//
// Whoever sends text keeps CR LF out of it; a reader treats any byte 3
// other than '#' as text. Channel and UUID travel with a bundle in memory
// only. The recorder stores `MarshalBinary` bytes in its files, so this is
// also a file format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "utils/error.h"

namespace ambrel::tethra {

using Bytes = std::vector<std::uint8_t>;

struct TethraBundle {
  std::string ID;
  Bytes Payload;
  bool Binary = false;
  std::string Channel;
  std::int64_t UUID = 0;

  // The line with its CR LF; fails for an ID that is not three bytes long.
  Result<Bytes> MarshalBinary() const;
  // Fills ID, Binary and Payload from one line given without its CR LF.
  Error UnmarshalBinary(std::span<const std::uint8_t> line);
  std::string String() const { return ""; }

  std::string PayloadText() const { return std::string(Payload.begin(), Payload.end()); }
};

TethraBundle MakeBundle(std::string id, std::string_view payload, bool binary = false);

}  // namespace ambrel::tethra
