#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/hardware/apple2helpers/draw.h"
#include "core/interpreter/runtime_cells.h"
#include "core/memory/display_view.h"
#include "core/memory/memorymap.h"
#include "core/memory/softregisters.h"
#include "core/plus/plus.h"
#include "core/settings/settings.h"
#include "core/types/cubemode.h"
#include "core/types/layerspecmm.h"
#include "core/types/turtle.h"
#include "core/types/vectors.h"
#include "video/font/decalfont.h"

namespace ambrel::plus {
namespace {

// A slot with a voxel cube and a work directory.
struct SceneSlot : applesoft::testing::FakeInterpreter {
  std::string workDir;
  SceneSlot() {
    auto d = std::make_unique<types::LayerSpecMapped>(types::NewLayerSpecMapped(words, true, 7));
    d->SetID("CUBE");
    d->CubeControl = std::make_shared<types::CubeScreen>(0, 65536, std::make_shared<types::WordVector>(65536));
    gfx.push_back(std::move(d));
  }
  std::string GetWorkDir() override { return workDir; }
  std::uint64_t Word(int a) { return GetMemoryMap()->ReadGlobal(GetMemIndex(), a); }
  double Real(int a) { return std::bit_cast<double>(Word(a)); }
  types::CubeScreen& Cube() { return *GetGFXLayerByID("CUBE")->CubeControl; }
  std::string Run(const std::vector<std::string>& lines) {
    echoed.clear();
    Type(lines);
    return echoed;
  }
};

TEST(Render, StylesReachTheFrameLoopsCells) {
  SceneSlot slot;
  const int s = slot.GetMemIndex();
  for (auto [line, word, value, last] : std::vector<std::tuple<const char*, int, std::uint64_t, int>>{
           {"@render.hgr{7}", memory::OHGRRender, 1, 2},
           {"@render.hgr{}", memory::OHGRRender, 1, 2},
           {"@render.hgr{2}", memory::OHGRRender, 2, 3},
           {"@render.dhgr{6}", memory::ODHGRRender, 0, 1},
           {"@render.shr{5}", memory::OSHRRender, 1, 6},
           {"@render.shr{3}", memory::OSHRRender, 3, 4},
       }) {
    slot.Run({line});
    EXPECT_EQ(slot.Word(word), value) << line;
    const int got = word == memory::OHGRRender    ? settings::LastHGRRenderMode[s].load()
                    : word == memory::ODHGRRender ? settings::LastDHGRRenderMode[s].load()
                                                  : settings::LastSHRRenderMode[s].load();
    EXPECT_EQ(got, last) << line;
  }
  slot.Run({"@render.suspend{}"});
  EXPECT_TRUE(interpreter::RenderSuspended);
  slot.Run({"@render.suspend{0}", "@system.noaspect{1}"});
  EXPECT_FALSE(interpreter::RenderSuspended);
  EXPECT_FALSE(interpreter::AllowPerspChange);
  EXPECT_EQ(slot.Run({"X = @system.noaspect{0}: PRINT X"}), "0\r\n");
  EXPECT_TRUE(interpreter::AllowPerspChange);
  slot.Run({"@gfx.hgrpixel{20}", "X = @gfx.hgrpixel{30}"});
  EXPECT_EQ(slot.GetMemoryMap()->ReadGlobal(0, memory::OPixelSize), 20u);
  EXPECT_EQ(slot.Run({"PRINT @mode.video{5}"}), "1\r\n");
}

constexpr int kSelect = 700114;
int CameraWord(int n, int w) { return 699473 + 80 * n + w; }

TEST(Camera, SelectStoresOnlyCameraNumbers) {
  SceneSlot slot;
  for (auto [arg, stored] : std::vector<std::pair<const char*, std::int64_t>>{
           {"9", 1}, {"-1", -1}, {"-9", -1}, {"2.7", 2}, {"-10", 2}, {"-13", 2}, {"15", 7}}) {
    slot.Run({std::string("@camera.select{") + arg + "}"});
    EXPECT_EQ(static_cast<std::int64_t>(slot.Word(kSelect)), stored) << arg << " (-2..-7 store nothing)";
  }
  slot.Run({"@camera.view{}"});
  EXPECT_EQ(slot.Word(700113), 7u);
}

TEST(Camera, ZoomPanAndQueries) {
  SceneSlot slot;
  slot.Run({"@camera.select{9}", "@camera.zoom{2}"});
  EXPECT_EQ(slot.Real(CameraWord(1, 28)), 32.0);
  EXPECT_EQ(slot.Print("@camera.zoom{}"), "2");
  slot.Run({"@camera.pan{1,2}", "@camera.pan{1,2}"});
  EXPECT_EQ(slot.Print("@camera.pan{0}"), "20");
  EXPECT_EQ(slot.Print("@camera.pan{1}"), "40");
  slot.Run({"@camera.location{5,6,7}"});
  EXPECT_EQ(slot.Print("@camera.location{0}") + "," + slot.Print("@camera.location{2}"), "5,7");
  slot.Run({"@camera.shake{}"});
  EXPECT_EQ(slot.Word(CameraWord(1, 34)), 25u);
  EXPECT_DOUBLE_EQ(slot.Real(CameraWord(1, 35)), 8.0 / 280);
  slot.Run({"@camera.aspect{}"});
  for (int n = -1; n <= 7; ++n) EXPECT_DOUBLE_EQ(slot.Real(CameraWord(n, 11)), 1.46) << n;
}

// A select word naming no camera leaves every camera command without a
// camera; an aspect index past the ten slots names no slot.
TEST(Camera, NumbersThatNameNothingWriteNothing) {
  SceneSlot slot;
  memory::MemoryMap& mm = *slot.GetMemoryMap();
  mm.WriteInterpreterMemory(slot.GetMemIndex(), kSelect, static_cast<memory::Word>(-3));
  std::vector<std::uint64_t> before;
  for (int a = 699000; a < 700200; ++a) before.push_back(slot.Word(a));
  slot.Run({"@camera.zoom{4}", "@camera.location{1,2,3}", "@camera.pan{1,1}", "@camera.shake{}",
            "@camera.reset{}", "@camera.orbit{1,2,3}", "@camera.aspect{2,11}", "@camera.aspect{2,1000000}"});
  for (int a = 699000, i = 0; a < 700200; ++a, ++i)
    ASSERT_EQ(slot.Word(a), before[static_cast<std::size_t>(i)]) << a;
  EXPECT_EQ(slot.Print("\"[\" + @camera.params{} + \"]\""), "[]");
}

TEST(Backdrop, PathsAndSettings) {
  SceneSlot slot;
  slot.workDir = "games/";
  EXPECT_EQ(slot.Print("\"[\" + @backdrop.filename{\"pic.png\"} + \"]\""), "[]") << "an expression only reads";
  slot.Run({"@backdrop.filename{\"pic.png\"}"});
  EXPECT_EQ(memory::DisplayView(*slot.GetMemoryMap()).IntGetBackdrop(slot.GetMemIndex()).path,
            "/games/pic.png");
  EXPECT_EQ(slot.Print("@backdrop.opacity{0.2}"), "/games/pic.png");
  slot.Run({"@backdrop.opacity{0.555}", "@backdrop.zrat{-3}", "@backdrop.zoom{2.5}"});
  EXPECT_EQ(slot.Word(699262), 55u);
  EXPECT_EQ(slot.Word(699260), 0u);
  EXPECT_EQ(slot.Word(699261), 2500000u);
  EXPECT_EQ(memory::DisplayView(*slot.GetMemoryMap()).IntGetBackdrop(slot.GetMemIndex()).path,
            "/games/pic.png");
  slot.Run({"@backdrop.pos{1,2,3}", "@backdrop.move{5}"});
  EXPECT_EQ(slot.Print("@backdrop.pos{1}"), "482");
  slot.workDir = "";
  slot.Run({"@overlay.filename{\"o.png\"}"});
  EXPECT_EQ(memory::DisplayView(*slot.GetMemoryMap()).IntGetOverlay(slot.GetMemIndex()), "o.png");
  slot.Run({"@backdrop.reset{}"});
  EXPECT_EQ(memory::DisplayView(*slot.GetMemoryMap()).IntGetBackdrop(slot.GetMemIndex()).path, "");
}

TEST(Lights, LevelsAreClamped) {
  SceneSlot slot;
  slot.Run({"@light.ambient{7}", "@light.diffuse{-1}"});
  EXPECT_EQ(slot.Real(699125), 5.0);
  EXPECT_EQ(slot.Real(699124), 0.0);
  EXPECT_EQ(slot.Run({"X = @light.ambient{3}: PRINT X"}), "1\r\n");
  EXPECT_EQ(slot.Real(699125), 5.0);
}

TEST(Cube, PlotsAndLinesStayInsideTheCube) {
  SceneSlot slot;
  slot.Run({"COLOR=9", "@cube.line{0,0,0,10,0,0}"});
  EXPECT_EQ(slot.Cube().GetMap().size(), 11u);
  EXPECT_EQ(slot.Cube().ColorAt(10, 0, 0), 9);
  slot.Run({"@cube.plot{257,2,3,5}"});
  EXPECT_EQ(slot.Cube().ColorAt(1, 2, 3), 5);
  slot.Run({"@cube.plot{1,2,3}"});
  EXPECT_EQ(slot.Cube().ColorAt(1, 2, 3), 0);
  slot.Cube().Clear();
  slot.Run({"@cube.line{-5,0,0,5,0,0,1}"});
  EXPECT_EQ(slot.Cube().GetMap().size(), 6u);
  // Far ends are cut to the cube before the walk: the line ends at once.
  slot.Cube().Clear();
  slot.Run({"@cube.line{-1000000000,7,7,1000000000,7,7,2}", "@cube.line{0,300,0,0,1E9,0,2}"});
  EXPECT_EQ(slot.Cube().GetMap().size(), 256u);
  EXPECT_EQ(slot.Cube().ColorAt(255, 7, 7), 2);
}

}  // namespace
}  // namespace ambrel::plus

