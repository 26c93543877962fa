/*
 * Turns WOZ 1.0 files into tracks the drive reads as bits, and converts between those bits and
 * sectors in both directions. ParseImage copies the input into the store and hands out chunk
 * views, NewWOZImage checks the mapped records, and Load525QTrackInto then looks a quarter track
 * up in TMAP and copies its bits out. WriteByte changes the record loaded last, so a load has to
 * come first, and UpdateCRC32 has to follow the last change before the bytes will parse again.
 * ConvertToDSK goes from bits to nibbles to fields to sectors; CreateWOZFromDSK goes the other
 * way.
 */
#include "core/hardware/apple2/woz/woz.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "disk/diskformat.h"
#include "fmt/format.h"

namespace ambrel::apple2::woz {

namespace {

// The fourth byte is the version digit, so a file with '2' there fails the comparison in
// ParseImage.
constexpr std::uint8_t kSignature[8] = {'W', 'O', 'Z', '1', 0xFF, 0x0A, 0x0D, 0x0A};
const char* const kInvalid = "Not a valid WOZ image";

// The read tables map each disk byte back to its position (6-and-2: 0 for
// a byte not in the table; 5-and-3: 32 marks one).
using disk::kDiskBytes53;
using disk::kDiskBytes62;

struct ReadTables {
  std::array<std::uint8_t, 256> t62{};
  std::array<std::uint8_t, 256> t53{};
  ReadTables() {
    t53.fill(32);
    for (int i = 0; i < 64; ++i) t62[kDiskBytes62[i]] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 32; ++i) t53[kDiskBytes53[i]] = static_cast<std::uint8_t>(i);
  }
};
const ReadTables& Tables() {
  static const ReadTables tables;
  return tables;
}

using Mark = std::array<std::uint8_t, 3>;
// The two address marks differ in their third byte, which is how DeNibblize tells the sector
// formats apart; the data mark serves both. D5 and AA stand for no value in either disk-byte
// table, so a mark cannot turn up inside encoded sector data.
constexpr Mark kAddress16 = {0xD5, 0xAA, 0x96};
constexpr Mark kAddress13 = {0xD5, 0xAA, 0xB5};
constexpr Mark kData = {0xD5, 0xAA, 0xAD};
constexpr Mark kEpilogue = {0xDE, 0xAA, 0xEB};

// First occurrence of mark from start, never past the end; the index where
// it begins, or just past it with include.
std::optional<int> CollectUntilPattern(const Bytes& b, int start, std::span<const std::uint8_t> mark,
                                       bool include) {
  const int n = static_cast<int>(b.size()), m = static_cast<int>(mark.size());
  // A buffer shorter than the mark never enters the loop and gives no match.
  for (int i = std::max(start, 0); i + m <= n; ++i) {
    if (std::equal(mark.begin(), mark.end(), b.begin() + i)) return include ? i + m : i;
  }
  return std::nullopt;
}

struct Fields {
  Bytes address;
  Bytes data;
  int next = 0;
};

// Finds the next address field and the data field behind it. Both slices keep their three mark
// bytes, which is why the decoders start reading at offset 3. Passing next back as start moves the
// search past this sector.
std::optional<Fields> ExtractNextAddressAndDataNibbles(const Bytes& buf, int start, const Mark& prologue) {
  auto aStart = CollectUntilPattern(buf, start, prologue, false);
  if (!aStart) return std::nullopt;
  auto aEnd = CollectUntilPattern(buf, *aStart, kEpilogue, true);
  if (!aEnd) return std::nullopt;
  // A normal address field is 14 bytes, so a span over 32 means the search ran on to a later
  // epilogue, such as the data field's. The field is then cut one byte after DE AA: with these at
  // offsets 11 and 12, s lies 13 past aStart and the field is 14 bytes again.
  if (*aEnd - *aStart > 32) {
    // Some formats end the address field with DE AA and a different byte.
    static constexpr std::uint8_t kShort[2] = {0xDE, 0xAA};
    auto s = CollectUntilPattern(buf, *aStart, kShort, true);
    if (s && *s + 1 - *aStart <= 32) aEnd = *s + 1;
  }
  auto dStart = CollectUntilPattern(buf, *aEnd, kData, false);
  if (!dStart) return std::nullopt;
  auto dEnd = CollectUntilPattern(buf, *dStart, kEpilogue, true);
  if (!dEnd) return std::nullopt;
  return Fields{Bytes(buf.begin() + *aStart, buf.begin() + *aEnd),
                Bytes(buf.begin() + *dStart, buf.begin() + *dEnd), *dEnd};
}

// The first byte carries the odd bits, the second the even ones. For 17 the disk holds AA BB: BB &
// 55 gives 11 hex, AA shifted left and masked gives 0, together 17.
int Decode44(const Bytes& f, int at) { return (f[at + 1] & 0x55) | ((f[at] << 1) & 0xAA); }

// A record's bytes-used and bit count as they must be to be served.
bool RecordFits(MemBytes& rec) {
  const int used = Read16(rec, kBitStreamBytes), bits = Read16(rec, kBitStreamBytes + 2);
  return rec.Len() >= kTrackRecordSize && used <= kBitStreamBytes && bits <= 8 * used;
}

// Clears header and body in one write, so nothing of the store's earlier contents stays in the
// chunk. Data starts behind the 8 header bytes: a chunk at 12 with size 60 ends at 80, where the
// next one has to begin.
WOZChunk NewChunk(const std::shared_ptr<MemBytes>& data, int offset, int size, const char* id) {
  data->Write(offset, Bytes(size + 8, 0));
  for (int i = 0; i < 4; ++i) data->Set(offset + i, static_cast<std::uint8_t>(id[i]));
  Write32(*data, offset + 4, static_cast<std::uint32_t>(size));
  return WOZChunk{id, static_cast<std::uint32_t>(size), data->Slice(offset + 8, offset + 8 + size)};
}


}  // namespace

