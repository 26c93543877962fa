#include "video/led.h"

#include <gtest/gtest.h>

#include "video/gl_recording.h"

namespace ambrel::video {
namespace {

Result<std::vector<std::uint8_t>> Picture(const std::string& path) {
  if (path.empty() || path == "gone.png") return Error("asset not found: " + path);
  font::RGBAImage img(2, 2);
  img.Pix.assign(16, path == "on.png" ? 200 : 100);
  return font::EncodePNG(img);
}

TEST(Lamps, ShowOnOrOffPictureByTheirState) {
  RecordingGL gl;
  RenderContext ctx(gl);
  bool state = true;
  LED lamp(ctx, "on.png", "off.png", false, [&] { return state; }, 10, 20, 0, 8, 8, Picture);
  lamp.Draw(1, 2);
  ASSERT_EQ(gl.draws.size(), 1u);
  EXPECT_EQ(gl.draws[0].texture, lamp.OnTex->id);
  EXPECT_FLOAT_EQ(gl.draws[0].vertices[0], 10 + 1 + 4);
  EXPECT_EQ(gl.bound, 0u);
  state = false;
  lamp.Draw(0, 0);
  EXPECT_EQ(gl.draws.back().texture, lamp.OffTex->id);
}

TEST(Lamps, WithoutAnOffPictureAnOffLampDrawsNothing) {
  RecordingGL gl;
  RenderContext ctx(gl);
  LED lamp(ctx, "on.png", "", true, nullptr, 0, 0, 0, 8, 8, Picture);
  lamp.Draw(0, 0);
  EXPECT_EQ(gl.draws.size(), 1u);  // no callback: keeps its first state
  LED off(ctx, "on.png", "", false, [] { return false; }, 0, 0, 0, 8, 8, Picture);
  gl.BindTexture(77);
  gl.Clear();
  off.Draw(0, 0);
  EXPECT_TRUE(gl.draws.empty());
  EXPECT_EQ(gl.bound, 77u);
  EXPECT_THROW(LED(ctx, "gone.png", "", false, nullptr, 0, 0, 0, 8, 8, Picture), Failure);
}

}  // namespace
}  // namespace ambrel::video