namespace ambrel::plus {
namespace {

// One letter at scale 1 plots exactly its glyph's dots from the pen and
// moves the pen one line down; a huge scale ends at the screen's edge.
TEST(Typeset, PrintsTheGlyphAndMovesDown) {
  SceneSlot slot;
  slot.GetGFXLayerByID("HGR1")->SetActive(true);
  apple2helpers::ResetGraphicsText();
  slot.Run({"@typeset.color{3}", "@typeset.pos{10,20}", "@typeset.print{\"A\"}"});
  const apple2helpers::GraphicsTextState s = apple2helpers::GetGraphicsText();
  ASSERT_TRUE(s.Font);
  const font::DotList* dots = s.Font->Glyph('A', false);
  ASSERT_NE(dots, nullptr);
  // The same dots plotted one by one on a second page look the same.
  SceneSlot plain;
  plain.GetGFXLayerByID("HGR1")->SetActive(true);
  for (const auto& d : *dots) plain.GetGFXLayerByID("HGR1")->HControl->Plot(10 + d.X, 20 + d.Y, 3);
  int differ = 0, lit = 0;
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 280; ++x) {
      differ += apple2helpers::HGRAt(slot, x, y) != apple2helpers::HGRAt(plain, x, y);
      lit += apple2helpers::HGRAt(slot, x, y) != 0;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(lit, 0);
  EXPECT_EQ(s.Y, 20 + s.Font->TextHeight);
  EXPECT_EQ(s.X, 10);
  slot.Run({"@typeset.width{100000}", "@typeset.height{100000}", "@typeset.pos{-50000,-50000}",
            "@typeset.print{\"AB\"}", "@typeset.width{}"});
  EXPECT_EQ(apple2helpers::GetGraphicsText().ScaleX, 2);
  apple2helpers::ResetGraphicsText();
}

// The typeset state is one for all slots: two slots print while a third
// loads fonts and moves the pen. Each print draws with one whole font,
// and under the thread checker nothing is read half-written.
TEST(PlusTypesetThreads, TwoSlotsPrintWhileAThirdChangesTheFont) {
  settings::SlotFonts[0].Set({"fonts/osdfont.yaml", "fonts/appleiifont.yaml", "fonts/teletext.yaml"});
  apple2helpers::ResetGraphicsText();
  SceneSlot a, b, c;
  for (SceneSlot* s : {&a, &b}) s->GetGFXLayerByID("HGR1")->SetActive(true);
  std::atomic<bool> done{false};
  auto printer = [&done](SceneSlot& s) {
    for (int i = 0; i < 40 && !done; ++i) s.Run({"@typeset.pos{10,20}: @typeset.print{\"AB\"}"});
  };
  std::thread pa(printer, std::ref(a)), pb(printer, std::ref(b));
  for (int i = 0; i < 60; ++i)
    c.Run({"@typeset.font{" + std::to_string(i % 3) + "}: @typeset.width{" + std::to_string(1 + i % 4) + "}"});
  done = true;
  pa.join();
  pb.join();
  const apple2helpers::GraphicsTextState s = apple2helpers::GetGraphicsText();
  ASSERT_TRUE(s.Font);
  for (SceneSlot* slot : {&a, &b}) {
    int lit = 0;
    for (int y = 0; y < 192; ++y)
      for (int x = 0; x < 280; ++x) lit += apple2helpers::HGRAt(*slot, x, y) != 0;
    EXPECT_GT(lit, 0);
  }
  apple2helpers::ResetGraphicsText();
  settings::SlotFonts[0].Set({});
}

}  // namespace
}  // namespace ambrel::plus