std::uint16_t Read16(MemBytes& b, int at) {
  if (at < 0 || at + 2 > b.Len()) return 0;
  return static_cast<std::uint16_t>(b.Get(at) | (b.Get(at + 1) << 8));
}

std::uint32_t Read32(MemBytes& b, int at) {
  if (at < 0 || at + 4 > b.Len()) return 0;
  // Each byte is widened to unsigned first, since shifting a plain int left by 24 could reach its
  // sign bit.
  return static_cast<std::uint32_t>(b.Get(at)) | (static_cast<std::uint32_t>(b.Get(at + 1)) << 8) |
         (static_cast<std::uint32_t>(b.Get(at + 2)) << 16) | (static_cast<std::uint32_t>(b.Get(at + 3)) << 24);
}

void Write16(MemBytes& b, int at, std::uint16_t v) {
  b.Set(at, static_cast<std::uint8_t>(v));
  b.Set(at + 1, static_cast<std::uint8_t>(v >> 8));
}

void Write32(MemBytes& b, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.Set(at + i, static_cast<std::uint8_t>(v >> (8 * i)));
}

// size is the length of the image, not of the store, which may be longer. The sum skips the
// header, so storing it at offset 8 does not change it.
std::uint32_t ImageCRC(MemBytes& data, int size) {
  const Bytes body = data.ByteSlice(12, size);
  return static_cast<std::uint32_t>(::crc32(0L, body.data(), static_cast<uInt>(body.size())));
}

