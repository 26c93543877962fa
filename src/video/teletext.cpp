/*
 * Decodes a teletext page by passing its bytes one at a time through Process, which keeps colours,
 * modes and the cursor in members between calls. ProcessBuffer walks the page and calls NewLine
 * before each row, which resets the attributes by feeding control bytes to Process. The finished
 * page is then copied to the caller.
 */
#include "video/teletext.h"

namespace ambrel::video {

void TeleTextProcessor::Process(std::uint8_t b, bool keep) {
  bool control = true;
  if (b >= 0x81 && b <= 0x87) {
    fgColor = b - 0x80;
    graphics = false;
  } else if (b == 0x88) {
    displayMode = TT_FLASH;
  } else if (b == 0x89) {
    displayMode = TT_STEADY;
  } else if (b >= 0x91 && b <= 0x97) {
    fgColor = b - 0x90;
    graphics = true;
  } else if (b == 0x98) {
    displayMode = TT_CONCEALED;
  } else if (b == 0x99) {
    graphicsMode = 0;
  } else if (b == 0x9A) {
    graphicsMode = 1;
  } else if (b == 0x9C) {
    bgColor = 0;
  } else if (b == 0x9D) {
    // new background: no visible effect here
  } else if (b == 0x9E) {
    holdGraphics = true;
  } else if (b == 0x9F) {
    holdGraphics = false;
  } else {
    control = false;
    if (b & 0x20) heldGraphic = b;
  }
  if (x >= 0 && x < 40 && y >= 0 && y < 25) {
    TeleTextCell& c = buffer[static_cast<std::size_t>(y) * 40 + x];
    // Attributes were updated above, so a control byte's own cell already carries them. After
    // 0x91, byte 0x35 is stored as 0x235.
    c.ch = control ? 32 : !graphics ? b : (graphicsMode == 0 ? 0x200 : 0x300) + b;
    c.colidx = fgColor;
    c.bcolidx = bgColor;
    c.displayMode = displayMode;
    c.height = height;
  }
  if (!keep) x = (x + 1) % 40;
}

void TeleTextProcessor::NewLine() {
  y = (y + 1) % 25;
  x = 0;
  // Keeping the position leaves x at 0, so the row's first byte overwrites the cell written here.
  for (std::uint8_t b : {0x87, 0x89, 0x8C, 0x99, 0x9C, 0x9F}) Process(b, true);
}

int TeleTextProcessor::ProcessBuffer(std::span<const std::uint64_t> words,
                                     std::vector<TeleTextCell>& dest) {
  if (words.size() < 1000) {
    dest = buffer;
    return 0;
  }
  // NewLine steps y first, so -1 makes the first row 0.
  y = -1;
  for (int row = 0; row < 25; ++row) {
    NewLine();
    for (int col = 0; col < 40; ++col)
      Process(static_cast<std::uint8_t>(words[static_cast<std::size_t>(row) * 40 + col] & 0xFF),
              false);
  }
  dest = buffer;
  return 25;
}

}  // namespace ambrel::video
