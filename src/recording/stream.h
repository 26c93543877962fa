// The recording stream: records of one slot's Apple II machine, framed so
// that a reader can walk them both ways.
//
//   3 bytes  delta: CPU cycles since the previous record (low 24 bits)
//   3 bytes  N: length of the body
//   N bytes  body: a binary Tethra bundle line without its CR LF
//            ("CPU#" then the escaped payload)
//   3 bytes  N again, so that a reader can step back over the record
//
// Numbers of the framing are big-endian. Change records carry old and new
// values, so the same stream plays forwards (new values) and backwards
// (old values). A block is a run of whole records; recordings are folders
// of block files ("*.s", played in name order) or, for live rewind, a ring
// of blocks in memory.
//
// Everything read here is outside data: lengths are checked against what
// is there before anything is allocated, and a damaged record is an error.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "encoding/mempak/mempak.h"
#include "tethra/bundle.h"
#include "utils/error.h"

namespace ambrel::recording {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 6;
inline constexpr std::size_t kTrailerSize = 3;
inline constexpr std::uint32_t kMax24 = 0xFFFFFF;
// A block is closed before a sync point once it holds more than this.
inline constexpr std::size_t kBlockLimit = 0x20000;
// Sync points: the first after this many cycles, then 1,020,480 divided by
// the sync points per emulated second.
inline constexpr std::int64_t kFirstSyncCycles = 17030;
inline constexpr std::int64_t kSyncBase = 1020480;
// Memory offsets a recording never carries (and playback never writes):
// the 4 KiB from 0x41000 and the 256 words from 762,475; none below the
// first.
bool ExcludedOffset(std::int64_t offset);
inline constexpr std::int64_t kFirstExcludedOffset = 0x41000;

// Appends one framed record. Fails for a kind that is not three bytes or a
// body that does not fit the 24-bit length.
Error AppendRecord(Bytes& block, std::uint32_t delta, std::string_view kind,
                   std::span<const std::uint8_t> payload);

// A sync point ("CPU"): ten 32-bit values.
struct SyncPoint {
  std::uint32_t PC = 0, P = 0, SP = 0, A = 0, X = 0, Y = 0;
  std::uint32_t VidMode = 0, MemMode = 0, Speed = 0, ScanCycle = 0;
  static constexpr std::size_t kSize = 40;
  std::array<std::uint8_t, kSize> Packed() const;
  Bytes ToBytes() const;
  // Takes the values wholly present and leaves the others 0.
  static SyncPoint FromBytes(std::span<const std::uint8_t> b);
};

// A register delta ("CPD"): the registers that changed.
struct CPUDelta {
  std::optional<std::uint8_t> A, X, Y, SP, P;
  std::optional<std::uint16_t> PC;
  bool Empty() const { return !A && !X && !Y && !SP && !P && !PC; }
  // Tags in the order PC, A, X, Y, SP, P; at most 13 bytes.
  Bytes ToBytes() const;
  // "bad id N" for an unknown tag or a value cut short.
  static Result<CPUDelta> FromBytes(std::span<const std::uint8_t> b);
};

struct Registers {
  std::int64_t A = 0, X = 0, Y = 0, SP = 0, P = 0, PC = 0;
};
CPUDelta GetDelta(const Registers& last, const Registers& now);

// The "BMU" payload of one logged change (new words then old words), or
// nothing when the change is empty or lies in an excluded range.
std::optional<Bytes> EncodeMemoryChange(std::int64_t address, std::span<const std::uint64_t> values);
// The same into `out` (replaced, its room kept); false for nothing to record.
bool EncodeMemoryChangeTo(std::int64_t address, std::span<const std::uint64_t> values, Bytes& out);
// The room the payload of `words` values may take.
constexpr std::size_t MemoryChangeRoom(std::size_t words) { return 3 + words * mempak::kMaxRecordSize; }
// The same at `o` (room for MemoryChangeRoom(values.size())): the end of
// what was written, or nullptr for nothing to record.
std::uint8_t* EncodeMemoryChangeRaw(std::int64_t address, std::span<const std::uint64_t> values, std::uint8_t* o);
// The framed "BMU" record of one store (new word then old, at one
// address), written at `o` with room for kStoreRecordRoom: byte for byte
// what AppendRecord makes of EncodeMemoryChange's payload, without either.
// Its length, or 0 for an address a recording never carries. Inline (see
// the end of this header): the recorder's writer frames every store so.
inline constexpr std::size_t kStoreRecordRoom = 80;
inline std::size_t FrameStoreRecord(std::uint8_t* o, std::uint32_t delta, std::int64_t address, std::uint64_t value,
                             std::uint64_t old);
struct MemoryWrite {
  std::int64_t Offset = 0;  // within the slot
  std::uint64_t Value = 0;
  bool IsRead = false;
};
// The writes of one direction: records 0..k-1 forwards, k..2k-1 backwards.
// Decoding stops at the first bad record (what came before is kept); the
// count must match what the payload can hold.
Result<std::vector<MemoryWrite>> DecodeMemoryChange(std::span<const std::uint8_t> payload,
                                                    bool backwards);
// The same into `out` (replaced, its room kept).
Error DecodeMemoryChangeTo(std::span<const std::uint8_t> payload, bool backwards,
                           std::vector<MemoryWrite>& out);

// An audio buffer ("SND").
struct AudioBuffer {
  int Rate = 0;
  bool BytePacked = false;
  std::vector<std::uint64_t> Samples;
};
Bytes EncodeAudio(int rate, bool bytePacked, std::span<const std::uint64_t> samples);
// Fails when the payload is shorter than its count announces.
Result<AudioBuffer> DecodeAudio(std::span<const std::uint8_t> payload);

// One record read from a stream.
struct Record {
  std::uint32_t Delta = 0;
  tethra::TethraBundle Bundle;  // empty ID for a record of length 0
};

// A position in a list of blocks, read forwards or backwards. The blocks
// are borrowed and must outlive the reader.
class BlockReader {
 public:
  struct Position {
    int block = 0;
    std::size_t offset = 0;
    bool operator==(const Position&) const = default;
  };
  // The blocks to read; starts before the first record (forwards) or after
  // the last (backwards, `AtEnd`).
  explicit BlockReader(std::vector<const Bytes*> blocks) : blocks_(std::move(blocks)) {}
  void AtStart() { pos_ = {0, 0}; }
  void AtEnd();
  // "EOF" after the last record, "EOF BEGIN" before the first; a damaged
  // record fails with what is wrong.
  Result<Record> Next();
  Result<Record> Prev();
  // The same into `into`, whose payload keeps its room (a player reading
  // record after record allocates nothing); on failure `into` is undefined.
  Error Next(Record& into);
  Error Prev(Record& into);
  Position Where() const { return pos_; }
  void Seek(Position p) { pos_ = p; }
  int Blocks() const { return static_cast<int>(blocks_.size()); }
  // The current block has been read whole and is the last.
  bool AtLastByte() const;

