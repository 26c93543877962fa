#include "core/hardware/common/pdfpage_driver.h"

#include <gtest/gtest.h>

#include <string>

namespace ambrel::common {
namespace {

TEST(FxFontStyle, KeysAndPitches) {
  struct Case {
    FxFontStyle style;
    const char* key;
    double cpi;
  };
  FxFontStyle italicCondensedExp;
  italicCondensedExp.pitch = kCondensed;
  italicCondensedExp.expanded = true;
  italicCondensedExp.style = 2;
  FxFontStyle eliteExp;
  eliteExp.pitch = kElite;
  eliteExp.expanded = true;
  eliteExp.style = 3;
  FxFontStyle doubled;  // style 1 has no name of its own
  doubled.style = 1;
  FxFontStyle writer;
  writer.imgWriter = true;
  writer.pitch = kElite;
  FxFontStyle writerProp = writer;
  writerProp.proportional = true;
  FxFontStyle odd;
  odd.pitch = 7;
  odd.style = 9;
  const Case cases[] = {
      {FxFontStyle{}, "FXMatrix105MonoPicaRegular", 10},
      {italicCondensedExp, "FXMatrix105MonoComprExpItalic", 8.58},
      {eliteExp, "FXMatrix105MonoEliteExpItalic", 6},
      {doubled, "FXMatrix105MonoPica", 10},
      {writer, "imgwriter-draft", 12},
      {writerProp, "imgwriter-variable", 12},
      {odd, "FXMatrix105MonoPicaRegular", 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.style.String(), c.key);
    EXPECT_DOUBLE_EQ(c.style.Cpi(), c.cpi) << c.key;
  }
  FxFontStyle condensed;
  condensed.pitch = kCondensed;
  EXPECT_DOUBLE_EQ(condensed.Cpi(), 17.16);
  EXPECT_EQ(SubModeString(kSuperscript), "Sup");
  EXPECT_EQ(SubModeString(5), "");
}

// Each colour's ink as it shows: its RGB, worked out by hand from the ink,
// and the channels lit (above half), which name the hue the printers'
// manuals give (ESC/P: 1 magenta, 2 cyan, 3 violet, 5 red; ImageWriter:
// 1 purple, 5 magenta, 8 orange; both: 0 black, 4 yellow, 6 green).
TEST(PrintInk, ColoursShowAsTheirRGBAndDoubleWithThemselves) {
  struct Case {
    FxColor colour;
    const char* lit;
    RGB rgb;
    CMYK doubled;
  };
  const Case cases[] = {
      {0, "...", {63, 63, 63}, {0, 0, 0, 255}},
      {1, "R.B", {255, 63, 159}, {0, 255, 192, 0}},
      {2, ".GB", {63, 194, 255}, {255, 122, 0, 0}},
      {3, "..B", {63, 63, 255}, {255, 255, 0, 0}},
      {4, "RG.", {255, 255, 63}, {0, 0, 255, 0}},
      {5, "R..", {255, 63, 63}, {0, 255, 255, 0}},
      {6, ".G.", {63, 255, 63}, {255, 0, 255, 0}},
      {7, "..B", {63, 63, 255}, {255, 255, 0, 0}},
      {8, "RG.", {255, 130, 63}, {0, 250, 255, 0}},
      {9, "...", {63, 63, 63}, {0, 0, 0, 255}},
      {-1, "...", {63, 63, 63}, {0, 0, 0, 255}},
  };
  auto lit = [](const RGB& c) {
    return std::string{c[0] > 127 ? 'R' : '.', c[1] > 127 ? 'G' : '.', c[2] > 127 ? 'B' : '.'};
  };
  for (const auto& c : cases) {
    const CMYK ink = InkOf(c.colour);
    EXPECT_EQ(InkToRGB(ink), c.rgb) << c.colour;
    EXPECT_EQ(lit(InkToRGB(ink)), c.lit) << c.colour;
    EXPECT_EQ(MixCMYK(ink, ink), c.doubled) << c.colour;
  }
  // Yellow over the ImageWriter's magenta.
  const CMYK mixed = MixCMYK(InkOf(4), InkOf(5));
  EXPECT_EQ(mixed, (CMYK{0, 192, 255, 0}));
  EXPECT_EQ(InkToRGB(mixed), (RGB{255, 63, 0}));
  EXPECT_EQ(InkToRGB({0, 0, 0, 255}), (RGB{0, 0, 0}));
}

}  // namespace
}  // namespace ambrel::common
