// What the emulated dot-matrix printers and their page renderer share: the
// `OutputDriver` interface through which a printer describes each page as
// character cells and dot columns placed in inches, the font style a
// printer passes with every character (`FxFontStyle`, whose text is the
// font's key), the character pitches, and the print colours with their
// CMYK inks and the ink rule (`MixCMYK`: inks on the same spot add up).
//
// Positions and sizes are inches from the top-left corner of the page, y
// growing downwards. A renderer belongs to one printer and is called only
// from that printer's task.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "utils/error.h"

namespace ambrel::interfaces {
class SlotDisplay;
}

namespace ambrel::common {

using FxPitch = int;  // 0 pica, 1 elite, 2 condensed
inline constexpr FxPitch kPica = 0, kElite = 1, kCondensed = 2;
using FxSubMode = int;  // 0 normal, 1 subscript, 2 superscript
inline constexpr FxSubMode kSubNormal = 0, kSubscript = 1, kSuperscript = 2;
// 0 regular, 1 regular with doubled ink, 2 italic, 3 italic with doubled ink.
using FxStyle = int;

std::string ProportionalString(bool on);  // "Prop" / "Mono"
std::string PitchString(FxPitch p);       // "Pica", "Elite", "Compr"
std::string ExpandedString(bool on);      // "Exp" / ""
std::string DoubleStrikeString(bool on);  // "Dbl" / ""
std::string UnderlineString(bool on);     // "UL" / ""
std::string SubModeString(FxSubMode m);   // "Sub", "Sup" / ""
std::string StyleString(FxStyle s);       // "Regular", "", "Italic"

struct FxFontStyle {
  bool imgWriter = false;  // ImageWriter II faces
  bool proportional = false;
  FxPitch pitch = kPica;
  bool expanded = false;
  bool doubleStrike = false;
  bool underline = false;
  FxSubMode submode = kSubNormal;
  FxStyle style = 0;

  // The font key: "FXMatrix105MonoPicaRegular", "imgwriter-draft", ...
  std::string String() const;
  // Characters per inch: 10, 12, 17.16, and 5, 6, 8.58 expanded.
  double Cpi() const;
  bool operator==(const FxFontStyle&) const = default;
};

// Cyan, magenta, yellow, black; each 0-255.
using CMYK = std::array<std::uint8_t, 4>;
using RGB = std::array<std::uint8_t, 3>;

// The print colour: 0 black; the ESC/P and ImageWriter colour commands map
// their codes onto 1 to 8 (see the table in the source).
using FxColor = int;
CMYK InkOf(FxColor c);
CMYK MixCMYK(const CMYK& a, const CMYK& b);
// How an ink shows on screen and paper: each of C, M, Y taken away from
// white, scaled by what black leaves.
RGB InkToRGB(const CMYK& ink);

class OutputDriver {
 public:
  virtual ~OutputDriver() = default;
  // Ends the current page; a page with marks becomes the next page.
  virtual void FinalizePage() = 0;
  // Ends the page and writes the document when anything was printed since
  // it began; the error of writing (or spooling) it, if any.
  virtual Error Flush(interfaces::SlotDisplay& slot) = 0;
  // One character cell with its top-left corner at (x, y).
  virtual void LetterAt(double x, double y, char32_t ch, const FxFontStyle& style,
                        FxColor colour) = 0;
  virtual void NewPage() = 0;
  // A run of 8-dot columns from (x, y); bit 7 of each byte is the top dot.
  virtual void PlotDots(double x, double y, std::span<const std::uint8_t> columns,
                        double hdpi, double vdpi, FxColor colour) = 0;
  // Begins a new, empty document of w x h inch pages.
  virtual void SetPageSize(double w, double h, double hdpi, double vdpi) = 0;
};

}  // namespace ambrel::common