 private:
  std::vector<const Bytes*> blocks_;
  Position pos_;
};

// ---- FrameStoreRecord's common path: a byte stored below $10000.
namespace store_framing {

// Every byte as the framing escapes it (ffpak: bytes below 0x20 and 0xFF
// become 0xFF and the byte plus 0x80): its first byte, the second (of an
// escape) above it and their count above both.
inline constexpr std::array<std::uint32_t, 256> kEscaped = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t b = 0; b < 256; ++b)
    t[b] = b < 0x20 || b == 0xFF ? 0xFFu | (((b + 0x80) & 0xFF) << 8) | (2u << 16) : b | (1u << 16);
  return t;
}();

// `v` at `o`, its lowest byte first, in one store where the processor can.
inline void PutWord(std::uint8_t* o, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &v, sizeof v);
  } else {
    for (int i = 0; i < 8; ++i) o[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// The kind, its separator and the count of two words (00 00 02), escaped,
// after the header at `h` (but for the kind's first two letters, which
// PutStoreFrame writes with it); where the mempak records go.
inline std::uint8_t* PutStoreHead(std::uint8_t* const h) {
  static constexpr std::uint8_t kHead[] = {'U', '#', 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x82};
  std::memcpy(h + 8, kHead, sizeof kHead);
  return h + 8 + sizeof kHead;
}

// The header and trailer of the store record at `h` whose body ends at `o`;
// the record's length. A store's body is shorter than 256 bytes, so that
// the length's upper bytes are 0, and the room for a store leaves a word
// after the record, which the next one writes over.
static_assert(kStoreRecordRoom >= kHeaderSize + 10 + 2 * (2 + 8 + 16) + 8, "a store at its longest, and a word");
inline std::size_t PutStoreFrame(std::uint8_t* const h, std::uint8_t* o, std::uint32_t delta) {
  const auto n = static_cast<std::uint64_t>(o - h) - kHeaderSize;
  // The delta's three bytes, highest first.
  const std::uint64_t d = __builtin_bswap32(delta << 8);
  PutWord(h, d | (n << 40) | (std::uint64_t{'B'} << 48) | (std::uint64_t{'M'} << 56));
  PutWord(o, n << 16);
  return kHeaderSize + n + kTrailerSize;
}

// The tables of a byte store's framing, one load for each thing the
// framing needs of a byte (see FrameByteStore).
struct ByteStoreTables {
  // A byte as the framing escapes it: its one or two bytes, and eight times
  // their count (a shift).
  std::array<std::uint16_t, 256> bytes{};
  std::array<std::uint8_t, 256> bits{};
  // The address's low byte opening a mempak record: 0xFF, the header byte
  // plus 0x80 for a one-byte address, and the escaped byte; their bits.
  std::array<std::uint64_t, 256> leadLow{};
  std::array<std::uint8_t, 256> leadLowBits{};
  // The high byte of an address above $FF (none for 0, whose addresses
  // take one byte): its escaped bytes, their bits, and the header's flag
  // for a two-byte address.
  std::array<std::uint16_t, 256> high{};
  std::array<std::uint8_t, 256> highBits{};
  std::array<std::uint16_t, 256> highFlag{};
};
inline constexpr ByteStoreTables kByteStore = [] {
  ByteStoreTables t;
  for (std::uint32_t b = 0; b < 256; ++b) {
    const std::uint32_t e = kEscaped[b];
    t.bytes[b] = static_cast<std::uint16_t>(e & 0xFFFF);
    t.bits[b] = static_cast<std::uint8_t>(8 * (e >> 16));
    t.leadLow[b] = 0xFF | std::uint64_t{0x80} << 8 | std::uint64_t{e & 0xFFFF} << 16;
    t.leadLowBits[b] = static_cast<std::uint8_t>(16 + 8 * (e >> 16));
    t.high[b] = b == 0 ? 0 : static_cast<std::uint16_t>(e & 0xFFFF);
    t.highBits[b] = b == 0 ? 0 : static_cast<std::uint8_t>(8 * (e >> 16));
    t.highFlag[b] = b == 0 ? 0 : 0x0800;
  }
  return t;
}();

// The framed record of a byte `value` stored over `old` at `address`
// (below $10000) at `h`, with room for kStoreRecordRoom; its length. The
// two mempak records are built in a word each from the tables, without a
// branch: 0xFF, the header byte plus 0x80, the address and the byte,
// escaped (at most 2 + 4 + 2 bytes).
inline std::size_t FrameByteStore(std::uint8_t* const h, std::uint32_t delta, std::uint32_t address,
                                  std::uint32_t value, std::uint32_t old) {
  const ByteStoreTables& t = kByteStore;
  const std::uint32_t lo = address & 0xFF, hi = address >> 8;
  const std::uint64_t lead = t.leadLow[lo] | t.highFlag[hi] |
                             std::uint64_t{t.high[hi]} << t.leadLowBits[lo];
  const std::uint32_t at = t.leadLowBits[lo] + t.highBits[hi];  // where the byte goes, in bits
  std::uint8_t* const o = PutStoreHead(h);
  PutWord(o, lead | std::uint64_t{t.bytes[value]} << at);
  const std::size_t first = (at + t.bits[value]) >> 3;
  PutWord(o + first, lead | std::uint64_t{t.bytes[old]} << at);
  return PutStoreFrame(h, o + first + ((at + t.bits[old]) >> 3), delta);
}

// Any other store.
std::size_t FrameWordStoreRecord(std::uint8_t* h, std::uint32_t delta, std::int64_t address, std::uint64_t value,
                                 std::uint64_t old);

}  // namespace store_framing

inline std::size_t FrameStoreRecord(std::uint8_t* const h, std::uint32_t delta, std::int64_t address,
                                    std::uint64_t value, std::uint64_t old) {
  // No offset below $10000 is excluded.
  if (static_cast<std::uint64_t>(address) > 0xFFFF || (value | old) > 0xFF) [[unlikely]]
    return store_framing::FrameWordStoreRecord(h, delta, address, value, old);
  return store_framing::FrameByteStore(h, delta, static_cast<std::uint32_t>(address),
                                       static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(old));
}

}  // namespace ambrel::recording
