/*
 * Plots dots into the words of a hi-res page and works out the colour number each dot of a row
 * shows. The artefact rules stand twice, once for a whole row and once for the single dot ColorAt
 * reads; both must change together or a dot read back will differ from its decoded row. Plot
 * writes a dot together with its byte's colour group, whereas setting and clearing a pixel leave
 * the group alone.
 */
#include "core/hires/hgr.h"

#include <algorithm>

#include "fmt/format.h"

namespace ambrel::hires {

Result<std::shared_ptr<HGRScreen>> NewHGRScreen(types::WordBlockPtr data) {
  if (!data || data->Size() < 8192)
    return Error(fmt::Sprintf("bad hgr buffer - got %d bytes", data ? data->Size() : 0));
  return std::make_shared<HGRScreen>(std::move(data));
}

void DecodeHiresLine(std::span<const std::uint64_t> words, bool mono, std::uint32_t* out) {
  std::array<std::uint8_t, 40> bytes{};
  for (std::size_t a = 0; a < 40 && a < words.size(); ++a) bytes[a] = words[a] & 0xFF;
  std::array<bool, 280> on{};
  std::array<std::uint8_t, 280> raw{};
  for (int a = 0; a < 40; ++a) {
    bool group = bytes[a] & 0x80;
    for (int j = 0; j < 7; ++j) {
      int x = 7 * a + j;
      on[x] = (bytes[a] >> j) & 1;
      // Parity counts along the row, not within the byte: dot 7 is bit 0 of byte 1 yet takes the
      // odd colour, 1 or 5.
      if (on[x]) raw[x] = group ? (x % 2 == 0 ? 6 : 5) : (x % 2 == 0 ? 2 : 1);
    }
    // The last dot of an even byte takes the next byte's colour group when
    // that byte's first dot is dark.
    if (a % 2 == 0 && a < 39) {
      int x = 7 * a + 6;
      // Dot x is even here, so 2 means lit with the group bit clear; bytes 0x40, 0x80 turn dot 6
      // from 2 to 6.
      if (raw[x] == 2 && (bytes[a + 1] & 0x80) && !(bytes[a + 1] & 1)) raw[x] = 6;
    }
  }
  if (mono) {
    for (int x = 0; x < 280; ++x) out[x] = on[x] ? 15 : 0;
    return;
  }
  // White keeps its colour number as plotted: 3 in a byte of the first
  // colour group, 7 in one of the second, so a palette entry or zone colour
  // set for either reaches the dots drawn with it.
  for (int x = 0; x < 280; ++x) {
    bool left = x > 0 && on[x - 1], right = x < 279 && on[x + 1];
    if (on[x] && (left || right)) {
      out[x] = (bytes[x / 7] & 0x80) ? 7 : 3;
    } else if (x > 0 && x < 279 && !on[x] && left == right) {
      // Two lit neighbours fill the gap, two dark ones give 0. The left colour comes from raw, not
      // out, so with dots 9, 10 and 12 lit in the first group, dot 11 gets 2 although dot 10 shows
      // as 3.
      out[x] = raw[x - 1];
    } else {
      out[x] = raw[x];
    }
  }
}

std::uint32_t DecodeHiresDot(std::span<const std::uint64_t> words, bool mono, int x) {
  auto byte = [&](int a) -> std::uint8_t {
    return a >= 0 && a < 40 && static_cast<std::size_t>(a) < words.size() ? words[static_cast<std::size_t>(a)] & 0xFF
                                                                          : 0;
  };
  auto on = [&](int d) { return d >= 0 && d < 280 && ((byte(d / 7) >> (d % 7)) & 1); };
  // As the line's decoding sets it: the dot's colour by its byte's group.
  auto raw = [&](int d) -> std::uint32_t {
    if (!on(d)) return 0;
    const int a = d / 7;
    const bool group = byte(a) & 0x80;
    std::uint32_t r = group ? (d % 2 == 0 ? 6 : 5) : (d % 2 == 0 ? 2 : 1);
    if (d % 7 == 6 && a % 2 == 0 && a < 39 && r == 2 && (byte(a + 1) & 0x80) && !(byte(a + 1) & 1)) r = 6;
    return r;
  };
  if (x < 0 || x >= 280) return 0;
  if (mono) return on(x) ? 15 : 0;
  const bool left = x > 0 && on(x - 1), right = x < 279 && on(x + 1);
  if (on(x) && (left || right)) return (byte(x / 7) & 0x80) ? 7 : 3;
  if (x > 0 && x < 279 && !on(x) && left == right) return raw(x - 1);
  return raw(x);
}

std::vector<std::uint32_t> HGRScreen::ColorsForScanLine(std::span<const std::uint64_t> words,
                                                        bool mono) {
  std::vector<std::uint32_t> out(280);
  DecodeHiresLine(words, mono, out.data());
  return out;
}

void HGRScreen::Clear(std::uint64_t value) {
  for (std::int64_t p = 0; p < Data->Size(); ++p) Data->Write(p, value);
}

std::uint32_t HGRScreen::ColorAt(int x, int y) {
  if (x < 0 || x > 279 || y < 0 || y > 191) return 0;
  // The dot's colour depends on its byte and the bytes either side.
  std::array<std::uint64_t, 40> row{};
  for (int a = std::max(0, x / 7 - 1); a <= std::min(39, x / 7 + 1); ++a) row[a] = Data->Read(HiresRowBase(y) + a);
  return DecodeHiresDot(row, false, x);
}

void HGRScreen::Fill(std::uint64_t colour) {
  // Going through Plot leaves the last eight words of each 128 and all bits above bit 7 untouched,
  // which Clear overwrites.
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 280; ++x) Plot(x, y, colour);
}