std::vector<WOZChunk> WalkChunks(const std::shared_ptr<MemBytes>& data, int size) {
  std::vector<WOZChunk> out;
  int pos = 12;
  while (size - pos >= 8) {
    WOZChunk c;
    for (int i = 0; i < 4; ++i) c.ID += static_cast<char>(data->Get(pos + i));
    c.Size = Read32(*data, pos + 4);
    pos += 8;
    // The loop condition left at least 8 bytes before pos passed the header, so size - pos is not
    // negative and the unsigned comparison holds even for a huge Size. The casts to int below rely
    // on this test.
    if (c.Size > static_cast<std::uint32_t>(size - pos)) break;
    c.Data = data->Slice(pos, pos + static_cast<int>(c.Size));
    pos += static_cast<int>(c.Size);
    // An empty chunk is passed over but does not end the walk.
    if (c.Size > 0) out.push_back(std::move(c));
  }
  return out;
}

void WOZInfo::SetCreator(const std::string& creator) {
  // The field has a fixed 32 bytes: a longer name is cut, a shorter one padded with spaces, which
  // String() shows as they are.
  for (int i = 0; i < 32; ++i) {
    Data->Set(5 + i, i < static_cast<int>(creator.size()) ? static_cast<std::uint8_t>(creator[i]) : 0x20);
  }
}

std::string WOZInfo::String() const {
  std::string s = DiskType() == 1 ? "5.25 inch floppy" : DiskType() == 2 ? "3.5 inch floppy" : "Unknown";
  s += " created by ";
  for (int i = 0; i < 32; ++i) s += static_cast<char>(Data->Get(5 + i));
  return s;
}

// --- WOZImage.

std::shared_ptr<MemBytes> WOZImage::GetTrack(int n) {
  const int from = n * kTrackRecordSize;
  if (n < 0 || TRKS.Data == nullptr || TRKS.Data->Len() - from < kTrackRecordSize) return nullptr;
  return TRKS.Data->Slice(from, from + kTrackRecordSize);
}

// Cuts the view of a record once and hands out the same one afterwards. The reference points into
// records_, so it lasts only until a later call clears or grows the vector; Load525QTrackInto
// copies the pointer at once.
const std::shared_ptr<MemBytes>& WOZImage::Record(int e) {
  // A new TRKS store (a restore) has records of its own.
  if (TRKS.Data != recordStore_) {
    records_.clear();
    recordStore_ = TRKS.Data;
  }
  if (static_cast<size_t>(e) >= records_.size()) records_.resize(static_cast<size_t>(e) + 1);
  auto& r = records_[static_cast<size_t>(e)];
  if (r == nullptr) r = GetTrack(e);
  return r;
}

// Needs TMAP and TRKS in place. The views share the store's bytes, so CreateWOZFromDSK can still
// fill the tracks after this has run.
void WOZImage::PrepareRecords() {
  for (int q = 0; q < kQuarterTracks; ++q)
    if (const int e = TrackMapEntry(q); e != kNoTrack) Record(e);
  if (blank_ == nullptr) blank_ = std::make_shared<memory::MemByteSlice>(NewEmptyTrack());
}

int WOZImageBase::TrackMapEntry(int quarterTrack) {
  return quarterTrack >= 0 && quarterTrack < kQuarterTracks ? TMAP.Data->Get(quarterTrack) : 0;
}

void FillTrackBits(MemBytes& from, int bytes, std::uint16_t bitCount, TrackBits& into) {
  const int n = std::clamp(bytes, 0, from.Len());
  into.bits.resize(static_cast<size_t>(n));
  from.CopyOut(0, n, into.bits.data());
  into.bitCount = bitCount;
}

void WOZImage::Load525QTrackInto(int quarterTrack, TrackBits& into) {
  const int e = TrackMapEntry(quarterTrack);
  Track = nullptr;
  if (e != kNoTrack) Track = Record(e);
  // The fields are tested at each load as well, because they lie in the store and may have changed
  // since the image was parsed. A missing record, one without bits and one that does not fit are
  // all served as blank.
  if (!Track || Read16(*Track, kBitStreamBytes + 2) == 0 || !RecordFits(*Track)) {
    // Writes to a blank track are lost with it: each serving starts blank.
    static const Bytes kEmpty = NewEmptyTrack();
    if (blank_ == nullptr) {
      blank_ = std::make_shared<memory::MemByteSlice>(kEmpty);
    } else {
      blank_->Write(0, kEmpty);
    }
    // The blank record lies outside the image, so TrackOK holds and WriteByte works without
    // touching the file's bytes.
    Track = blank_;
  }
  FillTrackBits(*Track, Read16(*Track, kBitStreamBytes), Read16(*Track, kBitStreamBytes + 2), into);
}