namespace ambrel::plus {
namespace {

struct TurtleSlot : SceneSlot {
  TurtleSlot() {
    GetGFXLayerByID("VCTR")->VControl =
        std::make_shared<types::VectorBuffer>(0, 65536, std::make_shared<types::WordVector>(65536));
  }
  types::Turtle& T() { return GetGFXLayerByID("VCTR")->VControl->SelectedTurtle(); }
};

TEST(Turtle, StepsAreAppendedAndReadBack) {
  TurtleSlot slot;
  slot.Run({"@turtle.location{10,20,30}"});
  ASSERT_EQ(slot.T().Track.size(), 1u);
  EXPECT_EQ(slot.T().Track[0].Type, 21);
  ASSERT_TRUE(slot.T().Track[0].VValue);
  EXPECT_EQ(*slot.T().Track[0].VValue, glm::dvec3(10, 20, 30));
  EXPECT_EQ(slot.Print("@turtle.location{2}") + "," + slot.Print("@turtle.location{4}"), "30,20");
  slot.Run({"@turtle.heading{0,90,0}"});
  EXPECT_EQ(slot.T().Track.back().Type, 23);
  EXPECT_EQ(slot.Print("@turtle.heading{1}"), "90");
}

// An Applesoft slot is no Logo slot: the Logo commands do nothing there.
TEST(Turtle, WithoutALogoTargetNothingRuns) {
  TurtleSlot slot;
  slot.workDir = "/local/";
  EXPECT_EQ(slot.Run({"@turtle.exec{\"print 2 + 3\"}", "@turtle.load{\"/local/none.lgo\"}", "@turtle.stop{}",
                      "@turtle.savestate{\"pic\"}", "PRINT \"[\";@turtle.last{};\"]\""}),
            "[]\r\n");
  EXPECT_EQ(slot.Print("\"[\" + @turtle.procedure{\"zz\",0} + \"]\""), "[]");
}

}  // namespace
}  // namespace ambrel::plus
