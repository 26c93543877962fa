/*
 * Types drawing, fill and colour commands into a fake interpreter and reads the effect back from
 * echoed text, pixels, palette entries or memory cells. The table-driven cases go through one test
 * body that prepares a layer and compares the output; the others build their own slot. The palette
 * tests change PaletteTargets[0], which outlives the slot, and so put the HGR layers back when
 * they end.
 */
#include <gtest/gtest.h>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/interpreter/runtime_cells.h"
#include "core/hires/shr.h"
#include "core/memory/memorymap.h"
#include "core/types/layerspecmm.h"
#include "core/plus/plus.h"

namespace ambrel::plus {
namespace {

using applesoft::testing::FakeInterpreter;

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// An empty output means that the lines must print nothing.
struct DrawCase {
  const char* name;
  std::vector<std::string> lines;
  std::string output;
};

class Drawing : public ::testing::TestWithParam<DrawCase> {};

// A first line GR or HGR shows that layer, as the statements do in the
// program.
TEST_P(Drawing, LeavesTheKnownScreen) {
  FakeInterpreter slot;
  // The parameter is const, and the layer line may have to be removed, so the test works on a
  // copy.
  std::vector<std::string> lines = GetParam().lines;
  if (!lines.empty() && (lines[0] == "GR" || lines[0] == "HGR")) {
    slot.GetGFXLayerByID(lines[0] == "GR" ? "LOGR" : "HGR1")->SetActive(true);
    // Cases expect 0 at points they did not paint, so the low-res layer is cleared before the
    // commands run.
    if (lines[0] == "GR") apple2helpers::LOGRClear(slot, 0, 48);
    // The layer is already active, so the word is taken off and not typed as a statement too.
    // Another first line, such as TEXT, is typed as it stands.
    lines.erase(lines.begin());
  }
  // Clearing here leaves just the output of the typed lines to compare.
  slot.echoed.clear();
  slot.Type(lines);
  EXPECT_EQ(slot.echoed, GetParam().output);
}

// PRINT with semicolons runs the readings together, so "3000" is four SCRN values: (5,10) painted,
// the other three not. That box gives its rows as 10 and 2, and still covers both ends. The far
// box is cut to rows 0 to 47, hence 3 at both ends of column 9 and 0 in column 10. The line case
// reads the hi-res cursor: x is 30 + 256 * 0, y is 20.
INSTANTIATE_TEST_SUITE_P(
    Typed, Drawing,
    ::testing::Values(
        DrawCase{"FilledBoxCoversItsRows",
                 {"GR", "@fill.box{0,10,5,2,3}", "PRINT SCRN(5,10);SCRN(6,10);SCRN(0,1);SCRN(0,11)"},
                 "3000\r\n"},
        DrawCase{"DrawingYieldsItsColour", {"GR", "X = @fill.box{0,10,5,2,3}: PRINT X"}, "3\r\n"},
        DrawCase{"FarBoxWalksTheLayerOnly",
                 {"GR", "@fill.box{0,-1e9,9,1e9,3}", "PRINT SCRN(9,0);SCRN(9,47);SCRN(10,5)"}, "330\r\n"},
        DrawCase{"BoxOutlineLeavesTheInside",
                 {"GR", "@draw.box{2,2,6,6,9}", "PRINT SCRN(2,2);SCRN(6,4);SCRN(4,4)"}, "990\r\n"},
        DrawCase{"LineLeavesItsLastPoint",
                 {"HGR", "@draw.line{x0=10,y0=20,x1=30,y1=20,c=3}",
                  "PRINT PEEK(224);\",\";PEEK(225);\",\";PEEK(226)"},
                 "30,0,20\r\n"},
        DrawCase{"BackwardArcDrawsNothing",
                 {"GR", "@draw.arc{x=20,y=20,start=180,end=90,radius=10,c=7}",
                  "PRINT SCRN(30,20);SCRN(20,10)"},
                 "00\r\n"},
        // The endless arguments end: one turn of the arc, polygons with
        // no vertex step, a fill into its own colour.
        DrawCase{"EndlessArgumentsEnd",
                 {"GR", "@draw.arc{x=20,y=20,start=0,end=2000000000,radius=10,c=7}", "@draw.poly{sides=0}",
                  "@draw.poly{sides=1000}", "@fill.point{0,0,0}", "PRINT SCRN(30,20);SCRN(20,30)"},
                 "77\r\n"},
        DrawCase{"FilledCircleFillsItsCentre",
                 {"GR", "@fill.circle{x=20,y=20,radius=8,c=6}", "PRINT SCRN(20,20);SCRN(23,22);SCRN(0,0)"},
                 "660\r\n"},
        DrawCase{"NoGraphicsNoDrawing", {"TEXT", "@fill.point{0,0,1}", "@fill.screen{3}"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A flood from the corner of a blank super hi-res page reaches every one
// of its 320 x 200 pixels and nothing past them.
TEST(Fill, PointFloodsTheWholeSuperHiResPage) {
  FakeInterpreter slot;
  types::LayerSpecMapped* l = slot.GetGFXLayerByID("SHR1");
  auto shr = std::make_shared<hires::SuperHiResBuffer>(std::make_shared<types::WordVector>(0x8000));
  shr->setVideoPalette(0, hires::kBuiltinSHRPalette);
  // The test keeps its own pointer to the buffer, so it can read pixels directly after the layer
  // has been drawn on.
  l->HControl = shr;
  l->SetWidth(320);
  l->SetHeight(200);
  l->SetActive(true);
  // The fill draws on the current page, so it must name the layer prepared above.
  slot.currentPage = "SHR1";
  slot.Type({"@fill.point{0,0,1}"});
  int coloured = 0;
  // A matching pixel adds 1, so a full flood gives 320 * 200 = 64000 and a single missed pixel
  // fails the test.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) coloured += shr->ColorAt(x, y) == 1;
  EXPECT_EQ(coloured, 64000);
}

TEST(Colour, PaletteWordsChooseTheTargets) {
  FakeInterpreter slot;
  auto& targets = interpreter::PaletteTargets[0];
  slot.echoed.clear();
  slot.Type({"@color.palette{\"foo\"}", "X = @color.palette{\"gr\"}: PRINT X", "@color.palette{\"TEXT\"}"});
  EXPECT_EQ(slot.echoed, "Invalid mode: foo\r\n0\r\n");
  // These layers come from the "gr" line, which takes effect in lower case and inside an
  // expression, where it yields 0. The "TEXT" line after it leaves them chosen.
  EXPECT_EQ(targets.Get(), (std::vector<std::string>{"LOGR", "LGR2", "DLGR"}));
  targets.Set({"HGR1", "HGR2"});
}

// The chosen layers get the entry, wrapped into their 16 colours; the
// layers not chosen keep theirs.
TEST(Colour, RgbaReachesEachChosenLayer) {
  FakeInterpreter slot;
  // Entry 19 wraps to 19 - 16 = 3, so the second call overwrites the red just written there with
  // blue at alpha 128.
  slot.Type({"@color.palette{\"GR\"}", "@color.rgba{3,255,0,0}", "@color.rgba{19,0,0,255,128}"});
  for (const char* id : {"LOGR", "DLGR"}) {
    auto c = slot.GetGFXLayerByID(id)->GetPaletteColor(3);
    // A missing entry ends the test here, before c is dereferenced.
    ASSERT_TRUE(c) << id;
    EXPECT_EQ((std::vector<int>{c->Red, c->Green, c->Blue, c->Alpha}), (std::vector<int>{0, 0, 255, 128})) << id;
  }
  auto h = slot.GetGFXLayerByID("HGR1")->GetPaletteColor(3);
  // HGR1 may have no entry 3 at all; that passes as well, since what matters is that the blue did
  // not reach it.
  EXPECT_TRUE(!h || h->Blue != 255);
  interpreter::PaletteTargets[0].Set({"HGR1", "HGR2"});
}

TEST(Colour, DepthAndTextColours) {
  FakeInterpreter slot;
  auto* mm = slot.GetMemoryMap();
  // The same cell is read after both calls: depth=25 leaves 1 in it, and a call without an
  // argument leaves 0.
  slot.Type({"@color.depth{depth=25}"});
  EXPECT_EQ(mm->ReadGlobal(0, 760132), 1u);
  slot.Type({"@color.depth{}"});
  EXPECT_EQ(mm->ReadGlobal(0, 760132), 0u);
  slot.echoed.clear();
  slot.Type({"X = @color.fg{3}: PRINT X"});
  EXPECT_EQ(slot.echoed, "0\r\n");
  EXPECT_EQ(slot.Text().FGColor, 15u) << "as a value it changes nothing";
  // As statements the commands do change the colours: 3 replaces the foreground's 15, and the
  // background without an argument becomes 0.
  slot.Type({"@color.fg{3}", "@color.bg{}"});
  EXPECT_EQ(slot.Text().FGColor, 3u);
  EXPECT_EQ(slot.Text().BGColor, 0u);
}

}  // namespace
}  // namespace ambrel::plus
