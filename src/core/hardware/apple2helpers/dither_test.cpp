/*
 * Tests the ditherer on a slot whose pixel controller only records what is plotted. Expected
 * pixels come from a Python script that Ref runs once per process, and other tests check
 * rectangles, transparency, refusals, redraws, method numbers and palette membership. The Dither
 * fixture's Page method attaches the recorder to a layer, so a test that wants a fresh recorder
 * must create it before calling Page.
 */
#include "core/hardware/apple2helpers/dither.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/hardware/apple2helpers/draw.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "fmt/format.h"
#include "testsupport/scratch.h"

namespace ambrel::apple2helpers {
namespace {

namespace fs = std::filesystem;

// A pixel controller that remembers what was written where.
class RecordingScreen final : public hires::HGRControllable {
 public:
  // Keyed by x, then y, so begin() is the top pixel of the leftmost column. Its size counts
  // distinct pixels, not plots.
  std::map<std::pair<int, int>, std::uint64_t> px;
  int fills = 0;
  void Clear(std::uint64_t) override { px.clear(); }
  // An unwritten pixel reads as 0, just like one plotted in colour 0; tests that must tell them
  // apart look at px.
  std::uint32_t ColorAt(int x, int y) override {
    auto it = px.find({x, y});
    return it == px.end() ? 0 : static_cast<std::uint32_t>(it->second);
  }
  std::vector<std::uint32_t> ColorsForScanLine(std::span<const std::uint64_t>, bool) override { return {}; }
  // Only counted: the recorded pixels stay.
  void Fill(std::uint64_t) override { ++fills; }
  std::uint64_t GetCollisionCount() const override { return 0; }
  std::pair<int, int> GetLastXY() const override { return {0, 0}; }
  int OffsetToScanline(std::int64_t) const override { return 0; }
  void Plot(int x, int y, std::uint64_t c) override { px[{x, y}] = c; }
  void SetCollisionCount(std::uint64_t) override {}
  void Shape(const hires::ShapeEntry&, int, int, int, double, std::uint64_t, bool) override {}
  std::int64_t XYToOffset(int, int) const override { return 0; }
};

// The pictures and the independent reference, made once for the binary.
struct Reference {
  fs::path dir;
  std::map<std::string, types::VideoPalette> palettes;
  struct Case {
    std::string name, page, picture, method;
    // x, y and the expected colour number.
    std::vector<std::tuple<int, int, int>> pixels;
  };
  std::vector<Case> cases;
};

// If the script fails, the result has no cases and no palettes, so tests must check for that or
// fail on the palette lookup. The script's path is relative, so the tests have to run from the
// directory that holds testdata.
const Reference& Ref() {
  static const Reference ref = [] {
    Reference r;
    // The process id keeps test processes running at the same time out of each other's files.
    r.dir = testsupport::RemovedAtExit(fs::temp_directory_path() / fmt::Sprintf("ambrel_dither_%d", ::getpid()));
    const std::string cmd = fmt::Sprintf("python3 testdata/dither_ref.py %s", r.dir.string());
    if (std::system(cmd.c_str()) != 0) return r;
    std::ifstream pal(r.dir / "palettes.txt");
    std::string line;
    while (std::getline(pal, line)) {
      std::istringstream in(line);
      std::string name;
      in >> name;
      types::VideoPalette p;
      int red, green, blue;
      // A line is a name followed by red, green and blue triples; reading stops at the first
      // incomplete one.
      while (in >> red >> green >> blue) {
        p.Items.push_back({static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                           static_cast<std::uint8_t>(blue), 255});
      }
      r.palettes[name] = p;
    }
    std::ifstream exp(r.dir / "expected.txt");
    while (std::getline(exp, line)) {
      std::istringstream in(line);
      std::string word;
      in >> word;
      // A "case" line opens a case, and the pixel lines after it belong to that case. It has to
      // come first, because back() needs an entry.
      if (word == "case") {
        Reference::Case c;
        in >> c.name >> c.page >> c.picture >> c.method;
        r.cases.push_back(c);
      } else {
        // The word already read is the x coordinate.
        int x = std::stoi(word), y, colour;
        in >> y >> colour;
        r.cases.back().pixels.emplace_back(x, y, colour);
      }
    }
    return r;
  }();
  return ref;
}

// A file that can't be opened gives an empty vector, which then fails as a picture in the decoder.
std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Dither : public ::testing::Test {
 protected:
  // Makes the page current and gives its layer the palette and size FindTarget will read. The id
  // must name a layer of the slot.
  void Page(const std::string& id, const types::VideoPalette& pal, int w, int h) {
    s.currentPage = id;
    auto* l = s.GetGFXLayerByID(id);
    l->SetPaletteSize(static_cast<std::uint64_t>(pal.Size()));
    l->SetPalette(pal);
    l->SetWidth(static_cast<std::uint16_t>(w));
    l->SetHeight(static_cast<std::uint16_t>(h));
    // The last row, 47, is what gives a lo-res page its 48 rows.
    l->SetBounds(0, 0, 79, 47);
    // LOGR gets no recorder from here, as its blocks are written through the layer's Control.
    if (id != "LOGR") l->HControl = screen;
  }
  testing::TestSlot s{8};
  std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
};

TEST_F(Dither, EveryMatrixAgreesWithTheIndependentReference) {
  const Reference& ref = Ref();
  // Without this count a failed script would leave the loop empty and the test would pass.
  ASSERT_EQ(ref.cases.size(), 10u) << "the reference script did not run";
  for (const auto& c : ref.cases) {
    SCOPED_TRACE(c.name);
    screen = std::make_shared<RecordingScreen>();
    const auto& pal = ref.palettes.at(c.page == "HGR1" ? "hgr" : "sixteen");
    // DHR1 is set to 140 pixels, the same width that diffusion uses for DHR pages.
    Page(c.page, pal, c.page == "DHR1" ? 140 : 280, c.page == "LOGR" ? 48 : 192);
    const auto png = ReadFile(ref.dir / (c.picture + ".png"));
    if (c.method == "bayer") {
      // An Error converts to true on failure, so success is asserted as false.
      ASSERT_FALSE(HGRDitherBayer4x4(s, png, false, 1.0f));
      EXPECT_EQ(screen->fills, 1);
    } else {
      auto m = MatrixForMethod(std::stoi(c.method));
      ASSERT_TRUE(m);
      ASSERT_FALSE(HGRDither(s, png, *m, false, 1.0f));
    }
    for (auto [x, y, want] : c.pixels) {
      // Lo-res blocks never reach the recorder and are read back from the slot.
      const std::uint64_t got = c.page == "LOGR" ? LOGRGet40(s, x, y) : screen->ColorAt(x, y);
      EXPECT_EQ(got, static_cast<std::uint64_t>(want)) << x << "," << y;
    }
    if (c.page == "HGR1") {
      // HGRDither turns a match on index 4 into 0.
      for (const auto& [at, colour] : screen->px) ASSERT_NE(colour, 4u);
    }
  }
}

TEST_F(Dither, RectanglesTransparencyAndRefusals) {
  const Reference& ref = Ref();
  ASSERT_FALSE(ref.cases.empty());
  Page("HGR1", ref.palettes.at("hgr"), 280, 192);
  const auto png = ReadFile(ref.dir / "gradient_280x192.png");
  ASSERT_FALSE(HGRDither(s, png, *MatrixForMethod(4), false, 1.0f, DitherRect{10, 20, 110, 70}));
  // 110 - 10 by 70 - 20: the right and bottom edges are exclusive, and nothing lands outside them
  // or is skipped.
  EXPECT_EQ(screen->px.size(), 100u * 50u);
  EXPECT_EQ(screen->px.begin()->first, std::make_pair(10, 20));

  // A fully transparent picture writes nothing under error diffusion.
  screen->px.clear();
  font::RGBAImage clear(280, 192);
  ASSERT_FALSE(HGRDither(s, font::EncodePNG(clear), ZeroMatrix(), false, 1.0f));
  EXPECT_TRUE(screen->px.empty());

  // A picture larger than the cap is refused from its header.
  font::RGBAImage huge(kMaxDitherSource + 1, 2);
  Error err = HGRDither(s, font::EncodePNG(huge), ZeroMatrix(), false, 1.0f);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("too large"), std::string::npos);
  // Three bytes that are no PNG must come back as an error.
  EXPECT_TRUE(HGRDither(s, std::vector<std::uint8_t>{1, 2, 3}, ZeroMatrix(), false, 1.0f));

