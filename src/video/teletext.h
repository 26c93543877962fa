// Teletext page decoding: a 40 x 25 page, one page byte in the low 8 bits
// of each of the first 1000 buffer words, row by row. The control bytes
// 0x81-0x89, 0x91-0x9A and 0x9C-0x9F set the colour and attributes of the
// rest of their row and show as spaces; every row starts white on black,
// steady, contiguous, text. Mosaic graphics decode to codes 0x200 + byte
// (contiguous) and 0x300 + byte (separated), which the teletext font does
// not draw.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ambrel::video {

enum TeleTextDisplayMode { TT_STEADY = 0, TT_FLASH = 1, TT_CONCEALED = 2 };

struct TeleTextCell {
  std::int32_t ch = 32;
  int colidx = 7, bcolidx = 0, displayMode = TT_STEADY, height = 0;
  bool operator==(const TeleTextCell&) const = default;
};

class TeleTextProcessor {
 public:
  TeleTextProcessor() : buffer(1000) {}
  // Decodes a page; fewer than 1000 words leave the page as it was (0 rows).
  int ProcessBuffer(std::span<const std::uint64_t> words, std::vector<TeleTextCell>& dest);
  void NewLine();
  void Process(std::uint8_t byte, bool keepPosition);

  int bgColor = 0, fgColor = 7;
  std::uint8_t heldGraphic = 0;
  int displayMode = TT_STEADY;
  int height = 0;
  int graphicsMode = 0;  // 0 contiguous, 1 separated
  bool holdGraphics = false, graphics = false;
  std::vector<TeleTextCell> buffer;
  int x = 0, y = 0;
};

}  // namespace ambrel::video
