/*
 * Packs a slot's lights, overlay, backdrop, tint and background colour into register words and
 * unpacks them again. Light levels and the backdrop position are stored as the raw bits of
 * doubles, opacity and zooms as scaled integers, and colours as bytes of one word. A setter and
 * its getter share that format, so a change of scale or byte order must be made in both. Setting a
 * backdrop also raises a bit in its length word, which a reader tests and then clears through the
 * two IsNew methods.
 */
#include "core/memory/display_view.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/memory/register_words.h"
#include "core/memory/softregisters.h"

namespace ambrel::memory {

namespace {
// Copies the bit pattern without converting the value, so a double comes back exactly; this needs
// Word to be as wide as a double.
Word DoubleBits(double v) { return std::bit_cast<Word>(v); }
double BitsDouble(Word w) { return std::bit_cast<double>(w); }
// A non-negative double as an unsigned integer (negative and NaN give 0).
Word ToUnsigned(double v) {
  // Written as a negation because comparisons with NaN are false, so NaN leaves here as well.
  if (!(v > 0)) return 0;
  // Converting a double beyond the range of Word is undefined, so values just below 2^64 and up,
  // infinity included, become all ones.
  if (v >= 1.8e19) return ~Word{0};
  return static_cast<Word>(v);
}
}  // namespace

// ---- lights, overlay and backdrop

void DisplayView::IntSetDiffuseLevel(int slot, double v) { SetLevel(slot, ODiffuseLevel, v); }
float DisplayView::IntGetDiffuseLevel(int slot) { return Level(slot, ODiffuseLevel); }
void DisplayView::IntSetAmbientLevel(int slot, double v) { SetLevel(slot, OAmbientLevel, v); }
float DisplayView::IntGetAmbientLevel(int slot) { return Level(slot, OAmbientLevel); }

void DisplayView::SetLevel(int slot, int off, double v) {
  mm_.WriteInterpreterMemorySilent(slot, off, DoubleBits(std::clamp(v, 0.0, 5.0)));
}
float DisplayView::Level(int slot, int off) {
  // A slot without memory reads as level 0.
  if (!mm_.HasMemory(slot)) return 0;
  const double v = BitsDouble(mm_.ReadGlobal(slot, off));
  // The register can hold any bit pattern, so the range is enforced again on reading: a stored 7.5
  // reads as 5.0. NaN is tested first because clamp does not handle it.
  return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 5.0));
}

void DisplayView::IntSetOverlay(int slot, const std::string& path) {
  SetRegisterText(mm_, slot, OOverlayLen, OOverlayPath, path, 0, false);
}
std::string DisplayView::IntGetOverlay(int slot) {
  return GetRegisterText(mm_, slot, OOverlayLen, OOverlayPath, false);
}

void DisplayView::IntSetBackdropPos(int slot, double x, double y, double z) {
  mm_.WriteInterpreterMemorySilent(slot, OBackdropPos, DoubleBits(x));
  mm_.WriteInterpreterMemorySilent(slot, OBackdropPos + 1, DoubleBits(y));
  mm_.WriteInterpreterMemorySilent(slot, OBackdropPos + 2, DoubleBits(z));
}
std::array<double, 3> DisplayView::IntGetBackdropPos(int slot) {
  return {BitsDouble(mm_.ReadGlobal(slot, OBackdropPos)),
          BitsDouble(mm_.ReadGlobal(slot, OBackdropPos + 1)),
          BitsDouble(mm_.ReadGlobal(slot, OBackdropPos + 2))};
}

void DisplayView::IntSetBackdrop(int slot, const std::string& path, int camera, bool follow,
                                 double opacity, double zoom, double zoomFactor) {
  // A camera outside 1 to 7 leaves the stored camera as it was, while the other fields are still
  // written.
  if (camera >= 1 && camera <= 7) mm_.WriteInterpreterMemory(slot, OBackdropCamera, camera);
  // Opacity is held in whole hundredths and the fraction is cut off: 0.5 is stored as 50, 0.255 as
  // 25, and 3.0 is first limited to 1.0, giving 100.
  mm_.WriteInterpreterMemory(slot, OBackdropOpacity,
                             ToUnsigned(std::clamp(opacity, 0.0, 1.0) * 100));
  // Both zoom values are held in millionths, so 1.5 is stored as 1500000; a negative one is stored
  // as 0.
  mm_.WriteInterpreterMemory(slot, OBackdropZoom, ToUnsigned(zoom * 1000000));
  mm_.WriteInterpreterMemory(slot, OBackdropZoomFactor,
                             ToUnsigned(std::max(zoomFactor, 0.0) * 1000000));
  mm_.WriteInterpreterMemory(slot, OBackdropFollow, follow ? 1 : 0);
  // The length word goes last, with bit 31 marking the backdrop as new.
  SetRegisterText(mm_, slot, OBackdropLen, OBackdropPath, path, Word{1} << 31, true);
}