void WOZImageBase::UpdateCRC32() { Write32(*Data, 8, ImageCRC(*Data, Size)); }

void WOZImage::WriteByte(int offset, std::uint8_t value) {
  if (WriteProtected()) return;
  // The limit keeps writes off the fields behind the bit stream, among them the bytes used and the
  // bit count. The stored CRC is not brought up to date here.
  if (Track && offset >= 0 && offset < kBitStreamBytes) Track->Set(offset, value);
}

bool ParseImage(const Bytes& input, std::shared_ptr<MemBytes> store, const std::uint8_t (&signature)[8],
                std::uint32_t minTrks, WOZImageBase& into) {
  const int size = static_cast<int>(input.size());
  if (!store || store->Len() < size) {
    store = std::make_shared<memory::MemByteSlice>(input);
  } else {
    // The input is copied before any check, so a refused file has already replaced what the store
    // held.
    store->Write(0, input);
  }
  // The length test has to come first: the signature comparison and the CRC both read into the 12
  // header bytes.
  if (size < 12 || !std::equal(std::begin(signature), std::end(signature), input.begin()) ||
      ImageCRC(*store, size) != Read32(*store, 8)) {
    return false;
  }
  into.Data = store;
  into.Size = size;
  bool info = false, tmap = false, trks = false;
  // When an ID occurs twice, the later chunk replaces the earlier one together with its size
  // check.
  for (auto& c : WalkChunks(store, size)) {
    if (c.ID == "INFO") {
      into.INFO.Data = c.Data;
      info = c.Size >= 60;
    } else if (c.ID == "TMAP") {
      into.TMAP = c;
      tmap = c.Size >= kQuarterTracks;
    } else if (c.ID == "TRKS") {
      into.TRKS = c;
      trks = c.Size >= minTrks;
    } else {
      into.Chunks[c.ID] = c;
    }
  }
  return info && tmap && trks;
}

Result<std::shared_ptr<WOZImage>> NewWOZImage(const Bytes& input, std::shared_ptr<MemBytes> store) {
  auto img = std::make_shared<WOZImage>();
  if (!ParseImage(input, std::move(store), kSignature, 1, *img)) return Error(kInvalid);
  for (int q = 0; q < kQuarterTracks; ++q) {
    const int e = img->TMAP.Data->Get(q);
    if (e == kNoTrack) continue;
    auto rec = img->GetTrack(e);
    // Only a record that exists is checked here; an entry that points past the end of TRKS is
    // accepted and served as a blank track.
    if (rec && !RecordFits(*rec)) return Error(kInvalid);
  }
  img->PrepareRecords();
  return img;
}

std::shared_ptr<WOZImage> CreateWOZEmpty(std::shared_ptr<MemBytes> store) {
  if (!store || store->Len() < kCreatedImageSize) {
    store = std::make_shared<memory::MemByteSlice>(Bytes(kCreatedImageSize, 0));
  }
  auto img = std::make_shared<WOZImage>();
  img->Data = store;
  img->Size = kCreatedImageSize;
  store->Write(0, Bytes(std::begin(kSignature), std::end(kSignature)));
  // The offsets follow from the sizes: 12 + 8 + 60 = 80, 80 + 8 + 160 = 248, and the tracks' bytes
  // start at 256.
  img->INFO.Data = NewChunk(store, 12, 60, "INFO").Data;
  img->TMAP = NewChunk(store, 80, kQuarterTracks, "TMAP");
  img->TRKS = NewChunk(store, 248, 35 * kTrackRecordSize, "TRKS");
  auto& info = *img->INFO.Data;
  info.Set(0, 1);
  info.Set(1, 1);
  img->INFO.SetWriteProtected(false);
  img->INFO.SetSynchronized(true);
  img->INFO.SetCleaned(true);
  img->INFO.SetCreator("Ambrel");
  for (int q = 0; q < kQuarterTracks; ++q) {
    // Four quarter tracks share one record: 0 to 3 map to record 0, 136 to 139 to record 34, and
    // from 140 on there is none.
    img->TMAP.Data->Set(q, static_cast<std::uint8_t>(q < 140 ? q / 4 : kNoTrack));
  }
  const Bytes blank = NewEmptyTrack();
  for (int t = 0; t < 35; ++t) img->TRKS.Data->Write(t * kTrackRecordSize, blank);
  img->PrepareRecords();
  return img;
}

