// Compact encodings of memory writes, for sharing between instances and for
// recordings.
//
// - A record: one address and one value (or a read request for one
//   address) in as few bytes as the numbers need. Header byte: bits 0-2 =
//   value bytes - 1, bits 3-4 = address bytes - 1, bit 5 = read request;
//   then the address and (for a write) the value, little-endian. A read
//   request ends in one 0x00 byte instead of a value.
// - A block: a 24-bit little-endian start address followed by a packed word
//   list of the words for that address and the ones after it.
// - A packed word list: a 16-bit little-endian count N and a gzip stream of
//   8 x N bytes in eight byte planes (plane k holds bits 8k..8k+7 of every
//   word), so the mostly-zero upper bytes compress into long runs.
//
// Pure functions without state. The decoders never read past the bytes they
// are given, and unpacking never expands a gzip stream beyond what the
// count promises, so peer data cannot exhaust memory.
//
// A packed list counts at most 65,535 words (`kMaxPackedWords`); callers
// with longer runs split them (the sharing batcher sends several blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/error.h"

namespace ambrel::mempak {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint64_t>;

inline constexpr std::size_t kMaxPackedWords = 0xFFFF;

// One decoded record; `size` is how many bytes it took, so a caller walking
// a run of records advances by it.
struct Record {
  std::int64_t address = 0;
  std::uint64_t value = 0;
  bool isRead = false;
  std::size_t size = 0;
};

struct Block {
  std::int64_t address = 0;
  Words words;
};

// The record of a write (or, with isRead, of a read request; the value is
// then ignored). Only the low 32 bits of the address are written.
Bytes Encode(std::int64_t address, std::uint64_t value, bool isRead);
// Appends the same bytes to out.
void EncodeTo(std::int64_t address, std::uint64_t value, bool isRead, Bytes& out);
// The longest record: a header byte, 4 address bytes and 8 value bytes.
inline constexpr std::size_t kMaxRecordSize = 13;
// Writes the same bytes at `o` (room for kMaxRecordSize) and returns the
// end of what was written.
std::uint8_t* EncodeRaw(std::int64_t address, std::uint64_t value, bool isRead, std::uint8_t* o);

// Reads one record from the start of data; bytes after it are ignored.
// Fails with "Too little data for mempak value".
Result<Record> Decode(std::span<const std::uint8_t> data);

// Only the first kMaxPackedWords words are packed.
Bytes EncodeBlock(std::int64_t address, std::span<const std::uint64_t> words);
// Fails with "Not enough data" or the errors of UnpackSliceUints.
Result<Block> DecodeBlock(std::span<const std::uint8_t> data);

// Only the first kMaxPackedWords words are packed.
Bytes PackSliceUints(std::span<const std::uint64_t> words);

// The words and an error: "Not enough data", or "Expected byte count does
// not match - expected %d, got %d", in which case the words are N zeros.
struct Unpacked {
  Words words;
  Error error;
};
Unpacked UnpackSliceUints(std::span<const std::uint8_t> data);

}  // namespace ambrel::mempak
