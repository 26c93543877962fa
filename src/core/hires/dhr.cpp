/*
 * Draws double hi-res dots into a slot's words and turns a row of 80 bytes into 560 colour
 * numbers. The scan-line methods pass the caller's words and the current mixed setting to a
 * decoder, while ColorAt gathers its row from memory and uses the legacy decoder. Going the other
 * way, a plotted pixel becomes four dots, each set or cleared in the word DotWord finds.
 */
#include "core/hires/dhr.h"

#include <array>

#include "core/hires/dhrcolor.h"
#include "core/hires/dhrsettings.h"

namespace ambrel::hires {

namespace {

struct Row {
  std::array<std::uint8_t, 80> bytes{};
  std::array<bool, 80> monoByte{};
  bool Dot(int X) const { return (bytes[X / 7] >> (X % 7)) & 1; }
};

Row LoadRow(std::span<const std::uint64_t> words, bool mono, bool mixed) {
  Row r;
  for (std::size_t i = 0; i < 80; ++i) {
    r.bytes[i] = i < words.size() ? words[i] & 0xFF : 0;
    r.monoByte[i] = mono || (mixed && !(r.bytes[i] & 0x80));
  }
  return r;
}

}  // namespace

void DecodeDoubleHiresLine(std::span<const std::uint64_t> words, bool mono, bool mixed,
                           std::uint32_t* out) {
  Row r = LoadRow(words, mono, mixed);
  std::array<int, 140> v{};
  for (int x = 0; x < 140; ++x)
    for (int k = 0; k < 4; ++k) v[x] = (v[x] << 1) | (r.Dot(4 * x + k) ? 1 : 0);
  for (int x = 0; x < 140; ++x) {
    // A group can straddle two bytes, and the byte of its last dot decides for all four: dots 4-7
    // follow byte 1, though 4-6 lie in byte 0.
    if (r.monoByte[(4 * x + 3) / 7]) {
      for (int k = 0; k < 4; ++k) out[4 * x + k] = r.Dot(4 * x + k) ? 15 : 0;
      continue;
    }
    int p = x > 0 ? v[x - 1] : 0, n = x < 139 ? v[x + 1] : 0;
    // The previous, own and next group form a 12-bit index, with dark groups beyond the row's
    // ends; the first group of an all-lit row looks up 0 * 256 + 15 * 16 + 15 = 255.
    std::uint16_t e = DHGRColorTable[p * 256 + v[x] * 16 + n];
    for (int k = 0; k < 4; ++k) out[4 * x + k] = DHGRColorOrder[(e >> (12 - 4 * k)) & 15];
  }
}

void DecodeDoubleHiresLineOld(std::span<const std::uint64_t> words, bool mono, bool mixed,
                              std::uint32_t* out) {
  Row r = LoadRow(words, mono, mixed);
  for (int X = 0; X < 560; ++X) out[X] = 0;
  int s = 0;
  for (int X = 0; X < 560; ++X) {
    bool dot = r.Dot(X);
    s = (2 * s) % 16 + (dot ? 1 : 0);
    if (r.monoByte[X / 7]) {
      out[X] = dot ? 15 : 0;
    } else if (X % 4 == 3) {
      std::uint32_t c = DHGRColorOrder[s];
      // The two dots painted past the group survive only where they lie in a colour byte and the
      // next group ends in a monochrome one; otherwise later steps overwrite them.
      for (int k = X - 3; k <= X + 2 && k < 560; ++k) out[k] = c;
    }
  }
}

bool DHGRScreen::MixedActive() const {
  const DHGRModeSource& modes = modes_ ? *modes_ : DHGRSettings();
  int slot = Data->Slot();
  int opt = modes.ColorOption(slot);
  return opt == 1 || (opt == 0 && modes.MixedMode(slot));
}

std::vector<std::uint32_t> DHGRScreen::ColorsForScanLine(std::span<const std::uint64_t> words,
                                                         bool mono) {
  std::vector<std::uint32_t> out(560);
  DecodeDoubleHiresLine(words, mono, MixedActive(), out.data());
  return out;
}

std::vector<std::uint32_t> DHGRScreen::ColorsForScanLineOld(std::span<const std::uint64_t> words,
                                                            bool mono) {
  std::vector<std::uint32_t> out(560);
  DecodeDoubleHiresLineOld(words, mono, MixedActive(), out.data());
  return out;
}

std::int64_t DHGRScreen::XYToOffset(int X, int y) const {
  return (X / 7) % 2 == 0 ? 8192 + HiresRowBase(y) : HiresRowBase(y);
}

std::int64_t DHGRScreen::DotWord(int X, int y) const {
  // Byte columns alternate between the pages, so dot 20, in column 2, is in auxiliary byte 1 of
  // the row.
  return ((X / 7) % 2 == 0 ? 8192 : 0) + HiresRowBase(y) + X / 14;
}

std::vector<std::uint64_t> DHGRScreen::RowWords(int y) const {
  std::vector<std::uint64_t> row(80);
  std::int64_t base = HiresRowBase(y);
  for (int i = 0; i < 40; ++i) {
    row[2 * i] = Data->Read(8192 + base + i);
    row[2 * i + 1] = Data->Read(base + i);
  }
  return row;
}

bool DHGRScreen::PixelAt(int X, int y) const {
  if (X < 0 || X > 559 || y < 0 || y > 191) return false;
  return (Data->Read(DotWord(X, y)) >> (X % 7)) & 1;
}

void DHGRScreen::SetPixelAt(int X, int y) {
  if (X < 0 || X > 559 || y < 0 || y > 191) return;
  std::int64_t at = DotWord(X, y);
  if (at >= Data->Size()) return;
  Data->Write(at, Data->Read(at) | (1u << (X % 7)));
}

void DHGRScreen::ClearPixelAt(int X, int y) {
  if (X < 0 || X > 559 || y < 0 || y > 191) return;
  std::int64_t at = DotWord(X, y);
  if (at >= Data->Size()) return;
  Data->Write(at, Data->Read(at) & 0xFF & ~(1u << (X % 7)));
}

void DHGRScreen::Plot140(int x, int y, std::uint64_t colour) {
  unsigned c = colour % 16;
  for (int k = 0; k < 4; ++k) {
    // Dots 0-3 take colour bits 1, 2, 3 and 0, so colour 6 lights the first two.
    if ((c >> ((k + 1) % 4)) & 1)
      SetPixelAt(4 * x + k, y);
    else
      ClearPixelAt(4 * x + k, y);
  }
}

void DHGRScreen::Plot(int x, int y, std::uint64_t colour) {
  if (x < 0 || x > 139 || y < 0 || y > 191) return;
  Plot140(x, y, colour);
}

void DHGRScreen::Fill(std::uint64_t colour) {
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 140; ++x) Plot140(x, y, colour);
}

void DHGRScreen::Clear(std::uint64_t value) {
  for (std::int64_t p = 0; p < Data->Size(); ++p) Data->Write(p, value);
}

std::uint32_t DHGRScreen::ColorAt(int x, int y) {
  if (x < 0 || x > 139 || y < 0 || y > 191) return 0;
  // When the group ends in a colour byte, its own window paints dot 4 * x last, so the neighbours
  // have no say.
  return ColorsForScanLineOld(RowWords(y), false)[4 * x];
}

void DHGRScreen::ApplyShapePoint(int lx, int ly, std::int64_t value, bool draw) {
  if (draw) {
    // Shape points lie on the 280-wide grid: drawing treats lx as one of 140 pixels and drops the
    // rest, while toggling treats it as a single dot and so stays in the left half of the row.
    if (lx < 140) Plot140(lx, ly, static_cast<std::uint64_t>(value));
  } else if (PixelAt(lx, ly)) {
    ClearPixelAt(lx, ly);
  } else {
    ++CollisionCount;
    SetPixelAt(lx, ly);
  }
}

}  // namespace ambrel::hires
