/*
 * Turns machine events into framed byte records and walks those records in both directions. The
 * encoders for sync points, register deltas, memory changes and audio make payloads, which
 * `AppendRecord` escapes and frames at a block's end; `FrameWordStoreRecord` encodes, escapes and
 * frames a single store in one pass and must give the same bytes. `BlockReader` undoes the framing
 * and leaves each payload to its decoder. Encoders and decoders share nothing but the byte layout,
 * so a change to one needs the matching change in the other. The reader's changing state is its
 * position, which moves past a record once that record has been read successfully.
 */
#include "recording/stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "encoding/ffpak/ffpak.h"
#include "encoding/mempak/mempak.h"
#include "fmt/format.h"

namespace ambrel::recording {
namespace {

void Put24(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  Put24(out, v & kMax24);
}
// The caller must have checked that three bytes are there; the same goes for the four of `Get32`.
std::uint32_t Get24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
std::uint32_t Get32(const std::uint8_t* p) { return (std::uint32_t{p[0]} << 24) | Get24(p + 1); }

// `r` may still hold the previous record, so an empty body has to clear the bundle; otherwise the
// old ID and payload would show through.
Error Parse(std::uint32_t delta, std::span<const std::uint8_t> body, Record& r) {
  r.Delta = delta;
  if (body.empty()) {
    r.Bundle.ID.clear();
    r.Bundle.Payload.clear();
    r.Bundle.Binary = false;
    return Error();
  }
  return r.Bundle.UnmarshalBinary(body);
}

// Gives the by-value readers a fresh record to fill, so that the walking itself is written once,
// in the overloads that reuse a record.
template <class Read>
Result<Record> ReadOne(Read read) {
  Record r;
  if (Error e = read(r)) return e;
  return r;
}

}  // namespace

// The address is first reduced to an offset within its slot: 0x141000 becomes 0x41000 and is
// excluded. `FrameStoreRecord` skips this test below 0x10000, so a range added down there would
// need a check in that path too.
bool ExcludedOffset(std::int64_t offset) {
  offset %= 0x100000;
  return (offset >= kFirstExcludedOffset && offset < 0x42000) || (offset >= 762475 && offset < 762475 + 256);
}

namespace {

// Frames one record at `h`, which has room for the record at its largest
// (every payload byte escaped); the record's length, or 0 for a body that
// does not fit the 24-bit length.
std::size_t FrameRecord(std::uint8_t* const h, std::uint32_t delta, std::string_view kind,
                        std::span<const std::uint8_t> payload) {
  // The body goes first and the header is filled in afterwards, because the escaped length is
  // known only once the payload has been packed.
  std::uint8_t* o = h + kHeaderSize;
  for (char c : kind) *o++ = static_cast<std::uint8_t>(c);
  *o++ = 0x23;
  o = ffpak::FFPackRaw(payload, o);
  // The length counts escaped bytes: kind "CPD" with payload 03 41 gives 'C' 'P' 'D' '#' FF 83 41,
  // so n is 7 and the whole record 6 + 7 + 3 = 16 bytes.
  const std::size_t n = static_cast<std::size_t>(o - h) - kHeaderSize;
  if (n > kMax24) return 0;
  // A longer gap wraps: a delta of 0x1000005 cycles is stored as 5.
  const std::uint32_t d = delta & kMax24;
  h[0] = static_cast<std::uint8_t>(d >> 16);
  h[1] = static_cast<std::uint8_t>(d >> 8);
  h[2] = static_cast<std::uint8_t>(d);
  h[3] = o[0] = static_cast<std::uint8_t>(n >> 16);
  h[4] = o[1] = static_cast<std::uint8_t>(n >> 8);
  h[5] = o[2] = static_cast<std::uint8_t>(n);
  return kHeaderSize + n + kTrailerSize;
}

}  // namespace

Error AppendRecord(Bytes& block, std::uint32_t delta, std::string_view kind,
                   std::span<const std::uint8_t> payload) {
  if (kind.size() != 3) return Error(fmt::Sprintf("recording: bad record kind %q", std::string(kind)));
  // Worst case, with each payload byte doubled by escaping: 13 + 2 * payload size, so payloads of
  // up to 121 bytes take the short path below.
  const std::size_t most = kHeaderSize + kind.size() + 1 + payload.size() * 2 + kTrailerSize;
  // A short record (the machine's stores) is framed on the stack and
  // appended in one copy.
  constexpr std::size_t kShort = 256;
  if (most <= kShort) {
    std::uint8_t b[kShort];
    // The length cannot be 0 here, since a body within 256 bytes is far below the 24-bit limit.
    const std::size_t len = FrameRecord(b, delta, kind, payload);
    block.insert(block.end(), b, b + len);
    return Error();
  }
  // A longer one is framed in place: room for it at its largest, grown by
  // doubling (a block keeps growing by whole records), then cut back to
  // what was written.
  const std::size_t start = block.size();
  // Reserving just the room needed would reallocate and copy the block again and again as records
  // arrive.
  if (block.capacity() < start + most) block.reserve(std::max(start + most, block.capacity() * 2));
  block.resize(start + most);
  const std::size_t len = FrameRecord(block.data() + start, delta, kind, payload);
  // On failure `len` is 0, so this also restores the block to its size before the call.
  block.resize(start + len);
  if (len == 0) return Error("recording: record too large to frame");
  return Error();
}

// The order of the list is the stored format and must match the field table in `FromBytes`.
std::array<std::uint8_t, SyncPoint::kSize> SyncPoint::Packed() const {
  std::array<std::uint8_t, kSize> b{};
  std::size_t i = 0;
  for (std::uint32_t v : {PC, P, SP, A, X, Y, VidMode, MemMode, Speed, ScanCycle})
    for (int s = 24; s >= 0; s -= 8) b[i++] = static_cast<std::uint8_t>(v >> s);
  return b;
}

Bytes SyncPoint::ToBytes() const {
  const auto b = Packed();
  return Bytes(b.begin(), b.end());
}

SyncPoint SyncPoint::FromBytes(std::span<const std::uint8_t> b) {
  SyncPoint s;
  std::uint32_t* fields[] = {&s.PC, &s.P, &s.SP, &s.A, &s.X, &s.Y, &s.VidMode, &s.MemMode, &s.Speed, &s.ScanCycle};
  // Ten bytes fill PC and P and leave the rest 0, as SP would need twelve; bytes after the
  // fortieth are ignored.
  for (std::size_t i = 0; i < 10 && (i + 1) * 4 <= b.size(); ++i) *fields[i] = Get32(b.data() + i * 4);
  return s;
}

// Each entry is a tag and its value, PC's being two bytes with the low one first, unlike the
// framing's numbers: PC 0x1234 becomes 00 34 12.
Bytes CPUDelta::ToBytes() const {
  Bytes b;
  if (PC) {
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(*PC));
    b.push_back(static_cast<std::uint8_t>(*PC >> 8));
  }
  const std::pair<int, const std::optional<std::uint8_t>*> rest[] = {{3, &A}, {4, &X}, {5, &Y}, {2, &SP}, {1, &P}};
  for (auto [tag, v] : rest) {
    // Tests whether the register is present, not its value: a register that changed to 0 is still
    // written.
    if (!*v) continue;
    b.push_back(static_cast<std::uint8_t>(tag));
    b.push_back(**v);
  }
  return b;
}

