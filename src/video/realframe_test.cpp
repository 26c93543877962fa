// Real frames through Mesa: a hidden GLFW window, the OpenGL GL, one
// hi-res raster layer drawn and read back. The run that asks for real
// frames (video.realframe, under xvfb-run, sets AMBREL_REAL_FRAMES) and
// any run in CI (CI=true) must draw them and fail when they cannot; the
// package's plain unit run leaves them to video.realframe, and a run on a
// developer's machine without either skips, saying so.
#include <gtest/gtest.h>

#include "testsupport/gl_window.h"

#include <cstdlib>
#include <string_view>

#include "video/gl_opengl.h"
#include "video/graphicslayer.h"
#include "video/testslot_test.h"

namespace ambrel::video {
namespace {

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

#define AMBREL_REAL_FRAMES_OR_SKIP()                                                 \
  if (std::getenv("AMBREL_REAL_FRAMES") == nullptr) {                              \
    if (const char* entry = std::getenv("AMBREL_REAL_FRAMES_ELSEWHERE"))           \
      GTEST_SKIP() << "real frames are drawn by " << entry;                        \
    if (!InCI()) GTEST_SKIP() << "real frames run as video.realframe under xvfb-run"; \
  }

// A window-sized orthographic view, as the frame sets one up.
void OrthoView(int w, int h) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, 0, h, -100, 100);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

TEST(RealFrame, HiresRasterThroughMesa) {
  constexpr int W = 1120, H = 384;
  AMBREL_REAL_FRAMES_OR_SKIP()
  testsupport::HiddenGLWindow window(W, H, "ambrel video test");
  ASSERT_TRUE(window.ok()) << "no display for an OpenGL context (run under xvfb-run)";
  OrthoView(W, H);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_LIGHTING);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  testing::TestSlot t;
  OpenGL gl;
  RenderContext ctx(gl);
  ctx.switches.ScanLineIntensity = kDefaultPresentationScanLine;
  auto spec = t.Descriptor(true, 0, "HGR1", types::LF_HIRES_KORVEL, types::LSF_RASTER, 280, 192,
                           testing::GreyPalette());
  spec.SetMono(true);
  auto layer = NewGraphicsLayer(ctx, 280, 192, types::LF_HIRES_KORVEL, t.Block(0x2000, 8192),
                                spec, static_cast<float>(W), static_cast<float>(H));
  t.Poke(0x2000, 127);
  layer->Fetch();
  layer->Update();
  layer->Render();
  glFinish();
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * H * 4);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  auto at = [&](int x, int row) {  // row 0 is the top of the picture
    return &px[(static_cast<std::size_t>(H - 1 - row) * W + x) * 4];
  };
  // The golden frame: dots 0-6 of line 0 lit, blended over black.
  for (int x : {2, 10, 20, 25}) {
    EXPECT_NEAR(at(x, 0)[0], 232, 3) << x;
    EXPECT_NEAR(at(x, 1)[0], 232 * 198 / 255, 3) << x;
  }
  for (int x : {32, 100, 600}) EXPECT_NEAR(at(x, 0)[0], 0, 3) << x;
  EXPECT_NEAR(at(10, 5)[0], 0, 3);
}

// Voxel boxes go through the real GL's vertex buffers: a frame drawn again
// from the kept buffers, and one after a row was made again, show what a
// layer built from nothing shows.
TEST(RealFrame, VoxelBuffersThroughMesa) {
  constexpr int W = 1120, H = 384;
  AMBREL_REAL_FRAMES_OR_SKIP()
  testsupport::HiddenGLWindow window(W, H, "ambrel video test");
  ASSERT_TRUE(window.ok()) << "no display for an OpenGL context (run under xvfb-run)";
  OrthoView(W, H);
  glDisable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);

  testing::TestSlot t;
  OpenGL gl;
  RenderContext ctx(gl);
  auto make = [&] {
    auto spec = t.Descriptor(true, 0, "HGR1", types::LF_HIRES_KORVEL, types::LSF_VOXELS, 280, 192,
                             testing::GreyPalette());
    spec.SetMono(true);
    return NewGraphicsLayer(ctx, 280, 192, types::LF_HIRES_KORVEL, t.Block(0x2000, 8192), spec,
                            static_cast<float>(W), static_cast<float>(H));
  };
  auto frame = [&](GraphicsLayer& l) {
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    l.Fetch();
    l.Update();
    l.Render();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<std::uint8_t> px(static_cast<std::size_t>(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  auto lit = [](const std::vector<std::uint8_t>& px) {
    int n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) n += px[i] > 100;
    return n;
  };
  auto layer = make();
  t.Poke(0x2000, 127);  // dots 0-6 of row 0
  const auto first = frame(*layer);
  // Seven dots of 4 x 2 pixels seen from the front, give or take an edge.
  EXPECT_NEAR(lit(first), 7 * 4 * 2, 16);
  EXPECT_EQ(frame(*layer), first) << "drawn again from the kept buffers";
  t.Poke(0x2400, 127);  // row 1 too
  const auto second = frame(*layer);
  EXPECT_NEAR(lit(second), 2 * 7 * 4 * 2, 32);
  layer.reset();
  auto fresh = make();
  EXPECT_EQ(frame(*fresh), second) << "a changed row shows as a whole build does";
}

}  // namespace
}  // namespace ambrel::video
