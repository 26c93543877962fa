// Mouse selection and copying of a text layer, and its inline pictures.
#include <algorithm>

#include "core/hardware/apple2helpers/dither.h"
#include "core/memory/softregisters.h"
#include "core/types/textbuffer.h"
#include "fmt/console.h"
#include "utils/text.h"
#include "video/font/decalfont.h"
#include "video/korvel.h"
#include "video/textlayer.h"

namespace ambrel::video {

// Both ends go to the pressed cell: the four words from kSelWord hold start column, start row, end
// column and end row, so even indexes take the column and odd ones the row. A press at column 5,
// row 3 writes 5, 3, 5, 3. The anchor members keep the cell as well, because DragSelect may zero
// the words and need the start again.
void TextLayer::StartSelect(int column, int row) {
  SelActive = true;
  SelAnchorX = column;
  SelAnchorY = row;
  for (int i = 0; i < 4; ++i)
    Buffer.Write(kSelWord + i, static_cast<std::uint64_t>(i % 2 == 0 ? column : row) & 0xFFFF);
}

// Moves only the end of the selection and does nothing unless StartSelect came first. The copy
// flag (0x10) is read again on each drag; while it is clear the words stay zeroed, and once it is
// set the next drag restores the start from the anchor.
void TextLayer::DragSelect(int column, int row) {
  if (!SelActive) return;
  CanCopy = Buffer.Read(kFlagsWord) & 0x10;
  if (!CanCopy) {
    for (int i = 0; i < 4; ++i) Buffer.Write(kSelWord + i, 0);
    return;
  }
  // A drag below the screen ends on the last row: with a Height of 24, row 30 is stored as 23.
  const int endRow = std::min(row, Height - 1);
  bool any = false;
  for (int i = 0; i < 4; ++i) any = any || Buffer.Read(kSelWord + i) != 0;
  // All four words 0: the selection starts afresh, from the cell it was
  // started on (a press on the top-left cell leaves all four 0 too, and
  // must keep its start).
  if (!any) {
    Buffer.Write(kSelWord, static_cast<std::uint64_t>(SelAnchorX) & 0xFFFF);
    Buffer.Write(kSelWord + 1, static_cast<std::uint64_t>(SelAnchorY) & 0xFFFF);
  }
  Buffer.Write(kSelWord + 2, static_cast<std::uint64_t>(column) & 0xFFFF);
  Buffer.Write(kSelWord + 3, static_cast<std::uint64_t>(endRow) & 0xFFFF);
}

// The words must be read before they are zeroed, since they are the only record of where the drag
// ended. Clearing SelActive makes a second call do nothing.
void TextLayer::DoneSelect() {
  if (!SelActive) return;
  SelActive = false;
  CanCopy = Buffer.Read(kFlagsWord) & 0x10;
  const int sx = static_cast<int>(Buffer.Read(kSelWord) & 0xFFFF);
  const int sy = static_cast<int>(Buffer.Read(kSelWord + 1) & 0xFFFF);
  const int ex = static_cast<int>(Buffer.Read(kSelWord + 2) & 0xFFFF);
  const int ey = static_cast<int>(Buffer.Read(kSelWord + 3) & 0xFFFF);
  CopyText(sx, sy, ex, ey);
  for (int i = 0; i < 4; ++i) Buffer.Write(kSelWord + i, 0);
  Buffer.Write(kFlagsWord, Buffer.Read(kFlagsWord) | 0x100);
}

// Relies on CanCopy being current, which GetText sees to before its loop. The selection runs as
// text does, not as a rectangle: from column 10 of row 2 to column 5 of row 4 it takes row 2 from
// column 10 on, all of row 3, and row 4 up to and including column 5.
bool TextLayer::InSelection(int sx, int sy, int ex, int ey, int row, int column) const {
  if (!CanCopy) return false;
  const auto u = [](int v) { return static_cast<std::uint16_t>(v); };
  const std::uint16_t r = u(row), c = u(column);
  if (u(sy) == u(ey)) {
    return r == u(sy) && c >= std::min(u(sx), u(ex)) && c <= std::max(u(sx), u(ex));
  }
  std::uint16_t topRow = u(sy), topCol = u(sx), botRow = u(ey), botCol = u(ex);
  // A drag upwards stores its ends bottom first; each column must be swapped along with its row,
  // or the first and last rows would be cut at the wrong places.
  if (topRow > botRow) std::swap(topRow, botRow), std::swap(topCol, botCol);
  return (r > topRow && r < botRow) || (r == topRow && c >= topCol) || (r == botRow && c <= botCol);
}

std::string TextLayer::GetText(int sx, int sy, int ex, int ey) {
  const auto words = Buffer.ReadSlice(0, 4096);
  const std::uint64_t flags = words.size() > kFlagsWord ? words[kFlagsWord] : 0;
  CanCopy = flags & 0x10;
  const bool alt = Spec.Mm->Read(memory::OAltChars) != 0;
  // The interleave of the words read now, not of the last frame drawn: a
  // screen switched to 80 columns (the monitor opening) may not have been
  // drawn yet.
  const bool altInterleave = (flags & 0x20) || Spec.GetSubFormat() == 2;
  std::vector<std::string> lines;
  for (int r = 0; r < Height; ++r) {
    std::u32string line;
    for (int c = 0; c < Width; ++c) {
      if (!InSelection(sx, sy, ex, ey, r, c)) continue;
      std::int64_t a;
      if (Format == 0)
        a = baseOffsetLinear(c, r, Width, Height);
      else
        a = altInterleave ? baseOffsetKrvAlt(c, r) : baseOffsetKrv(c, r);
      const std::uint64_t w = a >= 0 && a < static_cast<std::int64_t>(words.size()) ? words[a] : 0;
      // A skipped cell adds nothing, not even a space, so the characters after it close up.
      if (w == 0 || w == 0xFFFFFFFF || (w & (1ull << 32))) continue;
      // A private code (bit 10) is 1024 plus its low bits: the screen-code
      // mapping would move codes below 0x100 off the table's keys.
      const int code = (w & 0x400) ? static_cast<int>(w & 0x7FF) : static_cast<int>(types::pokeToAscii(w, alt));
      if (code >= 32 && code <= 255)
        line.push_back(static_cast<char32_t>(code));
      else if (code >= 256 && code <= 2047)
        line.push_back(font::PrivateCodeRune(code));
    }
    while (!line.empty() && line.back() == U' ') line.pop_back();
    // Rows that end up empty are left out, so blank rows between two lines of text do not appear
    // in the copy: "A", a blank row and "B" give two lines.
    if (!line.empty()) lines.push_back(utils::EncodeUtf8(line));
  }
  return utils::Join(lines, "\r\n");
}

// An empty selection leaves the clipboard's earlier text in place.
void TextLayer::CopyText(int sx, int sy, int ex, int ey) {
  const std::string text = GetText(sx, sy, ex, ey);
  fmt::Printf("Clipboard: [%s]\n", text);
  if (!text.empty() && ctx_->clipboard != nullptr) ctx_->clipboard->SetText(text);
}

// ---- inline pictures

void TextLayer::CheckInlines() {
  const int count = static_cast<int>(Spec.Mm->Read(types::kInlineImageCount));
  // The map is fetched again only when the count differs from the one seen last.
  if (count != CountInline) {
    InlineMap = IM.GetMap();
    fmt::Printf("INLINEMAP: {%v}\n", static_cast<int>(InlineMap.size()));
    InlineBounds.clear();
  }
  CountInline = count;
}

void TextLayer::LoadInlines(const std::vector<std::uint64_t>& words) {
  CheckInlines();
  InlineBounds.clear();
  if (InlineMap.empty()) return;
  // Scanning from the bottom right means the first cell found for a character fixes the far corner
  // of its box, and later cells pull the near corner up and left.
  for (int y = Height - 1; y >= 0; --y) {
    for (int x = Width - 1; x >= 0; --x) {
      std::int64_t a;
      if (Format != 0 && Format != 13)
        a = SwitchInterleave ? baseOffsetKrvAlt(x, y) : baseOffsetKrv(x, y);
      else
        a = baseOffsetLinear(x, y, Width, Height);
      const std::uint64_t w = a >= 0 && a < static_cast<std::int64_t>(words.size()) ? words[a] : 0;
      if (w == 0 || w == 0xFFFFFFFF) continue;
      const PackedChar pc = DecodePackedCharLegacy(w, UseAltSet, Format == 13, false);
      const char32_t ch = static_cast<char32_t>(pc.ch);
      if (!InlineMap.count(ch)) continue;
      auto& boxes = InlineBounds[ch];
      if (boxes.empty()) {
        boxes.push_back({x, y, x + pc.w, y + pc.h});
        continue;
      }
      InlinePos& L = boxes.back();
      // A cell starts a new box only when it lies more than its own width left of the last box and
      // also more than its own height above it. With a box starting at (10, 5) and cells of 1 x 1,
      // (9, 4) joins it, while (3, 2) opens another.
      if (pc.w >= L.SX - x || pc.h >= L.SY - y) {
        L.SX = std::min(L.SX, x);
        L.SY = std::min(L.SY, y);
      } else if (x < L.SX || x > L.EX || y < L.SY || y > L.EY) {
        boxes.push_back({x, y, x + pc.w, y + pc.h});
      }
    }
  }
}

// Returns null for a character without a picture, otherwise a pointer into InlineCache, which
// keeps ownership. The key holds the path and size, so each size is scaled from the file
// separately.
const accelimage::ImageRGBA* TextLayer::GetInlineImageByRune(char32_t ch, int w, int h) {
  auto it = InlineMap.find(ch);
  if (it == InlineMap.end()) return nullptr;
  const std::string key = fmt::Sprintf("%s:%d:%d", it->second, w, h);
  if (auto c = InlineCache.find(key); c != InlineCache.end()) return &c->second;
  auto yellow = [&] {
    accelimage::ImageRGBA img(std::max(w, 0), std::max(h, 0));
    accelimage::FillRGBA(img, 0, 0, img.Width, img.Height, {255, 255, 0, 255});
    return &(InlineCache[key] = std::move(img));
  };
  auto bytes = ctx_->readFile ? ctx_->readFile(it->second) : ReadThroughFiles(it->second);
  if (!bytes) {
    fmt::Printf("%v\n", bytes.error());
    return yellow();
  }
  // Pictures larger than any screen are refused from their header.
  auto img = font::DecodePNG(*bytes, 8192, 8192);
  if (!img) {
    fmt::Printf("%v\n", img.error());
    return yellow();
  }
  // Scaling comes before dithering so that the error is spread over the final pixels; scaling a
  // dithered picture would repeat or drop its dots.
  accelimage::ImageRGBA scaled = accelimage::ScaleNearest(*img, w, h);
  // Error diffusion to the palette with Floyd and Steinberg's weights, the
  // routine every dithered picture of the program goes through.
  if (InlinePalettize && Palette.Size() > 0)
    scaled = apple2helpers::DitherImage(Palette, scaled, *apple2helpers::MatrixForMethod(4), false,
                                        1.0f);
  return &(InlineCache[key] = std::move(scaled));
}

}  // namespace ambrel::video
