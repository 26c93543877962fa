/*
 * Checks the font loader, the glyph cutter, the bitplane export, the private code table and the
 * PNG codec, mostly against the real built-in assets. A table of expected fonts drives the broad
 * test, while small pictures and descriptions made in memory pin down the edges. One test runs a
 * Python script to get its expected bitplanes, and another writes an enlarged sheet into the build
 * directory. The sharing test needs every earlier holder of its font to have let go, since it
 * expects the font to expire.
 */
#include "video/font/decalfont.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "fmt/format.h"
#include "testsupport/source_dir.h"

namespace ambrel::font {
namespace {

// What a built-in font must look like once loaded. The ranges are inclusive code pairs and must
// not overlap, because their lengths are added up to give the expected glyph count.
struct Described {
  const char* asset;
  const char* name;
  int width, height;
  std::vector<std::pair<int, int>> ranges;
};

const std::vector<Described>& BuiltIn() {
  static const std::vector<Described> kFonts = {
      {"fonts/appleiifont.yaml", "Apple ][", 7, 8, {{32, 288}, {1056, 1536}}},
      {"fonts/appleiialtairfont.yaml", "Apple ][ Altair Font", 7, 8, {{32, 288}, {1056, 1536}}},
      {"fonts/appleiifancyfont.yaml", "Apple ][ Fancy Font", 7, 8, {{32, 288}, {1056, 1536}}},
      {"fonts/appleiiscififont.yaml", "Apple ][ SciFi Font", 7, 8, {{32, 288}, {1056, 1536}}},
      {"fonts/osdfont.yaml", "Apple ][ Clean", 7, 8, {{32, 297}, {1056, 1536}}},
      {"fonts/teletext.yaml", "Teletext font", 20, 20, {{32, 127}}},
  };
  return kFonts;
}

// Checks sizes and glyph counts rather than shapes, so it holds for every sheet as long as the
// table above matches the YAML.
TEST(DecalFont, EveryBuiltInDescriptionLoadsWithItsRanges) {
  for (const auto& d : BuiltIn()) {
    SCOPED_TRACE(d.asset);
    auto f = LoadFromFile(d.asset);
    ASSERT_TRUE(f.ok()) << f.error().message();
    const DecalFont& font = **f;
    EXPECT_EQ(GetFontName(d.asset), d.name);
    EXPECT_EQ(font.TextWidth, d.width);
    EXPECT_EQ(font.TextHeight, d.height);
    EXPECT_EQ(font.GlyphWidth, 49);
    EXPECT_EQ(font.ScreenHeight, 384);
    std::size_t count = 0;
    for (auto [a, b] : d.ranges) {
      // Both ends count: 32 to 288 is 257 codes and 1056 to 1536 is 481, so the Apple II fonts
      // must hold 738 glyphs.
      count += static_cast<std::size_t>(b - a + 1);
      EXPECT_TRUE(font.GlyphsN.count(a) && font.GlyphsN.count(b));
    }
    // The exact size also shows that no code outside the ranges was cut.
    EXPECT_EQ(font.GlyphsN.size(), count);
    EXPECT_EQ(font.GlyphsI.size(), count);
    // Each glyph's two lists share out its cell.
    for (const auto& [code, dots] : font.GlyphsN) {
      // A 7 x 8 font must give 56 dots per code over both lists, and the 20 x 20 teletext font
      // 400.
      ASSERT_EQ(dots.size() + font.GlyphsI.at(code).size(),
                static_cast<std::size_t>(d.width * d.height)) << code;
    }
    // Letters are drawn in every font.
    EXPECT_FALSE(font.GlyphsN.at('A').empty());
    EXPECT_FALSE(font.GlyphsN.at('z').empty());
    EXPECT_TRUE(font.GlyphsN.at(' ').empty());
  }
}

// Cell positions follow from the sheet width, so a sheet saved at another width would shift the
// glyphs of its font without any load error.
TEST(DecalFont, SheetsHaveTheirGeometry) {
  for (auto [sheet, w, h] : std::vector<std::tuple<const char*, int, int>>{
           {"fonts/Pr21Normal_0.png", 128, 256}, {"fonts/Pr21Alt_0.png", 128, 256},
           {"fonts/Altair.png", 128, 256},       {"fonts/FancyNormal_0.png", 128, 256},
           {"fonts/SciFiNormal_0.png", 128, 256}, {"fonts/OSD.png", 128, 256},
           {"fonts/TeleText_0.png", 323, 123}}) {
    auto img = LoadPNG(sheet);
    ASSERT_TRUE(img.ok()) << sheet << ": " << img.error().message();
    EXPECT_EQ(img->Width, w) << sheet;
    EXPECT_EQ(img->Height, h) << sheet;
  }
}

TEST(DecalFont, OSDFontHasNoGlyphsBetweenItsRanges) {
  auto f = LoadFromFile("fonts/osdfont.yaml");
  ASSERT_TRUE(f.ok());
  // The first range ends at 297 and the second starts at 1056; a code between them must give a
  // null pointer, not an empty list.
  for (int c = 298; c <= 1055; ++c) ASSERT_EQ((*f)->Glyph(c, false), nullptr) << c;
  // The menu's glyphs, drawn for codes 256 and up at code - 96.
  for (int c : {160, 161, 162, 163, 164, 167, 1057, 1058, 1077, 1091, 1105, 1154}) {
    EXPECT_FALSE((*f)->GlyphsN.at(c).empty()) << c;
  }
  // Code 299 would be drawn from 203, a cell that is cut but holds no dots, so its list exists and
  // is empty.
  EXPECT_TRUE((*f)->GlyphsN.at(299 - 96).empty());
}

// A font still held is handed out again, to every thread at once; once
// nobody holds it, the next load builds it afresh, alike.
TEST(DecalFontLoading, AHeldFontIsSharedAndAReleasedOneBuiltAgain) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes only its own element and the vector
  // never moves under them.
  std::vector<std::shared_ptr<DecalFont>> got(kThreads);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&got, i] {
        auto f = LoadFromFile("fonts/appleiifont.yaml");
        // A failed load leaves a null pointer here, which the checks after the join catch.
        if (f.ok()) got[static_cast<std::size_t>(i)] = *f;
      });
    for (auto& t : threads) t.join();
  }
  ASSERT_TRUE(got[0]);
  // Pointer equality is what matters here: equal contents would also come from eight separate
  // builds.
  for (const auto& f : got) EXPECT_EQ(f, got[0]);
  auto other = LoadFromFile("fonts/osdfont.yaml");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(*other, got[0]) << "each path has its own font";

  // The dot lists are copied because the font they belong to is about to be freed.
  const std::map<std::int32_t, DotList> normal = got[0]->GlyphsN, inverse = got[0]->GlyphsI;
  // A weak reference watches the font without keeping it alive.
  const std::weak_ptr<DecalFont> first = got[0];
  // Drops the last owners; the threads' own references went when their functions returned.
  got.clear();
  ASSERT_TRUE(first.expired()) << "the loader keeps no font alive itself";
  auto again = LoadFromFile("fonts/appleiifont.yaml");
  ASSERT_TRUE(again.ok());
  // Compares dot by dot and in order, so a rebuild that listed the same dots in another sequence
  // would fail.
  const auto same = [](const std::map<std::int32_t, DotList>& a, const std::map<std::int32_t, DotList>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [code, dots] : a) {
      auto it = b.find(code);
      if (it == b.end() || it->second.size() != dots.size()) return false;
      for (std::size_t i = 0; i < dots.size(); ++i)
        if (dots[i].X != it->second[i].X || dots[i].Y != it->second[i].Y) return false;
    }
    return true;
  };
  EXPECT_TRUE(same((*again)->GlyphsN, normal));
  EXPECT_TRUE(same((*again)->GlyphsI, inverse));
  // A missing font is an error every time, not a remembered empty one.
  EXPECT_FALSE(LoadFromFile("fonts/nosuch.yaml").ok());
  // The second call goes through the table entry that the first one left behind, which must not
  // count as a held font.
  EXPECT_FALSE(LoadFromFile("fonts/nosuch.yaml").ok());
}

