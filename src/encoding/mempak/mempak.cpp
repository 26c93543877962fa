/*
 * Encodes single memory accesses as short records and runs of words as compressed blocks. A
 * record's header byte holds the lengths of its address and value, so the decoder knows how much
 * input it needs before reading either. A block is a three-byte address followed by a packed
 * slice, whose word count is checked against the decompressed size. Numbers are stored low byte
 * first.
 */
#include "encoding/mempak/mempak.h"

#include <algorithm>

#include "fmt/format.h"
#include "utils/compress.h"

namespace ambrel::mempak {

namespace {

int AddressBytes(std::uint64_t a) {
  if (a <= 0xFF) return 1;
  if (a < 0x10000) return 2;
  if (a < 0x1000000) return 3;
  return 4;
}

// Zero still takes one byte. The limit of 8 also keeps the shift below 64, where it would be
// undefined.
int ValueBytes(std::uint64_t v) {
  int n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

std::uint64_t GetLE(std::span<const std::uint8_t> d, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint64_t(d[at + i]) << (8 * i);
  return v;
}

}  // namespace

// The header has the value length minus one in bits 0 to 2, the address length minus one in bits 3
// and 4, and the read flag in bit 5. Writing 0x41 to 0x300 gives 08 00 03 41. The buffer must have
// room for the whole record.
std::uint8_t* EncodeRaw(std::int64_t address, std::uint64_t value, bool isRead, std::uint8_t* o) {
  std::uint64_t a = static_cast<std::uint64_t>(address) & 0xFFFFFFFFu;
  int na = AddressBytes(a);
  // A read carries no value, only a single zero byte in its place.
  int nv = isRead ? 1 : ValueBytes(value);
  *o++ = static_cast<std::uint8_t>((nv - 1) | ((na - 1) << 3) | (isRead ? 0x20 : 0));
  for (int i = 0; i < na; ++i) *o++ = static_cast<std::uint8_t>(a >> (8 * i));
  if (isRead) {
    *o++ = 0;
  } else {
    for (int i = 0; i < nv; ++i) *o++ = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return o;
}

void EncodeTo(std::int64_t address, std::uint64_t value, bool isRead, Bytes& out) {
  std::uint8_t b[kMaxRecordSize];
  out.insert(out.end(), b, EncodeRaw(address, value, isRead, b));
}

Bytes Encode(std::int64_t address, std::uint64_t value, bool isRead) {
  Bytes out;
  EncodeTo(address, value, isRead, out);
  return out;
}

Result<Record> Decode(std::span<const std::uint8_t> data) {
  if (data.empty()) return Error("Too little data for mempak value");
  std::uint8_t h = data[0];
  int na = ((h >> 3) & 3) + 1;
  bool isRead = (h & 0x20) != 0;
  int nv = (h & 7) + 1;
  // A read has a fixed one-byte value field, so its length bits are ignored. The size is returned
  // too, which lets a caller step to the next record.
  std::size_t size = isRead ? std::size_t(na) + 2 : std::size_t(na + nv) + 1;
  if (data.size() < size) return Error("Too little data for mempak value");
  Record r;
  r.address = static_cast<std::int64_t>(GetLE(data, 1, na));
  r.isRead = isRead;
  r.value = isRead ? 0 : GetLE(data, 1 + na, nv);
  r.size = size;
  return r;
}

Bytes PackSliceUints(std::span<const std::uint64_t> words) {
  std::size_t n = std::min(words.size(), kMaxPackedWords);
  // Groups bytes by significance: first the lowest byte of each word, then the next, up to the
  // eighth. Words past the limit are dropped.
  Bytes planes(8 * n);
  for (std::size_t k = 0; k < 8; ++k)
    for (std::size_t i = 0; i < n; ++i)
      planes[k * n + i] = static_cast<std::uint8_t>(words[i] >> (8 * k));
  Bytes out{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
  Bytes z = utils::GZIPBytes(planes);
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

Unpacked UnpackSliceUints(std::span<const std::uint8_t> data) {
  Unpacked u;
  if (data.size() < 2) {
    u.error = Error("Not enough data");
    return u;
  }
  std::size_t n = data[0] + 256u * data[1];
  std::size_t expected = 8 * n;
  // One byte more than promised is enough to tell a wrong count; more would
  // only let a peer's stream grow without bound.
  auto plain = utils::UnGZIPBytesLimited(data.subspan(2), expected + 1);
  if (plain.bytes.size() != expected) {
    // A mismatch still returns n zero words along with the error.
    u.words.assign(n, 0);
    u.error = Error(fmt::Sprintf("Expected byte count does not match - expected %d, got %d",
                                 expected, plain.bytes.size()));
    return u;
  }
  u.words.assign(n, 0);
  // With n = 0 the expected size is zero and the loop does not run, so nothing is divided by zero.
  for (std::size_t p = 0; p < expected; ++p)
    u.words[p % n] |= std::uint64_t(plain.bytes[p]) << (8 * (p / n));
  return u;
}

Bytes EncodeBlock(std::int64_t address, std::span<const std::uint64_t> words) {
  // Only the low 24 bits of the address are stored.
  Bytes out{static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address >> 16)};
  Bytes packed = PackSliceUints(words);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

Result<Block> DecodeBlock(std::span<const std::uint8_t> data) {
  if (data.size() < 3) return Error("Not enough data");
  Block b;
  b.address = data[0] + 256 * data[1] + 65536 * data[2];
  auto u = UnpackSliceUints(data.subspan(3));
  if (u.error) return u.error;
  b.words = std::move(u.words);
  return b;
}

}  // namespace ambrel::mempak
