// Nibble encoding of whole disks (6-and-2 for 16 sectors, 5-and-3 for 13)
// and of single tracks with their sync-byte marks.
#include <array>

#include "disk/diskimage.h"

namespace ambrel::disk {

namespace {

// The two append-only streams of an encoding; the marks are optional.
struct Streams {
  // Both vectors belong to the caller and must outlive this struct.
  std::vector<std::uint8_t>& nib;
  std::vector<std::uint8_t>* marks;
  // Writes to both streams in step, so marks[i] describes nib[i] whenever marks are kept.
  void Put(std::uint8_t b, std::uint8_t mark) {
    nib.push_back(b);
    if (marks) marks->push_back(mark);
  }
};

void writeJunkBytes(Streams& s, int n) {
  for (int i = 0; i < n; ++i) s.Put(0xFF, 0xFF);
}

// Emits 14 bytes: the three of the prologue, four values of two bytes each and the three closing
// bytes.
void writeAddressBlock(Streams& s, int track, int sector, int volume, const std::uint8_t (&prologue)[3]) {
  // Splits a byte into its odd bits, then its even bits. The 0xAA fills the other positions and
  // keeps the top bit set: 17 becomes 0xAA 0xBB and 254 becomes 0xFF 0xFE.
  auto put44 = [&](int x) {
    s.Put(static_cast<std::uint8_t>(((x >> 1) | 0xAA) & 0xFF), 0);
    s.Put(static_cast<std::uint8_t>((x | 0xAA) & 0xFF), 0);
  };
  for (auto b : prologue) s.Put(b, 0);
  put44(volume);
  put44(track);
  put44(sector);
  put44(volume ^ track ^ sector);
  s.Put(0xDE, 0);
  s.Put(0xAA, 0);
  s.Put(0xEB, 0);
}

// Writes each value XORed with the one before it, so count values take count + 7 bytes with the
// framing and checksum. The values must stay within 6 bits (or 5 for the smaller table), because
// the XOR is used as the table index.
void writeDataField(Streams& s, const std::uint8_t* values, int count, const std::uint8_t* table) {
  s.Put(0xD5, 0);
  s.Put(0xAA, 0);
  s.Put(0xAD, 0);
  std::uint8_t prev = 0;
  for (int i = 0; i < count; ++i) {
    s.Put(table[values[i] ^ prev], 0);
    prev = values[i];
  }
  // The last value goes out alone as the checksum: a reader's running XOR then ends at zero.
  s.Put(table[prev], 0);
  s.Put(0xDE, 0);
  s.Put(0xAA, 0);
  s.Put(0xEB, 0);
}

void nibblizeBlock62(Streams& s, const std::uint8_t* b) {
  std::array<std::uint8_t, 342> v{};
  auto swap2 = [](std::uint8_t x) { return static_cast<std::uint8_t>(((x & 1) << 1) | ((x >> 1) & 1)); };
  for (int k = 0; k < 86; ++k) {
    // The mask wraps negative indexes: x runs through b[1], b[0], b[255] and down to b[172]. The
    // 86 triples have 258 places for 256 bytes, so b[0] and b[1] appear twice. With b[1] = 1,
    // v[85] becomes 0x20 and v[1] becomes 0x02.
    std::uint8_t x = b[(1 - k) & 0xFF], y = b[(171 - k) & 0xFF], z = b[(85 - k) & 0xFF];
    v[85 - k] = static_cast<std::uint8_t>((swap2(x) << 4) | (swap2(y) << 2) | swap2(z));
  }
  for (int i = 0; i < 256; ++i) v[86 + i] = b[i] >> 2;
  writeDataField(s, v.data(), 342, kDiskBytes62);
}

void nibblizeBlock53(Streams& s, const std::uint8_t* b) {
  std::array<std::uint8_t, 256> top{};
  std::array<std::uint8_t, 154> threes{};
  // The 51 groups of five cover bytes 0 to 254; byte 255 is stored separately after the loop.
  for (int g = 0; g <= 50; ++g) {
    std::uint8_t p = b[5 * g], q = b[5 * g + 1], r = b[5 * g + 2], t = b[5 * g + 3], u = b[5 * g + 4];
    int c = 50 - g;
    top[c] = p >> 3;
    top[c + 51] = q >> 3;
    top[c + 102] = r >> 3;
    top[c + 153] = t >> 3;
    top[c + 204] = u >> 3;
    // The low three bits of p, q and r fill bits 2 to 4, while t and u are spread one bit per
    // entry over bits 1 and 0. With t = 5, the three entries get 2, 0 and 2 from it.
    threes[c] = static_cast<std::uint8_t>(((p & 7) << 2) | ((t & 4) >> 1) | ((u & 4) >> 2));
    threes[c + 51] = static_cast<std::uint8_t>(((q & 7) << 2) | (t & 2) | ((u & 2) >> 1));
    threes[c + 102] = static_cast<std::uint8_t>(((r & 7) << 2) | ((t & 1) << 1) | (u & 1));
  }
  top[255] = b[255] >> 3;
  threes[153] = b[255] & 7;
  std::array<std::uint8_t, 410> v{};
  for (int i = 0; i < 154; ++i) v[i] = threes[153 - i];
  for (int i = 0; i < 256; ++i) v[154 + i] = top[i];
  writeDataField(s, v.data(), 410, kDiskBytes53);
}

constexpr std::uint8_t kProlog16[3] = {0xD5, 0xAA, 0x96};
constexpr std::uint8_t kProlog13[3] = {0xD5, 0xAA, 0xB5};

// The image sector that physical sector j carries; an order list shorter
// than 16 entries leaves the remaining sectors in place.
int OrderAt(const std::vector<int>& order, int j) {
  // Entries outside 0 to 15 also fall back to j, so the sector stays inside its track.
  if (j < static_cast<int>(order.size()) && order[j] >= 0 && order[j] < 16) return order[j];
  return j;
}

}  // namespace

// The image size alone picks the encoding; any other size yields a zero-filled disk of full length
// instead of an error.
std::vector<std::uint8_t> DSKWrapper::Nibblize() {
  if (Data.size() == 143360) return Nibblize62();
  if (Data.size() == 116480) return Nibblize53();
  return std::vector<std::uint8_t>(kNibbleDiskBytes, 0);
}

std::vector<std::uint8_t> DSKWrapper::Nibblize62() {
  if (Data.size() != 143360) return std::vector<std::uint8_t>(kNibbleDiskBytes, 0);
  std::vector<std::uint8_t> out;
  out.reserve(kNibbleDiskBytes);
  Streams s{out, nullptr};
  int volume = DOSVolumeID == 0 ? 254 : DOSVolumeID;
  for (int t = 0; t < 35; ++t) {
    for (int j = 0; j < 16; ++j) {
      // A sector takes 15 + 14 + 6 + 349 + 32 = 416 bytes, which makes 6656 per track and 232960
      // per disk.
      writeJunkBytes(s, 15);
      writeAddressBlock(s, t, j, volume, kProlog16);
      writeJunkBytes(s, 6);
      nibblizeBlock62(s, Data.data() + (t * 16 + OrderAt(CurrentSectorOrder, j)) * 256);
      writeJunkBytes(s, 32);
    }
  }
  return out;
}

std::vector<std::uint8_t> DSKWrapper::Nibblize53() {
  if (Data.size() != 116480) return std::vector<std::uint8_t>(kNibbleDiskBytes, 0);
  std::vector<std::uint8_t> out;
  out.reserve(kNibbleDiskBytes);
  Streams s{out, nullptr};
  int volume = DOSVolumeID == 0 ? 254 : DOSVolumeID;
  for (int t = 0; t < 35; ++t) {
    writeJunkBytes(s, 48);
    for (int j = 0; j < 13; ++j) {
      writeAddressBlock(s, t, j, volume, kProlog13);
      writeJunkBytes(s, 6);
      // The sector order list is not consulted here: physical sector j carries image sector j.
      nibblizeBlock53(s, Data.data() + (t * 13 + j) * 256);
      writeJunkBytes(s, 27);
    }
    // Pads the track to the same 6656 bytes as the 16-sector form: 48 + 13 * 464 + 576.
    writeJunkBytes(s, 576);
  }
  return out;
}

// Uses the 16-sector form whatever the image size, with shorter gaps than the whole-disk encoding:
// 128 + 16 * 386 = 6304 bytes.
NibbleTrack DSKWrapper::NibblizeTrack(int track) {
  NibbleTrack out;
  out.nibbles.reserve(kSingleTrackBytes);
  out.marks.reserve(kSingleTrackBytes);
  Streams s{out.nibbles, &out.marks};
  int volume = DOSVolumeID == 0 ? 254 : DOSVolumeID;
  static constexpr std::uint8_t kZero[256] = {};
  writeJunkBytes(s, 128);
  for (int j = 0; j < 16; ++j) {
    writeAddressBlock(s, track, j, volume, kProlog16);
    writeJunkBytes(s, 7);
    // A negative track wraps to a huge offset. For track -1 and image sector 15, adding 256 wraps
    // it to zero and would pass the size test, hence the separate test of the track.
    size_t at = static_cast<size_t>(track * 16 + OrderAt(CurrentSectorOrder, j)) * 256;
    // A sector outside the image encodes as zeros.
    nibblizeBlock62(s, track >= 0 && at + 256 <= Data.size() ? Data.data() + at : kZero);
    writeJunkBytes(s, 16);
  }
  return out;
}

}  // namespace ambrel::disk
