// Real frames of the frame driver through Mesa: a hidden 1024 x 576 GLFW
// window, the OpenGL GL, the splash frame and a running frame with a
// 40-column text screen, read back as screenshots. Skipped, saying so,
// unless run as app_frame.realframe (under xvfb-run), which fails when it
// cannot draw.
#include <gtest/gtest.h>

#include "testsupport/gl_window.h"

#include <cstdlib>
#include <set>

#include "app/frame/frame_test.h"
#include "video/gl_opengl.h"

namespace ambrel::frame {
namespace {


// Distinct colours of a decoded screenshot, sampled on a grid.
std::size_t Colours(const font::RGBAImage& img) {
  std::set<std::uint32_t> seen;
  for (int y = 0; y < img.Height; y += 4)
    for (int x = 0; x < img.Width; x += 4) {
      const std::uint8_t* p = img.At(x, y);
      seen.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
  return seen.size();
}

TEST(RealFrame, SplashAndTextScreenThroughMesa) {
  if (std::getenv("AMBREL_REAL_FRAMES") == nullptr)
    GTEST_SKIP() << "real frames run as app_frame.realframe under xvfb-run";
  testsupport::HiddenGLWindow window(1024, 576, "ambrel frame test");
  // The run that asks for real frames must draw them.
  ASSERT_TRUE(window.ok()) << "no display for an OpenGL context (run under xvfb-run)";

  memory::MemoryMap mm;
  testsupport::MapRAM(mm, 0);
  video::OpenGL gl;
  video::RenderContext ctx(gl);
  testing::FakeHost host;
  FrameDriver drv(ctx, mm, host, [](const std::string&) -> Result<std::vector<std::uint8_t>> {
    return Error("no files");
  }, video::assetBytes);
  drv.OnCreateWindow();
  ASSERT_FALSE(drv.pictures.LoadSplash(false));
  ASSERT_FALSE(drv.pictures.LoadDiskOverlays());

  host.splash = true;
  drv.OnRenderWindow();
  auto shot = font::DecodePNG(screenshot::ScreenShotPNGBytes(gl, 0, 0, 1024, 576));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->Width, 1024);
  EXPECT_EQ(shot->Height, 576);
  EXPECT_GT(Colours(*shot), 4u) << "the splash is not on the screen";

  // A running frame: a 40-column screen of inverse cells.
  host.splash = false;
  mm.WriteInterpreterMemory(0, memory::OActiveState, 1);
  mm.CreateMemoryHint(0, "TEXT", {{0x30000, 4096}});
  types::VideoPalette pal;
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 17);
    pal.Items.push_back({v, v, v, 255, 0, 0});
  }
  auto spec = testsupport::WriteDescriptor(types::NewSlotWords(mm, 0), false, 0, "TEXT",
                                           types::LF_TEXT_KORVEL, 0, 40, 24, &pal);
  spec.SetPos(699.84, 480, 0);
  spec.SetDirty(true);
  for (int i = 0; i < 40 * 24; ++i)
    mm.WriteInterpreterMemory(0, 0x30000 + i, 0x20 | (15 << 16));  // white spaces on black
  for (int i = 0; i < 40; ++i) mm.WriteInterpreterMemory(0, 0x30000 + i, 0x01 | (15 << 16));
  drv.OnRenderWindow();
  drv.OnRenderWindow();
  shot = font::DecodePNG(screenshot::ScreenShotPNGBytes(gl, 0, 0, 1024, 576));
  ASSERT_TRUE(shot);
  EXPECT_GT(Colours(*shot), 1u) << "the text screen is not on the screen: "
                                << int(shot->At(512, 288)[0]) << " " << int(shot->At(512, 288)[3]);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace ambrel::frame