// The bitplanes agree with an independent reading of the glyph source.
TEST(DecalFont, BitplanesMatchTheGlyphSource) {
  auto f = LoadFromFile("fonts/appleiifont.yaml");
  ASSERT_TRUE(f.ok());
  auto [normal, inverse] = (*f)->GetFontBitplanes();
  // Codes 32 to 288 inclusive make 257 entries, whether or not the font has a glyph for each.
  EXPECT_EQ(normal.size(), 257u);
  const std::vector<int> codes = {'A', 'g', '@', 127, 128, 159, 200};
  std::string cmd = fmt::Sprintf("python3 %s/src/video/font/testdata/glyph_planes.py %s/src/assets/fonts/apple2.txt",
                                 AMBREL_SOURCE_DIR, AMBREL_SOURCE_DIR);
  // The codes go to the script in the order in which the loop below reads its answers.
  for (int c : codes) cmd += fmt::Sprintf(" %d", c);
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  // The output is read to its end before `pclose`, and a non-zero exit status fails the test with
  // whatever was printed.
  ASSERT_EQ(::pclose(p), 0) << out;
  std::istringstream in(out);
  // Writes two digits per row byte, top row first, giving 16 characters to set against the
  // script's text.
  auto hex = [](const std::array<std::uint8_t, 8>& b) {
    std::string s;
    for (auto v : b) s += fmt::Sprintf("%02x", v);
    return s;
  };
  for (int c : codes) {
    int code = 0;
    std::string n, i;
    // Each answer is a code followed by its normal and inverse planes, separated by white space.
    ASSERT_TRUE(in >> code >> n >> i);
    EXPECT_EQ(code, c);
    EXPECT_EQ(hex(normal.at(c)), n) << c;
    EXPECT_EQ(hex(inverse.at(c)), i) << c;
  }
  // Row bytes carry one bit per lit dot, bit 0 at the left.
  const auto& a = normal.at('A');
  EXPECT_EQ(a[0], 0x08);  // ...#...
  EXPECT_EQ(a[4], 0x3E);  // .#####.
  // The inverse row holds the other dots of the seven: 0x7F without 0x08 is 0x77.
  EXPECT_EQ(inverse.at('A')[0], 0x77);
}