std::shared_ptr<WOZImage> CreateWOZFromDSK(disk::DSKWrapper& dsk, std::shared_ptr<MemBytes> store) {
  auto img = CreateWOZEmpty(std::move(store));
  for (int t = 0; t < 35; ++t) {
    auto track = dsk.NibblizeTrack(t);
    img->TRKS.Data->Write(t * kTrackRecordSize, NewTrackFromNibbles(track.nibbles, track.marks));
  }
  // Must come after the last track is written, as the sum covers TRKS too.
  img->UpdateCRC32();
  return img;
}

// --- Track records.

Bytes NewEmptyTrack() {
  Bytes rec(kTrackRecordSize, 0);
  memory::MemByteSlice view(rec);
  Write16(view, kBitStreamBytes, kBlankBytesUsed);
  Write16(view, kBitStreamBytes + 2, kBlankBitCount);
  return view.Bytes();
}

// Marks each run of six or more FF as sync bytes; a shorter run may be ordinary data and stays 0.
Bytes CalcSyncsForNibbles(const Bytes& nibbles) {
  Bytes syncs(nibbles.size(), 0);
  for (size_t i = 0; i < nibbles.size();) {
    size_t j = i;
    while (j < nibbles.size() && nibbles[j] == 0xFF) ++j;
    if (j - i >= 6) std::fill(syncs.begin() + static_cast<long>(i), syncs.begin() + static_cast<long>(j), 255);
    i = j == i ? i + 1 : j;
  }
  return syncs;
}

Bitstream NibblesToBitstream(const Bytes& nibbles, const Bytes& syncs) {
  Bitstream out;
  int bit = 0;
  auto put = [&](int v) {
    while (static_cast<int>(out.bytes.size()) * 8 < bit + 8) out.bytes.push_back(0);
    if (v) out.bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    ++bit;
  };
  for (size_t i = 0; i < nibbles.size(); ++i) {
    for (int b = 7; b >= 0; --b) put((nibbles[i] >> b) & 1);
    // A sync byte takes ten bits; the two extra zeros let a reader that waits for a set top bit
    // fall into step with the bytes.
    if (i < syncs.size() && syncs[i] == 255) {
      put(0);
      put(0);
    }
    // A nibble adds at most two bytes, so the stream ends at 6644 or less and fits the 6646 bytes
    // of a record.
    if (out.bytes.size() >= 6643) break;
  }
  out.bytesUsed = static_cast<std::uint16_t>(out.bytes.size());
  out.bitCount = static_cast<std::uint16_t>(bit);
  return out;
}

Bytes NewTrackFromNibbles(const Bytes& nibbles, Bytes syncs) {
  if (syncs.empty()) syncs = CalcSyncsForNibbles(nibbles);
  const Bitstream bs = NibblesToBitstream(nibbles, syncs);
  Bytes rec(kTrackRecordSize, 0);
  std::copy_n(bs.bytes.begin(), std::min<size_t>(bs.bytes.size(), kBitStreamBytes), rec.begin());
  memory::MemByteSlice view(rec);
  Write16(view, kBitStreamBytes, bs.bytesUsed);
  Write16(view, kBitStreamBytes + 2, bs.bitCount);
  return view.Bytes();
}