void HGRScreen::Plot(int x, int y, std::uint64_t colour) {
  if (x < 0 || x > 279 || y < 0 || y > 191) return;
  int col = x / 7;
  std::uint64_t p = HGRColorBytes[colour % 8 + (col % 2 ? 8 : 0)];
  // The mask holds the dot and the group bit, so a plot regroups the byte's other six dots too.
  // Plot(7, 0, 5) takes entry 13, 0xD5, and with mask 0x81 writes 0x81 into an empty word.
  std::uint64_t m = (1u << (x % 7)) + 0x80;
  std::int64_t at = HiresRowBase(y) + col;
  if (at >= Data->Size()) return;
  std::uint64_t w = Data->Read(at);
  Data->Write(at, (w & ~m) + (p & m));
}

bool HGRScreen::PixelAt(int x, int y) const {
  if (x < 0 || x > 279 || y < 0 || y > 191) return false;
  return (Data->Read(HiresRowBase(y) + x / 7) >> (x % 7)) & 1;
}

void HGRScreen::SetPixelAt(int x, int y) {
  if (x < 0 || x > 279 || y < 0 || y > 191) return;
  std::int64_t at = HiresRowBase(y) + x / 7;
  Data->Write(at, Data->Read(at) | (1u << (x % 7)));
}

void HGRScreen::ClearPixelAt(int x, int y) {
  if (x < 0 || x > 279 || y < 0 || y > 191) return;
  std::int64_t at = HiresRowBase(y) + x / 7;
  // The 0xFF drops the bits above bit 7, which SetPixelAt and Plot keep.
  Data->Write(at, Data->Read(at) & 0xFF & ~(1u << (x % 7)));
}

void HGRScreen::ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw) {
  bool before = PixelAt(lx, ly);
  if (draw) {
    Plot(lx, ly, static_cast<std::uint64_t>(value));
    // Drawing counts a dot that Plot leaves unchanged, so a dark dot drawn over a dark one counts
    // too; toggling counts the dots it lights.
    if (PixelAt(lx, ly) == before) ++CollisionCount;
  } else if (before) {
    ClearPixelAt(lx, ly);
  } else {
    ++CollisionCount;
    SetPixelAt(lx, ly);
  }
}

}  // namespace ambrel::hires
