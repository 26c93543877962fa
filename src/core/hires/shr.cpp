/*
 * Keeps a packed screen, its row modes and its palettes in one memory block, and turns rows of it
 * into 12-bit colours. A redraw takes a row with `GetScanData` and passes it to
 * `ColorsForScanLine`, which gets its colours through the palette cache. Reading row 0 empties
 * that cache, so palette bytes written straight to memory show up once a redraw starts again from
 * the top.
 */
#include "core/hires/shr.h"

#include <algorithm>

namespace ambrel::hires {

namespace {
// The 200 control bytes end at 32199, below the palettes, whose 16 * 32 bytes run from 32256 to
// the end of the block.
constexpr std::int64_t kControl = 32000;
constexpr std::int64_t kPalettes = 0x7E00;
constexpr int kPos640Bias[4] = {8, 12, 0, 4};

// Each of the four pixel positions in a byte has its own group of four palette entries. For byte
// 0xE4 and x = 1 the shift is 4, the bits are 2 and the entry is 2 + 12 = 14.
int Entry640(std::uint64_t b, int x) {
  int pos = x % 4;
  return static_cast<int>((b >> (6 - 2 * pos)) & 3) + kPos640Bias[pos];
}
}  // namespace

SHRPalette DefaultSHRPaletteStore::Get() const {
  std::lock_guard lock(mu_);
  return palette_;
}
void DefaultSHRPaletteStore::Set(const SHRPalette& p) {
  std::lock_guard lock(mu_);
  palette_ = p;
}
DefaultSHRPaletteStore& DefaultSHRPalette() {
  static DefaultSHRPaletteStore store;
  return store;
}

// Row 0's control byte decides for the whole buffer, although `ColorsForScanLine` follows the
// control byte of the row it is given.
int SuperHiResBuffer::GetWidth() const {
  return data->Size() > kControl && (data->Read(kControl) & 0x80) ? 640 : 320;
}

void SuperHiResBuffer::Init640() {
  for (int n = 0; n < 16; ++n) setVideoPalette(n, SHR640Palette);
  for (int y = 0; y < 200; ++y) {
    data->Write(kControl + y, 128);
    for (int i = 0; i < 160; ++i) data->Write(y * 160 + i, 0);
  }
}

void SuperHiResBuffer::Init320() {
  SHRPalette p = DefaultSHRPalette().Get();
  for (int n = 0; n < 16; ++n) setVideoPalette(n, p);
  for (int y = 0; y < 200; ++y) {
    data->Write(kControl + y, 0);
    for (int i = 0; i < 160; ++i) data->Write(y * 160 + i, 0);
  }
}

// The mode is read before the wipe and written back by the chosen routine, so clearing keeps the
// width. The value passed in is ignored.
void SuperHiResBuffer::Clear(std::uint64_t) {
  if (GetWidth() == 640)
    Init640();
  else
    Init320();
}

void SuperHiResBuffer::Fill(std::uint64_t colour) {
  int w = GetWidth();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < w; ++x) Plot(x, y, colour);
}

void SuperHiResBuffer::Plot(int x, int y, std::uint64_t colour) {
  int w = GetWidth();
  if (x < 0 || x >= w || y < 0 || y >= height) return;
  unsigned c = colour % 16;
  if (w == 320) {
    std::int64_t at = y * 160 + x / 2;
    std::uint64_t b = data->Read(at) & 0xFF;
    b = x % 2 == 0 ? (b & 0x0F) | (c << 4) : (b & 0xF0) | c;
    data->Write(at, b);
  } else {
    std::int64_t at = y * 160 + x / 4;
    int pos = x % 4, shift = 6 - 2 * pos;
    // A 4-bit colour is spread over two neighbours: colour 6 puts 2 in even columns and 1 in odd
    // ones.
    unsigned v = (pos % 2 == 0) ? c % 4 : c / 4;
    std::uint64_t b = data->Read(at) & 0xFF;
    b = (b & ~(3u << shift)) | (v << shift);
    data->Write(at, b & 0xFF);
  }
}

std::uint32_t SuperHiResBuffer::ColorAt(int x, int y) {
  int w = GetWidth();
  if (x < 0 || x >= w || y < 0 || y >= height) return 0;
  // The one byte, read as a scan line's read would (row 0 drops the
  // palettes), without copying the line.
  if (y == 0) DropPalettes();
  std::uint64_t b = data->Read(static_cast<std::int64_t>(y) * 160 + (w == 320 ? x / 2 : x / 4)) & 0xFF;
  if (w == 320) return static_cast<std::uint32_t>(x % 2 == 0 ? b >> 4 : b & 15);
  return static_cast<std::uint32_t>(Entry640(b, x));
}