Result<Bytes> ExtractTrackNibbles(const TrackBits& track) {
  Bytes nibbles;
  const int bits = std::min<int>(track.bitCount, static_cast<int>(track.bits.size()) * 8);
  int reg = 0;
  for (int n = 0; n < bits; ++n) {
    reg = (reg << 1) | ((track.bits[n / 8] >> (7 - n % 8)) & 1);
    // A nibble is complete when its top bit is set. Zeros before it leave reg at 0, so the extra
    // sync bits drop out; an unfinished nibble at the end is discarded.
    if (reg & 0x80) {
      nibbles.push_back(static_cast<std::uint8_t>(reg));
      reg = 0;
    }
  }
  if (nibbles.size() > kTrackRecordSize) return Error("nibbles exceeds standard length bytes");
  if (nibbles.size() == kTrackRecordSize) return nibbles;
  auto at = CollectUntilPattern(nibbles, 0, kAddress16, false);
  if (!at) return Error("could not sync to standard length bytes");
  // The padding goes in front of an address mark, where a gap belongs, so that no field from there
  // on is split.
  nibbles.insert(nibbles.begin() + *at, kTrackRecordSize - nibbles.size(), 0xFF);
  return nibbles;
}

// --- Sector decoding.

std::vector<int> DefaultOrder() { return disk::kDOSOrder; }

// Each disk byte is the XOR of its value with the one before, so run restores the values in turn.
// The first 86 hold the low bit pairs in reverse order, the next 256 the upper six bits. The field
// must have at least 345 bytes.
Bytes Decode62(const Bytes& field) {
  std::array<std::uint8_t, 86> aux{};
  std::array<std::uint8_t, 256> main{};
  std::uint8_t run = 0;
  for (int i = 0; i < 342; ++i) {
    run ^= Tables().t62[field[3 + i]];
    if (i < 86) {
      aux[85 - i] = run;
    } else {
      main[i - 86] = run;
    }
  }
  Bytes out(256);
  int x = 85;
  for (int k = 0; k < 256; ++k) {
    // The low pair is stored with its bits swapped, so 01 becomes 10. Each aux entry serves three
    // bytes, two bits at a time: aux[85] goes to bytes 0, 86 and 172.
    out[k] = static_cast<std::uint8_t>((main[k] << 2) | ((aux[x] & 1) << 1) | ((aux[x] >> 1) & 1));
    aux[x] >>= 2;
    x = x == 0 ? 85 : x - 1;
  }
  return out;
}

// Undoes the same XOR chain with 5-bit values: 154 entries of low bits in reverse order, then the
// upper five bits of the 256 bytes.
Bytes Decode53(const Bytes& field) {
  std::array<std::uint8_t, 154> s{};
  std::array<std::uint8_t, 256> p{};
  std::uint8_t run = 0;
  for (int i = 0; i < 410; ++i) {
    const std::uint8_t v = Tables().t53[field[3 + i]];
    if (v == 32) return Bytes(256, 0);
    run ^= v;
    if (i < 154) {
      s[153 - i] = run;
    } else {
      p[i - 154] = static_cast<std::uint8_t>((run << 3) & 0xFF);
    }
  }
  Bytes out(256);
  for (int i = 50; i >= 0; --i) {
    // Each round builds five bytes, the first from p[50], p[101], p[152], p[203] and p[254]. Three
    // s entries give their upper three bits to the first three bytes; their two lowest bits, one
    // from each entry, make up the low bits of the fourth and fifth.
    const int k = 5 * (50 - i);
    out[k] = p[i] | ((s[i] >> 2) & 7);
    out[k + 1] = p[i + 51] | ((s[i + 51] >> 2) & 7);
    out[k + 2] = p[i + 102] | ((s[i + 102] >> 2) & 7);
    out[k + 3] = p[i + 153] | ((s[i] & 2) << 1) | (s[i + 51] & 2) | ((s[i + 102] & 2) >> 1);
    out[k + 4] = p[i + 204] | ((s[i] & 1) << 2) | ((s[i + 51] & 1) << 1) | (s[i + 102] & 1);
  }
  // 51 rounds of five cover bytes 0 to 254, so the last byte has entries of its own.
  out[255] = p[255] | (s[153] & 7);
  return out;
}