DisplayView::Backdrop DisplayView::IntGetBackdrop(int slot) {
  Backdrop b;
  b.path = GetRegisterText(mm_, slot, OBackdropLen, OBackdropPath, true);
  // Only an empty path makes ok false; the remaining fields are filled in either way.
  b.ok = !b.path.empty();
  b.camera = static_cast<int>(mm_.ReadGlobal(slot, OBackdropCamera));
  b.follow = mm_.ReadGlobal(slot, OBackdropFollow) != 0;
  b.opacity = static_cast<float>(mm_.ReadGlobal(slot, OBackdropOpacity) / 100.0);
  b.zoom = static_cast<float>(mm_.ReadGlobal(slot, OBackdropZoom) / 1000000.0);
  b.zoomFactor = static_cast<float>(mm_.ReadGlobal(slot, OBackdropZoomFactor) / 1000000.0);
  return b;
}

bool DisplayView::IntGetBackdropIsNew(int slot) {
  return (mm_.ReadGlobal(slot, OBackdropLen) & (Word{1} << 31)) != 0;
}
void DisplayView::IntClearBackdropIsNew(int slot) {
  // Only bit 31 is dropped, so the length in the lower bits survives and the path can still be
  // read.
  mm_.WriteInterpreterMemory(slot, OBackdropLen,
                             mm_.ReadGlobal(slot, OBackdropLen) & ~(Word{1} << 31));
}

// ---- tint, background, lights

void DisplayView::IntSetVideoTint(int slot, Word tint) { mm_.WriteGlobal(slot, OVideoTint, tint); }
Word DisplayView::IntGetVideoTint(int slot) { return mm_.ReadGlobal(slot, OVideoTint); }
void DisplayView::IntSetVideoTintRGBA(int slot, int r, int g, int b, int a) {
  // Bit 32 marks the tint as set, which keeps a tint of four zeros apart from none. Each channel
  // keeps its low byte, with red highest: 255, 128, 0, 64 gives 0x1FF800040.
  const Word w = (Word{1} << 32) | (Word(r & 0xFF) << 24) | (Word(g & 0xFF) << 16) |
                 (Word(b & 0xFF) << 8) | Word(a & 0xFF);
  mm_.WriteGlobal(slot, OVideoTint, w);
}
std::array<int, 4> DisplayView::IntGetVideoTintRGBA(int slot) {
  const Word w = mm_.ReadGlobal(slot, OVideoTint);
  // A word stored through IntSetVideoTint without bit 32 reads as four zeros, whatever its colour
  // bytes hold.
  if ((w & (Word{1} << 32)) == 0) return {0, 0, 0, 0};
  return {static_cast<int>((w >> 24) & 0xFF), static_cast<int>((w >> 16) & 0xFF),
          static_cast<int>((w >> 8) & 0xFF), static_cast<int>(w & 0xFF)};
}

void DisplayView::SetBGColor(int slot, int r, int g, int b, int a) {
  // The byte order is the reverse of the tint's, with red lowest and no marker bit: 255, 128, 0,
  // 64 gives 0x400080FF.
  const Word w =
      Word(r & 0xFF) | (Word(g & 0xFF) << 8) | (Word(b & 0xFF) << 16) | (Word(a & 0xFF) << 24);
  mm_.WriteInterpreterMemorySilent(slot, OBGColor, w);
}
std::array<int, 4> DisplayView::GetBGColor(int slot) {
  const Word w = mm_.ReadGlobal(slot, OBGColor);
  return {static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF),
          static_cast<int>((w >> 16) & 0xFF), static_cast<int>((w >> 24) & 0xFF)};
}

void DisplayView::IntSetLED0(int slot, Word v) { mm_.WriteGlobal(slot, OLED0, v); }
Word DisplayView::IntGetLED0(int slot) { return mm_.ReadGlobal(slot, OLED0); }
void DisplayView::IntSetLED1(int slot, Word v) { mm_.WriteGlobal(slot, OLED1, v); }
Word DisplayView::IntGetLED1(int slot) { return mm_.ReadGlobal(slot, OLED1); }

}  // namespace ambrel::memory