TEST(DecalFont, TransparentCellsAndMissingSheets) {
  RGBAImage clear(14, 8);
  auto dots = ReadPoints(clear, 0, 0, 7, 8, false);
  EXPECT_TRUE(dots.empty());
  // Reads the second cell, yet its first dot must have X 0, since dots count from the cell's
  // corner and not the sheet's.
  auto ground = ReadPoints(clear, 7, 0, 7, 8, true);
  ASSERT_EQ(ground.size(), 56u);
  EXPECT_EQ(ground.front().X, 0);
  // Each row has 7 dots, so index 7 is the first dot of the second row.
  EXPECT_EQ(ground[7].Y, 1);  // row order

  // Alpha 0x80 is opaque, 0x7F is not.
  RGBAImage two(2, 1);
  two.At(0, 0)[3] = 0x80;
  two.At(1, 0)[3] = 0x7F;
  auto lit = ReadPoints(two, 0, 0, 2, 1, false);
  ASSERT_EQ(lit.size(), 1u);
  EXPECT_EQ(lit[0].X, 0);

  EXPECT_EQ(GetFontName("fonts/nosuch.yaml"), "unknown");
  EXPECT_FALSE(LoadFromFile("fonts/nosuch.yaml").ok());
  // The unclosed list makes the YAML parser throw, and this must arrive as an error result instead
  // of an exception.
  std::istringstream bad("name: [unclosed");
  EXPECT_FALSE(NewDecaleFontFromReader(bad).ok());
  // The description itself is valid, so the failure has to come from loading the sheet, and its
  // message must name that asset.
  std::istringstream missingSheet(
      "name: x\nwidth: 7\nheight: 8\nsources:\n  - {start: 32, end: 40, source: fonts/none.png, xpad: 1}\n");
  auto r = NewDecaleFontFromReader(missingSheet);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("fonts/none.png"), std::string::npos);
}

TEST(DecalFont, LaterRangesReplaceEarlierCuts) {
  Font f;
  f.Width = 7;
  f.Height = 8;
  // Both ranges claim codes 32 to 40, so the order of this list decides which sheet wins.
  f.Sources = {{32, 40, "fonts/Pr21Normal_0.png", 1, 0}, {32, 40, "fonts/Pr21Alt_0.png", 1, 0}};
  auto font = NewDecalFont(f);
  ASSERT_TRUE(font.ok());
  // 33 now comes from the alternate sheet's second cell (a shade), not "!".
  auto shade = LoadFromFile("fonts/appleiifont.yaml");
  ASSERT_TRUE(shade.ok());
  // In the built-in font the second range starts at 1056, so 1057 is also a second cell. Only the
  // number of dots is compared.
  EXPECT_EQ((*font)->GlyphsN.at(33).size(), (*shade)->GlyphsN.at(1057).size());
}

// Goes through the interface the turtle uses, so the result is the base font type and only its
// members can be read.
TEST(DecalFont, ServesTheTurtlesFontSource) {
  auto src = NewSlotFontSource();
  auto f = src->LoadFromFile("fonts/osdfont.yaml");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((*f)->TextWidth, 7);
  EXPECT_FALSE((*f)->GlyphsN.at('A').empty());
}