  // No layer answers to this id. The diffusion path names the page in its message and the Bayer
  // path doesn't.
  s.currentPage = "XGR9";
  EXPECT_EQ(HGRDither(s, png, ZeroMatrix(), false, 1.0f).message(), "missing control interface XGR9");
  EXPECT_EQ(HGRDitherBayer4x4(s, png, false, 1.0f).message(), "missing control interface");
}

// A picture drawn again is not decoded again: what is drawn follows the
// bytes and the target size, never the picture drawn before.
TEST_F(Dither, ARedrawFollowsTheBytesAndTheTarget) {
  Page("HGR1", Ref().palettes.at("hgr"), 280, 192);
  auto plain = [](std::uint8_t v) {
    font::RGBAImage img(280, 192);
    // Each fourth byte is alpha and set to opaque; otherwise the pixels would count as clear and
    // not be drawn.
    for (std::size_t i = 0; i < img.Pix.size(); ++i) img.Pix[i] = i % 4 == 3 ? 255 : v;
    return font::EncodePNG(img);
  };
  const auto white = plain(255), black = plain(0);
  auto draw = [&](const std::vector<std::uint8_t>& png, std::optional<DitherRect> rect) {
    // Emptied first, so the returned map holds this pass alone.
    screen->px.clear();
    EXPECT_FALSE(HGRDither(s, png, ZeroMatrix(), false, 1.0f, rect));
    return screen->px;
  };
  const auto first = draw(white, std::nullopt);
  ASSERT_EQ(first.size(), 280u * 192u);
  for (const auto& [at, colour] : first) ASSERT_EQ(colour, 3u);
  // The same bytes at the same size can be served from the kept picture, and must draw the same
  // pixels.
  EXPECT_EQ(draw(white, std::nullopt), first);
  // Same target size but other bytes: a stale picture would show up as colour 3.
  for (const auto& [at, colour] : draw(black, std::nullopt)) ASSERT_EQ(colour, 0u);
  // Now the size changes too: 10 by 5 makes 50 pixels.
  const auto small = draw(white, DitherRect{5, 5, 15, 10});
  ASSERT_EQ(small.size(), 50u);
  for (const auto& [at, colour] : small) ASSERT_EQ(colour, 3u);
}

TEST(DitherMatrices, MethodNumbers) {
  EXPECT_EQ(MatrixForMethod(4)->Divisor, 16);
  // 12 wraps to 4 and -9 to -1, while 7 and -2 have no matrix.
  EXPECT_EQ(MatrixForMethod(12)->Divisor, 16);
  EXPECT_EQ(MatrixForMethod(-1)->Divisor, 1);
  EXPECT_EQ(MatrixForMethod(-9)->Divisor, 1);
  EXPECT_FALSE(MatrixForMethod(7));
  EXPECT_FALSE(MatrixForMethod(-2));
  // The first argument selects the table row; with the arguments swapped these would give 11 and
  // 13.
  EXPECT_EQ(BayerWeight(3, 0), 16);
  EXPECT_EQ(BayerWeight(0, 1), 9);
}

TEST(DitherImageTest, EveryPixelIsAPaletteColour) {
  types::VideoPalette pal;
  // The alpha of 128 differs from the picture's 255, so a match on this entry shows that the
  // output's alpha comes from the palette.
  pal.Items = {{0, 0, 0, 255}, {255, 255, 255, 128}, {255, 0, 0, 255}};
  font::RGBAImage img(16, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) {
      auto* p = img.At(x, y);
      // The gradients peak at 240 and 224, so neither wraps in a byte.
      p[0] = static_cast<std::uint8_t>(x * 16);
      p[1] = static_cast<std::uint8_t>(y * 28);
      p[2] = 40;
      p[3] = 255;
    }
  auto out = DitherImage(pal, img, *MatrixForMethod(4), false, 1.0f);
  ASSERT_EQ(out.Width, 16);
  ASSERT_EQ(out.Height, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) {
      const auto* p = out.At(x, y);
      bool found = false;
      for (const auto& c : pal.Items) found = found || (p[0] == c.Red && p[1] == c.Green && p[2] == c.Blue && p[3] == c.Alpha);
      ASSERT_TRUE(found) << x << "," << y;
    }
}

}  // namespace
}  // namespace ambrel::apple2helpers