// Returns the 161 words that `ColorsForScanLine` expects: the control byte, then the row's 160
// bytes.
std::vector<std::uint64_t> SuperHiResBuffer::GetScanData(int y) {
  if (y == 0) DropPalettes();
  std::vector<std::uint64_t> scan(161);
  scan[0] = data->Read(kControl + y);
  for (int i = 0; i < 160; ++i) scan[1 + i] = data->Read(static_cast<std::int64_t>(y) * 160 + i);
  return scan;
}

std::vector<std::uint32_t> SuperHiResBuffer::ColorsForScanLine(
    std::span<const std::uint64_t> scan, bool) {
  std::vector<std::uint32_t> out;
  ColorsForScanLine(scan, out);
  return out;
}

void SuperHiResBuffer::ColorsForScanLine(std::span<const std::uint64_t> scan,
                                         std::vector<std::uint32_t>& out) {
  out.resize(640);
  if (scan.size() != 161) {
    std::fill(out.begin(), out.end(), 0);
    return;
  }
  std::uint64_t s = scan[0];
  // This is a copy, so the loops below run without holding the cache lock.
  SHRPalette p = getVideoPalette(static_cast<int>(s % 16));
  if (s & 0x80) {
    for (int x = 0; x < 640; ++x) out[x] = p[Entry640(scan[1 + x / 4] & 0xFF, x)];
    return;
  }
  int last = 0;
  for (int x = 0; x < 320; ++x) {
    std::uint64_t b = scan[1 + x / 2] & 0xFF;
    int e = static_cast<int>(x % 2 == 0 ? b >> 4 : b & 15);
    // In fill mode entry 0 repeats the pixel to its left: 5, 0, 0, 3 shows as 5, 5, 5, 3. Zeros at
    // the start of a row stay 0.
    if (e == 0 && (s & 0x20)) e = last;
    last = e;
    out[2 * x] = out[2 * x + 1] = p[e];
  }
}

void SuperHiResBuffer::setVideoPalette(int n, const SHRPalette& colours) {
  n = ((n % 16) + 16) % 16;
  for (int i = 0; i < 16; ++i) {
    // The low byte holds green and blue, the high byte red: 0x841 is stored as 0x41, 0x08.
    data->Write(kPalettes + 32 * n + 2 * i, colours[i] & 0xFF);
    data->Write(kPalettes + 32 * n + 2 * i + 1, (colours[i] >> 8) & 15);
  }
  std::lock_guard lock(mu_);
  palettes_[n] = colours;
}

SHRPalette SuperHiResBuffer::getVideoPalette(int n) {
  // Wraps negative numbers too, so -1 means palette 15.
  n = ((n % 16) + 16) % 16;
  std::lock_guard lock(mu_);
  if (palettes_[n]) return *palettes_[n];
  SHRPalette p;
  for (int i = 0; i < 16; ++i) {
    std::uint64_t gb = data->Read(kPalettes + 32 * n + 2 * i);
    unsigned red = data->Read(kPalettes + 32 * n + 2 * i + 1) & 15;
    unsigned green = (gb >> 4) & 15, blue = gb & 15;
    if (tint_) {
      // The tint scales the mean of the three parts: 0xF96 has mean 10, so factors of 1.0 and 0.5
      // give red 10 and green 5.
      float l = static_cast<float>(red + green + blue) / 3.0f;
      red = static_cast<unsigned>(r_ * l);
      green = static_cast<unsigned>(g_ * l);
      blue = static_cast<unsigned>(b_ * l);
    }
    p[i] = red * 256 + green * 16 + blue;
  }
  palettes_[n] = p;
  return p;
}

void SuperHiResBuffer::DropPalettes() {
  std::lock_guard lock(mu_);
  for (auto& p : palettes_) p.reset();
}

void SuperHiResBuffer::SetTint(bool on, float r, float g, float b) {
  {
    std::lock_guard lock(mu_);
    tint_ = on;
    r_ = r;
    g_ = g;
    b_ = b;
  }
  // The block above must have released `mu_` first, because `DropPalettes` takes it again and the
  // mutex is not recursive.
  DropPalettes();
  for (int n = 0; n < 16; ++n) getVideoPalette(n);
}

SHRPalette SuperHiResBuffer::GetPalette() {
  return GetWidth() == 640 ? SHR640MatchPalette : getVideoPalette(0);
}


}  // namespace ambrel::hires