TEST(DecalFont, PrivateCodes) {
  EXPECT_EQ(PrivateCodeRune(1024), U'\u263B');
  EXPECT_EQ(PrivateCodeRune(1058), U'\u2592');
  // 1036 falls in a gap of the table, between 1035 and 1041, and so takes the fallback symbol.
  EXPECT_EQ(PrivateCodeRune(1036), U'\u25FD');
  EXPECT_EQ(PrivateCodeRune(0), U'\u25FD');
}

TEST(DecalFont, KeepsAPictureOfTheNormalSheet) {
  // Glyphs in white on a dark ground, four times the size, for a person to
  // look at after the run.
  auto sheet = LoadPNG("fonts/Pr21Normal_0.png");
  ASSERT_TRUE(sheet.ok());
  constexpr int kScale = 4;
  RGBAImage big(sheet->Width * kScale, sheet->Height * kScale);
  for (int y = 0; y < big.Height; ++y) {
    for (int x = 0; x < big.Width; ++x) {
      // Integer division repeats each sheet pixel as a 4 x 4 block. Any alpha above zero counts as
      // lit here, a lower bar than the half that `ReadPoints` asks for.
      const std::uint8_t lit = sheet->At(x / kScale, y / kScale)[3];
      std::uint8_t* p = big.At(x, y);
      p[0] = p[1] = p[2] = lit ? 255 : 24;
      // Only blue is raised, which makes the ground (24, 24, 64).
      if (!lit) p[2] = 64;
      p[3] = 255;
    }
  }
  auto png = EncodePNG(big);
  auto back = DecodePNG(png);
  ASSERT_TRUE(back.ok());
  // Comparing every byte also checks that encoding and decoding lose nothing.
  EXPECT_EQ(back->Pix, big.Pix);
  const std::string artefacts = std::string(AMBREL_BUILD_DIR) + "/src/video/font/artefacts";
  std::filesystem::create_directories(artefacts);
  std::ofstream(artefacts + "/Pr21Normal_0.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

TEST(Image, RefusesPicturesAboveTheCapFromTheHeader) {
  RGBAImage img(300, 200);
  auto png = EncodePNG(img);
  // The limits are inclusive: a picture of exactly 300 x 200 passes a cap of 300 x 200.
  EXPECT_TRUE(DecodePNG(png, 300, 200).ok());
  auto r = DecodePNG(png, 280, 192);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("too large"), std::string::npos);
  EXPECT_FALSE(DecodePNG(std::vector<std::uint8_t>{1, 2, 3}).ok());
}

TEST(Image, RefusesOtherFormatsAndEmptyOrHugePictures) {
  const auto png = EncodePNG(RGBAImage(4, 4));
  // Works on a copy, so each case starts from the intact picture. A width of 32768 is written as
  // the bytes 00 00 80 00.
  auto withSize = [&](std::uint32_t w, std::uint32_t h) {
    auto p = png;  // IHDR's width and height, big-endian, at 16 and 20
    for (int i = 0; i < 4; ++i) {
      p[static_cast<std::size_t>(16 + i)] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      p[static_cast<std::size_t>(20 + i)] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    return p;
  };
  // IHDR takes 25 bytes (length 4, type 4, data 13, checksum 4) after the 8-byte signature, which
  // puts the next chunk's length at offset 33.
  auto withIDATLength = [&](std::uint32_t length) {
    auto p = png;  // the chunk after IHDR (8 + 25 bytes) is the first IDAT
    for (int i = 0; i < 4; ++i) p[static_cast<std::size_t>(33 + i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return p;
  };
  const std::string pgm = "P5\n2 2\n255\n\1\2\3\4";
  struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"the two bytes P5", {'P', '5'}},
      {"a PGM picture", {pgm.begin(), pgm.end()}},
      {"no width", withSize(0, 4)},
      {"32768 x 32768", withSize(32768, 32768)},
      {"an IDAT claiming 755 MB", withIDATLength(0x2D006022)},
      {"an IDAT one byte longer than the file", withIDATLength(static_cast<std::uint32_t>(png.size()))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodePNG(c.bytes).ok());
  }
  // The untouched bytes still decode, so the refusals of the edited copies come from their
  // changes.
  EXPECT_TRUE(DecodePNG(png).ok());
}

}  // namespace
}  // namespace ambrel::font