namespace {

Result<Bytes> DeNibblize(const Bytes& nibbles, const Mark& prologue, int sectors, size_t fieldBytes,
                         Bytes (*decode)(const Bytes&), const std::vector<int>& order) {
  if (nibbles.size() != 35 * static_cast<size_t>(kTrackRecordSize)) return Error("Invalid nibbles length");
  const int trackBytes = sectors * 256;
  Bytes out(35 * static_cast<size_t>(trackBytes), 0);
  for (int t = 0; t < 35; ++t) {
    // Searching a copy of one track keeps a field from running into the next track.
    const Bytes buf(nibbles.begin() + t * kTrackRecordSize, nibbles.begin() + (t + 1) * kTrackRecordSize);
    for (int start = 0;;) {
      auto f = ExtractNextAddressAndDataNibbles(buf, start, prologue);
      if (!f) break;
      if (f->address.size() != 14) {
        return Error(fmt::Sprintf("Failed to decode address field on track %d, pos %d", t, start));
      }
      const int track = Decode44(f->address, 5), sector = Decode44(f->address, 7);
      if (track != t) return Error(fmt::Sprintf("Got track %d, expected %d", track, t));
      if (sector > sectors - 1) {
        return Error(fmt::Sprintf("Sector id %d is greater than maximum %d", sector, sectors - 1));
      }
      // The decoders index the field without a length test, so a short one has to stop here.
      if (f->data.size() < fieldBytes) {
        return Error(fmt::Sprintf("Data field too short on track %d, sector %d", t, sector));
      }
      const Bytes data = decode(f->data);
      // order turns the sector number on the disk into its place in the image, so its entries must
      // stay below the sector count.
      std::copy(data.begin(), data.end(), out.begin() + t * trackBytes + order[sector] * 256);
      start = f->next;
    }
  }
  return out;
}

}  // namespace

// 349 is 3 mark bytes, 342 data bytes, a checksum and 3 closing bytes; with 410 data bytes the
// 13-sector field comes to 417.
Result<Bytes> DeNibblizeImage(const Bytes& nibbles, const std::vector<int>& order) {
  if (order.size() != 16) return Error("Invalid sector order");
  return DeNibblize(nibbles, kAddress16, 16, 349, Decode62, order);
}

Result<Bytes> DeNibblizeImage13(const Bytes& nibbles) {
  return DeNibblize(nibbles, kAddress13, 13, 417, Decode53, disk::kLinear13);
}

Result<disk::DSKWrapper> ConvertToDSK(WOZImg& image) {
  if (image.DiskType() != 1) return Error("Wrong disk image type");
  // Quarter track 144 is track 36, beyond the 35 tracks that the result can hold.
  if (image.TrackMapEntry(144) != kNoTrack) return Error("Disk has non-standard number of tracks");
  Bytes all;
  all.reserve(35 * static_cast<size_t>(kTrackRecordSize));
  for (int t = 0; t < 35; ++t) {
    // Loading makes the track current, so the image is left with track 34 loaded.
    auto nibbles = ExtractTrackNibbles(image.Load525QTrack(4 * t));
    if (!nibbles) return nibbles.error();
    all.insert(all.end(), nibbles->begin(), nibbles->end());
  }
  auto sectors = DeNibblizeImage(all, DefaultOrder());
  if (!sectors) return sectors.error();
  return disk::NewDSKWrapperBin(nullptr, std::move(*sectors), "wozdisk.dsk");
}

}  // namespace ambrel::apple2::woz
