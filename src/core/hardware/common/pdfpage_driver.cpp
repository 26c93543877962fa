/*
 * Turns the style and colour numbers of a print job into a font key, a characters-per-inch figure
 * and inks. Colours pass through InkOf to CMYK, then MixCMYK where inks overlap, then InkToRGB.
 * Nothing here keeps state, and unknown numbers fall back to a default.
 */
#include "core/hardware/common/pdfpage_driver.h"

#include <algorithm>

namespace ambrel::common {

std::string ProportionalString(bool on) { return on ? "Prop" : "Mono"; }

std::string PitchString(FxPitch p) {
  switch (p) {
    case kElite:
      return "Elite";
    case kCondensed:
      return "Compr";
    default:
      return "Pica";
  }
}

std::string ExpandedString(bool on) { return on ? "Exp" : ""; }
std::string DoubleStrikeString(bool on) { return on ? "Dbl" : ""; }
std::string UnderlineString(bool on) { return on ? "UL" : ""; }

std::string SubModeString(FxSubMode m) {
  if (m == kSubscript) return "Sub";
  if (m == kSuperscript) return "Sup";
  return "";
}

std::string StyleString(FxStyle s) {
  switch (s) {
    case 1:
      return "";
    case 2:
    case 3:
      return "Italic";
    default:
      return "Regular";
  }
}

// Double strike, underline and submode stay out of the key, so styles that differ only there share
// one.
std::string FxFontStyle::String() const {
  if (imgWriter) return proportional ? "imgwriter-variable" : "imgwriter-draft";
  return "FXMatrix105" + ProportionalString(proportional) + PitchString(pitch) +
         ExpandedString(expanded) + StyleString(style);
}

double FxFontStyle::Cpi() const {
  double cpi = 10;
  if (pitch == kElite) cpi = 12;
  if (pitch == kCondensed) cpi = 17.16;
  return expanded ? cpi / 2 : cpi;
}

CMYK InkOf(FxColor c) {
  // ESC/P: 1 magenta, 2 cyan, 3 violet, 5 red; ImageWriter: 1 purple,
  // 5 magenta, 7 cyan, 8 orange; both: 0 black, 4 yellow, 6 green.
  static constexpr CMYK kInks[] = {
      {0, 0, 0, 192},   {0, 192, 96, 0},  {192, 61, 0, 0},   {192, 192, 0, 0}, {0, 0, 192, 0},
      {0, 192, 192, 0}, {192, 0, 192, 0}, {192, 192, 0, 0}, {0, 125, 192, 0},
  };
  if (c < 0 || c >= static_cast<FxColor>(std::size(kInks))) return kInks[0];
  return kInks[c];
}

CMYK MixCMYK(const CMYK& a, const CMYK& b) {
  CMYK out{};
  // The sum is an int until it is capped, so 192 + 192 gives 255 instead of wrapping to 128.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::min(255, a[i] + b[i]));
  return out;
}

RGB InkToRGB(const CMYK& ink) {
  // 257 * 255 is 65535, so full ink leaves exactly 0, and the product below still fits 32 unsigned
  // bits. Ink 192 without black leaves 16191, shown as 63.
  const std::uint32_t k = 65535u - 257u * ink[3];
  RGB out{};
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(((65535u - 257u * ink[i]) * k / 65535u) >> 8);
  return out;
}

}  // namespace ambrel::common