Result<CPUDelta> CPUDelta::FromBytes(std::span<const std::uint8_t> b) {
  CPUDelta d;
  std::size_t i = 0;
  while (i < b.size()) {
    const int tag = b[i];
    const std::size_t need = tag == 0 ? 3 : 2;
    // Checked before any value byte is read. `need` counts the tag itself, so a PC entry with one
    // byte left after its tag fails here.
    if (tag > 5 || i + need > b.size()) return Error(fmt::Sprintf("bad id %d", tag));
    const std::uint8_t v = b[i + 1];
    switch (tag) {
      // A tag that occurs twice is accepted, and the later value wins.
      case 0: d.PC = static_cast<std::uint16_t>(v | (b[i + 2] << 8)); break;
      case 1: d.P = v; break;
      case 2: d.SP = v; break;
      case 3: d.A = v; break;
      case 4: d.X = v; break;
      default: d.Y = v; break;
    }
    i += need;
  }
  return d;
}

// The comparison uses the full 64-bit values but the delta keeps the low 8 bits, or 16 for PC.
// Equal registers stay unset, so identical states give an `Empty` delta.
CPUDelta GetDelta(const Registers& last, const Registers& now) {
  CPUDelta d;
  auto byte = [](std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
  if (last.PC != now.PC) d.PC = static_cast<std::uint16_t>(now.PC & 0xFFFF);
  if (last.A != now.A) d.A = byte(now.A);
  if (last.X != now.X) d.X = byte(now.X);
  if (last.Y != now.Y) d.Y = byte(now.Y);
  if (last.SP != now.SP) d.SP = byte(now.SP);
  if (last.P != now.P) d.P = byte(now.P);
  return d;
}

std::uint8_t* EncodeMemoryChangeRaw(std::int64_t address, std::span<const std::uint64_t> values, std::uint8_t* o) {
  if (values.empty() || ExcludedOffset(address)) return nullptr;
  // Half the values are new words and half old, covering the same addresses. A lone value has no
  // old half; the minimum of 1 keeps the `%` below from dividing by zero.
  const std::size_t half = values.size() / 2 == 0 ? 1 : values.size() / 2;
  const auto n = static_cast<std::uint32_t>(values.size());
  *o++ = static_cast<std::uint8_t>(n >> 16);
  *o++ = static_cast<std::uint8_t>(n >> 8);
  *o++ = static_cast<std::uint8_t>(n);
  // The address starts over at the old words: four values at 0x2000 are written for 0x2000,
  // 0x2001, 0x2000, 0x2001.
  for (std::size_t j = 0; j < values.size(); ++j)
    o = mempak::EncodeRaw(address + static_cast<std::int64_t>(j % half), values[j], false, o);
  return o;
}

namespace {

using store_framing::kEscaped;
using store_framing::PutStoreFrame;
using store_framing::PutStoreHead;

// One body byte escaped at `o` (room for two), without a branch.
inline std::uint8_t* PutEscaped(std::uint8_t* o, std::uint8_t b) {
  // Both bytes are stored either way and the count decides how far to advance: 0x05 gives FF 85
  // and moves two, 0x41 gives 41 00 and moves one, so the next write covers the spare 00.
  const std::uint32_t e = kEscaped[b];
  o[0] = static_cast<std::uint8_t>(e);
  o[1] = static_cast<std::uint8_t>(e >> 8);
  return o + (e >> 16);
}

// Both mempak records of any other store.
inline std::uint8_t* PutWordStore(std::uint8_t* o, std::int64_t address, std::uint64_t value, std::uint64_t old) {
  // Both mempak records carry the same address: escaped once into a word
  // (at most eight bytes, first byte lowest), written twice. A word, not
  // bytes on the stack: reading back a whole word just written byte by byte
  // stalls the processor.
  const std::uint64_t a = static_cast<std::uint64_t>(address) & 0xFFFFFFFFu;
  // The fewest bytes that hold the address, at least one. The header byte below carries this
  // count, so a decoder knows where the value starts.
  const int na = a <= 0xFF ? 1 : a < 0x10000 ? 2 : a < 0x1000000 ? 3 : 4;
  std::uint64_t ab = 0;
  int alen = 0;
  for (int i = 0; i < na; ++i) {
    const std::uint32_t e = kEscaped[(a >> (8 * i)) & 0xFF];
    const int len = static_cast<int>(e >> 16);
    // The mask drops the count that `kEscaped` keeps above the bytes, which would otherwise spill
    // into the next address byte.
    ab |= static_cast<std::uint64_t>(e & ((1u << (8 * len)) - 1)) << (8 * alen);
    alen += len;
  }
  for (const std::uint64_t v : {value, old}) {
    // A value of 0 has bit width 0 but still takes one byte.
    const int nv = std::max(1, static_cast<int>(std::bit_width(v) + 7) / 8);
    // The record's header byte is below 0x20: always escaped.
    o[0] = 0xFF;
    // Value length less one in the low three bits, address length less one above them. Storing
    // 0x1FF at 0x2000 gives 1 | 1 << 3 = 9, so the record opens FF 89, then FF 80 20 for the
    // address and FF 7F FF 81 for the value.
    o[1] = static_cast<std::uint8_t>(((nv - 1) | ((na - 1) << 3)) + 0x80);
    // Writes eight bytes whatever the address needs; the value then starts at `alen` and
    // overwrites the surplus.
    for (int i = 0; i < 8; ++i) o[2 + i] = static_cast<std::uint8_t>(ab >> (8 * i));
    o += 2 + alen;
    for (int i = 0; i < nv; ++i) o = PutEscaped(o, static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return o;
}

}  // namespace

// Out of line: the byte stores' path keeps few registers.
std::size_t store_framing::FrameWordStoreRecord(std::uint8_t* const h, std::uint32_t delta, std::int64_t address,
                                                std::uint64_t value, std::uint64_t old) {
  if (ExcludedOffset(address)) return 0;
  // The header and trailer come last because they need the end of the body, which `PutWordStore`
  // returns.
  return PutStoreFrame(h, PutWordStore(PutStoreHead(h), address, value, old), delta);
}

bool EncodeMemoryChangeTo(std::int64_t address, std::span<const std::uint64_t> values, Bytes& out) {
  // Sized for the worst case first, as the raw encoder checks no bounds, then cut to what was
  // written, or to nothing when there is nothing to record.
  out.resize(MemoryChangeRoom(values.size()));
  const std::uint8_t* end = EncodeMemoryChangeRaw(address, values, out.data());
  out.resize(end == nullptr ? 0 : static_cast<std::size_t>(end - out.data()));
  return end != nullptr;
}

std::optional<Bytes> EncodeMemoryChange(std::int64_t address, std::span<const std::uint64_t> values) {
  Bytes b;
  if (!EncodeMemoryChangeTo(address, values, b)) return std::nullopt;
  return b;
}

Result<std::vector<MemoryWrite>> DecodeMemoryChange(std::span<const std::uint8_t> payload, bool backwards) {
  std::vector<MemoryWrite> out;
  if (Error e = DecodeMemoryChangeTo(payload, backwards, out)) return e;
  return out;
}

Error DecodeMemoryChangeTo(std::span<const std::uint8_t> payload, bool backwards, std::vector<MemoryWrite>& out) {
  out.clear();
  if (payload.size() < 3) return Error("recording: memory record too short");
  const std::size_t count = Get24(payload.data());
  // Every mempak record takes at least three bytes.
  if (count * 3 > payload.size() - 3) return Error("recording: memory record count exceeds its payload");
  const std::size_t half = count / 2;
  out.reserve(half == 0 ? count : half);
  auto rest = payload.subspan(3);
  for (std::size_t j = 0; j < count; ++j) {
    auto r = mempak::Decode(rest);
    if (!r) break;
    rest = rest.subspan(r->size);
    // Records vary in length, so the unwanted half must be decoded too in order to step over it.
    // With a count of 4, forwards keeps records 0 and 1, backwards 2 and 3; a lone record serves
    // both directions.
    const bool wanted = count < 2 ? true : (backwards ? j >= half : j < half);
    if (wanted) out.push_back({r->address % 0x100000, r->value, r->isRead});
  }
  return Error();
}

// Layout: three bytes of count, two of rate, one flag, then four per sample, high byte first. The
// rate keeps its low 16 bits (44100 is AC 44) and each sample its low 32.
Bytes EncodeAudio(int rate, bool bytePacked, std::span<const std::uint64_t> samples) {
  Bytes b;
  b.reserve(6 + samples.size() * 4);
  Put24(b, static_cast<std::uint32_t>(samples.size()));
  b.push_back(static_cast<std::uint8_t>(rate >> 8));
  b.push_back(static_cast<std::uint8_t>(rate));
  b.push_back(bytePacked ? 1 : 0);
  for (std::uint64_t s : samples) Put32(b, static_cast<std::uint32_t>(s));
  return b;
}

Result<AudioBuffer> DecodeAudio(std::span<const std::uint8_t> payload) {
  if (payload.size() < 6) return Error("recording: audio record too short");
  const std::size_t count = Get24(payload.data());
  // Dividing the room rounds down, so a sample cut short does not count: 11 bytes after the header
  // hold at most two.
  if (count > (payload.size() - 6) / 4) return Error("recording: audio record shorter than its count");
  AudioBuffer a;
  a.Rate = (payload[3] << 8) | payload[4];
  a.BytePacked = payload[5] != 0;
  a.Samples.reserve(count);
  for (std::size_t i = 0; i < count; ++i) a.Samples.push_back(Get32(payload.data() + 6 + i * 4));
  return a;
}

void BlockReader::AtEnd() {
  pos_.block = Blocks() - 1;
  pos_.offset = pos_.block >= 0 ? blocks_[static_cast<std::size_t>(pos_.block)]->size() : 0;
  // With no blocks the position falls back to the start, where `Prev` reports "EOF BEGIN" without
  // touching a block.
  if (pos_.block < 0) pos_.block = 0;
}

bool BlockReader::AtLastByte() const {
  // With no blocks this is false, as block 0 is not block -1.
  return pos_.block == Blocks() - 1 && pos_.block >= 0 &&
         pos_.offset >= blocks_[static_cast<std::size_t>(pos_.block)]->size();
}

Result<Record> BlockReader::Next() {
  return ReadOne([this](Record& r) { return Next(r); });
}

Result<Record> BlockReader::Prev() {
  return ReadOne([this](Record& r) { return Prev(r); });
}

Error BlockReader::Next(Record& into) {
  // Steps over finished and empty blocks. At the end of the last one the position stays put rather
  // than moving beyond it, so `Prev` can walk back from there.
  while (pos_.block < Blocks() && pos_.offset >= blocks_[static_cast<std::size_t>(pos_.block)]->size()) {
    if (pos_.block + 1 >= Blocks()) return Error("EOF");
    ++pos_.block;
    pos_.offset = 0;
  }
  if (pos_.block >= Blocks()) return Error("EOF");
  const Bytes& b = *blocks_[static_cast<std::size_t>(pos_.block)];
  const std::size_t left = b.size() - pos_.offset;
  if (left < kHeaderSize)
    return Error(fmt::Sprintf("Player: incorrect chunk size got %d, expected %d", left, kHeaderSize));
  const std::uint8_t* h = b.data() + pos_.offset;
  const std::uint32_t delta = Get24(h);
  const std::size_t n = Get24(h + 3);
  // An empty record is a bare header without a trailer, so just the six header bytes are skipped.
  if (n == 0) {
    pos_.offset += kHeaderSize;
    return Parse(delta, {}, into);
  }
  if (left - kHeaderSize < n + kTrailerSize)
    return Error(fmt::Sprintf("Player: incorrect chunk size got %d, expected %d",
                              left - kHeaderSize < n ? left - kHeaderSize : n, n));
  const std::size_t trailer = Get24(h + kHeaderSize + n);
  if (trailer != n) return Error(fmt::Sprintf("Trailing size (%d) != Header packet size (%d)", trailer, n));
  Error e = Parse(delta, std::span(h + kHeaderSize, n), into);
  // A record that fails to parse leaves the position alone, so another call meets the same record
  // again.
  if (!e) pos_.offset += kHeaderSize + n + kTrailerSize;
  return e;
}

Error BlockReader::Prev(Record& into) {
  // At the start of a block, reading goes on from the end of the one before, passing over empty
  // blocks.
  while (pos_.offset == 0) {
    if (pos_.block <= 0) return Error("EOF BEGIN");
    --pos_.block;
    pos_.offset = blocks_[static_cast<std::size_t>(pos_.block)]->size();
  }
  const Bytes& b = *blocks_[static_cast<std::size_t>(pos_.block)];
  // Ensures that the trailer read below stays within the block.
  if (pos_.offset < kTrailerSize + kHeaderSize)
    return Error(fmt::Sprintf("Player: incorrect chunk size got %d, expected %d", pos_.offset, kHeaderSize));
  const std::size_t n = Get24(b.data() + pos_.offset - kTrailerSize);
  // A trailer of 0 is never written (an empty record has no trailer): damage.
  if (n == 0 || n + kTrailerSize + kHeaderSize > pos_.offset)
    return Error(fmt::Sprintf("Player: incorrect chunk size got %d, expected %d", n, pos_.offset));
  // With the position at 16 and a trailer of 7, the record starts at 16 - 3 - 7 - 6 = 0.
  const std::size_t start = pos_.offset - kTrailerSize - n - kHeaderSize;
  const std::uint8_t* h = b.data() + start;
  const std::size_t header = Get24(h + 3);
  if (header != n) return Error(fmt::Sprintf("Player: incorrect chunk size got %d, expected %d", n, header));
  // The delta is the one stored with this record, so it still counts the cycles between the record
  // before it and this one, whichever way the stream is read.
  Error e = Parse(Get24(h), std::span(h + kHeaderSize, n), into);
  if (!e) pos_.offset = start;
  return e;
}

}  // namespace ambrel::recording
